'use strict';
process.env.TZ = 'Europe/Amsterdam';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const { loadPage } = require('./harness.js');
const { fakeTime } = require('./fake-time.js');

function clockPage(start) {
  const time = fakeTime(start);
  const page = loadPage(['i18n.js', 'store.js', 'dateutil.js', 'clock.js'], { useIndex: true, globals: time.globals });
  const Clock = page.get('Clock');
  const days = [];
  Clock.onNewDay((key) => days.push(key));
  const shown = () => page.document.getElementById('clock-time').textContent;
  return { page, time, Clock, days, shown };
}

test('time and date texts: 24-hour digits in both languages, long date with a capital', () => {
  const { page, Clock } = clockPage(new Date(2025, 1, 3, 12).getTime());
  const FakeDate = page.window.Date;
  const cases = [
    { at: new FakeDate(2025, 1, 3, 9, 5), locale: 'nl-NL', time: '09:05', date: 'Maandag 3 februari 2025' },
    { at: new FakeDate(2025, 1, 3, 21, 5), locale: 'en-GB', time: '21:05', date: /^Monday,? 3 February 2025$/ },
    { at: new FakeDate(2025, 1, 4, 0, 0), locale: 'en-GB', time: '00:00', date: /^Tuesday,? 4 February 2025$/ },
    { at: new FakeDate(2025, 1, 4, 0, 0), locale: 'nl-NL', time: '00:00', date: 'Dinsdag 4 februari 2025' },
  ];
  for (const c of cases) {
    assert.equal(Clock.timeText(c.at, c.locale), c.time);
    if (c.date instanceof RegExp) assert.match(Clock.dateText(c.at, c.locale), c.date);
    else assert.equal(Clock.dateText(c.at, c.locale), c.date);
  }
  page.close();
});

test('start shows the time at once and changes the minute exactly on the whole second', () => {
  const { page, time, Clock, shown } = clockPage(new Date(2025, 1, 3, 9, 5, 58, 700).getTime());
  Clock.start();
  assert.equal(shown(), '09:05');
  assert.match(page.document.getElementById('clock-date').textContent, /^Monday,? 3 February 2025$/);
  time.advance(1299); // 09:05:59.999
  assert.equal(shown(), '09:05');
  time.advance(1); // 09:06:00.000
  assert.equal(shown(), '09:06');
  time.advance(60000);
  assert.equal(shown(), '09:07');
  page.close();
});

test('the new-day signal fires once on the first tick after midnight, never on the first tick', () => {
  const { page, time, Clock, days } = clockPage(new Date(2025, 1, 3, 23, 59, 58, 400).getTime());
  Clock.start();
  Clock.tick(); // a widget mount or language switch in the same day changes nothing
  assert.deepEqual(days, []);
  time.advance(1599); // 23:59:59.999
  assert.deepEqual(days, []);
  time.advance(1); // 00:00:00.000
  assert.deepEqual(days, ['2025-02-04']);
  time.advance(10 * 60000);
  assert.deepEqual(days, ['2025-02-04']);
  page.close();
});

test('after a sleep across midnight the first tick on waking fires the signal once', () => {
  const { page, time, Clock, days, shown } = clockPage(new Date(2025, 2, 29, 22, 0, 0, 0).getTime());
  Clock.start();
  time.advance(5000);
  // Asleep from 22:00 until 07:30 two days later (across the change to summer time too).
  time.sleep(new Date(2025, 2, 31, 7, 30).getTime() - new Date(2025, 2, 29, 22, 0, 5).getTime());
  time.advance(0);
  assert.deepEqual(days, ['2025-03-31']);
  assert.equal(shown(), '07:30');
  time.advance(3 * 60000);
  assert.deepEqual(days, ['2025-03-31']);
  page.close();
});

test('a new-day listener that fails does not keep the others from hearing it', () => {
  const time = fakeTime(new Date(2025, 1, 3, 23, 59, 59, 500).getTime());
  const page = loadPage(['i18n.js', 'store.js', 'dateutil.js', 'clock.js'], { useIndex: true, globals: time.globals });
  const Clock = page.get('Clock');
  const heard = [];
  const errors = [];
  page.window.console.error = (e) => errors.push(e);
  Clock.onNewDay(() => { throw new Error('broken listener'); });
  Clock.onNewDay((key) => heard.push(key));
  Clock.start();
  time.advance(1000);
  assert.deepEqual(heard, ['2025-02-04']);
  assert.equal(errors.length, 1);
  page.close();
});
