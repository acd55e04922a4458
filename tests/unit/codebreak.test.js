'use strict';
// Crack the code: the pins, the secrets per mode, and a game on the real board.
const { test, describe, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const { gameBoard, pack } = require('./wordgame-page.js');
const Random = require('../../ui/random.js');

const EN = { ...pack('bookgames.en.json'), ...pack('rivori.en.json'), ...pack('rire.en.json') };
const T0 = new Date(2025, 4, 5, 16, 0).getTime();

const boards = [];
afterEach(() => {
  for (const b of boards.splice(0)) b.close();
});
async function open(state, options) {
  const b = await gameBoard('codebreak', T0, state, { extra: [], ...options });
  boards.push(b);
  return b;
}

let cached;
async function logic() {
  if (!cached) cached = (await open()).logic;
  return cached;
}

describe('pins', () => {
  const cases = [
    [[0, 0, 1, 2], [0, 1, 0, 0], 1, 2, 'a repeated guess colour earns no more than the secret holds'],
    [[0, 1, 2, 3], [0, 1, 2, 3], 4, 0, 'cracked'],
    [[0, 1, 2, 3], [3, 2, 1, 0], 0, 4, 'all colours, all elsewhere'],
    [[0, 1, 2, 3], [4, 5, 4, 5], 0, 0, 'nothing shared'],
    [[1, 1, 2, 2], [2, 2, 1, 1], 0, 4, 'pairs swapped'],
    [[1, 1, 2, 2], [1, 2, 1, 2], 2, 2, 'two placed, two crossed'],
    [[5, 5, 5, 5], [5, 0, 0, 0], 1, 0, 'an exact match uses up the colour'],
    [[0, 1, 1, 1], [1, 0, 0, 0], 0, 2, 'one of each crossed over'],
    [[3, 4, 3, 4], [4, 4, 4, 3], 1, 2, 'one exact four, then one four and one three'],
  ];
  for (const [secret, guess, black, white, why] of cases) {
    test(`${secret} / ${guess} → ${black} black, ${white} white: ${why}`, async () => {
      assert.deepEqual({ ...(await logic()).score(secret, guess) }, { black, white });
    });
  }
});

describe('secrets', () => {
  test('four colours 0–5; without repeats no colour ever comes twice; with repeats they do come', async () => {
    const { makeSecret } = await logic();
    const random = Random.seeded(7);
    let repeats = 0;
    for (let i = 0; i < 400; i += 1) {
      const strict = makeSecret(false, random);
      assert.equal(new Set(strict).size, 4);
      const loose = makeSecret(true, random);
      assert.equal(loose.length, 4);
      assert.ok(loose.every((c) => Number.isInteger(c) && c >= 0 && c < 6));
      if (new Set(loose).size < 4) repeats += 1;
    }
    assert.ok(repeats > 100, `repeats in ${repeats} of 400`);
  });
});

describe('playing on the board', () => {
  const game = (secret, rows = [], extra = {}) => ({ secret, rows, cur: [], dup: true, over: null, ...extra });
  const nineMisses = () => Array.from({ length: 9 }, () => ({ guess: [5, 5, 5, 5], black: 0, white: 0 }));

  test('digits pick, Backspace takes back, Enter checks; the tenth wrong row loses and reveals the code', async () => {
    const b = await open({ win: 0, lose: 0, best: null, game: game([0, 0, 1, 2], nineMisses()) });
    assert.equal(b.$('.cb-msg').textContent, 'Try 10 of 10. Pick four colours.');
    b.keys(['1', '2', '1', '1', 'Backspace', '3', '4']);
    assert.deepEqual(b.state().game.cur, [0, 1, 0, 2], 'a fifth colour is refused');
    assert.ok(b.$$('.cb-color').every((x) => x.disabled), 'a full row disables the palette');
    b.keys(['Enter']);
    const s = b.state();
    assert.deepEqual(s.game.rows[9], { guess: [0, 1, 0, 2], black: 2, white: 2 });
    assert.deepEqual([s.game.over, s.lose, s.win, s.best], ['lose', 1, 0, null]);
    assert.equal(b.$('.cb-msg').textContent, EN['codebreak.lose']);
    assert.equal(b.$('.cb-secret-label').textContent, EN['codebreak.secretWas']);
    assert.deepEqual(b.$$('.cb-secret .cb-shape').map((x) => x.getAttribute('class')), ['cb-shape cb-c0', 'cb-shape cb-c0', 'cb-shape cb-c1', 'cb-shape cb-c2']);
    assert.ok(b.$('.cb-check').hidden && b.$('.cb-back').hidden && !b.$('.cb-new').hidden);
    assert.ok(EN['rivori.game.lose'].includes(b.voice().line));
    assert.equal(b.$('.cb-score').textContent, 'Won 0 · lost 1 · best –');
    b.keys(['Enter']);
    assert.equal(b.state().game.over, null, 'Enter after the game starts a new code');
    assert.equal(b.state().game.rows.length, 0);
  });

  test('cracking in the tenth try wins, and a first win is always a record; a slower win is not', async () => {
    const b = await open({ win: 0, lose: 0, best: null, game: game([0, 0, 1, 2], nineMisses(), { cur: [0, 0, 1] }) });
    b.$('.cb-color[data-color="2"]').click();
    b.$('.cb-check').click();
    let s = b.state();
    assert.deepEqual([s.game.over, s.win, s.best], ['win', 1, 10]);
    assert.equal(b.$('.cb-msg').textContent, EN['codebreak.win'].replace('{n}', 10));
    assert.ok(EN['rivori.game.record'].includes(b.voice().line));
    assert.equal(b.voice().detail, EN['codebreak.sayInfo'].replace('{n}', 10));

    const c = await open({ win: 4, lose: 0, best: 1, game: game([1, 2, 3, 4], [{ guess: [0, 0, 0, 0], black: 0, white: 0 }], { cur: [1, 2, 3, 4] }) });
    c.keys(['Enter']);
    s = c.state();
    assert.deepEqual([s.game.over, s.win, s.best], ['win', 5, 1]);
    assert.ok(EN['rivori.game.win'].includes(c.voice().line));
    assert.equal(c.$('.cb-score').textContent, 'Won 5 · lost 0 · best 1');
  });

  test('a mode change replaces an untouched code under the new rule, keeps a started one; a damaged game is replaced', async () => {
    let b = await open({ game: game([0, 0, 1, 2]) }, { mode: 'rire' });
    let g = b.state().game;
    assert.equal(g.dup, false);
    assert.equal(new Set(g.secret).size, 4);
    assert.equal(b.$('.cb-rule').textContent, EN['codebreak.ruleNoDup']);

    b = await open({ game: game([0, 0, 1, 2], [], { cur: [3] }) }, { mode: 'rire' });
    g = b.state().game;
    assert.deepEqual([g.secret, g.dup, g.cur], [[0, 0, 1, 2], true, [3]]);
    assert.equal(b.$('.cb-rule').textContent, EN['codebreak.ruleDup']);

    for (const damaged of [{ secret: [0, 1, 2] }, { secret: [0, 1, 2, 9], rows: [], cur: [] }, { secret: [0, 1, 2, 3], rows: 'x', cur: [] }, 'nonsense']) {
      b = await open({ game: damaged, best: -4 });
      g = b.state().game;
      assert.equal(g.secret.length, 4);
      assert.deepEqual([g.rows, g.cur, g.over], [[], [], null]);
      assert.equal(b.state().best, null);
    }
  });
});
