'use strict';
// The match against the assistant that four in a row and noughts and crosses share:
// its rules over plain data (the flow on the board is tested with each game).
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { loadPage } = require('./harness.js');

const page = loadPage(['widgets/match.js']);
const { logic } = page.get('Match');
const plain = (x) => JSON.parse(JSON.stringify(x));

test('a stored score is made sound per level: whole numbers from zero, unknown parts dropped to zero', () => {
  const cases = [
    [undefined, { easy: { win: 0, lose: 0, draw: 0 }, max: { win: 0, lose: 0, draw: 0 } }],
    [[1, 2], { easy: { win: 0, lose: 0, draw: 0 }, max: { win: 0, lose: 0, draw: 0 } }],
    [{ easy: { win: 3, lose: -1, draw: 1.5 }, max: 'x' }, { easy: { win: 3, lose: 0, draw: 0 }, max: { win: 0, lose: 0, draw: 0 } }],
    [{ easy: { win: 1, lose: 2, draw: 3 } }, { easy: { win: 1, lose: 2, draw: 3 }, max: { win: 0, lose: 0, draw: 0 } }],
  ];
  for (const [stored, want] of cases) assert.deepEqual(plain(logic.soundScore(stored, ['easy', 'max'])), want, JSON.stringify(stored));
});

test('a result is counted once: only a decided game not yet counted', () => {
  const cases = [[null, false, null], ['win', false, 'win'], ['draw', false, 'draw'], ['lose', true, null], [null, true, null]];
  for (const [outcome, counted, want] of cases) assert.equal(logic.toCount(outcome, counted), want, `${outcome} ${counted}`);
});

test('counting adds one at the level and leaves the score given untouched', () => {
  const score = { easy: { win: 1, lose: 0, draw: 0 }, max: { win: 0, lose: 2, draw: 0 } };
  const next = logic.scored(score, 'max', 'lose');
  assert.deepEqual(plain(next), { easy: { win: 1, lose: 0, draw: 0 }, max: { win: 0, lose: 3, draw: 0 } });
  assert.equal(score.max.lose, 2);
});

test('the other side starts the next game only once this one has begun', () => {
  assert.equal(logic.nextStarter('X', 'O', true), 'O');
  assert.equal(logic.nextStarter('X', 'O', false), 'X');
  assert.equal(logic.nextStarter(2, 1, true), 1);
});
