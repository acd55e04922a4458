// The month calendar and the agenda of the selected day. Both panels live in the
// holding area at page load and keep redrawing there while the board shows them or not.
const Calendar = (() => {
  const REMIND_OPTIONS = [
    { value: '', key: 'agenda.remindNone' },
    { value: '0', key: 'agenda.remindAt' },
    { value: '10', key: 'agenda.remind10' },
    { value: '30', key: 'agenda.remind30' },
    { value: '60', key: 'agenda.remind60' },
    { value: '1440', key: 'agenda.remindDay' },
  ];
  const TITLE_MAX = 120;
  const KEY_RE = /^\d{4}-\d{2}-\d{2}$/;

  let selectedKey = DateUtil.today();
  let view = monthOf(selectedKey);
  // The grid's single tab stop; moves with the arrow keys without selecting.
  let focusKey = selectedKey;
  let bound = false;

  const $ = (id) => document.getElementById(id);
  const t = (key, vars) => I18n.t(key, vars);

  function monthOf(key) {
    const d = DateUtil.parse(key);
    return { year: d.getFullYear(), month: d.getMonth() };
  }

  function capitalize(text) {
    return text ? text.charAt(0).toLocaleUpperCase() + text.slice(1) : text;
  }

  /** The 42 days shown for a month (0-11): Monday-first weeks around the 1st. */
  function monthCells(year, month) {
    const offset = (new Date(year, month, 1).getDay() - 1 + 7) % 7;
    const cells = [];
    for (let i = 0; i < 42; i++) {
      const d = new Date(year, month, 1 - offset + i);
      cells.push({ key: DateUtil.key(d), day: d.getDate(), other: d.getMonth() !== month });
    }
    return cells;
  }

  /** Two-letter lower-case weekday names, Monday first, in the locale. */
  function weekdayNames(locale) {
    const fmt = new Intl.DateTimeFormat(locale, { weekday: 'short' });
    const names = [];
    // 1 January 2024 was a Monday.
    for (let i = 0; i < 7; i++) {
      names.push(fmt.format(new Date(2024, 0, 1 + i)).replace('.', '').slice(0, 2).toLocaleLowerCase());
    }
    return names;
  }

  /** "Februari 2025": the long month name and year of the viewed month. */
  function monthTitle(year, month, locale) {
    return capitalize(new Intl.DateTimeFormat(locale, { month: 'long', year: 'numeric' })
      .format(new Date(year, month, 1)));
  }

  /**
   * The agenda heading for a day: today, tomorrow or the long date; the year is named
   * only for a day outside the current month, where it could be this year's or another's.
   */
  function heading(key, now = new Date()) {
    if (key === DateUtil.key(now)) return t('agenda.today');
    if (key === DateUtil.key(new Date(now.getTime() + 86400000))) return t('agenda.tomorrow');
    const thisMonth = DateUtil.key(now).slice(0, 7) === String(key).slice(0, 7);
    return capitalize(new Intl.DateTimeFormat(DateUtil.locale(), {
      weekday: 'long', day: 'numeric', month: 'long', ...(thisMonth ? {} : { year: 'numeric' }),
    }).format(DateUtil.parse(key)));
  }


  function events() {
    const list = Store.data.events;
    return Array.isArray(list) ? list : [];
  }

  /** The appointments of one day, all-day ones first, then by time; ties keep stored order. */
  function dayEvents(list, key) {
    return list
      .filter((ev) => ev && ev.date === key)
      .map((ev, i) => ({ ev, i }))
      .sort((a, b) => {
        const ta = String(a.ev.time || '');
        const tb = String(b.ev.time || '');
        if (ta !== tb) return ta < tb ? -1 : 1;
        return a.i - b.i;
      })
      .map((x) => x.ev);
  }

  /** The text key of a reminder choice; an unknown number reads as no reminder. */
  function remindKey(remind) {
    const hit = REMIND_OPTIONS.find((o) => o.value !== '' && Number(o.value) === remind);
    return hit ? hit.key : 'agenda.remindNone';
  }

  function daysWithEvents() {
    const set = new Set();
    for (const ev of events()) if (ev && typeof ev.date === 'string') set.add(ev.date);
    return set;
  }

  function addDays(key, n) {
    const d = DateUtil.parse(key);
    d.setDate(d.getDate() + n);
    return DateUtil.key(d);
  }

  function addMonths(key, n) {
    const d = DateUtil.parse(key);
    const day = d.getDate();
    const target = new Date(d.getFullYear(), d.getMonth() + n, 1);
    const last = new Date(target.getFullYear(), target.getMonth() + 1, 0).getDate();
    target.setDate(Math.min(day, last));
    return DateUtil.key(target);
  }

  function inView(key) {
    const m = monthOf(key);
    return m.year === view.year && m.month === view.month;
  }

  // ---- drawing ----

  function renderGrid() {
    const grid = $('cal-grid');
    if (!grid) return;
    const locale = DateUtil.locale();
    const today = DateUtil.today();
    const marked = daysWithEvents();

    const title = $('cal-title');
    if (title) {
      title.textContent = monthTitle(view.year, view.month, locale);
      title.title = t('calendar.today');
    }
    const prev = $('cal-prev');
    if (prev) { prev.title = t('calendar.prev'); prev.setAttribute('aria-label', t('calendar.prev')); }
    const next = $('cal-next');
    if (next) { next.title = t('calendar.next'); next.setAttribute('aria-label', t('calendar.next')); }

    const head = $('cal-weekdays');
    if (head) {
      // Each day cell is labelled with its full date, so the header is for the eye only.
      head.setAttribute('aria-hidden', 'true');
      const long = new Intl.DateTimeFormat(locale, { weekday: 'long' });
      head.replaceChildren(...weekdayNames(locale).map((name, i) => {
        const span = document.createElement('span');
        span.className = 'cal-wd';
        span.textContent = name;
        span.title = long.format(new Date(2024, 0, 1 + i));
        return span;
      }));
    }

    const cells = monthCells(view.year, view.month);
    if (!cells.some((c) => c.key === focusKey)) {
      const fallback = [selectedKey, today].find((k) => cells.some((c) => c.key === k && !c.other));
      focusKey = fallback || cells.find((c) => !c.other).key;
    }
    const hadFocus = grid.contains(document.activeElement);
    const longDate = new Intl.DateTimeFormat(locale, {
      weekday: 'long', day: 'numeric', month: 'long', year: 'numeric',
    });
    const rows = [];
    for (let r = 0; r < 6; r++) {
      const row = document.createElement('div');
      row.className = 'cal-row';
      row.setAttribute('role', 'row');
      for (const cell of cells.slice(r * 7, r * 7 + 7)) {
        const b = document.createElement('button');
        b.type = 'button';
        b.className = 'cal-day';
        b.setAttribute('role', 'gridcell');
        b.dataset.date = cell.key;
        b.textContent = String(cell.day);
        if (cell.other) b.classList.add('other');
        if (cell.key === today) { b.classList.add('today'); b.setAttribute('aria-current', 'date'); }
        if (cell.key === selectedKey) b.classList.add('selected');
        if (marked.has(cell.key)) b.classList.add('has-events');
        b.setAttribute('aria-selected', String(cell.key === selectedKey));
        b.setAttribute('aria-label', capitalize(longDate.format(DateUtil.parse(cell.key))));
        b.tabIndex = cell.key === focusKey ? 0 : -1;
        row.appendChild(b);
      }
      rows.push(row);
    }
    grid.replaceChildren(...rows);
    grid.setAttribute('aria-label', monthTitle(view.year, view.month, locale));
    if (hadFocus) focusCell();
  }

  function focusCell() {
    const cell = $('cal-grid')?.querySelector(`[data-date="${focusKey}"]`);
    if (cell) cell.focus();
  }

  function renderAgenda() {
    const list = $('agenda-list');
    if (!list) return;
    const title = $('agenda-title');
    if (title) title.textContent = heading(selectedKey);
    const add = $('agenda-add');
    if (add) { add.title = t('agenda.add'); add.setAttribute('aria-label', t('agenda.add')); }
    translateForm();

    const items = dayEvents(events(), selectedKey);
    const hadFocus = list.contains(document.activeElement);
    list.replaceChildren(...items.map(entry));
    const empty = $('agenda-empty');
    if (empty) {
      empty.textContent = t('agenda.empty');
      empty.hidden = items.length > 0;
    }
    list.hidden = items.length === 0;
    if (hadFocus) (list.querySelector('.agenda-del') || $('agenda-add'))?.focus();
  }

  function entry(ev) {
    const li = document.createElement('li');
    li.className = 'agenda-item';
    if (!ev.time) li.classList.add('all-day');

    const time = document.createElement('span');
    time.className = 'agenda-time';
    time.textContent = ev.time ? String(ev.time) : t('agenda.allDay');

    const title = document.createElement('span');
    title.className = 'agenda-title-text';
    title.textContent = String(ev.title ?? '');
    li.append(time, title);

    if (ev.remind !== null && ev.remind !== undefined) {
      const bell = document.createElement('span');
      bell.className = 'agenda-bell';
      bell.textContent = '◔';
      bell.title = t(remindKey(Number(ev.remind)));
      bell.setAttribute('role', 'img');
      bell.setAttribute('aria-label', bell.title);
      li.appendChild(bell);
    }

    const del = document.createElement('button');
    del.type = 'button';
    del.className = 'agenda-del';
    del.textContent = '×';
    del.title = t('common.delete');
    del.setAttribute('aria-label', `${t('common.delete')}: ${title.textContent}`);
    del.addEventListener('click', () => remove(ev.id));
    li.appendChild(del);
    return li;
  }

  /** Redraws the month grid and the agenda of the selected day. */
  function render() {
    bind();
    renderGrid();
    renderAgenda();
  }

  // ---- changes ----

  /** Makes a day the selected day, brings its month into view and redraws. */
  function select(key) {
    if (typeof key !== 'string' || !KEY_RE.test(key)) return;
    selectedKey = key;
    focusKey = key;
    if (!inView(key)) view = monthOf(key);
    render();
  }

  /** The selected day's date key. */
  function selected() {
    return selectedKey;
  }

  function page(delta) {
    const d = new Date(view.year, view.month + delta, 1);
    view = { year: d.getFullYear(), month: d.getMonth() };
    renderGrid();
  }

  function remove(id) {
    const list = events();
    const at = list.findIndex((ev) => ev && ev.id === id);
    if (at < 0) return;
    list.splice(at, 1);
    Store.changed();
  }

  /** Appends an appointment on the selected day; answers false when the title is empty. */
  function add(titleText, time, remindValue) {
    const title = String(titleText ?? '').trim().slice(0, TITLE_MAX);
    if (!title) return false;
    const hasTime = /^\d{2}:\d{2}$/.test(time || '');
    const remind = hasTime && remindValue !== '' && remindValue !== null && remindValue !== undefined
      && Number.isFinite(Number(remindValue)) ? Number(remindValue) : null;
    if (!Array.isArray(Store.data.events)) Store.data.events = [];
    Store.data.events.push({
      id: Store.uid(), date: selectedKey, time: hasTime ? time : '', title, remind, notified: false,
    });
    Store.changed();
    return true;
  }

  // ---- the add form ----

  function translateForm() {
    const remind = $('agenda-remind');
    if (!remind) return;
    if (remind.options.length !== REMIND_OPTIONS.length) {
      const chosen = remind.value;
      remind.replaceChildren(...REMIND_OPTIONS.map((o) => {
        const opt = document.createElement('option');
        opt.value = o.value;
        return opt;
      }));
      remind.value = chosen;
    }
    REMIND_OPTIONS.forEach((o, i) => { remind.options[i].textContent = t(o.key); });
    remind.title = remind.disabled ? t('agenda.remindNeedsTime') : '';
    const input = $('agenda-input');
    if (input) input.placeholder = t('agenda.titlePlaceholder');
  }

  function formOpen() {
    const form = $('agenda-form');
    return !!form && !form.hidden;
  }

  function openForm() {
    const form = $('agenda-form');
    if (!form) return;
    $('agenda-input').value = '';
    if (typeof DateField !== 'undefined') DateField.set($('agenda-time'), '');
    else $('agenda-time').value = '';
    syncRemind();
    form.hidden = false;
    $('agenda-add')?.setAttribute('aria-expanded', 'true');
    $('agenda-add')?.classList.add('open');
    $('agenda-input').focus();
  }

  function closeForm({ refocus = false } = {}) {
    const form = $('agenda-form');
    if (!form || form.hidden) return;
    const inside = form.contains(document.activeElement);
    form.hidden = true;
    $('agenda-add')?.setAttribute('aria-expanded', 'false');
    $('agenda-add')?.classList.remove('open');
    if (refocus || inside) $('agenda-add')?.focus();
  }

  /** A reminder needs a time: the list follows the time field, and resets when it empties. */
  function syncRemind() {
    const remind = $('agenda-remind');
    const time = $('agenda-time');
    if (!remind || !time) return;
    const hasTime = time.value.trim() !== '';
    if (!hasTime) remind.value = '';
    remind.disabled = !hasTime;
    remind.title = hasTime ? '' : t('agenda.remindNeedsTime');
  }

  function onSubmit(e) {
    e.preventDefault();
    const field = $('agenda-time');
    const time = typeof DateField !== 'undefined' ? DateField.value(field) : field.value;
    // A time that is no time is marked in its field and nothing is saved yet.
    if (time === null) {
      field.focus();
      return;
    }
    const ok = add($('agenda-input').value, time, time ? $('agenda-remind').value : '');
    if (ok) closeForm({ refocus: true });
  }

  // ---- keyboard in the grid ----

  function onGridKey(e) {
    const cell = e.target.closest?.('.cal-day');
    if (!cell) return;
    const key = cell.dataset.date;
    let next;
    switch (e.key) {
      case 'ArrowLeft': next = addDays(key, -1); break;
      case 'ArrowRight': next = addDays(key, 1); break;
      case 'ArrowUp': next = addDays(key, -7); break;
      case 'ArrowDown': next = addDays(key, 7); break;
      case 'Home': next = addDays(key, -((DateUtil.parse(key).getDay() + 6) % 7)); break;
      case 'End': next = addDays(key, 6 - ((DateUtil.parse(key).getDay() + 6) % 7)); break;
      case 'PageUp': next = addMonths(key, e.shiftKey ? -12 : -1); break;
      case 'PageDown': next = addMonths(key, e.shiftKey ? 12 : 1); break;
      default: return;
    }
    e.preventDefault();
    focusKey = next;
    if (!inView(next)) view = monthOf(next);
    renderGrid();
    focusCell();
  }

  function bind() {
    if (bound) return;
    const grid = $('cal-grid');
    if (!grid) return;
    bound = true;
    grid.setAttribute('role', 'grid');
    grid.addEventListener('click', (e) => {
      const cell = e.target.closest?.('.cal-day');
      if (cell) select(cell.dataset.date);
    });
    grid.addEventListener('keydown', onGridKey);
    $('cal-prev')?.addEventListener('click', () => page(-1));
    $('cal-next')?.addEventListener('click', () => page(1));
    $('cal-title')?.addEventListener('click', () => select(DateUtil.today()));

    const form = $('agenda-form');
    if (form) {
      form.hidden = true;
      form.noValidate = true;
      $('agenda-input').maxLength = TITLE_MAX;
      form.addEventListener('submit', onSubmit);
      form.addEventListener('keydown', (e) => {
        if (e.key === 'Escape') { e.preventDefault(); e.stopPropagation(); closeForm({ refocus: true }); }
      });
      const time = $('agenda-time');
      if (typeof DateField !== 'undefined') DateField.attach(time, 'time');
      time.addEventListener('input', syncRemind);
      time.addEventListener('change', syncRemind);
      $('agenda-cancel')?.addEventListener('click', () => closeForm({ refocus: true }));
      $('agenda-add')?.addEventListener('click', () => (formOpen() ? closeForm() : openForm()));
    }
  }

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', bind);
  else bind();

  return {
    render, select, selected, add,
    monthCells, weekdayNames, monthTitle, heading, dayEvents, remindKey,
  };
})();
