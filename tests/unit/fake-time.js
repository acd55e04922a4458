// A hand-driven clock for pages in jsdom: the page's Date, setTimeout and setInterval
// follow a time that only the test moves on.
'use strict';

// Taken before any test can replace the globals: settling always runs on the real loop.
const real = { setImmediate };

/** Lets the page's pending promises run: `turns` rounds of the real event loop. */
async function settle(turns = 6) {
  for (let i = 0; i < turns; i += 1) await new Promise((r) => real.setImmediate(r));
}

/** A Date class whose `new Date()` and `Date.now()` give `now()`; with arguments it is the plain Date. */
function fakeDate(now) {
  return class FakeDate extends Date {
    constructor(...args) { if (args.length) super(...args); else super(now()); }
    static now() { return now(); }
  };
}

/**
 * A clock standing at `start` (ms). Timers fire only when `advance` passes their time:
 * timers due at the same moment fire in the order they were made, and an interval's
 * next time counts from its due time, not from when it ran. With `options.settle`
 * (a number of event-loop rounds) `advance` is async and lets the page's promises
 * settle before the first timer, after each timer and at the end.
 */
function fakeTime(start, options = {}) {
  let now = start;
  let seq = 1;
  const timers = new Map();
  const add = (fn, ms, repeat) => {
    const id = seq++;
    const step = Math.max(0, Number(ms) || 0);
    timers.set(id, { id, fn, at: now + step, every: repeat ? Math.max(1, step) : 0 });
    return id;
  };
  /** The earliest timer due at or before `end` (the first made among equals), or null. */
  const due = (end) => {
    let next = null;
    for (const t of timers.values()) if (t.at <= end && (!next || t.at < next.at || (t.at === next.at && t.id < next.id))) next = t;
    return next;
  };
  /** Moves the clock to the timer's time and runs it; an interval is first set to its next time. */
  const fire = (t) => {
    now = t.at;
    if (t.every) t.at += t.every;
    else timers.delete(t.id);
    t.fn();
  };

  function advanceNow(ms) {
    const end = now + ms;
    for (let t = due(end); t; t = due(end)) fire(t);
    now = end;
  }

  async function advanceSettling(ms) {
    const end = now + ms;
    await settle(options.settle);
    for (let t = due(end); t; t = due(end)) {
      fire(t);
      await settle(options.settle);
    }
    now = end;
    await settle(options.settle);
  }

  return {
    /** The page globals: Date, setTimeout, setInterval, clearTimeout, clearInterval. */
    globals: {
      Date: fakeDate(() => now),
      setTimeout: (fn, ms) => add(fn, ms, false),
      setInterval: (fn, ms) => add(fn, ms, true),
      clearTimeout: (id) => timers.delete(id),
      clearInterval: (id) => timers.delete(id),
    },
    /** Moves time on by `ms`, running each timer due on the way at its own time. */
    advance: options.settle ? advanceSettling : advanceNow,
    /** Moves time on without running timers, as a suspended computer does; each overdue timer then fires once on the next advance. */
    sleep(ms) {
      now += ms;
      for (const t of timers.values()) if (t.at < now) t.at = now;
    },
    /** Puts the clock at `time` without running any timer. */
    set(time) { now = time; },
    /** The clock's time (ms). */
    now: () => now,
    /** The pending timers by id. */
    timers,
    /** How many intervals are running. */
    intervals: () => [...timers.values()].filter((t) => t.every).length,
  };
}

module.exports = { fakeTime, fakeDate, settle };
