// Reaction test: wait for the pad to light up and press as fast as possible, five
// times; the average is kept as a record. A press during the wait redoes that try.
(() => {
  const TRIES = 5;
  const MIN_WAIT = 1500;
  const MAX_WAIT = 5000;
  const FLASH_MS = 450;

  const defaultState = () => ({ best: null });

  const logic = {
    TRIES,
    MIN_WAIT,
    MAX_WAIT,

    /** The random wait before the pad lights up, in ms, from a uniform source in [0, 1). */
    waitTime(rnd = Math.random) {
      return MIN_WAIT + rnd() * (MAX_WAIT - MIN_WAIT);
    },

    /** The mean of the times, rounded to whole ms. */
    average(times) {
      return Math.round(times.reduce((sum, t) => sum + t, 0) / times.length);
    },
  };

  const eye = () => Ring;

  function mount(body, ctx) {
    const { el } = WidgetUtil;
    const { state, t } = ctx;
    const { life } = ctx;
    if (!(Number.isInteger(state.best) && state.best > 0)) state.best = null;

    const root = el('div', 'reaction');
    const pad = el('div', 'reaction-pad');
    pad.tabIndex = 0;
    pad.setAttribute('role', 'button');
    pad.title = t('reaction.keys');
    const big = el('div', 'reaction-big');
    const small = el('div', 'reaction-small');
    small.setAttribute('aria-live', 'polite');
    pad.append(big, small);
    const boxes = el('div', 'reaction-times');
    const slots = Array.from({ length: TRIES }, () => boxes.appendChild(el('span', 'reaction-slot')));
    const best = el('div', 'reaction-best');
    root.append(pad, boxes, best);
    body.append(root);

    let phase = 'start';
    let times = [];
    let record = false;
    let goAt = 0;
    let cancelWait = () => {};
    let cancelFlash = () => {};
    let flashing = false;

    const ms = (n) => t('reaction.ms', { n });

    function draw() {
      pad.dataset.phase = phase;
      const lines = {
        start: [t('reaction.start'), t('reaction.intro', { n: TRIES })],
        wait: [t('reaction.wait'), t('reaction.try', { i: times.length + 1, n: TRIES })],
        go: [t('reaction.go'), ''],
        hit: [ms(times[times.length - 1]), t('reaction.next')],
        early: [t('reaction.early'), t('reaction.retry')],
        done: [t('reaction.avg', { t: ms(logic.average(times)) }), t(record ? 'reaction.newRecord' : 'reaction.again')],
      }[phase];
      big.textContent = lines[0];
      small.textContent = lines[1];
      slots.forEach((slot, i) => {
        slot.textContent = i < times.length ? String(times[i]) : '';
        slot.classList.toggle('filled', i < times.length);
      });
      best.textContent = t('reaction.best', { t: state.best === null ? '–' : ms(state.best) });
    }

    function endFlash() {
      cancelFlash();
      if (!flashing) return;
      flashing = false;
      const ring = eye();
      const speaking = Rivori.isSpeaking();
      if (ring && ring.state === 'speak' && !speaking) ring.setState('idle');
    }

    function light() {
      phase = 'go';
      goAt = performance.now();
      const ring = eye();
      if (ring) {
        ring.setState('speak');
        flashing = true;
        cancelFlash = life.timeout(endFlash, FLASH_MS);
      }
      draw();
    }

    function arm() {
      cancelWait();
      phase = 'wait';
      cancelWait = life.timeout(light, logic.waitTime());
      draw();
    }

    function press() {
      if (phase === 'start' || phase === 'done') {
        times = [];
        record = false;
        arm();
      } else if (phase === 'hit' || phase === 'early') {
        arm();
      } else if (phase === 'wait') {
        cancelWait();
        phase = 'early';
        draw();
      } else if (phase === 'go') {
        times.push(Math.round(performance.now() - goAt));
        endFlash();
        if (times.length < TRIES) {
          phase = 'hit';
        } else {
          const avg = logic.average(times);
          record = state.best === null || avg < state.best;
          if (record) {
            state.best = avg;
            ctx.save();
            if (typeof Rivori !== 'undefined') Rivori.sayLater('game.record', ms(avg));
          }
          phase = 'done';
        }
        draw();
      }
    }

    pad.addEventListener('pointerdown', (e) => {
      if (e.button !== 0 || e.isPrimary === false) return;
      e.preventDefault();
      pad.focus({ preventScroll: true });
      press();
    });
    pad.addEventListener('keydown', (e) => {
      if (e.key !== ' ' && e.key !== 'Enter') return;
      e.preventDefault();
      if (!e.repeat) press();
    });

    draw();
    return {
      unmount() {
        cancelWait();
        endFlash();
        if (!ctx.life) life.stop();
      },
    };
  }

  Widgets.register({
    type: 'reaction',
    titleKey: 'widget.reaction',
    single: true,
    defaultState,
    mount,
    logic,
  });
})();
