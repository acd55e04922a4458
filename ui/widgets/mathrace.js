// Mental maths: as many sums right as possible in sixty seconds, at three levels,
// with a record per level.
(() => {
  const SECONDS = 60;
  const LEVELS = ['easy', 'medium', 'hard'];
  const TICK_MS = 200;
  const WARN_FROM_S = 10;
  const SHAKE_MS = 320;
  const OPS = { easy: ['+', '-'], medium: ['+', '-', '×'], hard: ['+', '-', '×', '÷'] };
  const SIGN = { '+': '+', '-': '−', '×': '×', '÷': '÷' };

  const defaultState = () => ({ level: 'easy', best: { easy: 0, medium: 0, hard: 0 } });

  /** A whole number from a to b inclusive, from a uniform source in [0, 1). */
  const rndInt = (rnd, a, b) => a + Math.floor(rnd() * (b - a + 1));

  const logic = {
    SECONDS,
    LEVELS,

    /** A sum for the level: { a, op, b, answer, text }; `rnd()` gives uniform numbers in [0, 1). */
    question(level, rnd = Math.random) {
      const ops = OPS[level] || OPS.easy;
      const op = ops[Math.floor(rnd() * ops.length)];
      const limit = level === 'easy' ? 20 : 100;
      let a;
      let b;
      let answer;
      if (op === '+') {
        a = level === 'easy' ? rndInt(rnd, 1, limit - 1) : rndInt(rnd, 5, limit - 1);
        b = rndInt(rnd, 1, limit - a);
        answer = a + b;
      } else if (op === '-') {
        a = level === 'easy' ? rndInt(rnd, 2, limit) : rndInt(rnd, 10, limit);
        b = rndInt(rnd, 1, a);
        answer = a - b;
      } else if (op === '×') {
        const top = level === 'hard' ? 12 : 10;
        a = rndInt(rnd, 2, top);
        b = rndInt(rnd, 2, top);
        answer = a * b;
      } else {
        b = rndInt(rnd, 2, 12);
        answer = rndInt(rnd, 2, 12);
        a = b * answer;
      }
      return { a, op, b, answer, text: `${a} ${SIGN[op]} ${b}` };
    },

    /** Whether a typed answer is right: an optional minus (also "−") and digits, of the answer's value. */
    isRight(input, answer) {
      const text = String(input ?? '').trim().replace(/^−/, '-');
      return /^-?\d+$/.test(text) && Number(text) === answer;
    },

    /** A stored state made sound in place. */
    repair(state) {
      if (!LEVELS.includes(state.level)) state.level = 'easy';
      const best = state.best;
      if (!best || typeof best !== 'object' || Array.isArray(best)) state.best = defaultState().best;
      for (const level of LEVELS) {
        const n = state.best[level];
        if (!Number.isInteger(n) || n < 0) state.best[level] = 0;
      }
      return state;
    },
  };

  const { button } = WidgetUtil;

  function mount(body, ctx) {
    const { el } = WidgetUtil;
    const { state, t } = ctx;
    const { life } = ctx;
    logic.repair(state);

    const root = el('div', 'mathrace');
    const levels = el('div', 'game-tabs mathrace-levels');
    levels.setAttribute('role', 'group');
    const levelButtons = LEVELS.map((level) => {
      const b = button('game-tab', t(`mathrace.${level}`));
      b.dataset.level = level;
      b.addEventListener('click', () => {
        if (running) return;
        state.level = level;
        ctx.save();
        draw();
      });
      levels.append(b);
      return b;
    });
    const info = el('div', 'mathrace-info');
    const time = el('span', 'mathrace-time');
    time.setAttribute('role', 'timer');
    const score = el('span', 'mathrace-score');
    const best = el('span', 'mathrace-best');
    info.append(time, score, best);
    const question = el('div', 'mathrace-question', '—');
    question.setAttribute('aria-live', 'polite');
    const input = el('input', 'game-input mathrace-answer');
    input.type = 'text';
    input.inputMode = 'numeric';
    input.maxLength = 5;
    input.autocomplete = 'off';
    input.placeholder = t('mathrace.placeholder');
    input.setAttribute('aria-label', t('mathrace.placeholder'));
    input.title = t('mathrace.keys');
    input.hidden = true;
    const message = el('div', 'mathrace-message', t('mathrace.intro'));
    const start = button('btn-accent mathrace-start', t('mathrace.start'));
    root.append(levels, info, question, input, message, start);
    body.append(root);

    let running = false;
    let played = false;
    let end = 0;
    let points = 0;
    let sum = null;
    let stopTick = () => {};
    let stopShake = () => {};

    function draw() {
      for (const b of levelButtons) {
        const on = b.dataset.level === state.level;
        b.classList.toggle('on', on);
        b.setAttribute('aria-pressed', String(on));
        b.disabled = running;
      }
      best.textContent = t('mathrace.best', { n: state.best[state.level] });
      if (!running) {
        time.textContent = t('mathrace.time', { s: SECONDS });
        time.classList.remove('warn');
        score.textContent = played ? t('mathrace.score', { n: points }) : '';
      }
    }

    function ask() {
      sum = logic.question(state.level);
      question.textContent = `${sum.text} =`;
      question.classList.remove('warn', 'shake');
    }

    function tick() {
      const left = Math.max(0, end - Date.now());
      const s = Math.ceil(left / 1000);
      time.textContent = t('mathrace.time', { s });
      time.classList.toggle('warn', s <= WARN_FROM_S);
      score.textContent = t('mathrace.score', { n: points });
      if (left <= 0) finish();
    }

    function begin() {
      stopTick();
      running = true;
      played = true;
      points = 0;
      end = Date.now() + SECONDS * 1000;
      root.classList.add('running');
      question.classList.remove('done');
      message.textContent = '';
      input.hidden = false;
      input.value = '';
      start.hidden = true;
      draw();
      ask();
      input.focus({ preventScroll: true });
      tick();
      stopTick = life.interval(tick, TICK_MS);
    }

    function finish() {
      stopTick();
      stopShake();
      running = false;
      root.classList.remove('running');
      input.hidden = true;
      input.value = '';
      const record = points > state.best[state.level];
      if (record) {
        state.best[state.level] = points;
        ctx.save();
        if (typeof Rivori !== 'undefined') {
          Rivori.sayLater('game.record', `${t('mathrace.result', { n: points })} · ${t(`mathrace.${state.level}`)}`);
        }
      }
      message.textContent = t(record ? 'mathrace.newRecord' : 'mathrace.timeUp');
      message.classList.toggle('record', record);
      question.classList.remove('warn', 'shake');
      question.classList.add('done');
      question.textContent = t('mathrace.result', { n: points });
      start.textContent = t('mathrace.again');
      start.hidden = false;
      draw();
      time.textContent = t('mathrace.time', { s: 0 });
      start.focus({ preventScroll: true });
    }

    function shake() {
      stopShake();
      question.classList.remove('shake');
      void question.offsetWidth; // restart the animation
      question.classList.add('shake', 'warn');
      stopShake = life.timeout(() => question.classList.remove('shake'), SHAKE_MS);
    }

    input.addEventListener('keydown', (e) => {
      if (e.key !== 'Enter' || !running) return;
      e.preventDefault();
      if (!input.value.trim()) return;
      const right = logic.isRight(input.value, sum.answer);
      input.value = '';
      if (right) {
        points += 1;
        score.textContent = t('mathrace.score', { n: points });
        ask();
      } else {
        shake();
      }
    });
    start.addEventListener('click', begin);

    draw();
    return {
      unmount() {
        stopTick();
        stopShake();
        running = false;
        if (!ctx.life) life.stop();
      },
    };
  }

  Widgets.register({
    type: 'mathrace',
    titleKey: 'widget.mathrace',
    single: true,
    defaultState,
    mount,
    logic,
  });
})();
