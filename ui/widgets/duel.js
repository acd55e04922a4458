// Noughts and crosses against RIVORI: a complete, memoised game-tree search with
// random choice among equal moves, at the levels "unbeatable" and "mild".
(() => {
  const LINES = [[0, 1, 2], [3, 4, 5], [6, 7, 8], [0, 3, 6], [1, 4, 7], [2, 5, 8], [0, 4, 8], [2, 4, 6]];
  const LEVELS = ['unbeatable', 'mild'];
  const MILD_RANDOM = 0.35;

  // Position value seen from "O", by the 9 cells ("X", "O", "-") and the side to move.
  // Shared by every duel widget for the life of the page: values depend on the position alone.
  const memo = new Map();

  /** The line of a board's winner: { who, cells } or null. */
  function winningLine(board) {
    for (const line of LINES) {
      const v = board[line[0]];
      if (v && board[line[1]] === v && board[line[2]] === v) return { who: v, cells: line };
    }
    return null;
  }

  /** "X", "O", "draw" (full board, no line) or null while the game is on. */
  function winner(board) {
    const line = winningLine(board);
    if (line) return line.who;
    return board.every((v) => v) ? 'draw' : null;
  }

  /** The minimax value of a board with `side` to move, seen from "O". */
  function value(board, side) {
    const key = board.map((v) => v || '-').join('') + side;
    const known = memo.get(key);
    if (known !== undefined) return known;
    const depth = board.filter((v) => v).length;
    const w = winner(board);
    let result;
    if (w === 'O') result = 10 - depth;
    else if (w === 'X') result = depth - 10;
    else if (w === 'draw') result = 0;
    else {
      const other = side === 'O' ? 'X' : 'O';
      result = side === 'O' ? -Infinity : Infinity;
      for (let i = 0; i < 9; i += 1) {
        if (board[i]) continue;
        board[i] = side;
        const v = value(board, other);
        board[i] = null;
        result = side === 'O' ? Math.max(result, v) : Math.min(result, v);
      }
    }
    memo.set(key, result);
    return result;
  }

  /** The best cell for "O", chosen at random among the equally good. */
  function bestMove(board, random = Math.random) {
    const b = board.slice();
    let best = -Infinity;
    let tied = [];
    for (let i = 0; i < 9; i += 1) {
      if (b[i]) continue;
      b[i] = 'O';
      const v = value(b, 'X');
      b[i] = null;
      if (v > best) { best = v; tied = [i]; } else if (v === best) tied.push(i);
    }
    if (!tied.length) return -1;
    return tied[Math.min(tied.length - 1, Math.floor(random() * tied.length))];
  }

  /** The cell the assistant plays at a level. */
  function pickMove(board, level, random = Math.random) {
    if (level === 'mild' && random() < MILD_RANDOM) {
      const open = [];
      board.forEach((v, i) => { if (!v) open.push(i); });
      if (open.length) return open[Math.min(open.length - 1, Math.floor(random() * open.length))];
    }
    return bestMove(board, random);
  }

  /** Who is to move: the starter when both have as many marks, else the other. */
  function toMove(board, starter) {
    const x = board.filter((v) => v === 'X').length;
    const o = board.filter((v) => v === 'O').length;
    return x === o ? starter : starter === 'X' ? 'O' : 'X';
  }

  const emptyBoard = () => new Array(9).fill(null);

  /** A mark of `side` ("X" or "O") in cell i: { board, cell } with a new board, or null when the cell is taken or none. */
  function play(board, i, side) {
    if (!(Number.isInteger(i) && i >= 0 && i < 9) || board[i]) return null;
    const next = board.slice();
    next[i] = side;
    return { board: next, cell: i };
  }

  /** The result for the user ("X"): "win", "lose", "draw", or null while the game is on. */
  function outcome(board) {
    const w = winner(board);
    return w === 'X' ? 'win' : w === 'O' ? 'lose' : w;
  }

  /** The stored state made sound in place. */
  function repair(state) {
    const starter = state.starter === 'O' ? 'O' : 'X';
    const b = state.board;
    let sound = Array.isArray(b) && b.length === 9 && b.every((v) => v === null || v === 'X' || v === 'O');
    if (sound) {
      const mine = b.filter((v) => v === starter).length;
      const other = b.filter((v) => v && v !== starter).length;
      sound = mine === other || mine === other + 1;
    }
    if (!sound) state.board = emptyBoard();
    state.starter = starter;
    if (!LEVELS.includes(state.level)) state.level = 'unbeatable';
    state.score = Match.logic.soundScore(state.score, LEVELS);
    // Counted only once a game is decided; a stored flag on an open game would leave its result uncounted.
    state.over = state.over === true && winner(state.board) !== null;
    return state;
  }

  const logic = { LINES, LEVELS, winner, winningLine, value, bestMove, pickMove, toMove, play, outcome, repair, memo };

  // The game as the shared match runs it: the user plays "X", the assistant "O".
  const GAME = {
    levels: LEVELS,
    user: 'X',
    assistant: 'O',
    empty: emptyBoard,
    started: (board) => board.some((v) => v),
    outcome,
    userToMove: (board, starter) => toMove(board, starter) === 'X',
    other: (starter) => (starter === 'X' ? 'O' : 'X'),
    play,
    pickMove: (board, level) => pickMove(board, level),
    pause: () => 400 + Math.random() * 300,
  };

  function mount(body, ctx) {
    const { el } = WidgetUtil;
    const { state, t, life } = ctx;
    repair(state);
    let cursor = 4;

    const root = el('div', 'duel');
    const levels = el('div', 'cl-seg duel-levels');
    levels.setAttribute('role', 'group');
    const levelButtons = LEVELS.map((lv) => {
      const b = el('button', 'cl-seg-btn', t(`duel.${lv}`));
      b.type = 'button';
      b.dataset.level = lv;
      levels.append(b);
      return b;
    });
    const grid = el('div', 'duel-grid cl-grid-focus');
    grid.tabIndex = 0;
    grid.setAttribute('role', 'grid');
    grid.setAttribute('aria-label', t('widget.duel'));
    grid.title = t('duel.keys');
    const cells = [];
    for (let i = 0; i < 9; i += 1) {
      const b = el('button', 'duel-cell');
      b.type = 'button';
      b.tabIndex = -1;
      b.dataset.cell = String(i);
      cells.push(b);
      grid.append(b);
    }
    const status = el('div', 'cl-status duel-status');
    status.setAttribute('aria-live', 'polite');
    const score = el('div', 'cl-score duel-score');
    const foot = el('div', 'cl-foot');
    const newGame = el('button', 'btn-plain duel-new', t('duel.newGame'));
    newGame.type = 'button';
    const reset = el('button', 'cl-link duel-reset', t('duel.reset'));
    reset.type = 'button';
    foot.append(newGame, reset);
    root.append(levels, grid, status, score, foot);
    body.append(root);

    function draw() {
      const res = winner(state.board);
      const line = winningLine(state.board);
      const userTurn = match.userMayPlay();
      levelButtons.forEach((b) => {
        const on = b.dataset.level === state.level;
        b.classList.toggle('active', on);
        b.setAttribute('aria-pressed', String(on));
      });
      cells.forEach((b, i) => {
        const v = state.board[i];
        if (b.textContent !== (v || '')) b.textContent = v || '';
        const name = v ? `${t('duel.cell', { n: i + 1 })}: ${v}` : t('duel.cell', { n: i + 1 });
        if (b.getAttribute('aria-label') !== name) b.setAttribute('aria-label', name);
        b.classList.toggle('x', v === 'X');
        b.classList.toggle('o', v === 'O');
        b.classList.toggle('win', !!line && line.cells.includes(i));
        b.classList.toggle('cursor', i === cursor);
        b.disabled = !!v || !userTurn;
      });
      let key;
      if (res === 'X') key = 'duel.youWin';
      else if (res === 'O') key = 'duel.rivoriWins';
      else if (res === 'draw') key = 'duel.draw';
      else key = toMove(state.board, state.starter) === 'X' ? 'duel.yourTurn' : 'duel.rivoriThinks';
      status.textContent = t(key);
      status.classList.toggle('thinking', !res && toMove(state.board, state.starter) === 'O');
      score.textContent = t('duel.score', state.score[state.level]);
    }

    function shake() {
      grid.classList.remove('shake');
      void grid.offsetWidth;
      grid.classList.add('shake');
    }

    const match = Match.control(ctx, GAME, {
      draw,
      shake,
      moved(cell, side) {
        if (side === GAME.user) cursor = cell;
      },
    });

    life.listen(levels, 'click', (e) => {
      const b = e.target.closest('.cl-seg-btn');
      if (b) match.setLevel(b.dataset.level);
    });
    life.listen(grid, 'click', (e) => {
      const b = e.target.closest('.duel-cell');
      if (b) match.play(Number(b.dataset.cell));
    });
    const onKey = (e) => {
      if (e.ctrlKey || e.altKey || e.metaKey) return;
      const r = Math.floor(cursor / 3);
      const c = cursor % 3;
      if (e.key === 'ArrowLeft') cursor = r * 3 + Math.max(0, c - 1);
      else if (e.key === 'ArrowRight') cursor = r * 3 + Math.min(2, c + 1);
      else if (e.key === 'ArrowUp') cursor = Math.max(0, r - 1) * 3 + c;
      else if (e.key === 'ArrowDown') cursor = Math.min(2, r + 1) * 3 + c;
      else if (e.key === 'Enter' || e.key === ' ') match.play(cursor);
      else if (/^[1-9]$/.test(e.key)) { cursor = Number(e.key) - 1; match.play(cursor); }
      else return;
      e.preventDefault();
      draw();
    };
    return Match.bind(life, match, { body, grid, newGame, reset, onKey });
  }

  Widgets.register({
    type: 'duel',
    titleKey: 'widget.duel',
    defaultState: () => ({
      level: 'unbeatable',
      score: { unbeatable: Match.logic.zeros(), mild: Match.logic.zeros() },
      board: emptyBoard(),
      starter: 'X',
      over: false,
    }),
    logic,
    mount,
  });
})();
