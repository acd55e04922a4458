// The clock panel and the page's midnight detector: every tick redraws time and
// date and tells the new-day listeners when the local date has moved on.
const Clock = (() => {
  const listeners = [];
  let lastKey = '';
  let started = false;

  // Formatters per locale, made once: the clock formats on every tick for ever.
  const formats = new Map();
  function formatsOf(locale) {
    if (!formats.has(locale)) {
      formats.set(locale, {
        time: new Intl.DateTimeFormat(locale, { hour: '2-digit', minute: '2-digit', hourCycle: 'h23' }),
        date: new Intl.DateTimeFormat(locale, { weekday: 'long', day: 'numeric', month: 'long', year: 'numeric' }),
      });
    }
    return formats.get(locale);
  }

  /** "09:05" in the given locale, always on the 24-hour clock. */
  function timeText(d, locale) {
    return formatsOf(locale).time.format(d);
  }

  /** The long date with weekday and year, first letter upper-case. */
  function dateText(d, locale) {
    return capitalize(formatsOf(locale).date.format(d));
  }

  function capitalize(text) {
    return text ? text.charAt(0).toLocaleUpperCase() + text.slice(1) : text;
  }

  /** One update of the panel, and the new-day signal when the date changed. */
  function tick() {
    const now = new Date();
    const locale = DateUtil.locale();
    const time = document.getElementById('clock-time');
    const date = document.getElementById('clock-date');
    if (time) {
      const text = timeText(now, locale);
      if (time.textContent !== text) time.textContent = text;
    }
    if (date) {
      const text = dateText(now, locale);
      if (date.textContent !== text) date.textContent = text;
    }
    const key = DateUtil.key(now);
    const previous = lastKey;
    lastKey = key;
    if (previous && previous !== key) {
      for (const fn of listeners) {
        try { fn(key); } catch (err) { console.error(err); }
      }
    }
  }

  /** Ticks now, then on every whole second for the rest of the page's life. */
  function start() {
    if (started) return;
    started = true;
    tick();
    setTimeout(() => {
      tick();
      setInterval(tick, 1000);
    }, 1000 - (Date.now() % 1000));
  }

  /** Adds a listener that receives the new date key at each local midnight. */
  function onNewDay(fn) {
    if (typeof fn === 'function') listeners.push(fn);
  }

  return { start, tick, onNewDay, timeText, dateText, capitalize };
})();
