'use strict';
// Noughts and crosses: the search never loses (checked over every reachable game),
// and the game flow on the real board in jsdom with a hand-turned clock.
const { test, describe, after } = require('node:test');
const assert = require('node:assert/strict');
const { loadPage } = require('./harness.js');
const { fakeTime } = require('./fake-time.js');

const SCRIPTS = ['i18n.js', 'store.js', 'persona.js', 'widgets.js', 'widgets/match.js', 'widgets/duel.js'];
const plain = (x) => JSON.parse(JSON.stringify(x));
const logicPage = loadPage(SCRIPTS, { useIndex: true });
after(() => logicPage.close());
const duel = logicPage.get('Widgets').types.duel.logic;

const B = (text) => [...text].map((ch) => (ch === '.' ? null : ch));

/** Every cell bestMove may choose: one pick per slice of the random range. */
function allBest(board) {
  const picks = new Set();
  for (let k = 0; k < 9; k += 1) picks.add(duel.bestMove(board, () => (k + 0.5) / 9));
  return [...picks];
}

describe('the search', () => {
  test('winner reads lines, full boards and open games', () => {
    const cases = [['XXX......', 'X'], ['O..O..O..', 'O'], ['..O.O.O..', 'O'], ['XOXXOOOXX', 'draw'], ['XO.......', null]];
    for (const [text, want] of cases) assert.equal(duel.winner(B(text)), want, text);
  });

  test('"unbeatable" never loses from any reachable position, whoever starts and whatever ties it picks', () => {
    let games = 0;
    const seen = new Set();
    function explore(board, side) {
      const key = board.map((v) => v || '-').join('') + side;
      if (seen.has(key)) return;
      seen.add(key);
      const w = duel.winner(board);
      if (w) {
        assert.notEqual(w, 'X', `lost: ${key}`);
        games += 1;
        return;
      }
      const moves = side === 'O' ? allBest(board) : board.map((v, i) => (v ? -1 : i)).filter((i) => i >= 0);
      for (const i of moves) {
        board[i] = side;
        explore(board, side === 'O' ? 'X' : 'O');
        board[i] = null;
      }
    }
    explore(B('.........'), 'X');
    explore(B('.........'), 'O');
    assert.ok(games > 100);
    // the memo holds positions, not games: about eleven thousand at most
    assert.ok(duel.memo.size < 12000);
  });

  test('an immediate win is taken, an immediate loss blocked', () => {
    assert.deepEqual(allBest(B('OO.XX....')), [2]);
    assert.deepEqual(allBest(B('XX.O.....')), [2]);
  });

  test('on an empty board any of the nine cells may be chosen', () => {
    assert.equal(allBest(B('.........')).length, 9);
  });

  test('"mild" plays a random cell with chance 0.35 and can lose', () => {
    // X threatens 0-1-2; a random O move elsewhere lets X win.
    const board = B('XX.O.....');
    let call = 0;
    assert.equal(duel.pickMove(board, 'mild', () => (call++ === 0 ? 0.2 : 0.99)), 8);
    assert.equal(duel.pickMove(board, 'mild', () => 0.5), 2);
    assert.equal(duel.pickMove(board, 'unbeatable', () => 0.01), 2);
  });

  test('a move is a new board, refused on a taken cell or off the board; the outcome is seen from the user', () => {
    const before = B('X...O....');
    const cases = [
      [2, 'X', { board: 'X.X.O....', cell: 2 }],
      [8, 'O', { board: 'X...O...O', cell: 8 }],
      [4, 'X', null],
      [9, 'X', null],
      [-1, 'O', null],
    ];
    for (const [i, side, want] of cases) {
      const move = duel.play(before, i, side);
      assert.deepEqual(move && { board: move.board.map((v) => v || '.').join(''), cell: move.cell }, want, `${side} in ${i}`);
    }
    assert.equal(before.map((v) => v || '.').join(''), 'X...O....', 'the board played on stays as it was');
    const outcomes = [['XXX.OO...', 'win'], ['XX.OOOX..', 'lose'], ['XOXXOOOXX', 'draw'], ['XO.......', null]];
    for (const [text, want] of outcomes) assert.equal(duel.outcome(B(text)), want, text);
  });

  test('damaged stored state is repaired', () => {
    const s = duel.repair({ board: ['X', 'X', 'X', null], level: 'easy', score: { mild: { win: 2, lose: -1 } }, starter: 'Z' });
    assert.deepEqual(plain(s), {
      board: Array(9).fill(null), level: 'unbeatable', starter: 'X', over: false,
      score: { mild: { win: 2, lose: 0, draw: 0 }, unbeatable: { win: 0, lose: 0, draw: 0 } },
    });
    // a board with more stones for the second player than the starter cannot arise
    assert.deepEqual(plain(duel.repair({ board: B('OO.......'), starter: 'X' }).board), Array(9).fill(null));
    // "counted" holds only for a decided game, or the open game's result would never be counted
    assert.equal(duel.repair({ board: B('XO.......'), starter: 'X', over: true }).over, false);
    assert.equal(duel.repair({ board: B('XXXOO....'), starter: 'X', over: true }).over, true);
  });
});

describe('the game on the board', () => {
  function game(state) {
    const clock = fakeTime(Date.UTC(2025, 0, 6, 10));
    const said = [];
    const page = loadPage(SCRIPTS, { useIndex: true, globals: { ...clock.globals, Rivori: { sayLater: (s) => said.push(s) } } });
    const Store = page.get('Store');
    Store.data.layout = 2;
    Store.data.widgets = [{ id: 'd', type: 'duel', zone: 'center', state }];
    page.get('Widgets').render();
    const doc = page.document;
    return {
      page, clock, said, doc,
      state: () => Store.data.widgets[0].state,
      click: (i) => doc.querySelectorAll('.duel-cell')[i].click(),
      status: () => doc.querySelector('.duel-status').textContent,
    };
  }

  test('a full board without a line is a draw, counted once and spoken', () => {
    // X to play the last cell: XOX / XOO / OX.
    const g = game({ board: B('XOXXOOOX.'), starter: 'X', level: 'mild' });
    g.click(8);
    assert.equal(g.status(), 'duel.draw');
    assert.equal(g.state().score.mild.draw, 1);
    assert.deepEqual(g.said, ['game.draw']);
    g.click(8);
    g.page.get('Widgets').render();
    assert.equal(g.state().score.mild.draw, 1);
    assert.deepEqual(g.said, ['game.draw']);
    g.page.close();
  });

  test('the assistant answers after 400 to 700 ms; moves while it thinks are ignored; a level change mid-game is uncounted', () => {
    const g = game({ board: B('.........'), starter: 'X', level: 'unbeatable' });
    g.click(4);
    assert.equal(g.status(), 'duel.rivoriThinks');
    g.click(0);
    assert.equal(g.state().board.filter((v) => v).length, 1);
    g.clock.advance(399);
    assert.equal(g.state().board.filter((v) => v === 'O').length, 0);
    g.clock.advance(301);
    assert.equal(g.state().board.filter((v) => v === 'O').length, 1);
    assert.equal(g.status(), 'duel.yourTurn');
    g.doc.querySelector('.cl-seg-btn[data-level="mild"]').click();
    assert.deepEqual(plain(g.state().board), Array(9).fill(null));
    assert.equal(g.state().starter, 'X');
    assert.deepEqual(plain(g.state().score), { unbeatable: { win: 0, lose: 0, draw: 0 }, mild: { win: 0, lose: 0, draw: 0 } });
    assert.deepEqual(g.said, []);
    g.page.close();
  });
});
