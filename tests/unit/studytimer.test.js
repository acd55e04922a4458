'use strict';
// The study timer on the real board and notification banner in jsdom, driven by a
// hand-turned clock: the sequence of blocks and breaks over an afternoon, restarts,
// the settings and the day's count.
process.env.TZ = 'Europe/Amsterdam';

const { test, describe, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const { loadPage } = require('./harness.js');
const { fakeTime } = require('./fake-time.js');

// The assistant (rivori.js and what it needs) is left out on purpose: the widget then plays
// without its remarks, as its guard allows; tests that listen for them pass a stand-in Rivori.
const SCRIPTS = ['i18n.js', 'store.js', 'dateutil.js', 'notify.js', 'widgets.js', 'widgets/studytimer.js'];
const MIN = 60000;
const plain = (x) => JSON.parse(JSON.stringify(x));

const pages = [];
afterEach(() => {
  for (const page of pages.splice(0)) page.close();
});

/** A board with one study timer at `start`; `clock` may be handed on to model a restart. */
function board(start, state = {}, clock = fakeTime(start)) {
  const page = loadPage(SCRIPTS, { useIndex: true, globals: clock.globals });
  pages.push(page);
  const Store = page.get('Store');
  Store.data.layout = 2;
  Store.data.settings.sound = false;
  Store.data.widgets = [{ id: 's1', type: 'studytimer', zone: 'center', state }];
  page.get('Widgets').render();
  const doc = page.document;
  const q = (sel) => doc.querySelector(`.w-studytimer ${sel}`);
  const banner = doc.getElementById('reminder-banner');
  return {
    page, clock, Store, doc, q,
    state: () => plain(Store.data.widgets[0].state),
    time: () => q('.study-timer-time').textContent,
    phase: () => q('.study-timer-phase').textContent,
    blocks: () => q('.study-timer-blocks').textContent,
    dots: () => doc.querySelectorAll('.w-studytimer .study-dot').length,
    go: () => q('.study-timer-go').click(),
    /** The banner's text, dismissed; null when none shows. */
    takeBanner() {
      if (banner.hidden) return null;
      const text = doc.getElementById('reminder-text').textContent;
      doc.getElementById('reminder-ok').click();
      return text;
    },
  };
}

describe('an afternoon of study blocks', () => {
  test('four blocks with the defaults: short, short, short, then a long break, each announced', () => {
    const start = new Date(2025, 4, 12, 13, 0).getTime();
    const b = board(start);
    assert.equal(b.phase(), 'studytimer.work');
    assert.equal(b.time(), '25:00');
    const seen = [];
    for (let block = 1; block <= 5; block += 1) {
      b.go(); // start the focus block; a break runs by itself
      b.clock.advance(25 * MIN - 1000);
      assert.equal(b.takeBanner(), null, 'nothing before the end');
      assert.equal(b.time(), '00:01');
      b.clock.advance(1000);
      const text = b.takeBanner();
      const { isLong, end, phase } = b.state();
      assert.equal(phase, 'break');
      const breakMin = isLong ? 15 : 5;
      assert.equal(end, b.clock.now() + breakMin * MIN, 'the break runs at once');
      assert.equal(b.phase(), isLong ? 'studytimer.longBreak' : 'studytimer.break');
      assert.equal(b.blocks(), block === 1 ? 'studytimer.blocksOne' : 'studytimer.blocks');
      assert.equal(b.dots(), block);
      b.clock.advance(breakMin * MIN);
      assert.equal(b.takeBanner(), 'studytimer.backNow');
      assert.equal(b.phase(), 'studytimer.work');
      assert.equal(b.state().end, null, 'the next block waits for Start');
      b.clock.advance(3 * MIN); // a dawdle before the next start
      assert.equal(b.time(), '25:00');
      seen.push([text, breakMin]);
    }
    assert.deepEqual(seen, [
      ['studytimer.breakNow', 5], ['studytimer.breakNow', 5], ['studytimer.breakNow', 5],
      ['studytimer.longBreakNow', 15], ['studytimer.breakNow', 5],
    ]);
    assert.equal(b.state().blocks, 5);
    assert.equal(b.clock.intervals(), 1);
  });

  test('pause keeps the rest; skip changes phase without counting; reset restarts the long-break count', () => {
    const start = new Date(2025, 4, 12, 13, 0).getTime();
    const b = board(start, { streak: 3, blocks: 3, day: '2025-05-12' });
    b.go();
    b.clock.advance(10 * MIN);
    b.go(); // pause
    assert.equal(b.q('.study-timer-go').textContent, 'studytimer.resume');
    assert.equal(b.state().left, 15 * MIN);
    b.clock.advance(60 * MIN);
    assert.equal(b.time(), '15:00', 'a pause does not run');
    b.go();
    assert.equal(b.state().end, b.clock.now() + 15 * MIN);
    b.q('.study-timer-skip').click();
    assert.deepEqual([b.state().phase, b.state().blocks, b.state().end], ['break', 3, b.clock.now() + 5 * MIN]);
    b.q('.study-timer-reset').click();
    const s = b.state();
    assert.deepEqual([s.phase, s.end, s.left, s.streak, s.blocks], ['work', null, null, 0, 3]);
    // With the streak at 0 the next finished block earns a short break, not the fourth's long one.
    b.go();
    b.clock.advance(25 * MIN);
    assert.equal(b.takeBanner(), 'studytimer.breakNow');
  });
});

describe('across a restart', () => {
  const start = new Date(2025, 4, 12, 13, 0).getTime();
  const closedDuringBlock = (gone) => {
    const clock = fakeTime(start);
    const first = board(start, {}, clock);
    first.go();
    const saved = first.state();
    first.page.close();
    clock.set(start + gone);
    return board(clock.now(), saved, fakeTime(clock.now()));
  };

  test('a running block runs on from its stored end', () => {
    const b = closedDuringBlock(10 * MIN);
    assert.equal(b.time(), '15:00');
    assert.equal(b.state().phase, 'work');
  });

  const cases = [
    // gone after the start, what follows
    { gone: 2 * 60 * MIN, quiet: true },
    { gone: 25 * MIN + 10 * MIN + 1000, quiet: true },
    { gone: 25 * MIN + 5 * MIN, quiet: false },
  ];
  for (const { gone, quiet } of cases) {
    test(`started ${(gone / MIN).toFixed(1)} min after a 25-min block began: the block counts${quiet ? ', the break waits, nothing announced' : ', the break runs, announced'}`, () => {
      const b = closedDuringBlock(gone);
      const s = b.state();
      assert.equal(s.blocks, 1);
      assert.equal(s.phase, 'break');
      assert.equal(s.end, quiet ? null : b.clock.now() + 5 * MIN);
      assert.equal(b.takeBanner(), quiet ? null : 'studytimer.breakNow');
      assert.equal(b.time(), '05:00');
    });
  }
});

describe('the day and the settings', () => {
  test('after midnight the dots and the count start at zero', () => {
    const b = board(new Date(2025, 4, 12, 23, 59, 58).getTime(), { blocks: 4, day: '2025-05-12' });
    assert.equal(b.dots(), 4);
    b.clock.advance(2500);
    assert.equal(b.dots(), 0);
    assert.deepEqual([b.state().blocks, b.state().day], [0, '2025-05-13']);
  });

  test('typed settings are whole numbers within range; the display follows only while idle', () => {
    const b = board(new Date(2025, 4, 12, 13, 0).getTime());
    b.q('.study-timer-gear').click();
    const inputs = b.doc.querySelectorAll('.w-studytimer .study-timer-set input');
    const type = (input, value, kind = 'input') => {
      input.value = value;
      input.dispatchEvent(new b.page.window.Event(kind, { bubbles: true }));
    };
    const rows = [
      // field index, typed, stored
      [0, '50', 50], [0, '0', 1], [0, '500', 120], [0, 'x', 120], [0, '30.9', 30],
      [1, '61', 60], [2, '91', 90], [3, '1', 2], [3, '11', 10],
    ];
    for (const [i, typed, stored] of rows) {
      type(inputs[i], typed);
      assert.equal(b.state()[['work', 'short', 'long', 'every'][i]], stored, `${typed} in field ${i}`);
    }
    assert.equal(b.time(), '30:00');
    type(inputs[0], 'x', 'change');
    assert.equal(inputs[0].value, '30', 'leaving a field shows the stored value');
    b.go();
    type(inputs[0], '40');
    assert.equal(b.time(), '30:00', 'a running block keeps its length');
  });

  test('damaged stored fields are repaired on mount', () => {
    const b = board(new Date(2025, 4, 12, 13, 0).getTime(), {
      work: 'lots', short: -4, every: 99, phase: 'nap', end: 'soon', left: NaN, streak: -1, blocks: 2.5, day: 7,
    });
    const s = b.state();
    assert.deepEqual([s.work, s.short, s.every, s.phase, s.end, s.left, s.streak, s.blocks], [25, 1, 10, 'work', null, null, 0, 0]);
    assert.equal(b.time(), '25:00');
  });
});
