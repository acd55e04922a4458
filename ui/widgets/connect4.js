// Four in a row against the assistant: 7 columns × 6 rows, three levels, a
// depth-limited alpha-beta search with centre-first move order.
(() => {
  const COLS = 7;
  const ROWS = 6;
  const SIZE = COLS * ROWS;
  const WIN = 1000000;
  const ORDER = [3, 2, 4, 1, 5, 0, 6];
  const LEVELS = {
    easy: { depth: 2, random: 0.3 },
    normal: { depth: 4, random: 0 },
    max: { depth: 7, random: 0 },
  };
  const LEVEL_NAMES = Object.keys(LEVELS);

  // Every line of four: start cells in row-major order, directions right, down, down-right, down-left.
  const LINES = [];
  for (let r = 0; r < ROWS; r += 1) {
    for (let c = 0; c < COLS; c += 1) {
      for (const [dr, dc] of [[0, 1], [1, 0], [1, 1], [1, -1]]) {
        const er = r + 3 * dr;
        const ec = c + 3 * dc;
        if (er < 0 || er >= ROWS || ec < 0 || ec >= COLS) continue;
        LINES.push([0, 1, 2, 3].map((k) => (r + k * dr) * COLS + c + k * dc));
      }
    }
  }
  const LINES_AT = Array.from({ length: SIZE }, () => []);
  LINES.forEach((line, n) => { for (const cell of line) LINES_AT[cell].push(n); });
  const FLAT = Int8Array.from(LINES.flat());
  const FLAT_AT = LINES_AT.map((list) => Int16Array.from(list));

  /** A board of 42 empty cells. */
  const empty = () => new Array(SIZE).fill(0);

  /** The row a stone dropped in column col lands in, or -1 when the column is full. */
  function dropRow(board, col) {
    if (!(col >= 0 && col < COLS)) return -1;
    for (let r = ROWS - 1; r >= 0; r -= 1) if (board[r * COLS + col] === 0) return r;
    return -1;
  }

  /** The winner: { who: 1 or 2, cells }, { who: "draw", cells: null } on a full board, or null while the game is on. */
  function winner(board) {
    for (const line of LINES) {
      const v = board[line[0]];
      if (v !== 0 && board[line[1]] === v && board[line[2]] === v && board[line[3]] === v) return { who: v, cells: line.slice() };
    }
    for (let c = 0; c < COLS; c += 1) if (board[c] === 0) return null;
    return { who: 'draw', cells: null };
  }

  // Whether the stone on `cell` completes a line of four for its owner.
  function makesFour(b, cell) {
    const p = b[cell];
    const lines = FLAT_AT[cell];
    for (let k = 0; k < lines.length; k += 1) {
      const o = lines[k] * 4;
      if (b[FLAT[o]] === p && b[FLAT[o + 1]] === p && b[FLAT[o + 2]] === p && b[FLAT[o + 3]] === p) return true;
    }
    return false;
  }

  /** The static value of a board for player p. */
  function evaluate(b, p) {
    const o = 3 - p;
    let score = 0;
    for (let r = 0; r < ROWS; r += 1) {
      const v = b[r * COLS + 3];
      if (v === p) score += 3;
      else if (v === o) score -= 3;
    }
    for (let i = 0; i < FLAT.length; i += 4) {
      let mine = 0;
      let theirs = 0;
      for (let k = 0; k < 4; k += 1) {
        const v = b[FLAT[i + k]];
        if (v === p) mine += 1;
        else if (v === o) theirs += 1;
      }
      if (mine && theirs) continue;
      if (mine === 3) score += 5;
      else if (mine === 2) score += 2;
      else if (theirs === 3) score -= 4;
      else if (theirs === 2) score -= 2;
    }
    return score;
  }

  // Line values seen from a player with m own and t other stones in a line.
  const LINE_VALUE = new Int8Array(25);
  for (let m = 0; m <= 4; m += 1) {
    for (let t = 0; t <= 4; t += 1) {
      let v = 0;
      if (!(m && t)) {
        if (m === 3) v = 5;
        else if (m === 2) v = 2;
        else if (t === 3) v = -4;
        else if (t === 2) v = -2;
      }
      LINE_VALUE[m * 5 + t] = v;
    }
  }

  // Transposition table: values of searched positions by Zobrist key (two 32-bit halves),
  // remaining depth and side to move, with the kind of bound each value is. Values depend
  // only on those, so entries stay valid across searches and games.
  const TT_BITS = 18;
  const TT_MASK = (1 << TT_BITS) - 1;
  // Made at the first search (about 4 MB), so a page without the game does not pay for it.
  let ttLo;
  let ttHi;
  let ttDepth; // depth + 1; 0 = empty slot
  let ttKind; // 0 exact, 1 lower bound, 2 upper bound
  let ttValue;
  let ttMove;
  function makeTable() {
    if (ttLo) return;
    ttLo = new Int32Array(1 << TT_BITS);
    ttHi = new Int32Array(1 << TT_BITS);
    ttDepth = new Int8Array(1 << TT_BITS);
    ttKind = new Int8Array(1 << TT_BITS);
    ttValue = new Int32Array(1 << TT_BITS);
    ttMove = new Int8Array(1 << TT_BITS);
  }
  const EXACT = 0;
  const LOWER = 1;
  const UPPER = 2;
  // Fixed pseudo-random keys per cell and player (a fixed seed: the table is a constant).
  const ZOBRIST = (() => {
    const next = Random.bits(0x9e3779b9);
    const keys = new Int32Array(SIZE * 2 * 2 + 2);
    for (let i = 0; i < keys.length; i += 1) keys[i] = next();
    return keys;
  })();
  const zIndex = (cell, p) => (cell * 2 + (p - 1)) * 2;
  const SIDE = SIZE * 4;

  // A search position that keeps, per line, each player's stone count and, per player,
  // the sum of evaluate(), so a leaf costs nothing and a move touches only its lines.
  function position(board) {
    const b = Int8Array.from(board);
    const heights = new Int8Array(COLS);
    for (let c = 0; c < COLS; c += 1) heights[c] = dropRow(b, c);
    const n1 = new Int8Array(LINES.length);
    const n2 = new Int8Array(LINES.length);
    for (let i = 0; i < LINES.length; i += 1) {
      for (let k = 0; k < 4; k += 1) {
        const v = b[FLAT[i * 4 + k]];
        if (v === 1) n1[i] += 1;
        else if (v === 2) n2[i] += 1;
      }
    }
    let lo = 0;
    let hi = 0;
    for (let i = 0; i < SIZE; i += 1) {
      if (!b[i]) continue;
      lo ^= ZOBRIST[zIndex(i, b[i])];
      hi ^= ZOBRIST[zIndex(i, b[i]) + 1];
    }
    return { b, heights, n1, n2, score: [0, evaluate(b, 1), evaluate(b, 2)], lo, hi };
  }

  // Puts p's stone on cell (value 1 or 2) or takes it off (-1); answers whether it made four.
  function place(pos, cell, p, sign) {
    const { n1, n2, score } = pos;
    pos.b[cell] = sign > 0 ? p : 0;
    pos.lo ^= ZOBRIST[zIndex(cell, p)];
    pos.hi ^= ZOBRIST[zIndex(cell, p) + 1];
    let four = false;
    const lines = FLAT_AT[cell];
    for (let k = 0; k < lines.length; k += 1) {
      const i = lines[k];
      const a = n1[i];
      const o = n2[i];
      score[1] -= LINE_VALUE[a * 5 + o];
      score[2] -= LINE_VALUE[o * 5 + a];
      if (p === 1) n1[i] = a + sign; else n2[i] = o + sign;
      const a2 = n1[i];
      const o2 = n2[i];
      score[1] += LINE_VALUE[a2 * 5 + o2];
      score[2] += LINE_VALUE[o2 * 5 + a2];
      if (a2 === 4 || o2 === 4) four = true;
    }
    if (cell % COLS === 3) {
      score[p] += 3 * sign;
      score[3 - p] -= 3 * sign;
    }
    return four;
  }

  // negamax on a search position, changed and restored in place. With `table` the
  // transposition table narrows the window and orders the stored best move first; the
  // value of any position whose true value lies inside the window stays exact.
  function search(pos, depth, alpha, beta, p, table) {
    const heights = pos.heights;
    let any = false;
    for (let c = 0; c < COLS; c += 1) if (heights[c] >= 0) { any = true; break; }
    if (!any) return 0;
    if (depth === 0) return pos.score[p];
    let slot = -1;
    let first = -1;
    let lo = 0;
    let hi = 0;
    if (table && depth >= 2) {
      lo = p === 2 ? pos.lo ^ ZOBRIST[SIDE] : pos.lo;
      hi = p === 2 ? pos.hi ^ ZOBRIST[SIDE + 1] : pos.hi;
      slot = lo & TT_MASK;
      if (ttDepth[slot] === depth + 1 && ttLo[slot] === lo && ttHi[slot] === hi) {
        const v = ttValue[slot];
        const kind = ttKind[slot];
        if (kind === EXACT) return v;
        if (kind === LOWER && v > alpha) alpha = v;
        else if (kind === UPPER && v < beta) beta = v;
        if (alpha >= beta) return v;
        first = ttMove[slot];
      }
    }
    const alphaIn = alpha;
    let best = -Infinity;
    let bestCol = -1;
    for (let k = -1; k < COLS; k += 1) {
      const c = k < 0 ? first : ORDER[k];
      if (c < 0 || (k >= 0 && c === first)) continue;
      const r = heights[c];
      if (r < 0) continue;
      const cell = r * COLS + c;
      const four = place(pos, cell, p, 1);
      heights[c] = r - 1;
      const v = four ? WIN + depth : -search(pos, depth - 1, -beta, -alpha, 3 - p, table);
      place(pos, cell, p, -1);
      heights[c] = r;
      if (v > best) { best = v; bestCol = c; }
      if (v > alpha) alpha = v;
      if (alpha >= beta) break;
    }
    if (slot >= 0) {
      ttLo[slot] = lo;
      ttHi[slot] = hi;
      ttDepth[slot] = depth + 1;
      ttKind[slot] = best <= alphaIn ? UPPER : best >= beta ? LOWER : EXACT;
      ttValue[slot] = best;
      ttMove[slot] = bestCol;
    }
    return best;
  }

  /** The negamax value of a board for player p, who is to move. */
  function negamax(board, depth, alpha, beta, p) {
    return search(position(board), depth, alpha, beta, p);
  }

  /** The valid columns, centre first. */
  const validColumns = (board) => ORDER.filter((c) => board[c] === 0);

  /** The best column for player p at a search depth; ties broken by the random source among them in ORDER. */
  function bestMove(board, depth, p = 2, random = Math.random) {
    const pos = position(board);
    const heights = pos.heights;
    makeTable();
    let best = -Infinity;
    let tied = [];
    for (const c of ORDER) {
      const r = heights[c];
      if (r < 0) continue;
      const cell = r * COLS + c;
      const four = place(pos, cell, p, 1);
      heights[c] = r - 1;
      // Values are whole numbers, so the window (best - 1, +∞) still gives the exact
      // value of every column that reaches best: the same ties as a full window each.
      const v = four ? WIN + depth : -search(pos, depth - 1, -Infinity, -(best - 1), 3 - p, true);
      place(pos, cell, p, -1);
      heights[c] = r;
      if (v > best) { best = v; tied = [c]; } else if (v === best) tied.push(c);
    }
    if (!tied.length) return -1;
    return tied[Math.min(tied.length - 1, Math.floor(random() * tied.length))];
  }

  /** The assistant's column at a level, or -1 when the board is full. */
  function pickMove(board, level, random = Math.random) {
    const settings = LEVELS[level] || LEVELS.normal;
    const valid = validColumns(board);
    if (!valid.length) return -1;
    for (const c of valid) {
      const b = board.slice();
      const cell = dropRow(b, c) * COLS + c;
      b[cell] = 2;
      if (makesFour(b, cell)) return c;
    }
    if (settings.random > 0 && random() < settings.random) {
      return valid[Math.min(valid.length - 1, Math.floor(random() * valid.length))];
    }
    return bestMove(board, settings.depth, 2, level === 'max' ? () => 0 : random);
  }

  /** Who is to move: the starter when both have as many stones, else the other. */
  function toMove(board, starter) {
    let ones = 0;
    let twos = 0;
    for (const v of board) { if (v === 1) ones += 1; else if (v === 2) twos += 1; }
    return ones === twos ? starter : 3 - starter;
  }

  /** A stone of player p dropped into column `col`: { board, cell } with a new board, or null when the column is full or none. */
  function play(board, col, p) {
    const r = dropRow(board, col);
    if (r < 0) return null;
    const next = board.slice();
    const cell = r * COLS + col;
    next[cell] = p;
    return { board: next, cell };
  }

  /** The result for the user (player 1): "win", "lose", "draw", or null while the game is on. */
  function outcome(board) {
    const res = winner(board);
    if (!res) return null;
    return res.who === 1 ? 'win' : res.who === 2 ? 'lose' : 'draw';
  }

  /** The stored state made sound in place. */
  function repair(state) {
    const b = state.board;
    const starter = state.starter === 2 ? 2 : 1;
    let sound = Array.isArray(b) && b.length === SIZE && b.every((v) => v === 0 || v === 1 || v === 2);
    if (sound) {
      const mine = b.filter((v) => v === starter).length;
      const other = b.filter((v) => v === 3 - starter).length;
      sound = mine === other || mine === other + 1;
    }
    if (!sound) state.board = empty();
    state.starter = starter;
    if (!LEVELS[state.level]) state.level = 'normal';
    state.score = Match.logic.soundScore(state.score, LEVEL_NAMES);
    // Counted only once a game is decided; a stored flag on an open game would leave its result uncounted.
    state.over = state.over === true && winner(state.board) !== null;
    return state;
  }

  const logic = {
    COLS, ROWS, WIN, ORDER, LEVELS, LINES, empty, dropRow, winner, evaluate, negamax, bestMove, pickMove, toMove, play, outcome, repair,
  };

  // The game as the shared match runs it: the user plays 1, the assistant 2.
  const GAME = {
    levels: LEVEL_NAMES,
    user: 1,
    assistant: 2,
    empty,
    started: (board) => board.some((v) => v !== 0),
    outcome,
    userToMove: (board, starter) => toMove(board, starter) === 1,
    other: (starter) => 3 - starter,
    play,
    pickMove: (board, level) => pickMove(board, level),
    pause: () => 350 + Math.random() * 250,
  };

  function defaultState() {
    const rire = Persona.mode === 'rire';
    return {
      level: rire ? 'easy' : 'normal',
      score: { easy: Match.logic.zeros(), normal: Match.logic.zeros(), max: Match.logic.zeros() },
      board: empty(),
      starter: 1,
      over: false,
    };
  }

  function mount(body, ctx) {
    const { el } = WidgetUtil;
    const { state, t, life } = ctx;
    repair(state);
    const { name } = Persona;
    let lastCell = -1;
    let hoverCol = -1;
    let cursor = 3;
    let thinking = false;

    const root = el('div', 'c4');
    const levels = el('div', 'cl-seg c4-levels');
    levels.setAttribute('role', 'group');
    const levelButtons = LEVEL_NAMES.map((lv) => {
      const b = el('button', 'cl-seg-btn', t(`c4.${lv}`, { name }));
      b.type = 'button';
      b.dataset.level = lv;
      levels.append(b);
      return b;
    });
    const grid = el('div', 'c4-grid cl-grid-focus');
    grid.tabIndex = 0;
    grid.setAttribute('role', 'grid');
    grid.setAttribute('aria-label', t('widget.connect4'));
    grid.title = t('c4.keys');
    const cells = [];
    for (let i = 0; i < SIZE; i += 1) {
      const b = el('button', 'c4-cell');
      b.type = 'button';
      b.tabIndex = -1;
      b.dataset.col = String(i % COLS);
      b.setAttribute('aria-label', t('c4.column', { n: (i % COLS) + 1 }));
      b.append(el('span', 'c4-stone'));
      cells.push(b);
      grid.append(b);
    }
    const status = el('div', 'cl-status c4-status');
    status.setAttribute('aria-live', 'polite');
    const score = el('div', 'cl-score c4-score');
    const foot = el('div', 'cl-foot c4-foot');
    const newGame = el('button', 'btn-plain c4-new', t('c4.newGame'));
    newGame.type = 'button';
    const reset = el('button', 'cl-link c4-reset', t('c4.reset'));
    reset.type = 'button';
    foot.append(newGame, reset);
    root.append(levels, grid, status, score, foot);
    body.append(root);

    /** The eye thinks while the assistant does; it goes back to rest only from its own thinking. */
    function think(on) {
      if (on) { Ring.setState('think'); thinking = true; return; }
      if (thinking && Ring.state === 'think') Ring.setState('idle');
      thinking = false;
    }

    function draw() {
      const res = winner(state.board);
      const userTurn = match.userMayPlay();
      levelButtons.forEach((b) => {
        const on = b.dataset.level === state.level;
        b.classList.toggle('active', on);
        b.setAttribute('aria-pressed', String(on));
      });
      const winning = new Set(res && res.cells ? res.cells : []);
      for (let i = 0; i < SIZE; i += 1) {
        const v = state.board[i];
        const c = i % COLS;
        const b = cells[i];
        b.classList.toggle('p1', v === 1);
        b.classList.toggle('p2', v === 2);
        b.classList.toggle('win', winning.has(i));
        const canDrop = userTurn && state.board[c] === 0;
        b.disabled = !canDrop;
        b.classList.toggle('hover', canDrop && v === 0 && (c === hoverCol || (c === cursor && grid.matches(':focus-visible'))));
        b.classList.toggle('cursor', c === cursor);
        const stone = b.firstChild;
        if (i === lastCell && stone.dataset.fell !== String(lastCell)) {
          stone.dataset.fell = String(lastCell);
          stone.style.setProperty('--fall', `${-(Math.floor(i / COLS) + 1) * 110}%`);
          stone.classList.remove('drop');
          void stone.offsetWidth;
          stone.classList.add('drop');
        } else if (i !== lastCell) {
          stone.classList.remove('drop');
          delete stone.dataset.fell;
        }
      }
      let key;
      if (res) key = res.who === 1 ? 'c4.youWin' : res.who === 2 ? 'c4.rivoriWins' : 'c4.draw';
      else key = toMove(state.board, state.starter) === 1 ? 'c4.yourTurn' : 'c4.rivoriThinks';
      status.textContent = t(key, { name });
      status.classList.toggle('thinking', !res && toMove(state.board, state.starter) === 2);
      score.textContent = t('c4.score', { name, ...state.score[state.level] });
    }

    function shake() {
      grid.classList.remove('shake');
      void grid.offsetWidth;
      grid.classList.add('shake');
    }

    const match = Match.control(ctx, GAME, {
      draw,
      shake,
      think,
      moved(cell, side) {
        lastCell = cell;
        if (side === GAME.user) cursor = cell % COLS;
      },
    });

    life.listen(levels, 'click', (e) => {
      const b = e.target.closest('.cl-seg-btn');
      if (b) match.setLevel(b.dataset.level);
    });
    life.listen(grid, 'click', (e) => {
      const b = e.target.closest('.c4-cell');
      if (b) match.play(Number(b.dataset.col));
    });
    life.listen(grid, 'pointerover', (e) => {
      const b = e.target.closest('.c4-cell');
      const col = b ? Number(b.dataset.col) : -1;
      if (col !== hoverCol) { hoverCol = col; draw(); }
    });
    life.listen(grid, 'pointerleave', () => { hoverCol = -1; draw(); });
    life.listen(grid, 'focus', () => draw());
    life.listen(grid, 'blur', () => draw());
    const onKey = (e) => {
      if (e.ctrlKey || e.altKey || e.metaKey) return;
      if (e.key === 'ArrowLeft' || e.key === 'ArrowRight') {
        cursor = Math.min(COLS - 1, Math.max(0, cursor + (e.key === 'ArrowLeft' ? -1 : 1)));
      } else if (e.key === 'Home' || e.key === 'End') {
        cursor = e.key === 'Home' ? 0 : COLS - 1;
      } else if (e.key === 'Enter' || e.key === ' ' || e.key === 'ArrowDown') {
        match.play(cursor);
      } else if (/^[1-7]$/.test(e.key)) {
        cursor = Number(e.key) - 1;
        match.play(cursor);
      } else {
        return;
      }
      e.preventDefault();
      draw();
    };
    return Match.bind(life, match, { body, grid, newGame, reset, onKey });
  }

  Widgets.register({
    type: 'connect4',
    titleKey: 'widget.connect4',
    single: true,
    defaultState,
    logic,
    mount,
  });
})();
