'use strict';
// Word search: grids checked by an independent scan over many seeds, the word lists,
// line selection, matching, and finding words on the real board in jsdom.
const { test, describe, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const { loadPage } = require('./harness.js');
const Random = require('../../ui/random.js');
const { fakeTime } = require('./fake-time.js');

// The assistant (rivori.js and what it needs) is left out on purpose: the widget then plays
// without its remarks, as its guard allows; tests that listen for them pass a stand-in Rivori.
const SCRIPTS = ['i18n.js', 'store.js', 'widgets.js', 'widgets/wordsearch.js'];
const logic = loadPage(SCRIPTS).get('Widgets').types.wordsearch.logic;
const plain = (x) => JSON.parse(JSON.stringify(x));

const ALL = { right: [1, 0], down: [0, 1], downRight: [1, 1], upRight: [1, -1], left: [-1, 0], up: [0, -1], upLeft: [-1, -1], downLeft: [-1, 1] };
const ALLOWED = { rivori: Object.values(ALL), rire: [ALL.right, ALL.down, ALL.downRight] };

/** Every run of cells spelling `word` in the grid in the given directions, scanned square by square. */
function scan(grid, word, dirs) {
  const hits = [];
  for (let y = 0; y < 10; y += 1) {
    for (let x = 0; x < 10; x += 1) {
      for (const [dx, dy] of dirs) {
        const cells = [];
        for (let k = 0; k < word.length; k += 1) {
          const cx = x + dx * k;
          const cy = y + dy * k;
          if (cx < 0 || cy < 0 || cx > 9 || cy > 9 || grid[cy * 10 + cx] !== word[k]) break;
          cells.push(cy * 10 + cx);
        }
        if (cells.length === word.length) hits.push(cells);
      }
    }
  }
  return hits;
}

describe('generated grids', () => {
  for (const lang of ['en', 'nl']) {
    for (const mode of ['rivori', 'rire']) {
      test(`${lang}, ${mode}: 200 seeds, letters only, eight words each found where placed in an allowed direction`, () => {
        const lists = logic.WORDS[lang];
        const known = new Set([...lists.book, ...lists.general]);
        for (let seed = 1; seed <= 200; seed += 1) {
          const p = plain(logic.generate(lang, mode, Random.seeded(seed)));
          assert.match(p.grid, /^[A-Z]{100}$/);
          assert.deepEqual([p.lang, p.mode], [lang, mode]);
          const words = p.words.map((w) => w.word);
          assert.equal(words.length, 8);
          assert.deepEqual(words, [...words].sort(), 'sorted alphabetically');
          for (const { word, cells } of p.words) {
            assert.ok(known.has(word), word);
            const hits = scan(p.grid, word, ALLOWED[mode]);
            assert.ok(hits.some((h) => h.join() === cells.join()), `seed ${seed}: ${word} at ${cells}`);
            for (const other of words) if (other !== word) assert.ok(!other.includes(word), `${word} inside ${other}`);
          }
        }
      });
    }
  }

  test('a list with fewer than eight usable words gives no grid', () => {
    const { WORDS } = logic;
    const saved = WORDS.en;
    WORDS.en = { book: ['ABCDEFGHIJ', 'KLMNOPQRST', 'UVWXYZABCD', 'EFGHIJKLMN', 'OPQRSTUVWX'], general: ['ZZZZ', 'YYYY', 'OVERLONGWORD', 'lower'] };
    try {
      assert.equal(logic.generate('en', 'rire', Random.seeded(3)), null);
    } finally {
      WORDS.en = saved;
    }
  });
});

describe('the word lists', () => {
  const required = {
    en: ['RIRE', 'RIVORI', 'ROBOT', 'CAMERA', 'DOORBELL', 'CHALKBOARD', 'BOX', 'DENT'],
    nl: ['RIRE', 'RIVORI', 'ROBOT', 'CAMERA', 'DEURBEL', 'KRIJTBORD', 'DEUK'],
  };
  for (const lang of ['en', 'nl']) {
    test(`${lang}: 24 book words of 3 to 10 letters, 40 general words of 3 to 8, A to Z only, none twice`, () => {
      const { book, general } = logic.WORDS[lang];
      assert.equal(book.length, 24);
      assert.equal(general.length, 40);
      assert.equal(new Set([...book, ...general]).size, 64);
      for (const w of book) assert.match(w, /^[A-Z]{3,10}$/);
      for (const w of general) assert.match(w, /^[A-Z]{3,8}$/);
      for (const w of required[lang]) assert.ok(book.includes(w), w);
    });
  }
});

describe('selecting squares', () => {
  const at = (x, y) => y * 10 + x;
  test('lineCells: rows, columns and diagonals, else nothing', () => {
    const cases = [
      [at(0, 0), at(3, 0), [0, 1, 2, 3]],
      [at(2, 5), at(2, 2), [52, 42, 32, 22]],
      [at(9, 0), at(6, 3), [9, 18, 27, 36]],
      [at(4, 4), at(4, 4), [44]],
      [at(0, 0), at(2, 1), null],
    ];
    for (const [a, b, want] of cases) assert.deepEqual(plain(logic.lineCells(a, b)), want, `${a} → ${b}`);
  });

  test('snapLine: the nearest 45° direction, as long as the larger distance, cut at the edge', () => {
    const cases = [
      [at(0, 0), at(3, 1), [0, 1, 2, 3]], // shallow: a row
      [at(0, 0), at(3, 2), [0, 11, 22, 33]], // steeper: the diagonal, 3 long
      [at(1, 1), at(1, 1), [11]],
      [at(8, 8), at(0, 9), [88, 87, 86, 85, 84, 83, 82, 81, 80]],
      [at(7, 2), at(9, 9), [27, 37, 47, 57, 67, 77, 87, 97]], // down, 7 long
      [at(8, 1), at(9, 9), [18, 28, 38, 48, 58, 68, 78, 88, 98]],
      [at(6, 6), at(9, 9), [66, 77, 88, 99]],
      [at(7, 7), at(9, 4), [77, 68, 59]], // up-right, cut at the right edge
    ];
    for (const [a, b, want] of cases) assert.deepEqual(plain(logic.snapLine(a, b)), want, `${a} → ${b}`);
  });

  test('matchWord: forwards or backwards, not twice, at least two squares', () => {
    const grid = `CAT${'X'.repeat(97)}`;
    const puzzle = { grid, words: [{ word: 'CAT', cells: [0, 1, 2] }, { word: 'TAC', cells: [2, 1, 0] }] };
    assert.equal(logic.matchWord(puzzle, [], [0, 1, 2]), 'CAT');
    assert.equal(logic.matchWord(puzzle, ['CAT'], [0, 1, 2]), 'TAC');
    assert.equal(logic.matchWord(puzzle, ['TAC'], [2, 1, 0]), 'CAT');
    assert.equal(logic.matchWord(puzzle, ['CAT', 'TAC'], [0, 1, 2]), null);
    assert.equal(logic.matchWord(puzzle, [], [0, 1]), null);
    assert.equal(logic.matchWord({ grid, words: [{ word: 'C', cells: [0] }] }, [], [0]), null);
  });
});

describe('the widget', () => {
  const pages = [];
  afterEach(() => {
    for (const page of pages.splice(0)) page.close();
  });

  function board(state) {
    const clock = fakeTime(Date.UTC(2025, 4, 12, 12));
    const page = loadPage(SCRIPTS, { useIndex: true, globals: clock.globals });
    pages.push(page);
    const Store = page.get('Store');
    Store.data.layout = 2;
    Store.data.widgets = [{ id: 'w1', type: 'wordsearch', state }];
    page.get('Widgets').render();
    const doc = page.document;
    const cell = (i) => doc.querySelector(`.w-wordsearch .ws-cell[data-i="${i}"]`);
    const fire = (type, i) => cell(i).dispatchEvent(new page.window.MouseEvent(type, { bubbles: true, button: 0 }));
    return {
      page, clock, doc, Store,
      state: () => plain(Store.data.widgets[0].state),
      click: (i) => { fire('pointerdown', i); fire('pointerup', i); },
      q: (sel) => doc.querySelector(`.w-wordsearch ${sel}`),
    };
  }

  test('a damaged grid is replaced; a grid from another language is replaced only before the first find', () => {
    let b = board({ puzzle: { grid: 'ABC', words: [] }, found: 'x' });
    assert.match(b.state().puzzle.grid, /^[A-Z]{100}$/);
    assert.equal(b.state().puzzle.lang, 'en');
    const nl = plain(logic.generate('nl', 'rivori', Random.seeded(9)));
    b = board({ puzzle: nl, found: [] });
    assert.equal(b.state().puzzle.lang, 'en');
    b = board({ puzzle: nl, found: [nl.words[0].word], lines: { [nl.words[0].word]: nl.words[0].cells } });
    assert.equal(b.state().puzzle.grid, nl.grid);
  });

  test('words are taken by clicking the first and last letter, from either end; the last one finishes the grid', () => {
    const puzzle = plain(logic.generate('en', 'rivori', Random.seeded(21)));
    const b = board({ puzzle, elapsed: 125, best: { rivori: 300 } });
    b.click(puzzle.words[0].cells[0]);
    assert.ok(b.q(`.ws-cell[data-i="${puzzle.words[0].cells[0]}"]`).classList.contains('sel'), 'the anchor is lit');
    // A wrong pair of squares shakes the grid and keeps nothing.
    const wrongEnd = puzzle.words[0].cells[0] === 0 ? 99 : 0;
    b.click(wrongEnd);
    assert.deepEqual(b.state().found, []);
    puzzle.words.forEach(({ cells }, n) => {
      const [first, last] = n % 2 ? [cells[cells.length - 1], cells[0]] : [cells[0], cells[cells.length - 1]];
      b.click(first);
      b.click(last);
    });
    const s = b.state();
    assert.equal(s.found.length, 8);
    assert.deepEqual(s.lines[puzzle.words[1].word], [...puzzle.words[1].cells].reverse());
    assert.equal(s.done, true);
    assert.deepEqual(s.best, { rivori: 125 });
    assert.equal(b.q('.ws-message').textContent, 'wordsearch.done');
    assert.equal(b.doc.querySelectorAll('.w-wordsearch .ws-words li.found').length, 8);
    b.clock.advance(5000);
    assert.equal(b.state().elapsed, 125, 'a finished grid stops the time');
  });
});
