// Timer and alarm: a countdown whose end time is stored, so it runs on across
// restarts, and a daily alarm. Both ring through the notification banner.
(() => {
  const TICK_MS = 500;
  const MIN = 1;
  const MAX = 999;
  const PRESETS = [5, 15, 25];
  const ALARM_SHAPE = /^([01]\d|2[0-3]):[0-5]\d$/;

  const defaultState = () => ({ mode: 'timer', minutes: 10, end: null, alarm: '07:00', alarmOn: false, alarmDay: '' });

  const pad = (n) => String(n).padStart(2, '0');

  const logic = {
    MIN,
    MAX,
    PRESETS,

    /** Time left as text: whole seconds rounded up, "h:mm:ss" from one hour, else "mm:ss". */
    format(ms) {
      const total = Math.max(0, Math.ceil(Number(ms) / 1000) || 0);
      const h = Math.floor(total / 3600);
      const m = Math.floor((total % 3600) / 60);
      const s = total % 60;
      return h > 0 ? `${h}:${pad(m)}:${pad(s)}` : `${pad(m)}:${pad(s)}`;
    },

    /** A typed length in minutes: a whole number from 1 to 999; 1 when it cannot be read. */
    readMinutes(value) {
      const text = String(value ?? '').trim();
      const n = Math.trunc(Number(text));
      if (!text || !Number.isFinite(n)) return MIN;
      return Math.min(MAX, Math.max(MIN, n));
    },

    /** Whether `end` is a running timer's end time. */
    running(state) {
      return typeof state.end === 'number' && Number.isFinite(state.end) && state.end > 0;
    },

    /** Local "HH:MM" of a date. */
    clock(d) {
      return `${pad(d.getHours())}:${pad(d.getMinutes())}`;
    },

    /** A stored state made sound in place: every field of the right kind, damaged ones at their default. */
    repair(state) {
      const fresh = defaultState();
      if (state.mode !== 'timer' && state.mode !== 'alarm') state.mode = fresh.mode;
      const minutes = Number(state.minutes);
      state.minutes = Number.isInteger(minutes) ? Math.min(MAX, Math.max(MIN, minutes)) : fresh.minutes;
      if (!logic.running(state)) state.end = null;
      if (typeof state.alarm !== 'string' || !ALARM_SHAPE.test(state.alarm)) state.alarm = fresh.alarm;
      state.alarmOn = state.alarmOn === true;
      if (typeof state.alarmDay !== 'string') state.alarmDay = '';
      return state;
    },

    /**
     * One check at time `now`: answers what rings, [] or a list of "timer" and "alarm",
     * and changes the state for it (a passed end is cleared, the alarm's day is marked).
     */
    check(state, now) {
      const rings = [];
      if (logic.running(state) && now.getTime() >= state.end) {
        state.end = null;
        rings.push('timer');
      }
      const today = DateUtil.key(now);
      if (state.alarmOn && logic.clock(now) === state.alarm && state.alarmDay !== today) {
        state.alarmDay = today;
        rings.push('alarm');
      }
      return rings;
    },
  };

  function notify(item) {
    Notify.show(item);
  }

  const { button } = WidgetUtil;

  function mount(body, ctx) {
    const { el } = WidgetUtil;
    const { state, t } = ctx;
    const { life } = ctx;
    logic.repair(state);

    const root = el('div', 'util-timer');
    const tabs = el('div', 'util-tabs');
    tabs.setAttribute('role', 'group');
    tabs.setAttribute('aria-label', t('widget.timer'));
    const tabTimer = button('util-tab', t('timer.timer'));
    const tabAlarm = button('util-tab', t('timer.alarm'));
    tabs.append(tabTimer, tabAlarm);
    const display = el('div', 'util-timer-display');
    display.setAttribute('role', 'timer');
    // The display changes twice a second; screen readers hear the time left once a minute.
    const spoken = el('div', 'util-sr');
    spoken.setAttribute('role', 'status');
    spoken.setAttribute('aria-live', 'polite');
    const controls = el('div', 'util-timer-controls');
    root.append(tabs, display, controls, spoken);
    body.append(root);

    let spokenMinute = null;

    function showRemaining() {
      const left = state.end - Date.now();
      display.textContent = logic.format(left);
      const minute = Math.ceil(Math.max(0, left) / 60000);
      if (minute !== spokenMinute) {
        spokenMinute = minute;
        spoken.textContent = `${t('timer.timer')} ${logic.format(left)}`;
      }
    }

    function drawTimer() {
      display.classList.remove('off');
      if (logic.running(state)) {
        showRemaining();
        const stop = button('btn-accent util-timer-go', t('timer.stop'));
        stop.addEventListener('click', () => {
          state.end = null;
          ctx.save();
          draw();
          focusGo();
        });
        controls.append(stop);
        return;
      }
      spokenMinute = null;
      spoken.textContent = '';
      display.textContent = logic.format(state.minutes * 60000);

      const field = el('input', 'util-timer-minutes');
      field.type = 'number';
      field.min = String(MIN);
      field.max = String(MAX);
      field.step = '1';
      field.inputMode = 'numeric';
      field.value = String(state.minutes);
      field.title = t('timer.minutes');
      field.setAttribute('aria-label', t('timer.minutes'));
      const store = (rewrite) => {
        state.minutes = logic.readMinutes(field.value);
        ctx.save();
        display.textContent = logic.format(state.minutes * 60000);
        // An emptied field is left alone while typing; any other out-of-range text is put right at once.
        if (field.value !== String(state.minutes) && (rewrite || field.value.trim() !== '')) field.value = String(state.minutes);
      };
      field.addEventListener('input', () => store(false));
      field.addEventListener('change', () => store(true));
      field.addEventListener('keydown', (e) => {
        if (e.key === 'Enter') {
          e.preventDefault();
          store(true);
        }
      });
      const unit = el('span', 'util-timer-unit', t('timer.min'));
      unit.setAttribute('aria-hidden', 'true');

      const presets = el('div', 'util-timer-presets');
      for (const n of PRESETS) {
        const b = button('btn-plain util-preset', String(n));
        b.setAttribute('aria-label', `${n} ${t('timer.min')}`);
        b.addEventListener('click', () => {
          state.minutes = n;
          ctx.save();
          draw();
        });
        presets.append(b);
      }

      const start = button('btn-accent util-timer-go', t('timer.start'));
      start.addEventListener('click', () => {
        state.minutes = logic.readMinutes(field.value);
        state.end = Date.now() + state.minutes * 60000;
        ctx.save();
        draw();
        focusGo();
      });
      const length = el('label', 'util-timer-length');
      length.append(field, unit);
      controls.append(length, presets, start);
    }

    function drawAlarm() {
      spokenMinute = null;
      spoken.textContent = '';
      display.textContent = state.alarm;
      display.classList.toggle('off', !state.alarmOn);

      const field = el('input', 'util-alarm-time');
      field.type = 'time';
      field.value = state.alarm;
      field.title = t('timer.alarm');
      field.setAttribute('aria-label', t('timer.alarm'));
      field.addEventListener('input', () => {
        const value = field.value.slice(0, 5);
        if (!ALARM_SHAPE.test(value)) return;
        state.alarm = value;
        state.alarmDay = '';
        ctx.save();
        display.textContent = value;
      });
      const flip = button(state.alarmOn ? 'btn-plain util-timer-go' : 'btn-accent util-timer-go',
        t(state.alarmOn ? 'timer.alarmOff' : 'timer.alarmOn'));
      flip.setAttribute('aria-pressed', String(state.alarmOn));
      flip.addEventListener('click', () => {
        state.alarmOn = !state.alarmOn;
        state.alarmDay = '';
        ctx.save();
        draw();
        focusGo();
      });
      controls.append(field, flip);
    }

    // After a redraw the keyboard stays on the main button, which took the place of the one pressed.
    function focusGo() {
      const go = controls.querySelector('.util-timer-go');
      if (go) go.focus({ preventScroll: true });
    }

    function draw() {
      const focusedTab = document.activeElement === tabTimer || document.activeElement === tabAlarm;
      controls.replaceChildren();
      const timerShown = state.mode === 'timer';
      tabTimer.classList.toggle('on', timerShown);
      tabAlarm.classList.toggle('on', !timerShown);
      tabTimer.setAttribute('aria-pressed', String(timerShown));
      tabAlarm.setAttribute('aria-pressed', String(!timerShown));
      root.classList.toggle('alarm', !timerShown);
      root.classList.toggle('running', timerShown && logic.running(state));
      if (timerShown) drawTimer();
      else drawAlarm();
      if (focusedTab) (timerShown ? tabTimer : tabAlarm).focus({ preventScroll: true });
    }

    function choose(mode) {
      if (state.mode === mode) return;
      state.mode = mode;
      ctx.save();
      draw();
    }
    tabTimer.addEventListener('click', () => choose('timer'));
    tabAlarm.addEventListener('click', () => choose('alarm'));

    function tick() {
      const rings = logic.check(state, new Date());
      if (rings.length) ctx.save();
      if (rings.includes('timer')) {
        notify({ labelKey: 'widget.timer', text: t('timer.done'), say: 'timer' });
        if (state.mode === 'timer') draw();
      } else if (state.mode === 'timer' && logic.running(state)) {
        showRemaining();
      }
      if (rings.includes('alarm')) notify({ labelKey: 'timer.alarm', text: state.alarm, say: 'timer' });
    }

    draw();
    // A timer that ended while the program was closed is announced at once.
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
    type: 'timer',
    titleKey: 'widget.timer',
    single: true,
    defaultState,
    mount,
    logic,
  });
})();
