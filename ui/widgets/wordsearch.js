// Word search: eight words hidden in a 10 × 10 grid, found by dragging across a word
// or clicking its first and last letter. The grid, the words found and the time
// survive restarts; the fastest grid is kept per persona mode.
(() => {
  const SIZE = 10;
  const COUNT = 8;
  const FROM_BOOK = 5;
  const MAX_LEN = 10;
  const PLACE_TRIES = 200;
  const GRID_TRIES = 50;
  const SAVE_EVERY_S = 15;
  const SHAKE_MS = 320;

  // [dx, dy]: right, down, down-right, up-right, left, up, up-left, down-left.
  const ALL_DIRS = [[1, 0], [0, 1], [1, 1], [1, -1], [-1, 0], [0, -1], [-1, -1], [-1, 1]];
  const DIRS = { rivori: ALL_DIRS, rire: ALL_DIRS.slice(0, 3) };

  const FILLER = {
    nl: 'EEEEEAAANNNTTIIRROODDSSLLGKKMVHBUPJZCFW',
    en: 'EEEEETTTAAAOOIINNSSHRRDLLUCMWFGYPBVK',
  };

  const WORDS = {
    en: {
      book: ['RIRE', 'RIVORI', 'ROBOT', 'CAMERA', 'DOORBELL', 'CHALKBOARD', 'BOX', 'DENT', 'DIDI', 'WIRES', 'BATTERY', 'SENSOR',
        'SCREW', 'BOLT', 'GEARS', 'SPANNER', 'CIRCUIT', 'SPARK', 'CODE', 'SECRET', 'ATTIC', 'LADDER', 'CABLE', 'LENS'],
      general: ['DOOR', 'BRIDGE', 'CASTLE', 'APPLE', 'GARDEN', 'WINDOW', 'PENCIL', 'SCHOOL', 'RIVER', 'FOREST', 'BICYCLE',
        'KITCHEN', 'TABLE', 'CHAIR', 'CLOUD', 'RAINBOW', 'TIGER', 'RABBIT', 'ORANGE', 'PIZZA', 'SOCCER', 'GUITAR', 'PLANET',
        'ROCKET', 'ISLAND', 'BEACH', 'CANDLE', 'CARPET', 'FLOWER', 'MONKEY', 'TURTLE', 'DRAGON', 'PIRATE', 'SUMMER', 'WINTER',
        'JACKET', 'BASKET', 'CHEESE', 'SANDWICH', 'HELMET'],
    },
    nl: {
      book: ['RIRE', 'RIVORI', 'ROBOT', 'CAMERA', 'DEURBEL', 'KRIJTBORD', 'DOOS', 'DEUK', 'RUDU', 'DRADEN', 'BATTERIJ', 'SENSOR',
        'SCHROEF', 'BOUT', 'TANDWIEL', 'SLEUTEL', 'SCHAKELING', 'VONK', 'CODE', 'GEHEIM', 'ZOLDER', 'LADDER', 'KABEL', 'LENS'],
      general: ['DEUR', 'BRUG', 'MOLEN', 'APPEL', 'TUIN', 'RAAM', 'POTLOOD', 'SCHOOL', 'RIVIER', 'BOS', 'FIETS', 'KEUKEN',
        'TAFEL', 'STOEL', 'WOLK', 'REGEN', 'TIJGER', 'KONIJN', 'ORANJE', 'PIZZA', 'VOETBAL', 'GITAAR', 'PLANEET', 'RAKET',
        'EILAND', 'STRAND', 'KAARS', 'TAPIJT', 'BLOEM', 'AAP', 'SCHAAP', 'DRAAK', 'PIRAAT', 'ZOMER', 'WINTER', 'JAS', 'MAND',
        'KAAS', 'BOTERHAM', 'HELM'],
    },
  };

  const defaultState = () => ({ puzzle: null, found: [], lines: {}, elapsed: 0, done: false, best: {} });

  const xy = (i) => [i % SIZE, Math.floor(i / SIZE)];
  const at = (x, y) => y * SIZE + x;
  const inside = (x, y) => x >= 0 && y >= 0 && x < SIZE && y < SIZE;

  function shuffled(list, rnd) {
    const out = list.slice();
    for (let i = out.length - 1; i > 0; i -= 1) {
      const j = Math.floor(rnd() * (i + 1));
      [out[i], out[j]] = [out[j], out[i]];
    }
    return out;
  }

  /** Places a word in the grid (an array of letters or null) in one of `dirs`; answers its cells or null. */
  function tryPlace(grid, word, dirs, rnd) {
    for (let n = 0; n < PLACE_TRIES; n += 1) {
      const [dx, dy] = dirs[Math.floor(rnd() * dirs.length)];
      const x0 = Math.floor(rnd() * SIZE);
      const y0 = Math.floor(rnd() * SIZE);
      if (!inside(x0 + dx * (word.length - 1), y0 + dy * (word.length - 1))) continue;
      const cells = [];
      let fits = true;
      for (let k = 0; k < word.length && fits; k += 1) {
        const i = at(x0 + dx * k, y0 + dy * k);
        if (grid[i] !== null && grid[i] !== word[k]) fits = false;
        cells.push(i);
      }
      if (!fits) continue;
      cells.forEach((i, k) => { grid[i] = word[k]; });
      return cells;
    }
    return null;
  }

  /** A new puzzle for the language and persona mode, or null when the words cannot be placed. */
  function generate(lang, mode, rnd = Math.random) {
    const words = WORDS[lang] || WORDS.en;
    const dirs = DIRS[mode] || DIRS.rivori;
    const filler = FILLER[lang] || FILLER.en;
    const usable = (list) => list.filter((w) => /^[A-Z]+$/.test(w) && w.length <= MAX_LEN);
    for (let attempt = 0; attempt < GRID_TRIES; attempt += 1) {
      const grid = new Array(SIZE * SIZE).fill(null);
      const book = shuffled(usable(words.book), rnd);
      const general = shuffled(usable(words.general), rnd);
      const first = [...book.slice(0, FROM_BOOK), ...general.slice(0, COUNT - FROM_BOOK)].sort((a, b) => b.length - a.length);
      const spares = [...book.slice(FROM_BOOK), ...general.slice(COUNT - FROM_BOOK)];
      const placed = [];
      for (const word of [...first, ...spares]) {
        if (placed.length === COUNT) break;
        if (placed.some((p) => p.word.includes(word) || word.includes(p.word))) continue;
        const cells = tryPlace(grid, word, dirs, rnd);
        if (cells) placed.push({ word, cells });
      }
      if (placed.length < COUNT) continue;
      const letters = grid.map((c) => c ?? filler[Math.floor(rnd() * filler.length)]).join('');
      placed.sort((a, b) => (a.word < b.word ? -1 : a.word > b.word ? 1 : 0));
      return { grid: letters, words: placed, lang, mode };
    }
    return null;
  }

  /** The cells from a to b when they lie on one row, column or 45° diagonal, else null. */
  function lineCells(a, b) {
    const [ax, ay] = xy(a);
    const [bx, by] = xy(b);
    const dx = bx - ax;
    const dy = by - ay;
    if (dx !== 0 && dy !== 0 && Math.abs(dx) !== Math.abs(dy)) return null;
    const len = Math.max(Math.abs(dx), Math.abs(dy));
    const sx = Math.sign(dx);
    const sy = Math.sign(dy);
    return Array.from({ length: len + 1 }, (_, k) => at(ax + sx * k, ay + sy * k));
  }

  /** The line from a towards b, its direction rounded to 45° and cut off at the grid's edge. */
  function snapLine(a, b) {
    if (a === b) return [a];
    const [ax, ay] = xy(a);
    const [bx, by] = xy(b);
    const angle = Math.round(Math.atan2(by - ay, bx - ax) / (Math.PI / 4)) * (Math.PI / 4);
    const sx = Math.round(Math.cos(angle));
    const sy = Math.round(Math.sin(angle));
    let len = Math.max(Math.abs(bx - ax), Math.abs(by - ay));
    while (len > 0 && !inside(ax + sx * len, ay + sy * len)) len -= 1;
    return Array.from({ length: len + 1 }, (_, k) => at(ax + sx * k, ay + sy * k));
  }

  /** The word not yet found that the cells spell forwards or backwards, or null. */
  function matchWord(puzzle, found, cells) {
    if (!cells || cells.length < 2) return null;
    const text = cells.map((i) => puzzle.grid[i]).join('');
    const back = [...text].reverse().join('');
    const hit = puzzle.words.find((w) => !found.includes(w.word) && (w.word === text || w.word === back));
    return hit ? hit.word : null;
  }

  /** Whether a stored puzzle can be played: 100 letters and a list of placed words. */
  function usablePuzzle(p) {
    return !!p && typeof p === 'object' && typeof p.grid === 'string' && p.grid.length === SIZE * SIZE
      && /^[A-Z]+$/.test(p.grid) && Array.isArray(p.words) && p.words.length > 0
      && p.words.every((w) => w && typeof w.word === 'string' && Array.isArray(w.cells));
  }

  /** Seconds as minutes and two-digit seconds: 2:05. */
  const clockText = (s) => `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;

  const logic = { SIZE, COUNT, FROM_BOOK, WORDS, DIRS, FILLER, generate, tryPlace, lineCells, snapLine, matchWord, usablePuzzle, clockText };

  // ---- the widget ----

  const language = () => (typeof I18n !== 'undefined' && I18n.current === 'nl' ? 'nl' : 'en');
  const personaMode = () => (typeof Persona !== 'undefined' && Persona.mode === 'rire' ? 'rire' : 'rivori');

  function repair(state) {
    if (!Array.isArray(state.found)) state.found = [];
    if (!state.lines || typeof state.lines !== 'object' || Array.isArray(state.lines)) state.lines = {};
    if (!Number.isInteger(state.elapsed) || state.elapsed < 0) state.elapsed = 0;
    state.done = state.done === true;
    if (!state.best || typeof state.best !== 'object' || Array.isArray(state.best)) state.best = {};
  }

  function mount(body, ctx) {
    const { el } = WidgetUtil;
    const { state, t } = ctx;
    const { life } = ctx;
    repair(state);

    const root = el('div', 'wordsearch');
    const top = el('div', 'ws-top');
    const time = el('span', 'ws-time');
    const best = el('span', 'ws-best');
    const fresh = WidgetUtil.el('button', 'btn-plain ws-new', t('wordsearch.new'));
    fresh.type = 'button';
    top.append(time, best, fresh);
    const main = el('div', 'ws-main');
    const grid = el('div', 'ws-grid');
    grid.tabIndex = 0;
    grid.setAttribute('role', 'grid');
    grid.setAttribute('aria-label', t('widget.wordsearch'));
    grid.title = t('wordsearch.keys');
    const list = el('ul', 'ws-words');
    main.append(grid, list);
    const message = el('div', 'ws-message');
    message.setAttribute('aria-live', 'polite');
    root.append(top, main, message);
    body.append(root);

    const cells = Array.from({ length: SIZE * SIZE }, (_, i) => {
      const c = el('div', 'ws-cell');
      c.dataset.i = String(i);
      grid.append(c);
      return c;
    });

    let anchor = null;
    let selection = [];
    let gesture = null; // { pointerId, from, drag, over }
    let cursor = 0;
    let keyboard = false; // the cursor shows once the keyboard is used on the grid
    let stopShake = () => {};

    function newPuzzle() {
      state.puzzle = generate(language(), personaMode());
      state.found = [];
      state.lines = {};
      state.elapsed = 0;
      state.done = false;
      anchor = null;
      selection = [];
      ctx.save();
    }

    const p = state.puzzle;
    if (!usablePuzzle(p) || (state.found.length === 0 && (p.lang !== language() || p.mode !== personaMode()))) newPuzzle();

    function draw() {
      const puzzle = state.puzzle;
      root.classList.toggle('empty-list', !puzzle);
      if (!puzzle) {
        grid.hidden = true;
        list.replaceChildren();
        message.textContent = t('wordsearch.noWords');
        time.textContent = '';
        return;
      }
      grid.hidden = false;
      const lit = new Set(Object.values(state.lines).flat());
      const chosen = new Set(selection.length ? selection : anchor !== null ? [anchor] : []);
      cells.forEach((c, i) => {
        c.textContent = puzzle.grid[i];
        c.classList.toggle('found', lit.has(i));
        c.classList.toggle('sel', chosen.has(i));
        c.classList.toggle('cursor', keyboard && i === cursor && document.activeElement === grid);
      });
      list.replaceChildren(...puzzle.words.map((w) => {
        const item = el('li', state.found.includes(w.word) ? 'found' : null, w.word);
        return item;
      }));
      const left = puzzle.words.length - state.found.length;
      message.textContent = state.done ? t('wordsearch.done', { t: clockText(state.elapsed) }) : t('wordsearch.left', { n: left });
      message.classList.toggle('done', state.done);
      root.classList.toggle('done', state.done);
      showTime();
    }

    function showTime() {
      time.textContent = state.puzzle ? clockText(state.elapsed) : '';
      const mine = state.best[personaMode()];
      best.textContent = Number.isInteger(mine) ? t('wordsearch.best', { t: clockText(mine) }) : '';
    }

    function shake() {
      stopShake();
      grid.classList.remove('shake');
      void grid.offsetWidth; // restart the animation
      grid.classList.add('shake');
      stopShake = life.timeout(() => grid.classList.remove('shake'), SHAKE_MS);
    }

    function finish() {
      state.done = true;
      const mode = personaMode();
      const record = !Number.isInteger(state.best[mode]) || state.elapsed < state.best[mode];
      if (record) state.best[mode] = state.elapsed;
      if (typeof Rivori !== 'undefined') Rivori.sayLater(record ? 'game.record' : 'game.win', t('wordsearch.done', { t: clockText(state.elapsed) }));
    }

    /** Tries the cells as a word; a miss of more than one square shakes the grid. */
    function attempt(line) {
      const word = matchWord(state.puzzle, state.found, line);
      if (word) {
        state.found.push(word);
        state.lines[word] = line.slice();
        if (state.found.length === state.puzzle.words.length) finish();
        ctx.save();
      } else if (line.length > 1) {
        shake();
      }
    }

    const cellAt = (e) => {
      const node = document.elementFromPoint(e.clientX, e.clientY);
      const c = node && node.closest && node.closest('.ws-cell');
      return c && grid.contains(c) ? Number(c.dataset.i) : null;
    };

    life.listen(grid, 'pointerdown', (e) => {
      if (state.done || !state.puzzle || gesture || e.button !== 0) return;
      const i = e.target.closest && e.target.closest('.ws-cell') ? Number(e.target.closest('.ws-cell').dataset.i) : null;
      if (i === null) return;
      e.preventDefault();
      keyboard = false;
      grid.focus({ preventScroll: true });
      const from = anchor ?? i;
      gesture = { pointerId: e.pointerId, from, over: i, drag: anchor !== null && anchor !== i };
      selection = snapLine(from, i);
      try { grid.setPointerCapture(e.pointerId); } catch { /* not capturable: followed anyway */ }
      cursor = i;
      draw();
    });
    life.listen(grid, 'pointermove', (e) => {
      if (!gesture || e.pointerId !== gesture.pointerId) return;
      const i = cellAt(e);
      if (i === null || i === gesture.over) return;
      gesture.over = i;
      selection = snapLine(gesture.from, i);
      if (selection.length > 1) gesture.drag = true;
      draw();
    });
    life.listen(grid, 'pointerup', (e) => {
      if (!gesture || e.pointerId !== gesture.pointerId) return;
      const g = gesture;
      gesture = null;
      if (g.drag && selection.length > 1) {
        anchor = null;
        attempt(selection);
      } else if (anchor === null) {
        anchor = g.over;
      } else if (anchor === g.over) {
        anchor = null;
      }
      selection = [];
      draw();
    });
    life.listen(grid, 'pointercancel', () => {
      gesture = null;
      selection = [];
      draw();
    });

    // The keyboard: arrows move a cursor, Enter or Space acts as a click on its square.
    life.listen(grid, 'keydown', (e) => {
      if (!state.puzzle) return;
      keyboard = true;
      const moves = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] };
      if (moves[e.key]) {
        e.preventDefault();
        const [x, y] = xy(cursor);
        const [dx, dy] = moves[e.key];
        if (inside(x + dx, y + dy)) cursor = at(x + dx, y + dy);
        draw();
      } else if ((e.key === 'Enter' || e.key === ' ') && !state.done) {
        e.preventDefault();
        if (anchor === null) anchor = cursor;
        else if (anchor === cursor) anchor = null;
        else {
          const line = snapLine(anchor, cursor);
          anchor = null;
          attempt(line);
        }
        draw();
      } else if (e.key === 'Escape' && anchor !== null) {
        e.preventDefault();
        e.stopPropagation();
        anchor = null;
        draw();
      }
    });
    life.listen(grid, 'focus', () => draw());
    life.listen(grid, 'blur', () => draw());

    life.listen(fresh, 'click', () => {
      newPuzzle();
      draw();
    });

    life.interval(() => {
      if (state.done || !state.puzzle || document.visibilityState === 'hidden' || !document.hasFocus()) return;
      state.elapsed += 1;
      if (state.elapsed % SAVE_EVERY_S === 0) ctx.save();
      showTime();
    }, 1000);

    draw();
    return {
      unmount() {
        ctx.save();
        if (!ctx.life) life.stop();
      },
    };
  }

  Widgets.register({
    type: 'wordsearch',
    titleKey: 'widget.wordsearch',
    single: true,
    defaultState,
    mount,
    logic,
  });
})();
