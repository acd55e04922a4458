// Number puzzle: sudoku in three sizes (4×4, 6×6, 9×9), generated on the spot
// with exactly one solution, one unfinished puzzle kept per size, best times.
(() => {
  const SIZES = [4, 6, 9];
  const BOX = { 4: [2, 2], 6: [2, 3], 9: [3, 3] };
  const CLUES = { 4: 8, 6: 18, 9: 32 };
  const BUDGET = 250;

  /** The box a cell lies in. */
  function boxIndex(n, cell) {
    const [br, bc] = BOX[n];
    const r = Math.floor(cell / n);
    const c = cell % n;
    return Math.floor(r / br) * (n / bc) + Math.floor(c / bc);
  }

  const BITS = new Int8Array(1 << 9);
  for (let m = 1; m < BITS.length; m += 1) BITS[m] = BITS[m >> 1] + (m & 1);

  /**
   * Counts the solutions of a grid (0 = open) up to `limit` by backtracking on bit masks,
   * keeping the first one found; with a random source the candidates are tried in random order.
   */
  // Row, column and box of every cell, per size.
  const TABLES = {};
  function tables(n) {
    if (!TABLES[n]) {
      const size = n * n;
      const t = { rowOf: new Int8Array(size), colOf: new Int8Array(size), boxOf: new Int8Array(size) };
      for (let i = 0; i < size; i += 1) {
        t.rowOf[i] = Math.floor(i / n);
        t.colOf[i] = i % n;
        t.boxOf[i] = boxIndex(n, i);
      }
      TABLES[n] = t;
    }
    return TABLES[n];
  }

  function solve(grid, n, limit, random) {
    const cells = Int8Array.from(grid);
    const size = n * n;
    const full = (1 << n) - 1;
    const rows = new Int32Array(n);
    const cols = new Int32Array(n);
    const boxes = new Int32Array(n);
    const { rowOf, colOf, boxOf } = tables(n);
    for (let i = 0; i < size; i += 1) {
      const d = cells[i];
      if (!d) continue;
      const bit = 1 << (d - 1);
      if ((rows[rowOf[i]] | cols[colOf[i]] | boxes[boxOf[i]]) & bit) return { count: 0, solution: null };
      rows[rowOf[i]] |= bit;
      cols[colOf[i]] |= bit;
      boxes[boxOf[i]] |= bit;
    }
    let count = 0;
    let solution = null;

    function step() {
      let at = -1;
      let fewest = n + 1;
      let mask = 0;
      for (let i = 0; i < size; i += 1) {
        if (cells[i]) continue;
        const free = full & ~(rows[rowOf[i]] | cols[colOf[i]] | boxes[boxOf[i]]);
        const k = BITS[free];
        if (k < fewest) {
          fewest = k;
          at = i;
          mask = free;
          if (k <= 1) break;
        }
      }
      if (at === -1) {
        count += 1;
        if (!solution) solution = Array.from(cells);
        return;
      }
      if (!mask) return;
      let m = 0;
      const tries = [];
      for (let d = 1; d <= n; d += 1) if (mask & (1 << (d - 1))) tries[m++] = d;
      if (random) {
        for (let i = m - 1; i > 0; i -= 1) {
          const j = Math.floor(random() * (i + 1));
          const x = tries[i];
          tries[i] = tries[j];
          tries[j] = x;
        }
      }
      const r = rowOf[at];
      const c = colOf[at];
      const b = boxOf[at];
      for (let k = 0; k < m; k += 1) {
        const d = tries[k];
        const bit = 1 << (d - 1);
        cells[at] = d;
        rows[r] |= bit;
        cols[c] |= bit;
        boxes[b] |= bit;
        step();
        cells[at] = 0;
        rows[r] &= ~bit;
        cols[c] &= ~bit;
        boxes[b] &= ~bit;
        if (count >= limit) return;
      }
    }

    step();
    return { count, solution };
  }

  /** A new puzzle of size n: { givens, solution }, with exactly one solution and, time allowing, CLUES[n] givens. */
  function generate(n, random = Math.random, clock = () => Date.now()) {
    const started = clock();
    const size = n * n;
    const { solution } = solve(new Array(size).fill(0), n, 1, random);
    const givens = solution.slice();
    const order = [...Array(size).keys()];
    for (let i = size - 1; i > 0; i -= 1) {
      const j = Math.floor(random() * (i + 1));
      [order[i], order[j]] = [order[j], order[i]];
    }
    let left = size;
    for (const cell of order) {
      if (left <= CLUES[n] || clock() - started > BUDGET) break;
      const digit = givens[cell];
      givens[cell] = 0;
      if (solve(givens, n, 2).count !== 1) givens[cell] = digit;
      else left -= 1;
    }
    return { givens, solution };
  }

  /** A solving time as text: 0:07, 4:07, 1:02:09 (seconds rounded). */
  function formatTime(ms) {
    const total = Math.max(0, Math.round(ms / 1000));
    const h = Math.floor(total / 3600);
    const m = Math.floor((total % 3600) / 60);
    const s = String(total % 60).padStart(2, '0');
    return h ? `${h}:${String(m).padStart(2, '0')}:${s}` : `${m}:${s}`;
  }

  const digits = (list, n) => Array.isArray(list) && list.length === n * n
    && list.every((d) => Number.isInteger(d) && d >= 0 && d <= n);

  /** Whether a stored puzzle of size n can be played: its solution keeps the rules and agrees with its givens. */
  const isPuzzle = (p, n) => !!p && typeof p === 'object' && digits(p.givens, n) && digits(p.solution, n)
    && digits(p.entries, n) && p.solution.every((d) => d > 0)
    && p.givens.every((d, i) => d === 0 || d === p.solution[i]) && solve(p.solution, n, 1).count === 1;

  /** A fresh puzzle record made at time `now`. */
  function newPuzzle(n, now, random = Math.random, clock) {
    const { givens, solution } = generate(n, random, clock);
    return { givens, solution, entries: new Array(n * n).fill(0), start: now, done: false, time: null, record: false };
  }

  /** The stored state made sound in place (puzzles themselves are checked where they are used). */
  function repair(state) {
    if (!SIZES.includes(state.size)) state.size = 6;
    for (const k of ['puzzles', 'best']) {
      if (!state[k] || typeof state[k] !== 'object' || Array.isArray(state[k])) state[k] = {};
    }
    for (const n of SIZES) {
      const b = state.best[n];
      if (b !== undefined && !(typeof b === 'number' && Number.isFinite(b) && b >= 0)) delete state.best[n];
    }
    state.showMistakes = state.showMistakes === true;
    return state;
  }

  /** Whether every cell, given or entered, equals the solution. */
  const isSolved = (p) => p.solution.every((d, i) => (p.givens[i] || p.entries[i]) === d);

  const logic = { SIZES, BOX, CLUES, BUDGET, boxIndex, solve, generate, formatTime, isPuzzle, newPuzzle, repair, isSolved };

  const clockNow = () => (typeof performance !== 'undefined' ? performance.now() : Date.now());

  function mount(body, ctx) {
    const { el } = WidgetUtil;
    const { state, t } = ctx;
    const { life } = ctx;
    repair(state);
    let selected = -1;

    function ensure(n) {
      if (!isPuzzle(state.puzzles[n], n)) {
        state.puzzles[n] = newPuzzle(n, Date.now(), Math.random, clockNow);
        ctx.save();
      }
      const p = state.puzzles[n];
      if (!Number.isFinite(p.start)) p.start = Date.now();
      p.done = p.done === true && isSolved(p);
      return p;
    }
    ensure(state.size);

    const root = el('div', 'sudoku');
    const top = el('div', 'sudoku-top');
    const sizes = el('div', 'cl-seg sudoku-sizes');
    sizes.setAttribute('role', 'group');
    const sizeButtons = SIZES.map((n) => {
      const b = el('button', 'cl-seg-btn', `${n}×${n}`);
      b.type = 'button';
      b.dataset.size = String(n);
      sizes.append(b);
      return b;
    });
    const clock = el('span', 'sudoku-clock');
    clock.setAttribute('role', 'timer');
    top.append(sizes, clock);
    const grid = el('div', 'sudoku-grid cl-grid-focus');
    grid.tabIndex = 0;
    grid.setAttribute('role', 'grid');
    grid.setAttribute('aria-label', t('widget.sudoku'));
    grid.title = t('sudoku.keys');
    const pad = el('div', 'sudoku-pad');
    const message = el('div', 'sudoku-message');
    message.setAttribute('aria-live', 'polite');
    const foot = el('div', 'sudoku-foot');
    const check = el('label', 'sudoku-check');
    const box = el('input');
    box.type = 'checkbox';
    check.append(box, el('span', null, t('sudoku.mistakes')));
    const again = el('button', 'btn-plain sudoku-new', t('sudoku.new'));
    again.type = 'button';
    foot.append(check, again);
    root.append(top, grid, pad, message, foot);
    body.append(root);
    let cells = [];
    let builtFor = 0;

    const puzzle = () => state.puzzles[state.size];

    function build(n) {
      const [br, bc] = BOX[n];
      grid.replaceChildren();
      grid.dataset.size = String(n);
      grid.style.setProperty('--n', String(n));
      cells = [];
      for (let i = 0; i < n * n; i += 1) {
        const cell = el('div', 'sudoku-cell');
        cell.dataset.cell = String(i);
        const r = Math.floor(i / n);
        const c = i % n;
        if (c % bc === bc - 1 && c < n - 1) cell.classList.add('box-right');
        if (r % br === br - 1 && r < n - 1) cell.classList.add('box-bottom');
        cells.push(cell);
        grid.append(cell);
      }
      pad.replaceChildren();
      for (let d = 1; d <= n; d += 1) {
        const b = el('button', 'sudoku-key', d);
        b.type = 'button';
        b.tabIndex = -1;
        b.dataset.digit = String(d);
        pad.append(b);
      }
      const clear = el('button', 'sudoku-key', '⌫');
      clear.type = 'button';
      clear.tabIndex = -1;
      clear.dataset.digit = '0';
      clear.title = t('sudoku.clear');
      clear.setAttribute('aria-label', t('sudoku.clear'));
      pad.append(clear);
      builtFor = n;
    }

    function drawClock() {
      const p = puzzle();
      clock.textContent = formatTime(p.done ? p.time : Date.now() - p.start);
    }

    function draw() {
      const n = state.size;
      if (builtFor !== n) build(n);
      const p = puzzle();
      sizeButtons.forEach((b) => {
        const on = Number(b.dataset.size) === n;
        b.classList.toggle('active', on);
        b.setAttribute('aria-pressed', String(on));
      });
      const sel = selected;
      const selDigit = sel >= 0 ? p.givens[sel] || p.entries[sel] : 0;
      const selBox = sel >= 0 ? boxIndex(n, sel) : -1;
      cells.forEach((cell, i) => {
        const given = p.givens[i];
        const d = given || p.entries[i];
        if (cell.textContent !== (d ? String(d) : '')) cell.textContent = d ? String(d) : '';
        cell.classList.toggle('given', !!given);
        cell.classList.toggle('selected', i === sel);
        const peer = sel >= 0 && i !== sel && (Math.floor(i / n) === Math.floor(sel / n) || i % n === sel % n || boxIndex(n, i) === selBox);
        cell.classList.toggle('peer', peer);
        cell.classList.toggle('same', sel >= 0 && i !== sel && !!d && d === selDigit);
        cell.classList.toggle('wrong', state.showMistakes && !given && !!p.entries[i] && p.entries[i] !== p.solution[i]);
      });
      grid.classList.toggle('solved', p.done);
      pad.classList.toggle('off', p.done);
      for (const b of pad.children) b.disabled = p.done;
      box.checked = state.showMistakes;
      const best = state.best[n];
      if (p.done) message.textContent = t(p.record ? 'sudoku.record' : 'sudoku.solved', { time: formatTime(p.time) });
      else message.textContent = best != null ? t('sudoku.best', { time: formatTime(best) }) : t('sudoku.hint');
      drawClock();
    }

    function enter(digit) {
      const p = puzzle();
      if (p.done || selected < 0 || p.givens[selected] || digit > state.size) return;
      p.entries[selected] = digit;
      if (isSolved(p)) {
        p.done = true;
        p.time = Date.now() - p.start;
        const best = state.best[state.size];
        p.record = best == null || p.time < best;
        if (p.record) state.best[state.size] = p.time;
        selected = -1;
        if (typeof Rivori !== 'undefined') {
          Rivori.sayLater(p.record ? 'game.record' : 'game.win');
        }
      }
      ctx.save();
      draw();
    }

    function moveSelection(key) {
      if (puzzle().done) return;
      const n = state.size;
      if (selected < 0) { selected = 0; draw(); return; }
      const r = Math.floor(selected / n);
      const c = selected % n;
      if (key === 'ArrowLeft') selected = r * n + Math.max(0, c - 1);
      else if (key === 'ArrowRight') selected = r * n + Math.min(n - 1, c + 1);
      else if (key === 'ArrowUp') selected = Math.max(0, r - 1) * n + c;
      else selected = Math.min(n - 1, r + 1) * n + c;
      draw();
    }

    life.listen(sizes, 'click', (e) => {
      const b = e.target.closest('.cl-seg-btn');
      if (!b) return;
      state.size = Number(b.dataset.size);
      ensure(state.size);
      selected = -1;
      ctx.save();
      draw();
    });
    life.listen(grid, 'pointerdown', (e) => {
      const cell = e.target.closest('.sudoku-cell');
      if (!cell || puzzle().done) return;
      selected = Number(cell.dataset.cell);
      draw();
    });
    life.listen(pad, 'mousedown', (e) => e.preventDefault());
    life.listen(pad, 'click', (e) => {
      const b = e.target.closest('.sudoku-key');
      if (b) enter(Number(b.dataset.digit));
      grid.focus({ preventScroll: true });
    });
    // On the body, so the keys also act while the big window's body holds the focus.
    life.listen(body, 'keydown', (e) => {
      if (e.ctrlKey || e.altKey || e.metaKey) return;
      if (e.key.startsWith('Arrow')) {
        e.preventDefault();
        moveSelection(e.key);
      } else if (/^[0-9]$/.test(e.key)) {
        e.preventDefault();
        enter(Number(e.key));
      } else if (e.key === 'Backspace' || e.key === 'Delete') {
        e.preventDefault();
        enter(0);
      }
    });
    life.listen(box, 'change', () => {
      state.showMistakes = box.checked;
      ctx.save();
      draw();
    });
    life.listen(again, 'click', () => {
      state.puzzles[state.size] = newPuzzle(state.size, Date.now(), Math.random, clockNow);
      selected = -1;
      ctx.save();
      draw();
    });
    life.interval(drawClock, 1000);

    draw();
    return { unmount() { life.stop(); } };
  }

  Widgets.register({
    type: 'sudoku',
    titleKey: 'widget.sudoku',
    defaultState: () => ({ size: 6, puzzles: {}, best: {}, showMistakes: false }),
    logic,
    mount,
  });
})();
