'use strict';
// The number puzzle: generated puzzles checked by a separate plain solver, and the
// widget on the real board in jsdom.
const { test, describe, after } = require('node:test');
const assert = require('node:assert/strict');
const { loadPage } = require('./harness.js');
const Random = require('../../ui/random.js');

// The assistant (rivori.js and what it needs) is left out on purpose: the widget then plays
// without its remarks, as its guard allows; tests that listen for them pass a stand-in Rivori.
const SCRIPTS = ['i18n.js', 'store.js', 'widgets.js', 'widgets/sudoku.js'];
const plain = (x) => JSON.parse(JSON.stringify(x));
const logicPage = loadPage(SCRIPTS, { useIndex: true });
after(() => logicPage.close());
const sd = logicPage.get('Widgets').types.sudoku.logic;
const BOX = { 4: [2, 2], 6: [2, 3], 9: [3, 3] };

/** The cells that share a row, column or box with cell i (written out here, not taken from the page). */
function peers(n, i) {
  const [br, bc] = BOX[n];
  const r = Math.floor(i / n);
  const c = i % n;
  const out = [];
  for (let j = 0; j < n * n; j += 1) {
    if (j === i) continue;
    const rj = Math.floor(j / n);
    const cj = j % n;
    if (rj === r || cj === c || (Math.floor(rj / br) === Math.floor(r / br) && Math.floor(cj / bc) === Math.floor(c / bc))) out.push(j);
  }
  return out;
}

/** A plain backtracking count of solutions, first open cell first, up to `limit`. */
function countSolutions(grid, n, limit = 2) {
  const g = grid.slice();
  const peerList = g.map((_, i) => peers(n, i));
  let count = 0;
  (function go() {
    const at = g.indexOf(0);
    if (at === -1) { count += 1; return; }
    for (let d = 1; d <= n && count < limit; d += 1) {
      if (peerList[at].some((j) => g[j] === d)) continue;
      g[at] = d;
      go();
      g[at] = 0;
    }
  }(g));
  return count;
}

const isValidSolution = (sol, n) => sol.every((d, i) => d >= 1 && d <= n && peers(n, i).every((j) => sol[j] !== d));

describe('generating', () => {
  const counts = { 4: 40, 6: 25, 9: 8 };
  for (const n of [4, 6, 9]) {
    test(`every ${n}×${n} puzzle has exactly one solution, respects its givens and keeps at least ${plain(sd.CLUES)[n]} givens`, () => {
      for (let seed = 1; seed <= counts[n]; seed += 1) {
        const { givens, solution } = plain(sd.generate(n, Random.seeded(seed)));
        assert.ok(isValidSolution(solution, n), `solution ${n} seed ${seed}`);
        assert.ok(givens.every((d, i) => d === 0 || d === solution[i]));
        assert.ok(givens.filter(Boolean).length >= sd.CLUES[n]);
        assert.equal(countSolutions(givens, n), 1, `${n} seed ${seed}`);
      }
    });
  }

  test('a time budget that has run out keeps every given', () => {
    let t = 0;
    const { givens } = plain(sd.generate(9, Random.seeded(3), () => (t += 300)));
    assert.equal(givens.filter(Boolean).length, 81);
  });
});

describe('solving', () => {
  test('boxes of 6×6 lie two side by side in each band of two rows', () => {
    assert.deepEqual([0, 2, 3, 5, 6, 12, 35].map((i) => sd.boxIndex(6, i)), [0, 0, 1, 1, 0, 2, 5]);
  });

  test('a given that clashes gives no solutions; an open grid more than one', () => {
    const clash = Array(16).fill(0);
    clash[0] = 1;
    clash[5] = 1; // same 2×2 box
    assert.equal(sd.solve(clash, 4, 2).count, 0);
    assert.equal(sd.solve(Array(16).fill(0), 4, 2).count, 2);
    const one = sd.solve(Array(16).fill(0), 4, 1);
    assert.ok(isValidSolution(plain(one.solution), 4));
  });

  test('a stored puzzle is playable only when its solution keeps the rules and agrees with its givens', () => {
    const solution = [1, 2, 3, 4, 3, 4, 1, 2, 2, 1, 4, 3, 4, 3, 2, 1];
    const givens = solution.map((d, i) => (i % 3 ? d : 0));
    const entries = Array(16).fill(0);
    const cases = [
      ['sound', { givens, solution, entries }, true],
      ['a given that differs from the solution', { givens: [2, ...givens.slice(1)], solution, entries }, false],
      ['a solution with a digit twice in a row', { givens: Array(16).fill(0), solution: [1, 1, ...solution.slice(2)], entries }, false],
      ['a list of the wrong length', { givens, solution: solution.slice(1), entries }, false],
    ];
    for (const [name, p, want] of cases) assert.equal(sd.isPuzzle(p, 4), want, name);
  });

  test('solving times read as m:ss or h:mm:ss', () => {
    const cases = [[0, '0:00'], [7400, '0:07'], [247000, '4:07'], [3729000, '1:02:09']];
    for (const [ms, text] of cases) assert.equal(sd.formatTime(ms), text);
  });
});

test('the widget: sizes keep their puzzles, digits beyond the size do nothing, a solve is recorded once', () => {
  const said = [];
  const page = loadPage(SCRIPTS, { useIndex: true, globals: { Rivori: { sayLater: (s) => said.push(s) } } });
  const Store = page.get('Store');
  Store.data.layout = 2;
  Store.data.widgets = [{ id: 'q', type: 'sudoku', zone: 'center', state: { size: 5, puzzles: { 6: { givens: [1] } }, best: 'x' } }];
  page.get('Widgets').render();
  const doc = page.document;
  const state = () => Store.data.widgets[0].state;
  assert.equal(state().size, 6);
  const p6 = state().puzzles[6];
  assert.equal(p6.givens.length, 36);
  const root = doc.querySelector('.sudoku');
  const key = (k) => root.dispatchEvent(new page.window.KeyboardEvent('keydown', { key: k, bubbles: true }));
  const open = p6.givens.findIndex((d) => d === 0);
  key('7'); // nothing selected
  const cell = (i) => doc.querySelectorAll('.sudoku-cell')[i];
  cell(open).dispatchEvent(new page.window.MouseEvent('pointerdown', { bubbles: true }));
  key('7');
  assert.equal(p6.entries[open], 0);
  key(String(p6.solution[open]));
  assert.equal(p6.entries[open], p6.solution[open]);
  const given = p6.givens.findIndex((d) => d !== 0);
  cell(given).dispatchEvent(new page.window.MouseEvent('pointerdown', { bubbles: true }));
  key('1');
  assert.equal(p6.entries[given], 0);
  doc.querySelector('.cl-seg-btn[data-size="9"]').click();
  assert.equal(doc.querySelectorAll('.sudoku-cell').length, 81);
  doc.querySelector('.cl-seg-btn[data-size="6"]').click();
  assert.equal(cell(open).textContent, String(p6.solution[open]));
  // Fill the rest with the keyboard: select the top-left cell, then walk with the arrows.
  key('ArrowDown');
  key('ArrowUp'); // top-left
  for (let i = 0; i < 36; i += 1) {
    if (!p6.givens[i]) key(String(p6.solution[i]));
    key(i % 6 === 5 ? 'ArrowDown' : 'ArrowRight');
    if (i % 6 === 5) for (let k = 0; k < 5; k += 1) key('ArrowLeft');
  }
  assert.equal(p6.done, true);
  assert.equal(state().best[6], p6.time);
  assert.equal(p6.record, true);
  assert.deepEqual(said, ['game.record']);
  assert.equal(doc.querySelector('.sudoku-message').textContent, 'sudoku.record');
  key('ArrowRight');
  key('1');
  assert.deepEqual(said, ['game.record']);
  page.close();
});
