// Build Rire: a pairs memory with sixteen cards of eight robot parts from the book.
// Every pair found lights one more piece of Rire's body beside the board.
(() => {
  const PARTS = ['box', 'plate', 'motor', 'chalk', 'bell', 'screws', 'screen', 'cable'];
  const FLIP_BACK_MS = 900;
  const TICK_MS = 1000;

  const logic = {
    PARTS,

    /** The eight parts twice, in PARTS order, shuffled by Fisher–Yates from the last card down. */
    makeDeck(random) {
      const deck = [...PARTS, ...PARTS];
      for (let i = deck.length - 1; i > 0; i -= 1) {
        const j = Math.floor(random() * (i + 1));
        [deck[i], deck[j]] = [deck[j], deck[i]];
      }
      return deck;
    },

    /** Whether cards a and b are two different cards of the same part. */
    isPair(deck, a, b) {
      return a !== b && deck[a] !== undefined && deck[a] === deck[b];
    },

    /** A record: no best yet, fewer turns, or as many turns in fewer seconds. */
    isRecord(turns, secs, best) {
      if (!best) return true;
      return turns < best.turns || (turns === best.turns && secs < best.secs);
    },

    /** Seconds as minutes, a colon and two-digit seconds: 65 → "1:05". */
    fmtTime(secs) {
      const s = Math.max(0, Math.floor(secs));
      return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
    },
  };

  // ---- pictures: each a list of [tag, attributes, look] in its own box ----
  // Looks: "s" surface (accent fill, outline), "l" line only, "d" solid dot, "t" text.
  const ART = {
    box: [
      ['path', { d: 'M7 13 H17 Q20.5 19 24 13 H31 V34 H7 Z' }, 's'],
      ['path', { d: 'M7 13 L11 9 H35 L31 13 M35 9 V30 L31 34' }, 'l'],
      ['circle', { cx: 13, cy: 20, r: 1.7 }, 'd'],
      ['path', { d: 'M12 26 H19 M12 29.5 H22' }, 'l'],
    ],
    plate: [
      ['rect', { x: 6, y: 5, width: 28, height: 30, rx: 2 }, 's'],
      ['path', { d: 'M6 12 H34 M9 8.5 H18' }, 'l'],
      ['circle', { cx: 28.5, cy: 8.5, r: 1.7 }, 'd'],
      ['circle', { cx: 20, cy: 23.5, r: 8.5 }, 'l'],
      ['circle', { cx: 20, cy: 23.5, r: 5.5 }, 's'],
    ],
    motor: [
      ['path', { d: 'M8 17 C4 17 3 11 7 8 M8 23 C3 23 2 30 5 34' }, 'l'],
      ['rect', { x: 8, y: 13, width: 18, height: 14, rx: 3 }, 's'],
      ['path', { d: 'M13.5 13 V27 M19.5 13 V27' }, 'l'],
      ['path', { d: 'M26 20 H32 M11 27 V32 H15 M23 27 V32 H19' }, 'l'],
      ['circle', { cx: 33.5, cy: 20, r: 2.3 }, 'd'],
    ],
    chalk: [
      ['path', { d: 'M10 25 L8 35 M30 25 L32 35' }, 'l'],
      ['rect', { x: 5, y: 6, width: 30, height: 19, rx: 1.5 }, 's'],
      ['path', { d: 'M9 16 Q11.5 10 14 16 T19 16 T24 14' }, 'l'],
      ['rect', { x: 24, y: 19.5, width: 7, height: 3.5, rx: 0.8 }, 'd'],
    ],
    bell: [
      ['rect', { x: 12, y: 4, width: 16, height: 32, rx: 6 }, 's'],
      ['circle', { cx: 20, cy: 11, r: 2.8 }, 'l'],
      ['circle', { cx: 20, cy: 11, r: 1 }, 'd'],
      ['path', { d: 'M17 17 H23' }, 'l'],
      ['circle', { cx: 20, cy: 26, r: 4.5 }, 's'],
    ],
    screws: [
      ['path', { d: 'M6 12 Q12 4 18 12 Z M22 12 Q28 4 34 12 Z' }, 's'],
      ['path', { d: 'M10 12 V30 L12 34 L14 30 V12 M26 12 V30 L28 34 L30 30 V12' }, 's'],
      ['path', { d: 'M10 16 L14 18 M10 20 L14 22 M10 24 L14 26 M26 16 L30 18 M26 20 L30 22 M26 24 L30 26 M9 8.5 L15 8.5 M25 8.5 L31 8.5' }, 'l'],
    ],
    screen: [
      ['path', { d: 'M20 26 V31 M13 33 H27' }, 'l'],
      ['rect', { x: 5, y: 7, width: 30, height: 19, rx: 2 }, 's'],
      ['text', { x: 20, y: 19.3, 'text-anchor': 'middle', 'font-size': 7.5, 'font-weight': 700, 'letter-spacing': 0.6 }, 't', 'RIRE'],
    ],
    cable: [
      ['path', { d: 'M24 8 V3 M28 8 V3' }, 'l'],
      ['path', { d: 'M26 23 C26 31 12 24 10 31 C9 35 14 37 17 35' }, 'l'],
      ['rect', { x: 20, y: 8, width: 12, height: 11, rx: 2 }, 's'],
      ['rect', { x: 23, y: 19, width: 6, height: 4 }, 's'],
    ],
  };

  // Rire's body in a 100 × 150 box: eight segments, lit in this order.
  const BODY = [
    [['rect', { x: 35, y: 104, width: 12, height: 36 }], ['rect', { x: 32, y: 140, width: 18, height: 6, rx: 2 }]],
    [['rect', { x: 53, y: 104, width: 12, height: 36 }], ['rect', { x: 50, y: 140, width: 18, height: 6, rx: 2 }]],
    [['rect', { x: 27, y: 54, width: 46, height: 50, rx: 4 }], ['circle', { cx: 50, cy: 88, r: 9 }], ['circle', { cx: 50, cy: 88, r: 5 }]],
    [['rect', { x: 11, y: 58, width: 13, height: 38, rx: 4 }], ['circle', { cx: 17.5, cy: 100, r: 4 }]],
    [['rect', { x: 76, y: 58, width: 13, height: 38, rx: 4 }], ['circle', { cx: 82.5, cy: 100, r: 4 }]],
    [['rect', { x: 46, y: 47, width: 8, height: 7 }], ['rect', { x: 31, y: 16, width: 38, height: 31, rx: 5 }],
      ['path', { d: 'M50 16 V9.5' }], ['circle', { cx: 50, cy: 7, r: 2.5 }]],
    [['rect', { x: 36, y: 22, width: 28, height: 15, rx: 2 }],
      ['text', { x: 50, y: 32.6, 'text-anchor': 'middle', 'font-size': 8, 'font-weight': 700, 'letter-spacing': 0.8, class: 'bz-name' }, 'RIRE']],
    [['path', { d: 'M40 62 H46 Q50 67 54 62 H60 V74 H40 Z' }]],
  ];

  const SVG = 'http://www.w3.org/2000/svg';
  function node(tag, attrs, cls, text) {
    const n = document.createElementNS(SVG, tag);
    for (const [k, v] of Object.entries(attrs)) if (k !== 'class') n.setAttribute(k, String(v));
    const classes = [cls, attrs.class].filter(Boolean).join(' ');
    if (classes) n.setAttribute('class', classes);
    if (text) n.textContent = text;
    return n;
  }

  /** The drawing of one part in a 40 × 40 box. */
  function partPicture(part) {
    const svg = node('svg', { viewBox: '0 0 40 40', 'aria-hidden': 'true' }, 'bz-part');
    for (const [tag, attrs, look, text] of ART[part]) svg.append(node(tag, attrs, `bz-${look}`, text));
    return svg;
  }

  /** Rire's body; answers { svg, segments }. */
  function bodyPicture() {
    const svg = node('svg', { viewBox: '0 0 100 150', width: 96, height: 144, 'aria-hidden': 'true' }, 'bz-robot');
    const segments = BODY.map((shapes, i) => {
      const g = node('g', {}, `bz-seg bz-seg${i + 1}`);
      for (const [tag, attrs, text] of shapes) g.append(node(tag, attrs, tag === 'text' ? '' : 'bz-shape', text));
      svg.append(g);
      return g;
    });
    return { svg, segments };
  }

  function speak(situation, info) {
    if (typeof Rivori !== 'undefined') Rivori.sayLater(situation, info);
  }

  function mount(body, ctx) {
    const { el } = WidgetUtil;
    const { state, t } = ctx;
    const { life } = ctx;
    const whole = (v) => Number.isInteger(v) && v > 0;
    if (!(state.best && whole(state.best.turns) && whole(state.best.secs))) state.best = null;
    if (!(Number.isInteger(state.played) && state.played >= 0)) state.played = 0;

    let deck = [];
    let matched = new Set();
    let open = [];
    let turns = 0;
    let startedAt = null;
    let frozen = null; // the seconds of a finished game
    let done = false;
    let stopClock = () => {};
    let cancelFlip = () => {};
    let note = '';

    const root = el('div', 'buildzova');
    const intro = el('p', 'bz-intro', t('buildzova.intro'));
    const play = el('div', 'bz-play');
    const grid = el('div', 'bz-grid');
    grid.setAttribute('role', 'group');
    grid.setAttribute('aria-label', t('widget.buildzova'));
    grid.title = t('buildzova.keys');
    const cards = [];
    for (let i = 0; i < 16; i += 1) {
      const c = el('button', 'bz-card');
      c.type = 'button';
      c.dataset.index = String(i);
      grid.append(c);
      cards.push(c);
    }
    const side = el('div', 'bz-side');
    const { svg, segments } = bodyPicture();
    const progress = el('p', 'bz-progress');
    side.append(svg, progress);
    play.append(grid, side);
    const stats = el('p', 'bz-stats');
    const turnsText = el('span', 'bz-turns');
    const clock = el('span', 'bz-clock');
    stats.append(turnsText, clock);
    const message = el('p', 'bz-msg');
    message.setAttribute('aria-live', 'polite');
    const foot = el('div', 'bz-foot');
    const restart = el('button', 'btn-plain bz-restart', t('buildzova.newGame'));
    restart.type = 'button';
    const best = el('span', 'bz-best');
    foot.append(restart, best);
    root.append(intro, play, stats, message, foot);
    body.append(root);

    const elapsed = () => {
      if (frozen !== null) return frozen;
      return startedAt === null ? 0 : (Date.now() - startedAt) / 1000;
    };

    function drawClock() {
      clock.textContent = logic.fmtTime(elapsed());
    }

    /** A card that a match disables keeps no focus: the next card still in play takes it, so keys stay in the grid. */
    function keepFocus(had) {
      if (had < 0 || !cards[had].disabled || !grid.isConnected) return;
      if (done) {
        restart.focus({ preventScroll: true });
        return;
      }
      for (let step = 1; step < cards.length; step += 1) {
        const c = cards[(had + step) % cards.length];
        if (!c.disabled) {
          c.focus({ preventScroll: true });
          return;
        }
      }
    }

    function draw() {
      const had = cards.indexOf(document.activeElement);
      cards.forEach((c, i) => {
        const faceUp = matched.has(i) || open.includes(i);
        c.replaceChildren();
        c.classList.toggle('up', faceUp);
        c.classList.toggle('found', matched.has(i));
        c.disabled = done || matched.has(i);
        if (faceUp) {
          const name = t(`buildzova.part.${deck[i]}`);
          c.append(partPicture(deck[i]));
          c.title = name;
          c.setAttribute('aria-label', name);
        } else {
          c.removeAttribute('title');
          c.setAttribute('aria-label', t('buildzova.hidden'));
        }
      });
      const pairs = matched.size / 2;
      segments.forEach((g, i) => g.classList.toggle('lit', i < pairs));
      svg.classList.toggle('complete', pairs === PARTS.length);
      progress.textContent = t('buildzova.progress', { n: pairs, max: PARTS.length });
      turnsText.textContent = t('buildzova.turns', { n: turns });
      drawClock();
      message.textContent = note;
      best.textContent = state.best ? t('buildzova.best', { n: state.best.turns, time: logic.fmtTime(state.best.secs) }) : '';
      keepFocus(had);
    }

    function deal() {
      stopClock();
      cancelFlip();
      deck = logic.makeDeck(Math.random);
      matched = new Set();
      open = [];
      turns = 0;
      startedAt = null;
      frozen = null;
      done = false;
      note = '';
      draw();
    }

    function finish() {
      done = true;
      stopClock();
      const secs = Math.max(1, Math.round(elapsed()));
      frozen = secs;
      state.played += 1;
      const record = logic.isRecord(turns, secs, state.best);
      if (record) state.best = { turns, secs };
      ctx.save();
      const vars = { n: turns, time: logic.fmtTime(secs) };
      note = t(record ? 'buildzova.doneRecord' : 'buildzova.done', vars);
      speak(record ? 'game.record' : 'game.win', t('buildzova.sayInfo', vars));
    }

    function flip(i) {
      if (done || matched.has(i) || open.includes(i)) return;
      if (open.length === 2) {
        cancelFlip();
        open = [];
      }
      if (startedAt === null) {
        startedAt = Date.now();
        stopClock = life.interval(drawClock, TICK_MS);
      }
      open.push(i);
      if (open.length === 2) {
        turns += 1;
        const [a, b] = open;
        if (logic.isPair(deck, a, b)) {
          matched.add(a);
          matched.add(b);
          open = [];
          note = t('buildzova.found', { part: t(`buildzova.part.${deck[a]}`) });
          if (matched.size === deck.length) finish();
        } else {
          cancelFlip = life.timeout(() => {
            open = [];
            draw();
          }, FLIP_BACK_MS);
        }
      }
      draw();
    }

    life.listen(grid, 'click', (e) => {
      const c = e.target.closest('.bz-card');
      if (c && !c.disabled) flip(Number(c.dataset.index));
    });
    life.listen(restart, 'click', deal);

    deal();
    return { unmount() { if (!ctx.life) life.stop(); } };
  }

  Widgets.register({
    type: 'buildzova',
    titleKey: 'widget.buildzova',
    single: true,
    defaultState: () => ({ best: null, played: 0 }),
    mount,
    logic,
    // The drawings as data, for the picture sheet in art/bookgames.
    art: { parts: ART, body: BODY },
  });
})();
