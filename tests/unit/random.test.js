'use strict';
// The seeded random sources: held to their integer steps, the same from the page's
// copy as from node's, and per seed the same numbers every time.
const { test, describe } = require('node:test');
const assert = require('node:assert/strict');
const { loadPage } = require('./harness.js');
const Random = require('../../ui/random.js');

describe('mulberry32', () => {
  // The generator's steps written out with exact integers, to hold the 32-bit arithmetic to account.
  function reference(seed) {
    const M = 2n ** 32n;
    let s = BigInt(seed >>> 0);
    const mul = (a, b) => (a * b) % M;
    return () => {
      s = (s + 0x6d2b79f5n) % M;
      let t = s;
      t = mul(t ^ (t >> 15n), t | 1n);
      t ^= (t + mul(t ^ (t >> 7n), t | 61n)) % M;
      return Number(t ^ (t >> 14n));
    };
  }

  test('follows the 32-bit steps exactly, as whole numbers and as fractions in [0, 1)', () => {
    for (const seed of [0, 1, 42, 0x9e3779b9, 2 ** 31 - 1, 2 ** 32 - 1]) {
      const whole = Random.bits(seed);
      const fraction = Random.seeded(seed);
      const ref = reference(seed);
      for (let i = 0; i < 200; i += 1) {
        const expected = ref();
        assert.equal(whole(), expected, `seed ${seed} draw ${i}`);
        const x = fraction();
        assert.equal(x, expected / 2 ** 32, `seed ${seed} draw ${i}`);
        assert.ok(x >= 0 && x < 1);
      }
    }
  });

  test('the page and node draw the same numbers from the same seed', () => {
    const page = loadPage(['random.js']);
    const ours = page.get('Random').seeded(7);
    const theirs = Random.seeded(7);
    for (let i = 0; i < 20; i += 1) assert.equal(ours(), theirs());
    page.close();
  });
});

describe('the minimal standard generator', () => {
  test('multiplies by 16807 modulo 2³¹ − 1, from seed 7 as the eye draws its veins', () => {
    const draw = Random.minStd(7);
    assert.equal(draw(), 117649 / 2147483647);
    assert.equal(draw(), ((117649 * 16807) % 2147483647) / 2147483647);
  });
});
