// Local dates as the page keeps them: "YYYY-MM-DD" keys in local time, and the
// locale the screen language formats dates in.

const DateUtil = (() => {
  const pad = (n) => String(n).padStart(2, '0');

  /** "YYYY-MM-DD" of a date in local time. */
  function key(d) {
    return `${String(d.getFullYear()).padStart(4, '0')}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
  }

  /** Local midnight of a date key. */
  function parse(k) {
    const [y, m, d] = String(k).split('-').map(Number);
    const date = new Date(y, m - 1, d);
    if (y >= 0 && y < 100) date.setFullYear(y);
    return date;
  }

  /** Today's date key. */
  function today() {
    return key(new Date());
  }

  /** "nl-NL" while the screen language is Dutch, else "en-GB". */
  function locale() {
    return typeof I18n !== 'undefined' && I18n.current === 'nl' ? 'nl-NL' : 'en-GB';
  }

  return { key, parse, today, locale };
})();
