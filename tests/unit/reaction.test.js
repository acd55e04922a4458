'use strict';
// The reaction test's rules: the random wait and the average. A whole round with an
// early press runs in the browser (tests/e2e/preview/reflex.test.js), where the clock is faked.
const { test, describe } = require('node:test');
const assert = require('node:assert/strict');
const { loadPage } = require('./harness.js');

// The assistant (rivori.js and what it needs) is left out on purpose: the widget then plays
// without its remarks, as its guard allows; tests that listen for them pass a stand-in Rivori.
const logic = loadPage(['i18n.js', 'store.js', 'widgets.js', 'widgets/reaction.js']).get('Widgets').types.reaction.logic;

describe('reaction rules', () => {
  test('the wait runs from 1500 ms up to, not including, 5000 ms', () => {
    assert.equal(logic.waitTime(() => 0), 1500);
    assert.equal(logic.waitTime(() => 0.5), 3250);
    const top = logic.waitTime(() => 0.9999999);
    assert.ok(top < 5000 && top > 4999.9);
  });

  const cases = [
    [[200, 200, 200, 200, 200], 200],
    [[201, 202, 203, 204, 205], 203],
    [[250, 251, 250, 251, 250], 250], // 250.4
    [[250, 251, 251, 251, 250], 251], // 250.6
    [[180, 190, 200, 210, 222.5], 201], // 200.5 rounds up
  ];
  for (const [times, avg] of cases) {
    test(`the average of ${times.join(', ')} is ${avg} ms`, () => assert.equal(logic.average(times), avg));
  }
});
