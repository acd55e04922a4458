// Timetable: a Monday-to-Friday school timetable of four to ten periods, one
// "subject / room" text per cell, with the current or next school day marked.
(() => {
  const DAYS = ['mon', 'tue', 'wed', 'thu', 'fri'];
  const MIN_PERIODS = 4;
  const MAX_PERIODS = 10;
  const MAX_TEXT = 40;
  const SCHOOL_ENDS = 16;

  /** The day to mark at a local time: { day: 0 (Monday) to 4 (Friday), tip: language key }. */
  function highlight(date) {
    const wd = date.getDay(); // 0 Sunday … 6 Saturday
    const late = date.getHours() >= SCHOOL_ENDS;
    if (wd >= 1 && wd <= 5 && !late) return { day: wd - 1, tip: 'timetable.today' };
    if (wd >= 1 && wd <= 4) return { day: wd, tip: 'timetable.tomorrow' };
    if (wd === 0) return { day: 0, tip: 'timetable.tomorrow' };
    return { day: 0, tip: 'timetable.next' };
  }

  /** A cell text split at its last "/" into subject and room, both trimmed. */
  function split(text) {
    const at = text.lastIndexOf('/');
    if (at === -1) return { subject: text.trim(), room: '' };
    return { subject: text.slice(0, at).trim(), room: text.slice(at + 1).trim() };
  }

  const hasText = (v) => typeof v === 'string' && v.trim() !== '';

  /** The stored state made sound in place. */
  function repair(state) {
    const c = state.cells;
    if (!c || typeof c !== 'object' || Array.isArray(c)) state.cells = {};
    const n = Math.trunc(Number(state.periods));
    state.periods = Number.isFinite(n) ? Math.min(MAX_PERIODS, Math.max(MIN_PERIODS, n)) : 8;
    return state;
  }

  /** Stores a typed cell text: kept as typed when it has content, else the key is removed. */
  function setCell(state, key, text) {
    if (hasText(text)) state.cells[key] = text;
    else delete state.cells[key];
  }

  /** Short weekday names Monday to Friday in a locale, without a trailing full stop. */
  function weekdays(locale) {
    const fmt = new Intl.DateTimeFormat(locale, { weekday: 'short' });
    return [1, 2, 3, 4, 5].map((d) => fmt.format(new Date(2024, 0, d)).replace(/\.$/, ''));
  }

  const logic = { DAYS, MIN_PERIODS, MAX_PERIODS, highlight, split, repair, setCell, weekdays };

  function mount(body, ctx) {
    const { el } = WidgetUtil;
    const { state, t } = ctx;
    const { life } = ctx;
    repair(state);
    let editing = false;
    let marked = highlight(new Date());
    const locale = DateUtil.locale();

    const root = el('div', 'timetable');
    body.append(root);

    const { button } = WidgetUtil;

    function draw(focusKey) {
      root.replaceChildren();
      const top = el('div', 'tt-top');
      const anyText = Object.values(state.cells).some(hasText);
      const hint = el('span', 'tt-hint', editing ? t('timetable.editHint') : anyText ? '' : t('timetable.empty'));
      top.append(hint);
      if (editing) {
        const counter = el('span', 'tt-periods');
        const less = button('btn-plain tt-less', '−');
        less.disabled = state.periods <= MIN_PERIODS;
        const more = button('btn-plain tt-more', '+');
        more.disabled = state.periods >= MAX_PERIODS;
        const label = el('span', 'tt-count', t('timetable.periods', { n: state.periods }));
        less.addEventListener('click', () => { state.periods -= 1; ctx.save(); draw('less'); });
        more.addEventListener('click', () => { state.periods += 1; ctx.save(); draw('more'); });
        counter.append(less, label, more);
        top.append(counter);
      }
      const edit = button('btn-plain tt-edit', t(editing ? 'timetable.done' : 'timetable.edit'));
      edit.addEventListener('click', () => { editing = !editing; marked = highlight(new Date()); draw('edit'); });
      top.append(edit);

      const grid = el('div', 'tt-grid');
      grid.append(el('div', 'tt-corner'));
      const names = weekdays(locale);
      names.forEach((name, d) => {
        const head = el('div', 'tt-day', name);
        if (d === marked.day) {
          head.classList.add('marked');
          head.title = t(marked.tip);
        }
        grid.append(head);
      });
      const fields = [];
      for (let p = 1; p <= state.periods; p += 1) {
        grid.append(el('div', 'tt-num', p));
        DAYS.forEach((day, d) => {
          const key = `${day}-${p}`;
          const cell = el('div', 'tt-cell');
          if (d === marked.day) cell.classList.add('marked');
          const text = typeof state.cells[key] === 'string' ? state.cells[key] : '';
          if (editing) {
            const field = el('input', 'tt-field');
            field.type = 'text';
            field.maxLength = MAX_TEXT;
            field.spellcheck = false;
            field.value = text.slice(0, MAX_TEXT);
            field.dataset.key = key;
            field.setAttribute('aria-label', `${names[d]} ${p}`);
            if (key === 'mon-1') field.placeholder = t('timetable.placeholder');
            field.addEventListener('input', () => { setCell(state, key, field.value); ctx.save(); });
            field.addEventListener('keydown', (e) => {
              if (e.key !== 'Enter') return;
              e.preventDefault();
              const next = root.querySelector(`.tt-field[data-key="${day}-${p + 1}"]`);
              (next || edit).focus();
            });
            fields.push(field);
            cell.append(field);
          } else if (hasText(text)) {
            const { subject, room } = split(text);
            cell.title = text;
            cell.append(el('span', 'tt-subject', subject));
            if (room) cell.append(el('span', 'tt-room', room));
          }
          grid.append(cell);
        });
      }
      root.append(top, grid);
      if (focusKey === 'edit') edit.focus();
      else if (focusKey === 'less' || focusKey === 'more') {
        const b = root.querySelector(focusKey === 'less' ? '.tt-less' : '.tt-more');
        (b.disabled ? root.querySelector(focusKey === 'less' ? '.tt-more' : '.tt-less') : b).focus();
      }
    }

    life.interval(() => {
      const now = highlight(new Date());
      if (now.day === marked.day && now.tip === marked.tip) return;
      marked = now;
      if (!editing) draw();
    }, 60000);

    draw();
    return { unmount() { life.stop(); } };
  }

  Widgets.register({
    type: 'timetable',
    titleKey: 'widget.timetable',
    single: true,
    wide: true,
    big: true,
    defaultState: () => ({ cells: {}, periods: 8 }),
    logic,
    mount,
  });
})();
