// Study timer: focus blocks and breaks, a long break after every few blocks, the
// blocks of the day counted. Only the end time of a running phase is stored, so
// it runs on across restarts; a phase that ended long ago is caught up quietly.
(() => {
  const TICK_MS = 500;
  const MIN_MS = 60000;
  const QUIET_AFTER_MS = 10 * MIN_MS;
  const RING_R = 44;
  const RING_LEN = 2 * Math.PI * RING_R;
  const MAX_DOTS = 12;
  // Field → [lowest, highest] in whole minutes (blocks for `every`).
  const RANGES = { work: [1, 120], short: [1, 60], long: [1, 90], every: [2, 10] };

  const defaultState = () => ({
    work: 25, short: 5, long: 15, every: 4,
    phase: 'work', isLong: false, end: null, left: null, streak: 0, blocks: 0, day: '',
  });

  const isTime = (v) => typeof v === 'number' && Number.isFinite(v) && v >= 0;
  const count = (v) => (Number.isInteger(v) && v >= 0 ? v : 0);

  const logic = {
    RANGES,
    QUIET_AFTER_MS,

    /** A typed setting as a whole number within its range; null when it cannot be read. */
    readSetting(field, value) {
      const text = String(value ?? '').trim();
      const n = Math.trunc(Number(text));
      if (!text || !Number.isFinite(n)) return null;
      const [lo, hi] = RANGES[field];
      return Math.min(hi, Math.max(lo, n));
    },

    /** A stored state made sound in place. */
    repair(state) {
      const fresh = defaultState();
      for (const field of Object.keys(RANGES)) {
        const n = logic.readSetting(field, typeof state[field] === 'number' ? state[field] : '');
        state[field] = n === null ? fresh[field] : n;
      }
      if (state.phase !== 'work' && state.phase !== 'break') state.phase = 'work';
      state.isLong = state.phase === 'break' && state.isLong === true;
      if (!isTime(state.end)) state.end = null;
      if (!isTime(state.left) || state.end !== null) state.left = null;
      state.streak = count(state.streak);
      state.blocks = count(state.blocks);
      if (typeof state.day !== 'string') state.day = '';
      return state;
    },

    /** Length of the current phase in ms. */
    length(state) {
      const min = state.phase === 'work' ? state.work : state.isLong ? state.long : state.short;
      return min * MIN_MS;
    },

    running: (state) => state.end !== null,
    paused: (state) => state.end === null && state.left !== null,

    /** Time left in ms: to the end while running, the kept rest while paused, else the whole phase. */
    remaining(state, now) {
      if (state.end !== null) return Math.max(0, state.end - now);
      if (state.left !== null) return state.left;
      return logic.length(state);
    },

    start(state, now) {
      state.end = now + logic.remaining(state, now);
      state.left = null;
    },

    pause(state, now) {
      state.left = Math.max(0, state.end - now);
      state.end = null;
    },

    /** To the other phase without counting; a running timer runs on in the new phase. */
    skip(state, now) {
      const wasRunning = state.end !== null;
      state.phase = state.phase === 'work' ? 'break' : 'work';
      state.isLong = false;
      state.left = null;
      state.end = wasRunning ? now + logic.length(state) : null;
    },

    /** Back to a waiting focus block; today's blocks stay. */
    reset(state) {
      state.phase = 'work';
      state.isLong = false;
      state.end = null;
      state.left = null;
      state.streak = 0;
    },

    /**
     * One check at `now` on the local day `today`. Answers { day, ended } where `day` tells
     * that the day changed and `ended` is null or { kind: "break" | "back", quiet, isLong, min }.
     */
    check(state, now, today) {
      const result = { day: false, ended: null };
      if (state.day !== today) {
        state.day = today;
        state.blocks = 0;
        result.day = true;
      }
      if (state.end === null || now < state.end) return result;
      const quiet = now - state.end > QUIET_AFTER_MS;
      if (state.phase === 'work') {
        state.blocks += 1;
        state.streak += 1;
        state.phase = 'break';
        state.isLong = state.streak % Math.max(1, state.every) === 0;
        state.left = null;
        state.end = quiet ? null : now + logic.length(state);
        result.ended = { kind: 'break', quiet, isLong: state.isLong, min: state.isLong ? state.long : state.short };
      } else {
        state.phase = 'work';
        state.isLong = false;
        state.end = null;
        state.left = null;
        result.ended = { kind: 'back', quiet, isLong: false, min: state.work };
      }
      return result;
    },

    /** Time as minutes and seconds, two digits each, seconds rounded up. */
    format(ms) {
      const total = Math.max(0, Math.ceil(ms / 1000));
      return `${String(Math.floor(total / 60)).padStart(2, '0')}:${String(total % 60).padStart(2, '0')}`;
    },
  };

  const todayKey = (d) => DateUtil.key(d);

  const SVG = 'http://www.w3.org/2000/svg';
  function svg(tag, attrs) {
    const node = document.createElementNS(SVG, tag);
    for (const [k, v] of Object.entries(attrs)) node.setAttribute(k, String(v));
    return node;
  }

  const { button } = WidgetUtil;

  function mount(body, ctx) {
    const { el } = WidgetUtil;
    const { state, t } = ctx;
    const { life } = ctx;
    logic.repair(state);

    const root = el('div', 'study-timer');
    const head = el('div', 'study-timer-head');
    const phase = el('span', 'study-timer-phase');
    const gear = button('btn-plain study-timer-gear', '⚙');
    gear.title = t('studytimer.settings');
    gear.setAttribute('aria-label', t('studytimer.settings'));
    gear.setAttribute('aria-expanded', 'false');
    head.append(phase, gear);

    const ring = el('div', 'study-timer-ring');
    const pic = svg('svg', { viewBox: '0 0 100 100', 'aria-hidden': 'true' });
    const track = svg('circle', { cx: 50, cy: 50, r: RING_R, class: 'study-ring-track' });
    const arc = svg('circle', {
      cx: 50, cy: 50, r: RING_R, class: 'study-ring-arc', transform: 'rotate(-90 50 50)', 'stroke-dasharray': RING_LEN.toFixed(2),
    });
    pic.append(track, arc);
    const time = el('div', 'study-timer-time');
    time.setAttribute('role', 'timer');
    ring.append(pic, time);

    const today = el('div', 'study-timer-today');
    const dots = el('div', 'study-timer-dots');
    dots.setAttribute('aria-hidden', 'true');
    const blocks = el('span', 'study-timer-blocks');
    today.append(dots, blocks);

    const controls = el('div', 'study-timer-controls');
    const go = button('btn-accent study-timer-go', '');
    const skip = button('btn-plain study-timer-skip', t('studytimer.skip'));
    const reset = button('btn-plain study-timer-reset', t('studytimer.reset'));
    controls.append(go, skip, reset);

    const settings = el('div', 'study-timer-settings');
    settings.hidden = true;
    const fields = {};
    for (const field of Object.keys(RANGES)) {
      const label = el('label', 'study-timer-set');
      const input = el('input', 'study-input');
      input.type = 'number';
      input.min = String(RANGES[field][0]);
      input.max = String(RANGES[field][1]);
      input.step = '1';
      input.inputMode = 'numeric';
      input.value = String(state[field]);
      input.addEventListener('input', () => {
        const n = logic.readSetting(field, input.value);
        if (n === null) return;
        state[field] = n;
        ctx.save();
        if (!logic.running(state) && !logic.paused(state)) draw();
      });
      input.addEventListener('change', () => { input.value = String(state[field]); });
      input.addEventListener('blur', () => { input.value = String(state[field]); });
      label.append(el('span', null, t(`studytimer.set.${field}`)), input);
      fields[field] = input;
      settings.append(label);
    }
    root.append(head, ring, today, controls, settings);
    body.append(root);

    function showTime(now) {
      const left = logic.remaining(state, now);
      time.textContent = logic.format(left);
      const fraction = Math.min(1, Math.max(0, left / logic.length(state)));
      arc.setAttribute('stroke-dashoffset', (RING_LEN * (1 - fraction)).toFixed(2));
    }

    function draw() {
      const now = Date.now();
      const running = logic.running(state);
      const paused = logic.paused(state);
      phase.textContent = t(state.phase === 'work' ? 'studytimer.work' : state.isLong ? 'studytimer.longBreak' : 'studytimer.break');
      root.classList.toggle('is-break', state.phase === 'break');
      root.classList.toggle('is-paused', paused);
      root.classList.toggle('is-running', running);
      showTime(now);
      go.textContent = t(running ? 'studytimer.pause' : paused ? 'studytimer.resume' : 'studytimer.start');
      dots.replaceChildren(...Array.from({ length: Math.min(MAX_DOTS, state.blocks) }, () => el('span', 'study-dot')));
      blocks.textContent = state.blocks === 1 ? t('studytimer.blocksOne') : t('studytimer.blocks', { n: state.blocks });
    }

    function act(fn) {
      fn(state, Date.now());
      ctx.save();
      draw();
    }

    go.addEventListener('click', () => act(logic.running(state) ? logic.pause : logic.start));
    skip.addEventListener('click', () => act(logic.skip));
    reset.addEventListener('click', () => act(logic.reset));
    gear.addEventListener('click', () => {
      settings.hidden = !settings.hidden;
      gear.setAttribute('aria-expanded', String(!settings.hidden));
      gear.classList.toggle('on', !settings.hidden);
      if (!settings.hidden) fields.work.focus();
    });

    function announce(ended) {
      const text = ended.kind === 'back' ? t('studytimer.backNow')
        : t(ended.isLong ? 'studytimer.longBreakNow' : 'studytimer.breakNow', { min: ended.min });
      Notify.show({ labelKey: 'widget.studytimer', text });
      if (typeof Rivori !== 'undefined') Rivori.sayLater(ended.kind === 'back' ? 'study.back' : 'study.break');
    }

    function tick() {
      const now = new Date();
      const { day, ended } = logic.check(state, now.getTime(), todayKey(now));
      if (day || ended) {
        ctx.save();
        draw();
      } else if (logic.running(state)) {
        showTime(now.getTime());
      }
      if (ended && !ended.quiet) announce(ended);
    }

    draw();
    tick();
    const stopTicking = life.interval(tick, TICK_MS);
    return {
      unmount() {
        stopTicking();
        if (!ctx.life) life.stop();
      },
    };
  }

  Widgets.register({
    type: 'studytimer',
    titleKey: 'widget.studytimer',
    single: true,
    defaultState,
    mount,
    logic,
  });
})();
