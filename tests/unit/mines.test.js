'use strict';
// Minesweeper: laying the cameras, opening, winning; and the game on the real board
// in jsdom with a hand-turned clock (timers and the monotonic clock).
const { test, describe, after } = require('node:test');
const assert = require('node:assert/strict');
const { loadPage } = require('./harness.js');
const Random = require('../../ui/random.js');
const { fakeTime } = require('./fake-time.js');

// The assistant (rivori.js and what it needs) is left out on purpose: the widget then plays
// without its remarks, as its guard allows; tests that listen for them pass a stand-in Rivori.
const SCRIPTS = ['i18n.js', 'store.js', 'widgets.js', 'widgets/mines.js'];
const plain = (x) => JSON.parse(JSON.stringify(x));
const logicPage = loadPage(SCRIPTS, { useIndex: true });
after(() => logicPage.close());
const mines = logicPage.get('Widgets').types.mines.logic;

describe('the rules', () => {
  test('neighbours are listed row by row and stay on the board', () => {
    assert.deepEqual(plain(mines.neighbours(8, 8, 9)), [0, 1, 2, 8, 10, 16, 17, 18]);
    assert.deepEqual(plain(mines.neighbours(8, 8, 0)), [1, 8, 9]);
    assert.deepEqual(plain(mines.neighbours(8, 8, 63)), [54, 55, 62]);
    assert.deepEqual(plain(mines.neighbours(10, 10, 10)), [0, 1, 11, 20, 21]);
  });

  test('the first opened square is a 0 on every size, with the right number of cameras and counts', () => {
    for (const [key, { w, h, count }] of Object.entries(plain(mines.SIZES))) {
      for (let seed = 1; seed <= 60; seed += 1) {
        const rnd = Random.seeded(seed);
        const safe = Math.floor(rnd() * w * h);
        const grid = mines.layMines(w, h, count, safe, rnd);
        assert.equal(grid.filter((v) => v === -1).length, count, key);
        assert.equal(grid[safe], 0, `${key} seed ${seed}`);
        const cams = grid.map((v) => v === -1);
        assert.deepEqual(plain(grid), plain(mines.countAll(w, h, cams)));
      }
    }
  });

  test('on a crowded board only the opened square itself is kept safe', () => {
    const grid = mines.layMines(3, 3, 8, 4, Random.seeded(1));
    assert.deepEqual(plain(grid), [-1, -1, -1, -1, 8, -1, -1, -1, -1]);
  });

  test('an opened 0 floods across zeros and stops at numbers and flags', () => {
    // One camera in the corner of a 4×4 board.
    const cams = Array(16).fill(false);
    cams[15] = true;
    const game = { ...plain(mines.newGame('s')), w: 4, h: 4, count: 1, grid: mines.countAll(4, 4, cams), open: Array(16).fill(false), flags: Array(16).fill(false) };
    game.flags[0] = true;
    assert.equal(mines.reveal(game, 5), 'open');
    assert.equal(game.open[0], false);
    assert.equal(game.open.filter(Boolean).length, 14);
    assert.equal(mines.isWon(game), false);
    game.flags[0] = false;
    assert.equal(mines.reveal(game, 0), 'open');
    assert.equal(mines.isWon(game), true);
    assert.equal(mines.reveal(game, 0), 'none');
    assert.equal(mines.reveal(game, 15), 'camera');
  });

  test('times keep one decimal with a point; damaged state is repaired', () => {
    assert.equal(mines.seconds(12.34), '12.3');
    assert.equal(mines.seconds(12), '12');
    assert.deepEqual(plain(mines.repair({ size: 'xl', best: { s: 'fast', m: 9.5, l: -1 } })), { size: 's', best: { s: null, m: 9.5, l: null } });
  });
});

describe('the game on the board', () => {
  function game(state) {
    const clock = fakeTime(Date.UTC(2025, 0, 6, 10));
    const said = [];
    const page = loadPage(SCRIPTS, { useIndex: true, globals: { ...clock.globals, Rivori: { sayLater: (s, info) => said.push([s, info]) } } });
    Object.defineProperty(page.window, 'performance', { value: { now: () => clock.now() }, configurable: true });
    const Store = page.get('Store');
    Store.data.layout = 2;
    Store.data.widgets = [{ id: 'm', type: 'mines', zone: 'center', state }];
    page.get('Widgets').render();
    const doc = page.document;
    const sq = (i) => doc.querySelectorAll('.mines-sq')[i];
    return {
      page, clock, said, doc, sq,
      state: () => Store.data.widgets[0].state,
      text: (sel) => doc.querySelector(sel).textContent,
      rightClick: (i) => sq(i).dispatchEvent(new page.window.MouseEvent('contextmenu', { bubbles: true, cancelable: true })),
    };
  }

  // Opens every square that holds no camera; the caller knows the layout from the seed.
  function winByOpening(g, cameraAt) {
    const total = g.doc.querySelectorAll('.mines-sq').length;
    for (let i = 0; i < total; i += 1) if (!cameraAt(i) && !g.sq(i).classList.contains('open')) g.sq(i).click();
  }

  test('flags before the first opening survive the laying; a win records 12.3 s, counted once and spoken', () => {
    const g = game({ size: 's', best: { s: null, m: null, l: null } });
    assert.equal(g.text('.mines-status'), 'mines.hint');
    g.rightClick(63);
    assert.equal(g.text('.mines-left'), 'mines.left');
    assert.ok(g.sq(63).classList.contains('flag'));
    // Lay the cameras with a known random source: the page's Math.random.
    g.page.window.Math.random = Random.seeded(7);
    g.sq(0).click();
    assert.ok(g.sq(63).classList.contains('flag'));
    assert.equal(g.text('.mines-status'), 'mines.playing');
    g.clock.advance(12340);
    assert.equal(g.text('.mines-clock'), 'mines.seconds');
    // The same layout, computed here with the same seed, tells where the cameras are.
    const grid = mines.layMines(8, 8, 10, 0, Random.seeded(7));
    g.rightClick(63); // unflag, so the square may be opened if it is safe
    winByOpening(g, (i) => grid[i] === -1);
    assert.equal(g.text('.mines-status'), 'mines.newRecord');
    assert.equal(g.state().best.s, 12.3);
    assert.deepEqual(g.said, [['game.record', 'mines.seconds']]);
    assert.ok([...g.doc.querySelectorAll('.mines-sq')].every((b) => b.disabled));
    g.sq(1).click();
    assert.equal(g.said.length, 1);
    g.page.close();
  });

  test('a slower win is no record; a loss shows the cameras and strikes wrong flags', () => {
    const g = game({ size: 's', best: { s: 12.3, m: null, l: null } });
    g.page.window.Math.random = Random.seeded(7);
    g.sq(0).click();
    const grid = mines.layMines(8, 8, 10, 0, Random.seeded(7));
    g.clock.advance(12300);
    winByOpening(g, (i) => grid[i] === -1);
    assert.equal(g.text('.mines-status'), 'mines.won');
    assert.equal(g.state().best.s, 12.3);
    assert.equal(g.said[0][0], 'game.win');

    g.doc.querySelector('.mines-new').click();
    g.page.window.Math.random = Random.seeded(7);
    g.sq(0).click();
    const safe = grid.findIndex((v, i) => v !== -1 && !g.sq(i).classList.contains('open'));
    g.rightClick(safe);
    const camera = grid.indexOf(-1);
    g.sq(camera).click();
    assert.equal(g.text('.mines-status'), 'mines.lost');
    assert.ok(g.sq(camera).classList.contains('hit'));
    assert.ok(g.sq(safe).classList.contains('wrong'));
    assert.equal(g.doc.querySelectorAll('.mines-sq.camera').length, 10);
    assert.deepEqual(g.said.at(-1), ['game.lose', undefined]);
    g.page.close();
  });
});
