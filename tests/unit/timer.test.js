'use strict';
// The timer and alarm widget on the real board and notification banner in jsdom,
// driven by a hand-turned clock.
process.env.TZ = 'Europe/Amsterdam';

const { test, describe, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const { loadPage } = require('./harness.js');
const { fakeTime } = require('./fake-time.js');

const SCRIPTS = ['i18n.js', 'store.js', 'dateutil.js', 'notify.js', 'widgets.js', 'widgets/timer.js'];
const MIN = 60000;
const plain = (x) => JSON.parse(JSON.stringify(x));

const pages = [];
afterEach(() => {
  for (const page of pages.splice(0)) page.close();
});

/** A board with one timer record at the given local time. */
function board(start, state, zone = 'center') {
  const clock = fakeTime(start);
  const page = loadPage(SCRIPTS, { useIndex: true, globals: clock.globals });
  pages.push(page);
  const Store = page.get('Store');
  const Widgets = page.get('Widgets');
  Store.data.layout = 2;
  Store.data.widgets = [{ id: 't1', type: 'timer', zone, state }];
  Widgets.render();
  const doc = page.document;
  const card = () => doc.querySelector('.w-timer');
  const banner = doc.getElementById('reminder-banner');
  return {
    page, clock, Store, Widgets, doc,
    state: () => plain(Store.data.widgets[0].state),
    display: () => card().querySelector('.util-timer-display').textContent,
    spoken: () => card().querySelector('[aria-live="polite"]').textContent,
    control: (cls) => card().querySelector(cls),
    banner: () => (banner.hidden ? null : {
      label: banner.querySelector('.reminder-label').textContent,
      text: doc.getElementById('reminder-text').textContent,
    }),
    dismiss: () => doc.getElementById('reminder-ok').click(),
    input(el, value, type = 'input') {
      el.value = value;
      el.dispatchEvent(new page.window.Event(type, { bubbles: true }));
    },
  };
}

const logic = () => loadPage(SCRIPTS, { useIndex: true }).get('Widgets').types.timer.logic;

describe('time left as text', () => {
  const { format } = logic();
  const cases = [
    [0, '00:00'], [-4000, '00:00'], [1, '00:01'], [1000, '00:01'], [1001, '00:02'],
    [5 * MIN, '05:00'], [10 * MIN, '10:00'], [59 * MIN + 59000, '59:59'], [60 * MIN - 1, '1:00:00'],
    [61 * MIN + 5000, '1:01:05'], [999 * MIN, '16:39:00'],
  ];
  for (const [ms, text] of cases) test(`${ms} ms → ${text}`, () => assert.equal(format(ms), text));
});

describe('the minutes field', () => {
  const { readMinutes } = logic();
  const cases = [['0', 1], ['abc', 1], ['', 1], ['  ', 1], ['-3', 1], ['1', 1], ['25', 25], [' 7 ', 7], ['12.7', 12], ['999', 999], ['1000', 999], ['1500', 999]];
  for (const [typed, stored] of cases) test(`"${typed}" is read as ${stored}`, () => assert.equal(readMinutes(typed), stored));

  test('typing stores at once and the field never keeps a value outside 1 to 999', () => {
    const b = board(new Date(2025, 0, 6, 10, 0).getTime(), { minutes: 10 });
    const field = () => b.control('.util-timer-minutes');
    b.input(field(), '0');
    assert.equal(b.state().minutes, 1);
    assert.equal(field().value, '1');
    b.input(field(), '1500');
    assert.equal(b.state().minutes, 999);
    assert.equal(field().value, '999');
    assert.equal(b.display(), '16:39:00');
    // An emptied field may be typed into; it reads as 1 and shows 1 once left.
    b.input(field(), '');
    assert.equal(b.state().minutes, 1);
    assert.equal(field().value, '');
    b.input(field(), '', 'change');
    assert.equal(field().value, '1');
  });

  test('the presets store their length; start runs from now', () => {
    const start = new Date(2025, 0, 6, 10, 0).getTime();
    const b = board(start, { minutes: 10 });
    const preset = [...b.doc.querySelectorAll('.util-preset')].find((el) => el.textContent === '25');
    preset.click();
    assert.equal(b.state().minutes, 25);
    assert.equal(b.display(), '25:00');
    b.control('.util-timer-go').click();
    assert.equal(b.state().end, start + 25 * MIN);
    b.clock.advance(90 * 1000);
    assert.equal(b.display(), '23:30');
    b.control('.util-timer-go').click(); // stop
    assert.equal(b.state().end, null);
    assert.equal(b.display(), '25:00');
  });
});

describe('the running timer', () => {
  test('runs on across a redraw from its stored end, and rings once at the end', () => {
    const start = new Date(2025, 0, 6, 10, 0).getTime();
    const b = board(start, { minutes: 10, end: start + 10 * MIN });
    assert.equal(b.display(), '10:00');
    b.clock.advance(61 * 1000);
    assert.equal(b.display(), '08:59');
    b.Widgets.render();
    assert.equal(b.display(), '08:59');
    assert.equal(b.clock.intervals(), 1, 'the old mount stopped ticking');
    b.clock.advance(9 * MIN - 1001);
    assert.equal(b.banner(), null);
    b.clock.advance(500);
    assert.deepEqual(b.banner(), { label: 'widget.timer', text: 'timer.done' });
    assert.equal(b.state().end, null);
    assert.equal(b.display(), '10:00');
    b.dismiss();
    b.clock.advance(5 * MIN);
    assert.equal(b.banner(), null);
  });

  test('a timer that ended while the program was closed is announced at mount', () => {
    const start = new Date(2025, 0, 6, 10, 0).getTime();
    const b = board(start, { minutes: 5, end: start - 3 * 60 * MIN });
    assert.deepEqual(b.banner(), { label: 'widget.timer', text: 'timer.done' });
    assert.equal(b.state().end, null);
  });

  test('screen readers hear the time left once a minute, not every tick', () => {
    const start = new Date(2025, 0, 6, 10, 0).getTime();
    const b = board(start, { minutes: 3, end: start + 3 * MIN });
    const heard = [b.spoken()];
    for (let i = 0; i < 5 * 60 * 2; i++) {
      b.clock.advance(500);
      if (b.spoken() !== heard.at(-1)) heard.push(b.spoken());
    }
    // The end itself is announced by the banner and the spoken line.
    assert.deepEqual(heard, ['timer.timer 03:00', 'timer.timer 02:00', 'timer.timer 01:00', '']);
  });

  test('a damaged stored state is repaired on mount', () => {
    const b = board(new Date(2025, 0, 6, 10, 0).getTime(), { mode: 'x', minutes: 'lots', end: 'soon', alarm: '25:99', alarmOn: 'yes', alarmDay: 7 });
    assert.deepEqual(b.state(), { mode: 'timer', minutes: 10, end: null, alarm: '07:00', alarmOn: false, alarmDay: '' });
  });
});

describe('the alarm', () => {
  const at = (h, m, s = 0, ms = 0) => new Date(2025, 0, 6, h, m, s, ms).getTime();

  test('rings once within half a second of its minute, and again after off and on', () => {
    const b = board(at(6, 59, 50), { mode: 'alarm', alarm: '07:00', alarmOn: true });
    assert.equal(b.display(), '07:00');
    b.clock.advance(at(7, 0) - at(6, 59, 50) - 1);
    assert.equal(b.banner(), null);
    b.clock.advance(501);
    assert.deepEqual(b.banner(), { label: 'timer.alarm', text: '07:00' });
    assert.equal(b.state().alarmDay, '2025-01-06');
    b.dismiss();
    b.clock.advance(29 * 1000);
    assert.equal(b.banner(), null);
    b.control('.util-timer-go').click(); // off
    assert.equal(b.state().alarmOn, false);
    assert.ok(b.control('.util-timer-display').classList.contains('off'));
    b.control('.util-timer-go').click(); // on
    assert.equal(b.state().alarmDay, '');
    b.clock.advance(500);
    assert.deepEqual(b.banner(), { label: 'timer.alarm', text: '07:00' });
  });

  test('a new alarm time clears the day mark; a switched-off alarm stays silent', () => {
    const b = board(at(7, 0, 10), { mode: 'alarm', alarm: '07:00', alarmOn: true, alarmDay: '2025-01-06' });
    b.clock.advance(1000);
    assert.equal(b.banner(), null);
    b.input(b.control('.util-alarm-time'), '07:01');
    assert.deepEqual([b.state().alarm, b.state().alarmDay], ['07:01', '']);
    assert.equal(b.display(), '07:01');
    b.input(b.control('.util-alarm-time'), '');
    assert.equal(b.state().alarm, '07:01', 'an emptied field keeps the time');
    b.control('.util-timer-go').click(); // off
    b.clock.advance(2 * MIN);
    assert.equal(b.banner(), null);
  });

  test("rings while the timer half is shown; yesterday's mark does not hold it back", () => {
    const b = board(at(6, 59, 59, 800), { mode: 'timer', alarm: '07:00', alarmOn: true, alarmDay: '2025-01-05' });
    b.clock.advance(500);
    assert.deepEqual(b.banner(), { label: 'timer.alarm', text: '07:00' });
    assert.equal(b.state().alarmDay, '2025-01-06');
  });
});

test('the tabs store the half shown', () => {
  const b = board(new Date(2025, 0, 6, 10, 0).getTime(), {});
  const tabs = [...b.doc.querySelectorAll('.util-tab')];
  tabs[1].click();
  assert.equal(b.state().mode, 'alarm');
  assert.equal(b.display(), '07:00');
  assert.equal(tabs[1].getAttribute('aria-pressed'), 'true');
  tabs[0].click();
  assert.equal(b.state().mode, 'timer');
  assert.equal(b.display(), '10:00');
});
