// The watchers on the real page scripts: battery, disk, overdue tasks and idle,
// with their timers, day memos and once-per-occasion rules.
'use strict';
process.env.TZ = 'Europe/Amsterdam';

const { test, describe } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { webcrypto } = require('node:crypto');
const { TextEncoder } = require('node:util');
const { loadPage, fakeHost, UI } = require('./harness.js');
const { fakeTime, settle } = require('./fake-time.js');

const GiB = 1024 ** 3;
const MIN = 60000;
const HOUR = 60 * MIN;

async function fetchFile(url) {
  const file = path.join(UI, String(url));
  if (!fs.existsSync(file)) return { ok: false, status: 404 };
  const text = fs.readFileSync(file, 'utf8');
  return { ok: true, status: 200, json: async () => JSON.parse(text), blob: async () => text };
}

const at = (y, m, d, h, min = 0) => new Date(y, m - 1, d, h, min).getTime();
const START = at(2025, 3, 10, 9, 0);

/**
 * The page with the voice and the watchers, started at `start` (a time) with the data
 * `settings` and `tasks`; `host` is a fakeHost or none. Records every notice handed to
 * the voice (the real one, sound off) as [situation, detail].
 */
async function watchPage({ start = START, host, tasks = [], settings = {} } = {}) {
  const time = fakeTime(start, { settle: 6 });
  const globals = { ...time.globals, fetch: fetchFile, TextEncoder };
  if (host) globals.rivoriHost = host.bridge;
  const page = loadPage(
    ['i18n.js', 'store.js', 'dateutil.js', 'rivori.js', 'systeminfo.js', 'widgets.js', 'watch.js'],
    { useIndex: true, globals },
  );
  Object.defineProperty(page.window, 'crypto', { value: webcrypto, configurable: true });
  page.window.console.error = () => {};
  await settle();
  await page.get('I18n').set('en');
  const Store = page.get('Store');
  Object.assign(Store.data.settings, { sound: false }, JSON.parse(JSON.stringify(settings)));
  Store.data.tasks = JSON.parse(JSON.stringify(tasks));
  let persists = 0;
  Store.persist = () => { persists += 1; };
  const Rivori = page.get('Rivori');
  const said = [];
  const sayLater = Rivori.sayLater;
  Rivori.sayLater = (situation, detail) => {
    said.push(detail === undefined ? [situation] : [situation, detail]);
    return sayLater(situation, detail);
  };
  page.get('Watch').start();
  await settle();
  return {
    ...page,
    time,
    Store,
    said,
    get persists() { return persists; },
    memo: () => JSON.parse(JSON.stringify(Store.data.settings.watch ?? null)),
    input(type = 'pointermove') {
      page.window.dispatchEvent(new page.window.Event(type, { bubbles: true }));
    },
  };
}

const only = (said, situation) => said.filter(([s]) => s === situation);

describe('battery', () => {
  // Each step sets the fake battery's answer, then waits one polling minute.
  const cases = [
    {
      name: 'at 15 % discharging one warning; down to 9 % no second; plugged in and out at 14 % a new one',
      steps: [[0.15, false], [0.12, false], [0.09, false], [0.14, true], [0.14, false]],
      expect: ['15%', '14%'],
    },
    {
      name: 'after a restart at 18 % nothing; at 15 % it comes',
      steps: [[0.18, false], [0.17, false], [0.15, false]],
      expect: ['15%'],
    },
    {
      name: 'between 16 and 20 % the warned flag holds; above 20 % it re-arms',
      steps: [[0.15, false], [0.19, false], [0.15, false], [0.21, false], [0.15, false]],
      expect: ['15%', '15%'],
    },
    {
      name: 'a battery reported as charging never warns',
      steps: [[0.05, true], [0.03, true], [0.01, true]],
      expect: [],
    },
  ];
  for (const c of cases) {
    test(`fake battery behind a fake host: ${c.name}`, async () => {
      const [level, charging] = c.steps[0];
      const host = fakeHost({ battery_status: { level, charging, charging_time: null, discharging_time: null } });
      const p = await watchPage({ host });
      for (const [lvl, chg] of c.steps.slice(1)) {
        host.answers.battery_status = { level: lvl, charging: chg, charging_time: null, discharging_time: null };
        await p.time.advance(MIN);
      }
      assert.deepEqual(only(p.said, 'battery.low').map(([, d]) => d), c.expect);
    });
  }

  test('a desktop without battery status never warns: a fake host answering null, or no host', async () => {
    const host = fakeHost({ battery_status: null, system_status: { mem_total: 1, mem_used: 0, disks: [] } });
    const p = await watchPage({ host });
    await p.time.advance(10 * MIN);
    assert.equal(host.count('battery_status'), 1, 'asked once, never polled');
    assert.deepEqual(only(p.said, 'battery.low'), []);
    const preview = await watchPage();
    await preview.time.advance(10 * MIN);
    assert.deepEqual(preview.said, []);
  });

  test('the warning reaches the voice with its percentage under the line (fake battery)', async () => {
    const host = fakeHost({ battery_status: { level: 0.14, charging: false, charging_time: null, discharging_time: 900 } });
    const p = await watchPage({ host });
    assert.equal(p.document.getElementById('rivori-detail').textContent, '14%');
    assert.ok(p.document.getElementById('rivori-line').textContent.length > 0);
  });
});

describe('disk', () => {
  const disk = (mount, total, free) => ({ mount, total, free });
  const cases = [
    { name: 'C: with exactly 10 % free triggers', disks: [disk('C:\\', 100 * GiB, 10 * GiB)], expect: 'C: 10.0 GB' },
    { name: '10.1 % free does not', disks: [disk('C:\\', 1000 * GiB, 101 * GiB)], expect: null },
    { name: 'two full disks: one warning naming the first reported',
      disks: [disk('D:\\', 200 * GiB, 9.8 * GiB), disk('C:\\', 100 * GiB, 1 * GiB)], expect: 'D: 9.8 GB' },
    { name: 'a drive of size 0 is skipped', disks: [disk('E:\\', 0, 0), disk('/', 2000 * GiB, 150 * GiB)], expect: '/ 150 GB' },
    { name: 'no full disk, no warning', disks: [disk('/', 100 * GiB, 50 * GiB)], expect: null },
  ];
  for (const c of cases) {
    test(`fake host: ${c.name}`, async () => {
      const host = fakeHost({ battery_status: null, system_status: { mem_total: 1, mem_used: 0, disks: c.disks } });
      const p = await watchPage({ host });
      await p.time.advance(20000);
      assert.deepEqual(only(p.said, 'disk.low'), c.expect ? [['disk.low', c.expect]] : []);
      assert.equal(p.memo()?.diskDay, c.expect ? '2025-03-10' : undefined);
    });
  }

  test('fake host: the first check comes 20 s after start, then every 30 minutes, and warns once per day, also across a restart', async () => {
    const full = { mem_total: 1, mem_used: 0, disks: [{ mount: 'C:\\', total: 100 * GiB, free: 5 * GiB }] };
    let failing = true;
    const host = fakeHost({
      battery_status: null,
      system_status: () => {
        if (failing) throw new Error('no volumes');
        return full;
      },
    });
    const p = await watchPage({ host });
    await p.time.advance(19999);
    assert.equal(host.count('system_status'), 0);
    await p.time.advance(1);
    assert.equal(host.count('system_status'), 1);
    assert.deepEqual(only(p.said, 'disk.low'), [], 'a failing request is ignored');
    failing = false;
    await p.time.advance(30 * MIN);
    assert.equal(host.count('system_status'), 2);
    assert.deepEqual(only(p.said, 'disk.low'), [['disk.low', 'C: 5.0 GB']]);
    assert.ok(p.persists >= 1);
    await p.time.advance(2 * HOUR);
    assert.equal(host.count('system_status'), 2, 'no more requests that day');
    assert.equal(only(p.said, 'disk.low').length, 1);

    const restart = await watchPage({ host, start: at(2025, 3, 10, 17, 0), settings: { watch: p.memo() } });
    await restart.time.advance(HOUR);
    assert.deepEqual(only(restart.said, 'disk.low'), []);
    const nextDay = await watchPage({ host, start: at(2025, 3, 11, 8, 0), settings: { watch: p.memo() } });
    await nextDay.time.advance(20000);
    assert.deepEqual(only(nextDay.said, 'disk.low'), [['disk.low', 'C: 5.0 GB']]);
  });
});

describe('overdue tasks', () => {
  const task = (title, due, done = false) => ({ id: title, title, due, done });

  test('one overdue task at a 09:00 start: named about 9 s later, not again that day, even after a restart; a task due today is not overdue', async () => {
    const tasks = [task('Due today', '2025-03-10'), task('Essay', '2025-03-07'), task('Later', '')];
    const p = await watchPage({ tasks });
    await p.time.advance(8999);
    assert.deepEqual(p.said, []);
    await p.time.advance(1);
    assert.deepEqual(p.said, [['task.overdue', 'Essay']]);
    assert.equal(p.memo().overdueDay, '2025-03-10');
    assert.equal(p.persists, 1);
    await p.time.advance(3 * HOUR);
    assert.equal(only(p.said, 'task.overdue').length, 1);

    const restart = await watchPage({ tasks, start: at(2025, 3, 10, 14, 0), settings: { watch: p.memo() } });
    await restart.time.advance(10 * MIN);
    assert.deepEqual(restart.said, []);
  });

  test('five overdue tasks: the first three in data-file order; finished ones never count', async () => {
    const tasks = [
      task('Maths', '2025-03-01'), task('Done already', '2025-02-01', true), task('Biology', '2025-03-09'),
      task('French', '2024-12-24'), task('Read Rire', '2025-03-08'), task('History', '2025-03-02'),
    ];
    const p = await watchPage({ tasks });
    await p.time.advance(9000);
    assert.deepEqual(p.said, [['task.overdue', 'Maths · Biology · French']]);
  });

  test('with nothing overdue the check repeats every minute and warns once a task runs late', async () => {
    const p = await watchPage({ tasks: [task('Tomorrow', '2025-03-11')] });
    await p.time.advance(20 * MIN);
    assert.deepEqual(p.said, []);
    assert.equal(p.memo()?.overdueDay, undefined);
    p.Store.data.tasks.push({ id: 'x', title: 'Forgotten', due: '2025-03-03', done: false });
    await p.time.advance(MIN);
    assert.deepEqual(p.said, [['task.overdue', 'Forgotten']]);
  });
});

describe('idle', () => {
  test('two hours without input give one notice; input and another two hours give the next', async () => {
    const p = await watchPage();
    await p.time.advance(2 * HOUR);
    assert.deepEqual(p.said, [], 'exactly two hours is not more than two hours');
    await p.time.advance(MIN);
    assert.deepEqual(p.said, [['idle']]);
    await p.time.advance(5 * HOUR);
    assert.deepEqual(p.said, [['idle']], 'no second notice without input');

    p.input('pointermove');
    await p.time.advance(2 * HOUR - MIN);
    assert.equal(p.said.length, 1);
    await p.time.advance(2 * MIN);
    assert.deepEqual(p.said, [['idle'], ['idle']]);
  });

  test('key presses, pointer presses and wheel turns count as input too', async () => {
    for (const type of ['keydown', 'pointerdown', 'wheel']) {
      const p = await watchPage();
      await p.time.advance(HOUR + 30 * MIN);
      p.input(type);
      await p.time.advance(HOUR + 30 * MIN);
      assert.deepEqual(p.said, [], type);
    }
  });
});
