// Seeded random sources: the same seed gives the same numbers on every machine.
// The games draw their levels and tables from them, and the tests replay them.
const Random = (() => {
  /** Mulberry32 from a 32-bit seed: a source of whole numbers in [0, 2³²). */
  function bits(seed) {
    let state = seed >>> 0;
    return () => {
      state = (state + 0x6d2b79f5) >>> 0;
      let t = state;
      t = Math.imul(t ^ (t >>> 15), t | 1);
      t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
      return (t ^ (t >>> 14)) >>> 0;
    };
  }

  /** Mulberry32 from a 32-bit seed: a source of numbers in [0, 1), a stand-in for Math.random. */
  function seeded(seed) {
    const next = bits(seed);
    return () => next() / 4294967296;
  }

  /** The minimal standard generator (Park and Miller): numbers in (0, 1); seed 1 … 2³¹ − 2. */
  function minStd(seed) {
    let state = seed;
    return () => {
      state = (state * 16807) % 2147483647;
      return state / 2147483647;
    };
  }

  return { bits, seeded, minStd };
})();

// Node's test runner and the benches require the same file.
if (typeof module === 'object' && module.exports) module.exports = Random;
