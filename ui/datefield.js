// Date and time fields in the page's own language. The engine's own date and
// time inputs show a filled-in looking placeholder in US order whatever the
// language and fill only the month from typed digits; these are plain text
// fields instead: Dutch dd-mm-jjjj, English dd/mm/yyyy, 24-hour times in both,
// typed digits fill the field in order, and the date field has a pop-up month
// (Monday first, like the board's calendar). What the rest of the page reads
// and stores stays a date key "YYYY-MM-DD" and a time "HH:MM".
'use strict';

const DateField = (() => {
  const SEPARATOR = { nl: '-', en: '/' };
  const fields = new Set();
  let popup = null; // { box, input, view: { year, month }, focusKey, close }
  let note = null; // { box, input, cleanup }: what an invalid field expects

  const pad = (n) => String(n).padStart(2, '0');
  const langOf = (lang) => (lang === 'nl' ? 'nl' : 'en');
  const currentLang = () => langOf(I18n.current);
  const t = (key, vars) => I18n.t(key, vars);
  const locale = () => DateUtil.locale();

  function realDate(y, m, d) {
    if (!(y >= 1000 && y <= 9999 && m >= 1 && m <= 12 && d >= 1)) return null;
    const date = new Date(y, m - 1, d);
    if (date.getFullYear() !== y || date.getMonth() !== m - 1 || date.getDate() !== d) return null;
    return `${y}-${pad(m)}-${pad(d)}`;
  }

  /**
   * A typed date as a date key: "" for an empty field, null when it is no date.
   * Day first in both languages (13-12-2026, 13/12/2026, 13.12.2026, 13122026);
   * a two-digit year is this century; a date key itself is taken as it is.
   */
  function parseDate(text) {
    const s = String(text ?? '').trim();
    if (!s) return '';
    let m = /^(\d{4})-(\d{1,2})-(\d{1,2})$/.exec(s);
    if (m) return realDate(Number(m[1]), Number(m[2]), Number(m[3]));
    m = /^(\d{1,2})\s*[-/. ]\s*(\d{1,2})\s*[-/. ]\s*(\d{2}|\d{4})$/.exec(s);
    if (!m) m = /^(\d{2})(\d{2})(\d{4})$/.exec(s);
    if (!m) return null;
    const year = m[3].length === 2 ? 2000 + Number(m[3]) : Number(m[3]);
    return realDate(year, Number(m[2]), Number(m[1]));
  }

  /** A date key as the language writes it: "13-12-2026" in Dutch, "13/12/2026" in English. */
  function formatDate(key, lang = currentLang()) {
    const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(String(key ?? ''));
    if (!m) return '';
    const sep = SEPARATOR[langOf(lang)];
    return `${m[3]}${sep}${m[2]}${sep}${m[1]}`;
  }

  /** A typed time as "HH:MM" (24 hours): "" for empty, null when it is no time. "9" is 09:00, "930" 09:30. */
  function parseTime(text) {
    const s = String(text ?? '').trim();
    if (!s) return '';
    let h;
    let min;
    let m = /^(\d{1,2})\s*[:.hu]\s*(\d{2})$/i.exec(s);
    if (m) {
      h = Number(m[1]);
      min = Number(m[2]);
    } else if ((m = /^(\d{1,4})$/.exec(s))) {
      const digits = m[1];
      if (digits.length <= 2) {
        h = Number(digits);
        min = 0;
      } else {
        h = Number(digits.slice(0, -2));
        min = Number(digits.slice(-2));
      }
    } else {
      return null;
    }
    if (h > 23 || min > 59) return null;
    return `${pad(h)}:${pad(min)}`;
  }

  /** Digits typed in order, with the separators put in: "1012" → "10-12", "10122026" → "10-12-2026". */
  function typedDate(text, lang = currentLang()) {
    const digits = String(text).replace(/\D/g, '').slice(0, 8);
    const sep = SEPARATOR[langOf(lang)];
    let out = digits.slice(0, 2);
    if (digits.length > 2) out += sep + digits.slice(2, 4);
    if (digits.length > 4) out += sep + digits.slice(4);
    return out;
  }

  /**
   * Digits typed in order as a time: "163" → "16:3", "1630" → "16:30". Digits that cannot
   * start an hour stay as typed ("930"), and are read as 09:30 when the field is left.
   */
  function typedTime(text) {
    const digits = String(text).replace(/\D/g, '').slice(0, 4);
    if (digits.length <= 2 || Number(digits.slice(0, 2)) > 23) return digits;
    return `${digits.slice(0, 2)}:${digits.slice(2)}`;
  }

  /**
   * What is wrong with a typed date that is no date, and what to type instead:
   * { key, vars } of a text that names the expected form and gives an example.
   */
  function dateProblem(text, lang = currentLang()) {
    const s = String(text ?? '').trim();
    const today = DateUtil.today();
    const example = formatDate(today, lang);
    const sep = SEPARATOR[langOf(lang)];
    const dayMonth = /^(\d{1,2})\s*[-/. ]\s*(\d{1,2})\s*[-/. ]?$/.exec(s);
    if (dayMonth) {
      const guess = realDate(Number(today.slice(0, 4)), Number(dayMonth[2]), Number(dayMonth[1]));
      if (guess) return { key: 'datefield.needYear', vars: { example: formatDate(guess, lang) } };
    }
    if (/^\d{1,2}\s*[-/. ]\s*\d{1,2}\s*[-/. ]\s*\d+$/.test(s) || /^\d{4}-\d{1,2}-\d{1,2}$/.test(s) || /^\d{8}$/.test(s)) {
      return { key: 'datefield.noSuchDate', vars: { example } };
    }
    return { key: 'datefield.expectDate', vars: { format: ['dd', 'mm', langOf(lang) === 'nl' ? 'jjjj' : 'yyyy'].join(sep), example } };
  }

  /** What is wrong with a typed time that is no time: { key, vars }, as for dates. */
  function timeProblem(text) {
    const s = String(text ?? '').trim();
    const m = /^(\d{1,2})\s*[:.hu]\s*(\d{1,2})$/i.exec(s) || /^(\d{1,2})(\d{2})$/.exec(s);
    if (m && Number(m[1]) > 23) return { key: 'datefield.badHour', vars: { example: '09:30' } };
    if (m && Number(m[2]) > 59) return { key: 'datefield.badMinute', vars: { example: `${pad(Math.min(23, Number(m[1])))}:45` } };
    return { key: 'datefield.expectTime', vars: { format: t('datefield.timePlaceholder'), example: '09:30' } };
  }

  // ---- the note under an invalid field ----

  function hideNote(input = null) {
    if (!note || (input && note.input !== input)) return;
    note.cleanup();
    note.box.remove();
    note.input.removeAttribute('aria-describedby');
    note = null;
  }

  /** Shows, just below the field (inside the window), why its text is refused and what it expects. */
  function showNote(input) {
    hideNote();
    if (!input.isConnected) return;
    const problem = input.dataset.field === 'date' ? dateProblem(input.value) : timeProblem(input.value);
    const box = document.createElement('div');
    box.className = 'datefield-note';
    box.id = 'datefield-note';
    box.setAttribute('role', 'alert');
    const head = document.createElement('strong');
    head.textContent = t(input.dataset.field === 'date' ? 'datefield.invalid' : 'datefield.invalidTime');
    const body = document.createElement('span');
    body.textContent = t(problem.key, problem.vars);
    box.append(head, ' ', body);
    (input.closest('dialog') || document.body).append(box);
    input.setAttribute('aria-describedby', box.id);
    const r = input.getBoundingClientRect();
    const width = box.offsetWidth || 240;
    const height = box.offsetHeight || 40;
    box.style.left = `${Math.max(4, Math.min(r.left, window.innerWidth - width - 4))}px`;
    box.style.top = `${r.bottom + 4 + height <= window.innerHeight ? r.bottom + 4 : Math.max(4, r.top - height - 4)}px`;
    // Fixed in the window: scrolling, resizing or leaving the window takes it away.
    const away = () => hideNote(input);
    document.addEventListener('scroll', away, true);
    window.addEventListener('resize', away);
    window.addEventListener('blur', away);
    note = {
      box,
      input,
      cleanup() {
        document.removeEventListener('scroll', away, true);
        window.removeEventListener('resize', away);
        window.removeEventListener('blur', away);
      },
    };
  }

  // ---- the fields ----

  function markInvalid(input, invalid) {
    input.classList.toggle('invalid', invalid);
    if (invalid) input.setAttribute('aria-invalid', 'true');
    else input.removeAttribute('aria-invalid');
    const key = input.dataset.field === 'date' ? 'datefield.invalid' : 'datefield.invalidTime';
    input.title = invalid ? t(key) : (input.dataset.tip ? t(input.dataset.tip) : '');
    if (invalid) showNote(input);
    else hideNote(input);
  }

  /**
   * The stored form of what the field holds: a date key or "HH:MM", "" when empty,
   * null when what was typed is not a date or time (the field is then marked).
   */
  function value(input) {
    if (!input) return '';
    const parsed = input.dataset.field === 'date' ? parseDate(input.value) : parseTime(input.value);
    markInvalid(input, parsed === null);
    return parsed;
  }

  /** Shows a stored value (date key or "HH:MM", or "") in the field, in the page's language. */
  function set(input, stored) {
    if (!input) return;
    input.value = input.dataset.field === 'date' ? formatDate(stored) : (parseTime(stored) || '');
    markInvalid(input, false);
  }

  // A complete, valid entry is written out in full in the language's form.
  function tidy(input) {
    const parsed = value(input);
    if (parsed) {
      const shown = input.dataset.field === 'date' ? formatDate(parsed) : parsed;
      if (shown !== input.value) input.value = shown;
    }
  }

  function onInput(e) {
    const input = e.target;
    markInvalid(input, false);
    // Only a digit typed at the end of a field that holds digits in our shape is shaped;
    // deleting, pasting and separators typed by hand are left as they are.
    if (e.inputType !== 'insertText' || !/^\d$/.test(e.data || '')) return;
    const text = input.value;
    if (input.selectionStart !== text.length) return;
    const shape = input.dataset.field === 'date' ? typedDate : typedTime;
    const before = text.slice(0, -1);
    if (shape(before) !== before) return;
    const shaped = shape(text);
    if (shaped !== text) input.value = shaped;
  }

  function label(input) {
    const kind = input.dataset.field;
    input.placeholder = t(kind === 'date' ? 'datefield.placeholder' : 'datefield.timePlaceholder');
    if (!input.classList.contains('invalid')) input.title = input.dataset.tip ? t(input.dataset.tip) : '';
    if (input.dataset.tip) input.setAttribute('aria-label', t(input.dataset.tip));
    else if (kind === 'time') input.setAttribute('aria-label', input.placeholder);
    const button = input.nextElementSibling;
    if (button && button.classList.contains('datefield-pick')) {
      button.title = t('datefield.pick');
      button.setAttribute('aria-label', button.title);
    }
  }

  // On a language switch the field keeps its date and shows it in the new order.
  function relabel() {
    hideNote();
    for (const input of fields) {
      if (!input.isConnected) continue;
      if (input.dataset.field === 'date') {
        const before = parseDate(input.value);
        if (before) input.value = formatDate(before);
      }
      label(input);
    }
  }

  /**
   * Turns an input into a date field ("date") or a time field ("time"). `tip` is the
   * text key of its tooltip. Answers the input.
   */
  function attach(input, kind, { tip = null } = {}) {
    if (!input || fields.has(input)) return input;
    input.type = 'text';
    input.dataset.field = kind === 'date' ? 'date' : 'time';
    if (tip) input.dataset.tip = tip;
    input.inputMode = 'numeric';
    input.autocomplete = 'off';
    input.spellcheck = false;
    input.maxLength = kind === 'date' ? 10 : 5;
    input.classList.add('datefield', `datefield-${input.dataset.field}`);
    input.addEventListener('input', onInput);
    input.addEventListener('blur', () => tidy(input));
    if (kind === 'date') {
      const button = document.createElement('button');
      button.type = 'button';
      button.className = 'datefield-pick';
      button.textContent = '▦';
      button.addEventListener('click', () => (popup && popup.input === input ? closePopup(true) : openPopup(input)));
      input.insertAdjacentElement('afterend', button);
      input.addEventListener('keydown', (e) => {
        if (e.key === 'ArrowDown' && e.altKey) {
          e.preventDefault();
          openPopup(input);
        }
      });
    }
    fields.add(input);
    label(input);
    return input;
  }

  // ---- the pop-up month ----

  function monthDays(year, month) {
    const offset = (new Date(year, month, 1).getDay() + 6) % 7;
    const days = [];
    for (let i = 0; i < 42; i++) {
      const d = new Date(year, month, 1 - offset + i);
      days.push({ key: `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`, day: d.getDate(), other: d.getMonth() !== month });
    }
    return days;
  }

  function weekdayNames() {
    return Calendar.weekdayNames(locale());
  }

  function shiftKey(key, days) {
    const [y, m, d] = key.split('-').map(Number);
    const date = new Date(y, m - 1, d + days);
    return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
  }

  function drawPopup() {
    const { box, view, input } = popup;
    const chosen = parseDate(input.value) || '';
    const today = DateUtil.today();
    const el = (tag, cls, text) => {
      const node = document.createElement(tag);
      if (cls) node.className = cls;
      if (text != null) node.textContent = text;
      return node;
    };
    const head = el('div', 'datefield-head');
    const prev = el('button', 'datefield-nav', '‹');
    prev.type = 'button';
    prev.title = t('calendar.prev');
    prev.setAttribute('aria-label', prev.title);
    prev.addEventListener('click', () => moveView(-1));
    const next = el('button', 'datefield-nav', '›');
    next.type = 'button';
    next.title = t('calendar.next');
    next.setAttribute('aria-label', next.title);
    next.addEventListener('click', () => moveView(1));
    const title = new Intl.DateTimeFormat(locale(), { month: 'long', year: 'numeric' }).format(new Date(view.year, view.month, 1));
    head.append(prev, el('span', 'datefield-title', title.charAt(0).toLocaleUpperCase() + title.slice(1)), next);
    const names = el('div', 'datefield-weekdays');
    names.append(...weekdayNames().map((n) => el('span', null, n)));
    const grid = el('div', 'datefield-grid');
    grid.setAttribute('role', 'grid');
    for (const cell of monthDays(view.year, view.month)) {
      const b = el('button', 'datefield-day', String(cell.day));
      b.type = 'button';
      b.dataset.date = cell.key;
      b.tabIndex = cell.key === popup.focusKey ? 0 : -1;
      if (cell.other) b.classList.add('other');
      if (cell.key === today) b.classList.add('today');
      if (cell.key === chosen) b.classList.add('selected');
      b.setAttribute('aria-label', new Date(...cell.key.split('-').map((n, i) => Number(n) - (i === 1 ? 1 : 0)))
        .toLocaleDateString(locale(), { weekday: 'long', day: 'numeric', month: 'long', year: 'numeric' }));
      grid.append(b);
    }
    box.replaceChildren(head, names, grid);
  }

  function focusDay() {
    const b = popup && popup.box.querySelector(`.datefield-day[data-date="${popup.focusKey}"]`);
    if (b) b.focus({ preventScroll: true });
  }

  function moveView(step) {
    const d = new Date(popup.view.year, popup.view.month + step, 1);
    popup.view = { year: d.getFullYear(), month: d.getMonth() };
    const [, , day] = popup.focusKey.split('-').map(Number);
    const last = new Date(d.getFullYear(), d.getMonth() + 1, 0).getDate();
    popup.focusKey = `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(Math.min(day, last))}`;
    drawPopup();
  }

  function place() {
    const r = popup.input.getBoundingClientRect();
    const box = popup.box;
    const h = box.offsetHeight || 260;
    const w = box.offsetWidth || 240;
    let top = r.bottom + 4;
    if (top + h > window.innerHeight - 4) top = Math.max(4, r.top - h - 4);
    const left = Math.min(Math.max(4, r.left), Math.max(4, window.innerWidth - w - 4));
    box.style.top = `${Math.round(top)}px`;
    box.style.left = `${Math.round(left)}px`;
  }

  function choose(key) {
    const input = popup.input;
    closePopup(true);
    input.value = formatDate(key);
    markInvalid(input, false);
    input.dispatchEvent(new Event('input', { bubbles: true }));
    input.dispatchEvent(new Event('change', { bubbles: true }));
  }

  function onPopupKey(e) {
    const steps = { ArrowLeft: -1, ArrowRight: 1, ArrowUp: -7, ArrowDown: 7 };
    if (e.key === 'Escape') {
      e.preventDefault();
      e.stopPropagation();
      closePopup(true);
      return;
    }
    if (e.key === 'Tab') {
      closePopup(false);
      return;
    }
    const day = e.target.closest && e.target.closest('.datefield-day');
    if (!day) return;
    if (e.key in steps || e.key === 'PageUp' || e.key === 'PageDown') {
      e.preventDefault();
      if (e.key === 'PageUp' || e.key === 'PageDown') {
        moveView(e.key === 'PageUp' ? -1 : 1);
      } else {
        popup.focusKey = shiftKey(popup.focusKey, steps[e.key]);
        const [y, m] = popup.focusKey.split('-').map(Number);
        popup.view = { year: y, month: m - 1 };
        drawPopup();
      }
      focusDay();
    }
  }

  function openPopup(input) {
    closePopup(false);
    const box = document.createElement('div');
    box.className = 'datefield-popup';
    box.setAttribute('role', 'dialog');
    box.setAttribute('aria-label', t('datefield.pick'));
    const start = parseDate(input.value) || DateUtil.today();
    const [y, m] = start.split('-').map(Number);
    popup = { box, input, view: { year: y, month: m - 1 }, focusKey: start };
    box.addEventListener('click', (e) => {
      const day = e.target.closest('.datefield-day');
      if (day) choose(day.dataset.date);
    });
    box.addEventListener('keydown', onPopupKey);
    // Kept inside an open modal dialog when the field is in one, so it stays usable there.
    (input.closest('dialog') || document.body).append(box);
    drawPopup();
    place();
    focusDay();
    const outside = (e) => {
      if (!popup || popup.box.contains(e.target) || e.target === input.nextElementSibling) return;
      closePopup(false);
    };
    const away = () => closePopup(false);
    // The pop-up is placed once, fixed in the window: when a column or list around
    // its field scrolls, the field moves away from it, so it closes.
    const scrolled = (e) => {
      const target = e.target;
      if (target === document || (target && typeof target.contains === 'function' && target.contains(input))) away();
    };
    document.addEventListener('pointerdown', outside, true);
    document.addEventListener('scroll', scrolled, true);
    window.addEventListener('resize', away);
    window.addEventListener('blur', away);
    popup.cleanup = () => {
      document.removeEventListener('pointerdown', outside, true);
      document.removeEventListener('scroll', scrolled, true);
      window.removeEventListener('resize', away);
      window.removeEventListener('blur', away);
    };
  }

  /** Closes the pop-up month; with `refocus` the keyboard goes back to its field. */
  function closePopup(refocus) {
    if (!popup) return;
    const { box, input, cleanup } = popup;
    popup = null;
    if (cleanup) cleanup();
    box.remove();
    if (refocus) input.focus({ preventScroll: true });
  }

  document.addEventListener('langchange', () => {
    closePopup(false);
    relabel();
  });

  return {
    attach, value, set, parseDate, formatDate, parseTime, typedDate, typedTime, dateProblem, timeProblem,
    open: openPopup,
    close: closePopup,
    get isOpen() { return !!popup; },
  };
})();
