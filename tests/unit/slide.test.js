'use strict';
// The sliding puzzle: shuffles are never solved and always solvable; moves and arrows;
// the widget on the real board in jsdom.
const { test, describe, after } = require('node:test');
const assert = require('node:assert/strict');
const { loadPage } = require('./harness.js');
const Random = require('../../ui/random.js');

// The assistant (rivori.js and what it needs) is left out on purpose: the widget then plays
// without its remarks, as its guard allows; tests that listen for them pass a stand-in Rivori.
const SCRIPTS = ['i18n.js', 'store.js', 'widgets.js', 'widgets/slide.js'];
const plain = (x) => JSON.parse(JSON.stringify(x));
const logicPage = loadPage(SCRIPTS, { useIndex: true });
after(() => logicPage.close());
const slide = logicPage.get('Widgets').types.slide.logic;

/** Solvable with the empty piece (n² − 1) ending bottom right: the permutation's parity equals the empty spot's distance parity. */
function solvable(tiles, n) {
  let inversions = 0;
  for (let i = 0; i < tiles.length; i += 1) for (let j = i + 1; j < tiles.length; j += 1) if (tiles[i] > tiles[j]) inversions += 1;
  const hole = tiles.indexOf(n * n - 1);
  const distance = (n - 1 - Math.floor(hole / n)) + (n - 1 - (hole % n));
  return inversions % 2 === distance % 2;
}

describe('the rules', () => {
  test('every shuffled board is a permutation, not solved, and solvable', () => {
    for (const n of [3, 4]) {
      for (let seed = 1; seed <= 300; seed += 1) {
        const tiles = plain(slide.shuffleBoard(n, Random.seeded(seed)));
        assert.deepEqual(tiles.slice().sort((a, b) => a - b), [...Array(n * n).keys()]);
        assert.equal(slide.isSolved(tiles), false);
        assert.ok(solvable(tiles, n), `${n}×${n} seed ${seed}`);
      }
    }
    // the parity test itself tells a swapped pair apart
    assert.equal(solvable([1, 0, 2, 3, 4, 5, 6, 7, 8], 3), false);
  });

  test('neighbours are above, below, left, right', () => {
    assert.deepEqual(plain(slide.neighbours(3, 4)), [1, 7, 3, 5]);
    assert.deepEqual(plain(slide.neighbours(4, 0)), [4, 1]);
  });

  test('only a tile next to the empty spot moves; arrows move the tile beyond the empty spot', () => {
    const solved = [0, 1, 2, 3, 4, 5, 6, 7, 8];
    assert.equal(slide.move(solved, 3, 0), null);
    assert.deepEqual(plain(slide.move(solved, 3, 7)), [0, 1, 2, 3, 4, 5, 6, 8, 7]);
    const cases = [['ArrowUp', -1], ['ArrowLeft', -1], ['ArrowDown', 5], ['ArrowRight', 7]];
    for (const [key, pos] of cases) assert.equal(slide.arrowTile(solved, 3, key), pos, key);
    const middle = [0, 1, 2, 3, 8, 5, 6, 7, 4];
    const around = [['ArrowUp', 7], ['ArrowDown', 1], ['ArrowLeft', 5], ['ArrowRight', 3]];
    for (const [key, pos] of around) assert.equal(slide.arrowTile(middle, 3, key), pos, key);
  });

  test('damaged boards and sizes are replaced', () => {
    const s = slide.repair({ size: 5, boards: { 3: { tiles: [0, 0, 1, 2, 3, 4, 5, 6, 7], moves: 3 }, 4: 'x' }, best: { 3: -2, 4: 7 } }, Random.seeded(1));
    assert.equal(s.size, 3);
    assert.equal(s.boards[3].moves, 0);
    assert.equal(s.boards[4], undefined);
    assert.deepEqual(plain(s.best), { 4: 7 });
  });
});

test('the widget: arrow keys solve the board, a record is kept and spoken once', () => {
  const said = [];
  const page = loadPage(SCRIPTS, { useIndex: true, globals: { Rivori: { sayLater: (s) => said.push(s) } } });
  const Store = page.get('Store');
  Store.data.layout = 2;
  // Two moves from solved: the empty spot at the top left corner's right.
  const tiles = [0, 8, 1, 3, 4, 2, 6, 7, 5];
  Store.data.widgets = [{ id: 's', type: 'slide', zone: 'center', state: { size: 3, boards: { 3: { tiles, moves: 4, done: false } }, best: { 3: 10 } } }];
  page.get('Widgets').render();
  const doc = page.document;
  const board = doc.querySelector('.slide-board');
  const key = (k) => board.dispatchEvent(new page.window.KeyboardEvent('keydown', { key: k, bubbles: true }));
  assert.equal(doc.querySelector('.slide-message').textContent, 'slide.best');
  key('ArrowDown'); // nothing above the empty spot
  assert.equal(Store.data.widgets[0].state.boards[3].moves, 4);
  key('ArrowLeft');
  key('ArrowUp');
  key('ArrowUp');
  const b = Store.data.widgets[0].state.boards[3];
  assert.deepEqual(plain(b.tiles), [0, 1, 2, 3, 4, 5, 6, 7, 8]);
  assert.equal(b.done, true);
  assert.equal(b.moves, 7);
  assert.equal(Store.data.widgets[0].state.best[3], 7);
  assert.deepEqual(said, ['game.record']);
  assert.equal(doc.querySelector('.slide-message').textContent, 'slide.record');
  key('ArrowDown');
  assert.equal(Store.data.widgets[0].state.boards[3].moves, 7);
  // the other size keeps its own board; back again shows the solved one
  doc.querySelector('.cl-seg-btn[data-size="4"]').click();
  assert.equal(Store.data.widgets[0].state.boards[4].tiles.length, 16);
  doc.querySelector('.cl-seg-btn[data-size="3"]').click();
  assert.ok(board.classList.contains('solved'));
  page.close();
});
