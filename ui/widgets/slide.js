// Sliding puzzle over the book's cover: 3×3 or 4×4 tiles with one empty spot,
// shuffled by random legal moves so that every board can be solved.
(() => {
  const STEPS = { 3: 80, 4: 200 };
  const SIZES = [3, 4];
  const PICTURE = 'img/omslag-rire.webp';

  /** The positions next to a position: above, below, left, right (those on the board). */
  function neighbours(n, pos) {
    const r = Math.floor(pos / n);
    const c = pos % n;
    const out = [];
    if (r > 0) out.push(pos - n);
    if (r < n - 1) out.push(pos + n);
    if (c > 0) out.push(pos - 1);
    if (c < n - 1) out.push(pos + 1);
    return out;
  }

  /** Whether every position holds its own piece. */
  const isSolved = (tiles) => tiles.every((tile, pos) => tile === pos);

  /** A board made by random legal moves from the solved one (the empty piece is n² − 1); never solved. */
  function shuffleBoard(n, random = Math.random) {
    for (;;) {
      const tiles = [...Array(n * n).keys()];
      let hole = n * n - 1;
      let from = -1;
      for (let k = 0; k < STEPS[n]; k += 1) {
        const options = neighbours(n, hole).filter((p) => p !== from);
        const pick = options[Math.min(options.length - 1, Math.floor(random() * options.length))];
        tiles[hole] = tiles[pick];
        tiles[pick] = n * n - 1;
        from = hole;
        hole = pick;
      }
      if (!isSolved(tiles)) return tiles;
    }
  }

  /** The tiles after moving the tile at `pos` into the empty spot, or null when it is not next to it. */
  function move(tiles, n, pos) {
    const hole = tiles.indexOf(n * n - 1);
    if (!neighbours(n, hole).includes(pos)) return null;
    const next = tiles.slice();
    next[hole] = tiles[pos];
    next[pos] = n * n - 1;
    return next;
  }

  // The tile an arrow key moves: the one on the far side of the empty spot.
  const ARROWS = { ArrowUp: [1, 0], ArrowDown: [-1, 0], ArrowLeft: [0, 1], ArrowRight: [0, -1] };

  /** The position an arrow key moves into the empty spot, or -1 at the edge. */
  function arrowTile(tiles, n, key) {
    const d = ARROWS[key];
    if (!d) return -1;
    const hole = tiles.indexOf(n * n - 1);
    const r = Math.floor(hole / n) + d[0];
    const c = (hole % n) + d[1];
    return r >= 0 && r < n && c >= 0 && c < n ? r * n + c : -1;
  }

  const isBoard = (b, n) => b && typeof b === 'object' && Array.isArray(b.tiles) && b.tiles.length === n * n
    && [...b.tiles].sort((x, y) => x - y).every((v, i) => v === i);

  /** The stored state made sound in place; a missing or damaged board of the current size is shuffled anew. */
  function repair(state, random = Math.random) {
    if (!SIZES.includes(state.size)) state.size = 3;
    if (!state.boards || typeof state.boards !== 'object' || Array.isArray(state.boards)) state.boards = {};
    if (!state.best || typeof state.best !== 'object' || Array.isArray(state.best)) state.best = {};
    for (const n of SIZES) {
      const b = state.boards[n];
      if (b !== undefined && !isBoard(b, n)) delete state.boards[n];
      else if (b) {
        b.moves = Number.isInteger(b.moves) && b.moves >= 0 ? b.moves : 0;
        b.done = b.done === true && isSolved(b.tiles);
        b.record = b.record === true;
      }
      const best = state.best[n];
      if (best !== undefined && !(Number.isInteger(best) && best > 0)) delete state.best[n];
    }
    if (!state.boards[state.size]) state.boards[state.size] = fresh(state.size, random);
    return state;
  }

  const fresh = (n, random) => ({ tiles: shuffleBoard(n, random), moves: 0, done: false, record: false });

  const logic = { STEPS, SIZES, neighbours, isSolved, shuffleBoard, move, arrowTile, repair };

  function mount(body, ctx) {
    const { el } = WidgetUtil;
    const { state, t } = ctx;
    const { life } = ctx;
    repair(state);

    const root = el('div', 'slide');
    const sizes = el('div', 'cl-seg slide-sizes');
    sizes.setAttribute('role', 'group');
    const sizeButtons = SIZES.map((n) => {
      const b = el('button', 'cl-seg-btn', t(n === 3 ? 'slide.easy' : 'slide.hard'));
      b.type = 'button';
      b.dataset.size = String(n);
      sizes.append(b);
      return b;
    });
    const moves = el('div', 'slide-moves');
    const board = el('div', 'slide-board cl-grid-focus');
    board.tabIndex = 0;
    board.setAttribute('role', 'grid');
    board.setAttribute('aria-label', t('widget.slide'));
    board.title = t('slide.keys');
    const whole = el('div', 'slide-whole');
    whole.style.backgroundImage = `url("${PICTURE}")`;
    const message = el('div', 'slide-message');
    message.setAttribute('aria-live', 'polite');
    const foot = el('div', 'cl-foot');
    const show = el('button', 'btn-plain slide-show', t('slide.show'));
    show.type = 'button';
    show.title = t('slide.showHint');
    const shuffle = el('button', 'btn-plain slide-shuffle', t('slide.shuffle'));
    shuffle.type = 'button';
    foot.append(show, shuffle);
    root.append(sizes, moves, board, message, foot);
    body.append(root);
    let tiles = [];
    let builtFor = 0;

    const current = () => state.boards[state.size];

    function build(n) {
      board.replaceChildren();
      board.style.setProperty('--n', String(n));
      tiles = [];
      for (let piece = 0; piece < n * n; piece += 1) {
        const tile = el('div', 'slide-tile');
        tile.dataset.piece = String(piece);
        const r = Math.floor(piece / n);
        const c = piece % n;
        tile.style.backgroundImage = `url("${PICTURE}")`;
        tile.style.backgroundSize = `${n * 100}% ${n * 100}%`;
        tile.style.backgroundPosition = `${(c / (n - 1)) * 100}% ${(r / (n - 1)) * 100}%`;
        if (piece === n * n - 1) tile.classList.add('empty');
        tiles.push(tile);
        board.append(tile);
      }
      board.append(whole);
      builtFor = n;
    }

    function draw() {
      const n = state.size;
      if (builtFor !== n) build(n);
      const b = current();
      sizeButtons.forEach((btn) => {
        const on = Number(btn.dataset.size) === n;
        btn.classList.toggle('active', on);
        btn.setAttribute('aria-pressed', String(on));
      });
      b.tiles.forEach((piece, pos) => {
        const tile = tiles[piece];
        tile.style.transform = `translate(${(pos % n) * 100}%, ${Math.floor(pos / n) * 100}%)`;
        tile.dataset.pos = String(pos);
      });
      board.classList.toggle('solved', b.done);
      moves.textContent = t('slide.moves', { n: b.moves });
      const best = state.best[n];
      if (b.done) message.textContent = t(b.record ? 'slide.record' : 'slide.solved', { n: b.moves });
      else message.textContent = best ? t('slide.best', { n: best }) : t('slide.hint');
    }

    function shake() {
      board.classList.remove('shake');
      void board.offsetWidth;
      board.classList.add('shake');
    }

    function play(pos) {
      const b = current();
      if (b.done || pos < 0) return;
      const next = move(b.tiles, state.size, pos);
      if (!next) { shake(); return; }
      b.tiles = next;
      b.moves += 1;
      if (isSolved(next)) {
        b.done = true;
        const best = state.best[state.size];
        b.record = !best || b.moves < best;
        if (b.record) state.best[state.size] = b.moves;
        if (typeof Rivori !== 'undefined') {
          Rivori.sayLater(b.record ? 'game.record' : 'game.win');
        }
      }
      ctx.save();
      draw();
    }

    life.listen(sizes, 'click', (e) => {
      const btn = e.target.closest('.cl-seg-btn');
      if (!btn) return;
      state.size = Number(btn.dataset.size);
      if (!state.boards[state.size]) state.boards[state.size] = fresh(state.size);
      ctx.save();
      draw();
    });
    life.listen(board, 'click', (e) => {
      const tile = e.target.closest('.slide-tile');
      if (tile) play(Number(tile.dataset.pos));
    });
    // On the body, so the keys also act while the big window's body holds the focus.
    life.listen(body, 'keydown', (e) => {
      if (e.ctrlKey || e.altKey || e.metaKey || !(e.key in ARROWS)) return;
      e.preventDefault();
      play(arrowTile(current().tiles, state.size, e.key));
    });
    life.listen(shuffle, 'click', () => {
      state.boards[state.size] = fresh(state.size);
      ctx.save();
      draw();
    });
    const hide = () => board.classList.remove('showing');
    life.listen(show, 'pointerdown', (e) => {
      if (e.button !== 0) return;
      board.classList.add('showing');
      try { show.setPointerCapture(e.pointerId); } catch { /* still hides on release */ }
    });
    for (const type of ['pointerup', 'pointercancel', 'lostpointercapture']) life.listen(show, type, hide);
    life.listen(show, 'keydown', (e) => { if (e.key === ' ' || e.key === 'Enter') board.classList.add('showing'); });
    life.listen(show, 'keyup', hide);
    life.listen(show, 'blur', hide);

    draw();
    return { unmount() { life.stop(); } };
  }

  Widgets.register({
    type: 'slide',
    titleKey: 'widget.slide',
    defaultState: () => ({ size: 3, boards: {}, best: {} }),
    logic,
    mount,
  });
})();
