// A match against the assistant, shared by four in a row and noughts and crosses:
// whose turn it is, the assistant's pause before its move, counting each result once,
// levels with their own score, and a new game where the other side starts.
const Match = (() => {
  const zeros = () => ({ win: 0, lose: 0, draw: 0 });

  const logic = {
    zeros,

    /** A stored score made sound: one { win, lose, draw } of whole numbers per level. */
    soundScore(score, levels) {
      const sound = score && typeof score === 'object' && !Array.isArray(score) ? score : {};
      for (const name of levels) {
        const entry = sound[name] && typeof sound[name] === 'object' ? sound[name] : {};
        for (const k of ['win', 'lose', 'draw']) entry[k] = Number.isInteger(entry[k]) && entry[k] >= 0 ? entry[k] : 0;
        sound[name] = entry;
      }
      return sound;
    },

    /** The result still to count: a decided game's outcome while not yet counted, else null. */
    toCount(outcome, counted) {
      return outcome && !counted ? outcome : null;
    },

    /** The score with one more `outcome` at `level`; the score given stays as it was. */
    scored(score, level, outcome) {
      return { ...score, [level]: { ...score[level], [outcome]: score[level][outcome] + 1 } };
    },

    /** Who starts the next game: the other side once this board has a move on it. */
    nextStarter(starter, other, started) {
      return started ? other : starter;
    },
  };

  /**
   * Runs the match of one mounted card over its stored `state` { board, starter, level, score, over }.
   * `game`: levels, empty(), started(board), outcome(board) → "win" | "lose" | "draw" | null
   *   (for the user), userToMove(board, starter), other(starter), play(board, move, side) →
   *   { board, cell } | null, pickMove(board, level), user and assistant (the two sides),
   *   pause() → ms before the assistant moves.
   * `view`: draw(), shake(), and optionally think(on) and moved(cell, side) (cell -1, side null: a new board).
   * Answers { play(move), setLevel(level), newGame(), resetScore(), userMayPlay(), toMove(), start(), stop() }.
   */
  function control(ctx, game, view) {
    const { state, life } = ctx;
    let pending = null; // cancels the assistant's waiting move

    const outcome = () => game.outcome(state.board);
    const assistantToMove = () => !outcome() && !game.userToMove(state.board, state.starter);
    const userMayPlay = () => !outcome() && game.userToMove(state.board, state.starter) && !pending;
    const think = (on) => view.think && view.think(on);
    const moved = (cell, side) => view.moved && view.moved(cell, side);

    function cancelPending() {
      if (pending) pending();
      pending = null;
      think(false);
    }

    function count() {
      const result = logic.toCount(outcome(), state.over);
      if (!result) return;
      state.over = true;
      state.score = logic.scored(state.score, state.level, result);
      ctx.save();
      Rivori.sayLater(`game.${result}`);
    }

    function afterMove() {
      count();
      ctx.save();
      view.draw();
      if (assistantToMove()) schedule();
    }

    function schedule() {
      cancelPending();
      think(true);
      view.draw();
      pending = life.timeout(() => {
        pending = null;
        if (!assistantToMove()) {
          think(false);
          view.draw();
          return;
        }
        const move = game.play(state.board, game.pickMove(state.board, state.level), game.assistant);
        think(false);
        if (move) {
          state.board = move.board;
          moved(move.cell, game.assistant);
        }
        afterMove();
      }, game.pause());
      view.draw();
    }

    function clear() {
      state.board = game.empty();
      state.over = false;
      moved(-1, null);
    }

    return {
      userMayPlay,
      /** Who is to move now: game.user or game.assistant. */
      toMove: () => (game.userToMove(state.board, state.starter) ? game.user : game.assistant),

      /** The user's move; a refused one (a full column, a taken cell) shakes the board. Answers whether it was played. */
      play(move) {
        if (!userMayPlay()) return false;
        const next = game.play(state.board, move, game.user);
        if (!next) {
          view.shake();
          return false;
        }
        state.board = next.board;
        moved(next.cell, game.user);
        afterMove();
        return true;
      },

      /** Another level; an unfinished game is given up uncounted. */
      setLevel(level) {
        if (level === state.level || !game.levels.includes(level)) return;
        state.level = level;
        if (!outcome()) {
          cancelPending();
          clear();
        }
        afterMove();
      },

      /** A new game; once a game has begun, the other side starts the next. */
      newGame() {
        cancelPending();
        state.starter = logic.nextStarter(state.starter, game.other(state.starter), game.started(state.board));
        clear();
        afterMove();
      },

      /** The score of the present level back to nothing. */
      resetScore() {
        state.score[state.level] = zeros();
        ctx.save();
        view.draw();
      },

      /** Draws, and lets the assistant move when it is its turn (after a remount too). */
      start() {
        view.draw();
        if (assistantToMove()) schedule();
      },

      /** Cancels the assistant's waiting move. */
      stop: cancelPending,
    };
  }

  /**
   * Wires a match's board to its controls: the keys on the grid (and on the body, which
   * holds the focus first in the big window), new game and score reset; then starts it.
   * Answers the widget's handle.
   */
  function bind(life, match, { body, grid, newGame, reset, onKey }) {
    life.listen(grid, 'keydown', onKey);
    life.listen(body, 'keydown', (e) => {
      if (e.target !== body) return;
      grid.focus({ preventScroll: true });
      onKey(e);
    });
    life.listen(newGame, 'click', () => match.newGame());
    life.listen(reset, 'click', () => match.resetScore());
    match.start();
    return {
      unmount() {
        match.stop();
      },
    };
  }

  return { logic, control, bind };
})();
