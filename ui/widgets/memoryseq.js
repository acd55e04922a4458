// Rire's memory: four coloured pads light up in a sequence that grows by one every
// round; the player repeats it.
(() => {
  const PADS = 4;
  const TONES = [330, 392, 494, 587];
  const FIRST_MS = 500;
  const PRESS_MS = 220;
  const NEXT_MS = 700;
  const SHAKE_MARK_MS = 500;
  const WRONG = { freq: 130, ms: 380, type: 'sawtooth', gain: 0.08 };

  const logic = {
    PADS,
    TONES,

    /** The sequence with one random pad added. */
    nextSeq(seq, random) {
      return [...seq, Math.floor(random() * PADS)];
    },

    /** A press of `pad` at `pos`: "wrong", "done" (the last of the sequence) or "ok". */
    check(seq, pos, pad) {
      if (seq[pos] !== pad) return 'wrong';
      return pos === seq.length - 1 ? 'done' : 'ok';
    },

    /** Lit time and gap in ms for a sequence length: faster as it grows, slower in the buddy mode. */
    tempo(mode, length) {
      const on = mode === 'rire' ? Math.max(280, 580 - 14 * length) : Math.max(200, 430 - 14 * length);
      return { on, gap: Math.round(on * 0.45) };
    },
  };

  function speak(situation, info) {
    Rivori.sayLater(situation, info);
  }

  const currentMode = () => (Persona.mode === 'rire' ? 'rire' : 'rivori');
  const soundOn = () => Store.data.settings.sound !== false;

  /** Tones on the page's one audio context (sound.js); failures leave the game silent. */
  function toneMaker(life) {
    return (freq, ms, type = 'sine', peak = 0.16) => {
      if (!soundOn() || !life.alive) return;
      try {
        const len = Math.min(ms, 600) / 1000;
        const audio = Sound.use(len + 0.05);
        if (!audio) return;
        const t0 = audio.currentTime;
        Tones.tone(audio, { type, freq, start: t0, peak, rise: t0 + 0.02, end: t0 + len, stop: t0 + len + 0.02 });
      } catch {
        // A tone that cannot play is skipped; the game goes on.
      }
    };
  }

  function mount(body, ctx) {
    const { el } = WidgetUtil;
    const { state, t, life } = ctx;
    if (!(Number.isInteger(state.best) && state.best >= 0)) state.best = 0;
    const tone = toneMaker(life);

    let phase = 'idle';
    let seq = [];
    let pos = 0;
    let result = null; // { n, record } after a game
    let timers = [];
    let cheer = false; // "one more coming" until the longer sequence starts

    const root = el('div', 'memoryseq');
    const top = el('div', 'ms-top');
    const round = el('span', 'ms-round');
    const best = el('span', 'ms-best');
    top.append(round, best);
    const grid = el('div', 'ms-pads');
    const pads = [];
    for (let p = 0; p < PADS; p += 1) {
      const b = el('button', `ms-pad ms-p${p}`);
      b.type = 'button';
      b.dataset.pad = String(p);
      b.setAttribute('aria-label', String(p + 1));
      grid.append(b);
      pads.push(b);
    }
    const message = el('p', 'ms-msg');
    message.setAttribute('aria-live', 'polite');
    const start = el('button', 'btn-accent ms-start');
    start.type = 'button';
    root.append(top, grid, message, start);
    body.append(root);
    WidgetUtil.gameArea(body, life, t('widget.memoryseq'), t('memoryseq.keys'));

    function later(fn, ms) {
      timers.push(life.timeout(fn, ms));
    }
    function cancelAll() {
      for (const cancel of timers) cancel();
      timers = [];
      for (const p of pads) p.classList.remove('lit', 'shake');
    }

    function draw() {
      round.textContent = phase === 'idle' ? '' : t('memoryseq.round', { n: seq.length });
      best.textContent = t('memoryseq.best', { n: state.best });
      root.classList.toggle('input', phase === 'input');
      message.classList.toggle('lost', phase === 'over');
      if (phase === 'idle') message.textContent = t('memoryseq.intro');
      else if (phase === 'show') message.textContent = cheer ? t('memoryseq.good') : t('memoryseq.watch');
      else if (phase === 'input') message.textContent = t('memoryseq.yourTurn', { n: seq.length - pos });
      else message.textContent = t(result.record ? 'memoryseq.overRecord' : 'memoryseq.over', { n: result.n });
      start.hidden = phase === 'show' || phase === 'input';
      start.textContent = t(phase === 'over' ? 'memoryseq.again' : 'memoryseq.start');
    }

    function light(p, ms) {
      pads[p].classList.add('lit');
      later(() => pads[p].classList.remove('lit'), ms);
    }

    function play() {
      phase = 'show';
      pos = 0;
      draw();
      const { on, gap } = logic.tempo(currentMode(), seq.length);
      let at = FIRST_MS;
      seq.forEach((p, i) => {
        later(() => {
          if (i === 0) {
            cheer = false;
            draw();
          }
          light(p, on);
          tone(TONES[p], on);
        }, at);
        at += on + gap;
      });
      later(() => {
        phase = 'input';
        draw();
      }, at);
    }

    function begin() {
      cancelAll();
      seq = logic.nextSeq([], Math.random);
      result = null;
      cheer = false;
      play();
      body.focus({ preventScroll: true });
    }

    function gameOver(p) {
      phase = 'over';
      const n = seq.length - 1;
      const record = n > state.best;
      if (record) {
        state.best = n;
        ctx.save();
      }
      result = { n, record };
      tone(WRONG.freq, WRONG.ms, WRONG.type, WRONG.gain);
      pads[p].classList.add('shake');
      later(() => pads[p].classList.remove('shake'), SHAKE_MARK_MS);
      speak(record ? 'game.record' : 'game.lose', t('memoryseq.sayInfo', { n }));
      draw();
    }

    function press(p) {
      if (phase !== 'input') return;
      light(p, PRESS_MS);
      const verdict = logic.check(seq, pos, p);
      if (verdict === 'wrong') {
        gameOver(p);
        return;
      }
      tone(TONES[p], PRESS_MS);
      if (verdict === 'done') {
        phase = 'show';
        cheer = true;
        draw();
        later(() => {
          seq = logic.nextSeq(seq, Math.random);
          play();
        }, NEXT_MS);
        return;
      }
      pos += 1;
      draw();
    }

    life.listen(grid, 'pointerdown', (e) => {
      const b = e.target.closest('.ms-pad');
      if (!b || e.button > 0) return;
      e.preventDefault();
      body.focus({ preventScroll: true });
      press(Number(b.dataset.pad));
    });
    // A keyboard activation of a focused pad (Enter or Space) arrives as a click without a pointer.
    life.listen(grid, 'click', (e) => {
      const b = e.target.closest('.ms-pad');
      if (b && e.detail === 0) press(Number(b.dataset.pad));
    });
    life.listen(start, 'click', begin);
    life.listen(body, 'keydown', (e) => {
      if (e.target !== body || e.ctrlKey || e.altKey || e.metaKey) return;
      if (/^[1-4]$/.test(e.key)) {
        e.preventDefault();
        if (!e.repeat) press(Number(e.key) - 1);
      } else if ((e.key === 'Enter' || e.key === ' ') && (phase === 'idle' || phase === 'over')) {
        e.preventDefault();
        begin();
      }
    });

    draw();
    return {
      unmount() {
        cancelAll();
      },
    };
  }

  Widgets.register({
    type: 'memoryseq',
    titleKey: 'widget.memoryseq',
    single: true,
    defaultState: () => ({ best: 0 }),
    mount,
    logic,
  });
})();
