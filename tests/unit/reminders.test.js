'use strict';
process.env.TZ = 'Europe/Amsterdam';

const { test, describe } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { loadPage, UI, fetchUiFile } = require('./harness.js');
const { fakeTime } = require('./fake-time.js');

// Page values come from another realm; compare them as plain data.
const same = (actual, expected, msg) => assert.deepEqual(JSON.parse(JSON.stringify(actual)), expected, msg);
const at = (y, m, d, h, min, s = 0) => new Date(y, m - 1, d, h, min, s).getTime();
const ev = (id, date, time, remind, notified = false) => ({ id, date, time, title: `Appointment ${id}`, remind, notified });

/** Reminders running from `start` over the given appointments; records every announcement. */
function reminderPage(start, events) {
  const time = fakeTime(start);
  const page = loadPage(['i18n.js', 'store.js', 'dateutil.js', 'notify.js', 'reminders.js'], { useIndex: true, globals: time.globals });
  const Store = page.get('Store');
  Store.data.events.push(...events);
  const shown = [];
  page.document.addEventListener('rivori-reminder', (e) => shown.push({ at: time.now(), text: e.detail }));
  let changes = 0;
  Store.onChange(() => { changes += 1; });
  page.get('Reminders').start();
  return { page, time, Store, shown, changes: () => changes };
}

test('reminder moments: shown within one check of the moment, marked silently after the hour of grace', () => {
  const HOUR = 3600000;
  const cases = [
    { name: '14:00 with 10 minutes', date: '2025-02-05', remind: 10, start: at(2025, 2, 5, 13, 45, 7),
      shownFrom: at(2025, 2, 5, 13, 50), shownBefore: at(2025, 2, 5, 13, 50, 15) },
    { name: 'remind 0 comes at the start', date: '2025-02-05', remind: 0, start: at(2025, 2, 5, 13, 58, 3),
      shownFrom: at(2025, 2, 5, 14, 0), shownBefore: at(2025, 2, 5, 14, 0, 15) },
    { name: 'remind 1440 comes a day before', date: '2025-02-06', remind: 1440, start: at(2025, 2, 5, 13, 58, 3),
      shownFrom: at(2025, 2, 5, 14, 0), shownBefore: at(2025, 2, 5, 14, 0, 15) },
    { name: 'started at 14:30: shown at once', date: '2025-02-05', remind: 10, start: at(2025, 2, 5, 14, 30),
      shownFrom: at(2025, 2, 5, 14, 30), shownBefore: at(2025, 2, 5, 14, 30, 0) + 1 },
    { name: 'started at 14:59:59: still shown', date: '2025-02-05', remind: 10, start: at(2025, 2, 5, 14, 59, 59),
      shownFrom: at(2025, 2, 5, 14, 59, 59), shownBefore: at(2025, 2, 5, 14, 59, 59) + 1 },
    { name: 'started at 15:10: only marked', date: '2025-02-05', remind: 10, start: at(2025, 2, 5, 15, 10), silent: true },
    { name: 'started at 15:00 exactly: only marked', date: '2025-02-05', remind: 0, start: at(2025, 2, 5, 15, 0), silent: true },
  ];
  for (const c of cases) {
    const { page, time, Store, shown } = reminderPage(c.start, [ev('a', c.date, '14:00', c.remind)]);
    time.advance(26 * HOUR);
    assert.equal(Store.data.events[0].notified, true, c.name);
    if (c.silent) {
      assert.equal(shown.length, 0, c.name);
      assert.equal(page.document.getElementById('reminder-banner').hidden, true, c.name);
    } else {
      assert.equal(shown.length, 1, c.name);
      assert.ok(shown[0].at >= c.shownFrom && shown[0].at < c.shownBefore,
        `${c.name}: shown at ${new Date(shown[0].at).toTimeString()}`);
      assert.equal(shown[0].text, '14:00 · Appointment a', c.name);
    }
    page.close();
  }
});

test('all-day, unreminded and already reminded appointments are never announced nor marked', () => {
  const { page, time, Store, shown, changes } = reminderPage(at(2025, 2, 5, 8, 0), [
    ev('allday', '2025-02-05', '', 10),
    ev('none', '2025-02-05', '10:00', null),
    ev('done', '2025-02-05', '11:00', 10, true),
  ]);
  time.advance(24 * 3600000);
  assert.equal(shown.length, 0);
  same(Store.data.events.map((e) => e.notified), [false, false, true]);
  assert.equal(changes(), 0);
  page.close();
});

test('marks of one pass are saved once; two reminders of one pass come one after the other, closed by OK or Escape', () => {
  const { page, time, Store, shown, changes } = reminderPage(at(2025, 2, 5, 9, 59, 50), [
    ev('a', '2025-02-05', '10:00', 0),
    ev('b', '2025-02-05', '10:00', 0),
    ev('late', '2025-02-05', '07:00', 30),
  ]);
  // The first pass marks the long-past one silently and saves.
  assert.equal(changes(), 1);
  assert.equal(shown.length, 0);
  time.advance(15000);
  assert.equal(changes(), 2);
  assert.deepEqual(shown.map((s) => s.text), ['10:00 · Appointment a'], 'the robot is sent for the first only');
  time.advance(300);
  const saved = JSON.parse(page.window.localStorage.getItem('rivori.data'));
  assert.deepEqual(saved.events.map((e) => e.notified), [true, true, true]);

  const $ = (id) => page.document.getElementById(id);
  assert.equal($('reminder-banner').hidden, false);
  assert.equal($('reminder-text').textContent, '10:00 · Appointment a');
  assert.equal(page.document.querySelector('.reminder-label').textContent, 'reminder.label');
  time.advance(60000);
  assert.equal($('reminder-text').textContent, '10:00 · Appointment a');
  assert.equal(shown.length, 1);
  $('reminder-ok').click();
  assert.equal($('reminder-banner').hidden, false);
  assert.equal($('reminder-text').textContent, '10:00 · Appointment b');
  assert.deepEqual(shown.map((s) => s.text), ['10:00 · Appointment a', '10:00 · Appointment b'], 'then for the second');
  const escape = () => page.document.dispatchEvent(new page.window.KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true }));
  // Escape belongs to an open dialog first; without one it closes the banner as OK does.
  $('settings').setAttribute('open', '');
  escape();
  assert.equal($('reminder-banner').hidden, false, 'Escape is the open dialog\'s');
  $('settings').removeAttribute('open');
  escape();
  assert.equal($('reminder-banner').hidden, true, 'Escape closes the banner');
  assert.equal(shown.length, 2);
  assert.equal(Store.data.events.length, 3);
  page.close();
});

describe('one reminder, one answer: banner, robot and the line under the eye', () => {
  /** The whole page part that answers a reminder, with the sound off, two appointments due at 10:00. */
  async function fullPage() {
    const time = fakeTime(at(2025, 2, 5, 9, 59, 50), { settle: 2 });
    const page = loadPage(['i18n.js', 'store.js', 'dateutil.js', 'tones.js', 'sound.js', 'rivori.js', 'notify.js', 'reminders.js', 'rudu.js'], {
      useIndex: true,
      globals: {
        ...time.globals,
        fetch: fetchUiFile,
        requestAnimationFrame: (fn) => time.globals.setTimeout(() => fn(time.now()), 16),
        cancelAnimationFrame: (id) => time.globals.clearTimeout(id),
        matchMedia: () => ({ matches: true, addEventListener() {}, removeEventListener() {} }),
      },
    });
    Object.defineProperty(page.window, 'innerWidth', { configurable: true, value: 1280 });
    Object.defineProperty(page.window, 'innerHeight', { configurable: true, value: 780 });
    const Store = page.get('Store');
    Store.data.settings.sound = false;
    Store.data.settings.rudu = { often: 0, follow: false, paused: false, hidden: false };
    Store.data.events.push(ev('a', '2025-02-05', '10:00', 0), ev('b', '2025-02-05', '10:00', 0));
    await page.get('I18n').set('en');
    page.get('Rudu').init();
    page.get('Reminders').start();
    const $ = (id) => page.document.getElementById(id);
    return {
      page, time, $, Rudu: page.get('Rudu'),
      banner: () => ($('reminder-banner').hidden ? null : $('reminder-text').textContent),
      robot: () => ($('rudu-balloon').hidden ? null : $('rudu-balloon').querySelector('b, strong')?.textContent ?? $('rudu-balloon').textContent),
      robotOk: () => $('rudu-balloon').querySelector('button[data-name="ok"]'),
      eye: () => $('rivori-detail').textContent,
    };
  }
  const A = '10:00 · Appointment a';
  const B = '10:00 · Appointment b';

  test('the robot\'s OK settles the banner and the line; the second reminder follows, and the banner\'s OK settles it everywhere', async () => {
    const p = await fullPage();
    await p.time.advance(15000);
    await p.time.advance(3000);
    assert.equal(p.banner(), A);
    assert.equal(p.eye(), A, 'spoken under the eye');
    assert.ok(p.robot().includes(A), 'brought by the robot');
    same(p.Rudu.reminders, [A]);
    p.robotOk().click();
    await p.time.advance(0);
    assert.equal(p.banner(), B, 'the banner moved on with the robot\'s OK');
    assert.equal(p.eye(), '', 'the line of the first went');
    await p.time.advance(3000);
    assert.equal(p.eye(), B);
    assert.ok(p.robot().includes(B), 'the second reaches the child after the first, not over it');
    p.$('reminder-ok').click();
    await p.time.advance(0);
    assert.equal(p.banner(), null);
    assert.equal(p.robot(), null, 'the robot lets it go');
    assert.equal(p.eye(), '');
    await p.time.advance(20000);
    assert.equal(p.Rudu.busy, false);
    assert.equal(p.eye(), '');
    p.page.close();
  });

  test('an OK before the voice starts keeps the line from being spoken at all', async () => {
    const p = await fullPage();
    await p.time.advance(15000);
    p.$('reminder-ok').click();
    p.$('reminder-ok').click();
    await p.time.advance(5000);
    assert.equal(p.banner(), null);
    assert.equal(p.eye(), '');
    p.page.close();
  });
});

test('a damaged record (bad time or reminder) is skipped without stopping the pass', () => {
  const { page, time, Store, shown } = reminderPage(at(2025, 2, 5, 9, 0), [
    { id: 'x', date: '2025-02-05', time: 'soon', title: 'Bad time', remind: 10, notified: false },
    { id: 'y', date: '2025-02-05', time: '09:05', title: 'Bad reminder', remind: 'often', notified: false },
    ev('ok', '2025-02-05', '09:10', 10),
  ]);
  time.advance(60000);
  same(shown.map((s) => s.text), ['09:10 · Appointment ok']);
  same(Store.data.events.map((e) => e.notified), [false, false, true]);
  page.close();
});

test('every notification that reaches the banner asks the host for attention; a refusal changes nothing', async () => {
  const time = fakeTime(at(2025, 2, 5, 9, 0));
  const asked = [];
  const rivoriHost = {
    window: {
      requestAttention: () => {
        asked.push(time.now());
        return Promise.reject(new Error('no window manager'));
      },
    },
  };
  const page = loadPage(['i18n.js', 'store.js', 'dateutil.js', 'notify.js'], { useIndex: true, globals: { ...time.globals, rivoriHost } });
  const unhandled = [];
  page.window.addEventListener('unhandledrejection', (e) => unhandled.push(e.reason));
  const Notify = page.get('Notify');
  Notify.show({ label: 'Timer', text: 'Time is up', say: 'timer' });
  Notify.show({ label: 'Study', text: 'Break', sound: false });
  assert.equal(asked.length, 1);
  page.document.getElementById('reminder-ok').click();
  assert.equal(asked.length, 2);
  assert.equal(page.document.getElementById('reminder-text').textContent, 'Break');
  await new Promise((resolve) => setImmediate(resolve));
  assert.deepEqual(unhandled, []);
  page.close();
});

test('a banner given by language keys follows a language switch; a plain label stays as given', async () => {
  const fetch = async (url) => {
    const file = path.join(UI, String(url));
    if (!fs.existsSync(file)) return { ok: false, status: 404, json: async () => { throw new Error('not found'); } };
    return { ok: true, status: 200, json: async () => JSON.parse(fs.readFileSync(file, 'utf8')) };
  };
  const page = loadPage(['i18n.js', 'store.js', 'dateutil.js', 'notify.js'], { useIndex: true, globals: { fetch } });
  const I18n = page.get('I18n');
  const Notify = page.get('Notify');
  const pack = (lang) => JSON.parse(fs.readFileSync(path.join(UI, 'lang', `${lang}.json`), 'utf8'));
  const label = () => page.document.querySelector('#reminder-banner .reminder-label').textContent;
  const text = () => page.document.getElementById('reminder-text').textContent;
  await I18n.set('en');
  Notify.show({ labelKey: 'store.label', textKey: 'store.recovered', vars: { file: 'x.json' }, sound: false });
  Notify.show({ label: 'Own label', text: 'own text', sound: false });
  assert.deepEqual([label(), text()], [pack('en')['store.label'], pack('en')['store.recovered'].replace('{file}', 'x.json')]);
  await I18n.set('nl');
  assert.deepEqual([label(), text()], [pack('nl')['store.label'], pack('nl')['store.recovered'].replace('{file}', 'x.json')]);
  page.document.getElementById('reminder-ok').click();
  await I18n.set('en');
  assert.deepEqual([label(), text()], ['Own label', 'own text']);
  page.close();
});
