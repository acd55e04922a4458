// Crack RIVORI's code: four colours hidden, ten tries, black pins for a right colour
// in the right place and white pins for a right colour elsewhere.
(() => {
  const LEN = 4;
  const COLORS = 6;
  const TRIES = 10;

  const isColor = (c) => Number.isInteger(c) && c >= 0 && c < COLORS;
  const isCode = (list, n) => Array.isArray(list) && list.length === n && list.every(isColor);
  const count = (v) => (Number.isInteger(v) && v >= 0 ? v : 0);

  const logic = {
    LEN,
    COLORS,
    TRIES,

    /** A secret of four colours 0–5, drawn one at a time; without repeats a drawn colour already in it is drawn again. */
    makeSecret(allowRepeats, random) {
      const code = [];
      while (code.length < LEN) {
        const c = Math.floor(random() * COLORS);
        if (allowRepeats || !code.includes(c)) code.push(c);
      }
      return code;
    },

    /** { black, white }: black for each place that matches, white for the colours shared beyond those. */
    score(secret, guess) {
      let black = 0;
      const inSecret = new Array(COLORS).fill(0);
      const inGuess = new Array(COLORS).fill(0);
      for (let i = 0; i < LEN; i += 1) {
        if (secret[i] === guess[i]) black += 1;
        else {
          inSecret[secret[i]] += 1;
          inGuess[guess[i]] += 1;
        }
      }
      let white = 0;
      for (let c = 0; c < COLORS; c += 1) white += Math.min(inSecret[c], inGuess[c]);
      return { black, white };
    },

    /** A fresh game under a repeat rule. */
    newGame(allowRepeats, random) {
      return { secret: logic.makeSecret(allowRepeats, random), rows: [], cur: [], dup: !!allowRepeats, over: null };
    },

    /** Whether a stored game can be played on: a secret of four, rows and the current row as lists. */
    isSound(game) {
      return game !== null && typeof game === 'object' && isCode(game.secret, LEN) && Array.isArray(game.rows) && Array.isArray(game.cur)
        && game.cur.length <= LEN && game.cur.every(isColor)
        && game.rows.every((r) => r && isCode(r.guess, LEN)) && game.rows.length <= TRIES;
    },

    /** Whether a game was never touched: not over, no rows, nothing composed. */
    untouched(game) {
      return !game.over && game.rows.length === 0 && game.cur.length === 0;
    },

    /**
     * Checks the composed row of a game (changed in place) and answers "win", "lose" or
     * "play"; null when the row is not complete or the game is over.
     */
    check(game) {
      if (game.over || game.cur.length !== LEN) return null;
      const guess = game.cur.slice();
      const pins = logic.score(game.secret, guess);
      game.rows.push({ guess, black: pins.black, white: pins.white });
      game.cur = [];
      if (pins.black === LEN) game.over = 'win';
      else if (game.rows.length >= TRIES) game.over = 'lose';
      return game.over || 'play';
    },
  };

  // Each colour has its own shape, so the pegs are told apart in every theme.
  const SHAPES = [
    ['circle', { cx: 10, cy: 10, r: 7 }],
    ['rect', { x: 3.5, y: 3.5, width: 13, height: 13, rx: 1.5 }],
    ['polygon', { points: '10,3 17.5,16.5 2.5,16.5' }],
    ['polygon', { points: '10,2.5 17.5,10 10,17.5 2.5,10' }],
    ['polygon', { points: '6,3.5 14,3.5 18,10 14,16.5 6,16.5 2,10' }],
    ['polygon', { points: '7.5,3 12.5,3 12.5,7.5 17,7.5 17,12.5 12.5,12.5 12.5,17 7.5,17 7.5,12.5 3,12.5 3,7.5 7.5,7.5' }],
  ];
  const SVG = 'http://www.w3.org/2000/svg';

  function peg(color) {
    const svg = document.createElementNS(SVG, 'svg');
    svg.setAttribute('viewBox', '0 0 20 20');
    svg.setAttribute('class', `cb-shape cb-c${color}`);
    svg.setAttribute('aria-hidden', 'true');
    const [tag, attrs] = SHAPES[color];
    const node = document.createElementNS(SVG, tag);
    for (const [k, v] of Object.entries(attrs)) node.setAttribute(k, String(v));
    svg.append(node);
    return svg;
  }

  function speak(situation, info) {
    Rivori.sayLater(situation, info);
  }

  const buddyMode = () => Persona.mode === 'rire';

  function mount(body, ctx) {
    const { el } = WidgetUtil;
    const { state, t, life } = ctx;
    const dupRule = !buddyMode();
    for (const k of ['win', 'lose']) state[k] = count(state[k]);
    if (!(Number.isInteger(state.best) && state.best > 0 && state.best <= TRIES)) state.best = null;
    if (!logic.isSound(state.game) || (logic.untouched(state.game) && state.game.dup !== dupRule)) {
      state.game = logic.newGame(dupRule, Math.random);
      ctx.save();
    }

    const button = (cls, text) => {
      const b = el('button', cls, text);
      b.type = 'button';
      return b;
    };
    const root = el('div', 'codebreak');
    const rule = el('p', 'cb-rule');
    const board = el('div', 'cb-rows');
    const rowEls = [];
    for (let r = 0; r < TRIES; r += 1) {
      const row = el('div', 'cb-row');
      const num = el('span', 'cb-num', String(r + 1));
      const pegs = el('div', 'cb-pegs');
      const slots = [];
      for (let i = 0; i < LEN; i += 1) {
        const slot = el('span', 'cb-slot');
        pegs.append(slot);
        slots.push(slot);
      }
      const pins = el('div', 'cb-pins');
      const pinEls = [];
      for (let i = 0; i < LEN; i += 1) {
        const pin = el('span', 'cb-pin');
        pins.append(pin);
        pinEls.push(pin);
      }
      row.append(num, pegs, pins);
      board.append(row);
      rowEls.push({ row, slots, pins: pinEls });
    }
    const secretRow = el('div', 'cb-secret');
    const secretLabel = el('span', 'cb-secret-label');
    const secretPegs = el('div', 'cb-pegs');
    secretRow.append(secretLabel, secretPegs);
    const palette = el('div', 'cb-palette');
    const colorButtons = [];
    for (let c = 0; c < COLORS; c += 1) {
      const b = button('cb-color', null);
      const tip = `${t(`codebreak.c${c}`)} (${c + 1})`;
      b.title = tip;
      b.setAttribute('aria-label', tip);
      b.dataset.color = String(c);
      b.append(peg(c));
      palette.append(b);
      colorButtons.push(b);
    }
    const actions = el('div', 'cb-actions');
    const back = button('btn-plain cb-back', t('codebreak.back'));
    const check = button('btn-accent cb-check', t('codebreak.check'));
    const fresh = button('btn-accent cb-new', t('codebreak.newGame'));
    actions.append(back, check, fresh);
    const message = el('p', 'cb-msg');
    message.setAttribute('aria-live', 'polite');
    const legend = el('p', 'cb-legend', t('codebreak.legend'));
    const score = el('p', 'cb-score');
    root.append(rule, board, secretRow, palette, actions, message, legend, score);
    body.append(root);
    WidgetUtil.gameArea(body, life, t('widget.codebreak'), t('codebreak.keys'));

    function draw() {
      const game = state.game;
      rule.textContent = t(game.dup ? 'codebreak.ruleDup' : 'codebreak.ruleNoDup');
      rowEls.forEach(({ row, slots, pins }, r) => {
        const done = game.rows[r];
        const composing = !game.over && r === game.rows.length;
        const guess = done ? done.guess : composing ? game.cur : [];
        row.classList.toggle('current', composing);
        row.classList.toggle('future', !done && !composing);
        slots.forEach((slot, i) => {
          slot.replaceChildren();
          slot.classList.toggle('empty', guess[i] === undefined);
          if (guess[i] !== undefined) slot.append(peg(guess[i]));
        });
        pins.forEach((pin, i) => {
          pin.className = 'cb-pin';
          if (!done) return;
          if (i < done.black) pin.classList.add('black');
          else if (i < done.black + done.white) pin.classList.add('white');
        });
        row.setAttribute('aria-label', done ? `${r + 1}: ${done.guess.map((c) => t(`codebreak.c${c}`)).join(', ')} · ● ${done.black} ○ ${done.white}` : String(r + 1));
      });
      secretLabel.textContent = t(game.over ? 'codebreak.secretWas' : 'codebreak.secret');
      secretPegs.replaceChildren();
      for (let i = 0; i < LEN; i += 1) {
        if (game.over) {
          const shown = el('span', 'cb-slot');
          shown.append(peg(game.secret[i]));
          secretPegs.append(shown);
        } else {
          secretPegs.append(el('span', 'cb-hidden', '?'));
        }
      }
      secretRow.setAttribute('aria-label', game.over ? `${t('codebreak.secretWas')}: ${game.secret.map((c) => t(`codebreak.c${c}`)).join(', ')}` : t('codebreak.secret'));
      const full = game.cur.length >= LEN;
      for (const b of colorButtons) b.disabled = !!game.over || full;
      back.hidden = !!game.over;
      check.hidden = !!game.over;
      fresh.hidden = !game.over;
      back.disabled = game.cur.length === 0;
      check.disabled = !full;
      message.className = 'cb-msg';
      if (game.over === 'win') {
        message.textContent = t('codebreak.win', { n: game.rows.length });
        message.classList.add('won');
      } else if (game.over === 'lose') {
        message.textContent = t('codebreak.lose');
        message.classList.add('lost');
      } else {
        message.textContent = t('codebreak.turn', { n: game.rows.length + 1, max: TRIES });
      }
      score.textContent = t('codebreak.score', { w: state.win, l: state.lose, b: state.best === null ? '–' : state.best });
    }

    function pick(color) {
      const game = state.game;
      if (game.over || game.cur.length >= LEN) return;
      game.cur.push(color);
      ctx.save();
      draw();
    }

    function takeBack() {
      const game = state.game;
      if (game.over || !game.cur.length) return;
      game.cur.pop();
      ctx.save();
      draw();
    }

    function submit() {
      const game = state.game;
      const result = logic.check(game);
      if (!result) return;
      const n = game.rows.length;
      if (result === 'win') {
        state.win += 1;
        const record = state.best === null || n < state.best;
        if (record) state.best = n;
        speak(record ? 'game.record' : 'game.win', t('codebreak.sayInfo', { n }));
      } else if (result === 'lose') {
        state.lose += 1;
        speak('game.lose', '');
      }
      ctx.save();
      draw();
      // The check button is hidden after the last row: keep the keyboard in the game.
      if (result !== 'play' && root.contains(document.activeElement)) fresh.focus({ preventScroll: true });
    }

    function newGame() {
      state.game = logic.newGame(!buddyMode(), Math.random);
      ctx.save();
      draw();
      body.focus({ preventScroll: true });
    }

    life.listen(palette, 'click', (e) => {
      const b = e.target.closest('.cb-color');
      if (b && !b.disabled) pick(Number(b.dataset.color));
    });
    life.listen(back, 'click', takeBack);
    life.listen(check, 'click', submit);
    life.listen(fresh, 'click', newGame);
    life.listen(body, 'keydown', (e) => {
      if (e.ctrlKey || e.altKey || e.metaKey) return;
      const tag = e.target.tagName;
      if (tag === 'INPUT' || tag === 'TEXTAREA' || e.target.isContentEditable) return;
      if (/^[1-6]$/.test(e.key)) {
        e.preventDefault();
        pick(Number(e.key) - 1);
      } else if (e.key === 'Backspace') {
        e.preventDefault();
        takeBack();
      } else if (e.key === 'Enter' && e.target === body) {
        e.preventDefault();
        if (state.game.over) newGame();
        else submit();
      }
    });

    draw();
    return null;
  }

  Widgets.register({
    type: 'codebreak',
    titleKey: 'widget.codebreak',
    single: true,
    defaultState: () => ({ win: 0, lose: 0, best: null, game: null }),
    mount,
    logic,
  });
})();
