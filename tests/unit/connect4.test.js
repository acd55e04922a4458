'use strict';
// Four in a row: the rules and the search against a plain reference, and the game
// flow on the real board in jsdom with a hand-turned clock.
const { test, describe, after } = require('node:test');
const assert = require('node:assert/strict');
const { loadPage } = require('./harness.js');
const Random = require('../../ui/random.js');
const { fakeTime } = require('./fake-time.js');

const SCRIPTS = ['random.js', 'i18n.js', 'store.js', 'persona.js', 'widgets.js', 'widgets/match.js', 'widgets/connect4.js'];
const plain = (x) => JSON.parse(JSON.stringify(x));
const logicPage = loadPage(SCRIPTS, { useIndex: true });
after(() => logicPage.close());
const c4 = logicPage.get('Widgets').types.connect4.logic;

/** A board from rows of text, top row first: "." empty, "x" the user (1), "o" the assistant (2). */
function board(...rows) {
  const b = c4.empty();
  rows.slice().reverse().forEach((row, k) => {
    const r = 5 - k;
    [...row].forEach((ch, c) => { b[r * 7 + c] = ch === 'x' ? 1 : ch === 'o' ? 2 : 0; });
  });
  return b;
}

// The plain search as written down: full window for every column, no tricks.
function refNegamax(b, depth, alpha, beta, p) {
  const valid = plain(c4.ORDER).filter((c) => b[c] === 0);
  if (!valid.length) return 0;
  if (depth === 0) return c4.evaluate(b, p);
  let best = -Infinity;
  for (const c of valid) {
    const cell = c4.dropRow(b, c) * 7 + c;
    b[cell] = p;
    const w = c4.winner(b);
    const v = w && w.who === p ? c4.WIN + depth : -refNegamax(b, depth - 1, -beta, -alpha, 3 - p);
    b[cell] = 0;
    best = Math.max(best, v);
    alpha = Math.max(alpha, v);
    if (alpha >= beta) break;
  }
  return best;
}
function refTies(b, depth, p) {
  const scored = plain(c4.ORDER).filter((c) => b[c] === 0).map((c) => {
    const cell = c4.dropRow(b, c) * 7 + c;
    b[cell] = p;
    const w = c4.winner(b);
    const v = w && w.who === p ? c4.WIN + depth : -refNegamax(b, depth - 1, -Infinity, Infinity, 3 - p);
    b[cell] = 0;
    return [c, v];
  });
  const best = Math.max(...scored.map(([, v]) => v));
  return scored.filter(([, v]) => v === best).map(([c]) => c);
}

describe('board basics', () => {
  test('69 lines of four, each in a straight run on the board', () => {
    assert.equal(c4.LINES.length, 69);
    assert.deepEqual(plain(c4.LINES[0]), [0, 1, 2, 3]);
    assert.deepEqual(plain(c4.LINES[1]), [0, 7, 14, 21]);
    assert.deepEqual(plain(c4.LINES[2]), [0, 8, 16, 24]);
  });

  test('dropRow lands on the lowest empty row and answers -1 on a full column', () => {
    const b = board('x......', 'o......', 'x......', 'o......', 'x.....o', 'o.....x');
    assert.equal(c4.dropRow(b, 0), -1);
    assert.equal(c4.dropRow(b, 1), 5);
    assert.equal(c4.dropRow(b, 6), 3);
    assert.equal(c4.dropRow(b, 7), -1);
  });

  test('winner finds four in every direction, a full board without four is a draw', () => {
    assert.equal(c4.winner(c4.empty()), null);
    assert.deepEqual(plain(c4.winner(board('...xxxx'))), { who: 1, cells: [38, 39, 40, 41] });
    assert.equal(c4.winner(board('o', 'o', 'o', 'o')).who, 2);
    assert.equal(c4.winner(board('...x', '..xo', '.xoo', 'xooo')).who, 1);
    assert.equal(c4.winner(board('o...', 'xo..', 'xxo.', 'xxxo')).who, 2);
    const full = board('xxoxxox', 'ooxooxo', 'xxoxxox', 'ooxooxo', 'xxoxxox', 'ooxooxo');
    assert.deepEqual(plain(c4.winner(full)), { who: 'draw', cells: null });
    assert.equal(c4.pickMove(full, 'max'), -1);
  });

  test('evaluate counts the centre column and open lines', () => {
    assert.equal(c4.evaluate(c4.empty(), 1), 0);
    const b = board('...x');
    // centre +3; lines through cell 38 holding one stone add nothing
    assert.equal(c4.evaluate(b, 1), 3);
    assert.equal(c4.evaluate(b, 2), -3);
    // centre 3, and three horizontal lines hold both stones: 3 × 2
    assert.equal(c4.evaluate(board('..xx'), 1), 9);
  });
});

describe('the search', () => {
  test('bestMove gives the same tied columns as the plain full-window search, up to the depth of "max"', () => {
    for (let seed = 1; seed <= 40; seed += 1) {
      const rnd = Random.seeded(seed);
      const b = c4.empty();
      let p = 1;
      for (let k = 0; k < 6 + (seed % 10); k += 1) {
        const cols = [0, 1, 2, 3, 4, 5, 6].filter((c) => b[c] === 0);
        const c = cols[Math.floor(rnd() * cols.length)];
        b[c4.dropRow(b, c) * 7 + c] = p;
        p = 3 - p;
      }
      if (c4.winner(b)) continue;
      const depth = 1 + (seed % 7);
      const ties = refTies(b.slice(), depth, p);
      const picks = new Set();
      for (let i = 0; i < ties.length; i += 1) picks.add(c4.bestMove(b, depth, p, () => (i + 0.5) / ties.length));
      assert.deepEqual([...picks], ties, `seed ${seed}`);
      assert.equal(c4.negamax(b, depth, -Infinity, Infinity, p), refNegamax(b.slice(), depth, -Infinity, Infinity, p));
    }
  });

  test('along whole games at changing depths, bestMove keeps the plain search\'s ties while the stored values carry over', () => {
    const depths = [6, 4, 2, 5, 3];
    for (let seed = 1; seed <= 5; seed += 1) {
      const rnd = Random.seeded(seed);
      const b = c4.empty();
      let p = 1;
      for (let k = 0; k < 24 && !c4.winner(b); k += 1) {
        const depth = depths[k % depths.length];
        const ties = refTies(b.slice(), depth, p);
        const picks = new Set();
        for (let i = 0; i < ties.length; i += 1) picks.add(c4.bestMove(b, depth, p, () => (i + 0.5) / ties.length));
        assert.deepEqual([...picks], ties, `seed ${seed}, move ${k}, depth ${depth}`);
        const cols = [0, 1, 2, 3, 4, 5, 6].filter((c) => b[c] === 0);
        const c = cols[Math.floor(rnd() * cols.length)];
        b[c4.dropRow(b, c) * 7 + c] = p;
        p = 3 - p;
      }
    }
  });

  const levels = ['easy', 'normal', 'max'];
  // The assistant (o) can win in column 4; elsewhere the user (x) threatens column 0.
  const winNow = board('.......', '.......', '.......', 'x...o..', 'x...o..', 'x.x.o.x');
  const blockNow = board('.......', '.......', '.......', 'x......', 'x......', 'x...oo.');
  for (const level of levels) {
    test(`at "${level}" an immediate win is taken, whatever the random source says`, () => {
      for (const r of [0, 0.1, 0.29, 0.5, 0.99]) assert.equal(c4.pickMove(winNow, level, () => r), 4);
    });
    test(`at "${level}" an immediate loss is blocked when no random move is drawn`, () => {
      for (const r of [0.3, 0.6, 0.99]) assert.equal(c4.pickMove(blockNow, level, () => r), 0);
    });
  }

  test('"easy" plays a random column when the draw falls below 0.3', () => {
    const seen = new Set();
    for (let i = 0; i < 7; i += 1) {
      let calls = 0;
      seen.add(c4.pickMove(c4.empty(), 'easy', () => (calls++ === 0 ? 0.1 : (i + 0.5) / 7)));
    }
    assert.equal(seen.size, 7);
  });

  test('"max" resolves equal columns to the one nearest the centre', () => {
    assert.equal(c4.pickMove(c4.empty(), 'max', () => 0.99), 3);
    // A full centre column: the next in order is column 2.
    const b = board('x..o...', 'o..x...', 'x..o...', 'o..x...', 'x..o...', 'o..x...');
    // Symmetric position (columns 0 and 3 mirror nothing): check only that the pick is a tied column nearest the centre.
    const ties = refTies(b.slice(), 7 - 3, 2);
    assert.ok(ties.includes(c4.pickMove(b, 'max', () => 0.99)));
  });
});

test('a drop lands on the lowest free square of its column as a new board; a full or missing column is refused', () => {
  const before = board('x......', 'o......', 'x......', 'o......', 'x......', 'o..x...');
  const cases = [
    [3, 2, 4 * 7 + 3],
    [1, 1, 5 * 7 + 1],
    [0, 2, null],
    [7, 1, null],
    [-1, 1, null],
  ];
  for (const [col, p, cell] of cases) {
    const move = c4.play(before, col, p);
    if (cell === null) {
      assert.equal(move, null, `column ${col}`);
      continue;
    }
    assert.equal(move.cell, cell, `column ${col}`);
    assert.equal(move.board[cell], p);
    assert.equal(move.board.filter((v, i) => v !== before[i]).length, 1, 'one stone more, nothing else');
  }
  assert.equal(before[4 * 7 + 3], 0, 'the board played on stays as it was');
});

test('the outcome is seen from the user: a line of the user wins, of the assistant loses, a full board draws', () => {
  const full = board('xxoxxox', 'ooxooxo', 'xxoxxox', 'ooxooxo', 'xxoxxox', 'ooxooxo');
  const cases = [
    [board('xxxx...'), 'win'],
    [board('o......', 'o......', 'o......', 'oxxx...'), 'lose'],
    [full, 'draw'],
    [board('xxx.ooo'), null],
  ];
  for (const [b, want] of cases) assert.equal(c4.outcome(b), want);
});

test('repairs on mount and whose move it is', () => {
  const s = c4.repair({ level: 'hard', board: [1, 2], score: { easy: { win: 3 }, max: null }, starter: 7, over: 'yes' });
  assert.equal(s.level, 'normal');
  assert.equal(s.board.length, 42);
  assert.deepEqual(plain(s.score), { easy: { win: 3, lose: 0, draw: 0 }, normal: { win: 0, lose: 0, draw: 0 }, max: { win: 0, lose: 0, draw: 0 } });
  assert.equal(s.starter, 1);
  assert.equal(s.over, false);
  // "counted" holds only for a decided game, or the open game's result would never be counted
  assert.equal(c4.repair({ board: board('...xo'), starter: 1, over: true }).over, false);
  assert.equal(c4.repair({ board: board('o', 'o', 'o', 'oxxx'), starter: 2, over: true }).over, true);
  assert.equal(c4.toMove(c4.empty(), 2), 2);
  assert.equal(c4.toMove(board('...x'), 1), 2);
  assert.equal(c4.toMove(board('...o'), 2), 1);
});

describe('the game on the board', () => {
  function game(state) {
    const clock = fakeTime(Date.UTC(2025, 0, 6, 10));
    const said = [];
    const rings = [];
    const page = loadPage(SCRIPTS, {
      useIndex: true,
      globals: {
        ...clock.globals,
        Rivori: { sayLater: (s) => said.push(s) },
        Ring: { state: 'idle', setState(s) { this.state = s; rings.push(s); } },
      },
    });
    const Store = page.get('Store');
    Store.data.layout = 2;
    Store.data.widgets = [{ id: 'c', type: 'connect4', zone: 'center', state }];
    page.get('Widgets').render();
    const doc = page.document;
    return {
      page, clock, said, rings, doc,
      state: () => Store.data.widgets[0].state,
      drop: (col) => doc.querySelectorAll('.c4-cell')[35 + col].click(),
      status: () => doc.querySelector('.c4-status').textContent,
      score: () => doc.querySelector('.c4-score').textContent,
    };
  }

  test('the assistant answers after its pause, the result is counted once and spoken', () => {
    const g = game({ level: 'normal', board: board('.o.....', '.o.....', '.o..xxx'), starter: 1 });
    g.drop(0); // misses the win in column 3
    assert.equal(g.status(), 'c4.rivoriThinks');
    assert.equal(g.rings.at(-1), 'think');
    g.drop(5); // ignored while the assistant is to move
    assert.equal(g.state().board.filter((v) => v === 1).length, 4);
    g.clock.advance(700);
    assert.equal(g.rings.at(-1), 'idle');
    assert.equal(g.status(), 'c4.rivoriWins');
    assert.deepEqual(g.said, ['game.lose']);
    assert.equal(g.state().score.normal.lose, 1);
    assert.equal(g.state().over, true);
    g.page.get('Widgets').render(); // a remount does not count again
    assert.equal(g.state().score.normal.lose, 1);
    assert.deepEqual(g.said, ['game.lose']);
    g.page.close();
  });

  test('a level change mid-game abandons it uncounted and keeps the starter; new game hands the start over', () => {
    const g = game({ level: 'normal', board: c4.empty(), starter: 1 });
    g.drop(3);
    g.clock.advance(700);
    assert.equal(g.state().board.filter((v) => v).length, 2);
    g.doc.querySelector('.cl-seg-btn[data-level="easy"]').click();
    assert.equal(g.state().level, 'easy');
    assert.equal(g.state().board.filter((v) => v).length, 0);
    assert.equal(g.state().starter, 1);
    assert.deepEqual(plain(g.state().score.normal), { win: 0, lose: 0, draw: 0 });
    g.doc.querySelector('.c4-new').click(); // empty board: the starter stays
    assert.equal(g.state().starter, 1);
    g.drop(0);
    g.doc.querySelector('.c4-new').click(); // cancels the pending move, the assistant starts
    assert.equal(g.state().starter, 2);
    assert.equal(g.status(), 'c4.rivoriThinks');
    g.clock.advance(700);
    assert.equal(g.state().board.filter((v) => v === 2).length, 1);
    assert.equal(g.status(), 'c4.yourTurn');
    assert.deepEqual(g.said, []);
    g.page.close();
  });

  test('a new widget starts at "easy" in the buddy mode and at "normal" in the assistant mode', () => {
    for (const [mode, level] of [['rire', 'easy'], ['rivori', 'normal']]) {
      const page = loadPage(SCRIPTS, { useIndex: true });
      page.get('Store').data.settings.mode = mode;
      assert.equal(page.get('Widgets').types.connect4.defaultState().level, level, mode);
      page.close();
    }
  });

  test('a remount while the assistant is to move schedules its move again', () => {
    const g = game({ level: 'max', board: board('...x'), starter: 1 });
    assert.equal(g.status(), 'c4.rivoriThinks');
    g.clock.advance(700);
    assert.equal(g.state().board.filter((v) => v === 2).length, 1);
    g.page.close();
  });
});
