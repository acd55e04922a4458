'use strict';
// The system widgets in Chromium: the meters draw, switch views, follow the theme and
// stop sampling when removed — in the preview on sample data, and over a fake host.

const { test } = require('node:test');
const assert = require('node:assert/strict');
const { usePreview, openPreview } = require('../preview.js');

const preview = usePreview();

const GiB = 1024 ** 3;
const LIVE = ['cpu', 'ram', 'netspeed', 'battery'];

function board(extra = []) {
  return {
    version: 1,
    events: [],
    tasks: [],
    settings: { sound: false },
    layout: 2,
    widgets: [
      { id: 'w-cpu', type: 'cpu', zone: 'center', state: { view: 'meter' } },
      { id: 'w-ram', type: 'ram', zone: 'center', state: { view: 'graph' } },
      { id: 'w-net', type: 'netspeed', zone: 'right', state: { view: 'meter' } },
      { id: 'w-bat', type: 'battery', zone: 'right', state: {} },
      { id: 'w-disks', type: 'disks', zone: 'left', state: {} },
      ...extra,
    ],
  };
}

/** Opaque pixels of a canvas: a drawn meter has thousands, a cleared one none. */
function inked(page, selector) {
  return page.$eval(selector, (c) => {
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    let n = 0;
    for (let i = 3; i < d.length; i += 4) if (d[i] > 24) n += 1;
    return n;
  });
}

const T0 = new Date(2025, 2, 10, 10, 0).getTime();

/** Fake time from before the page loads, standing still until the test moves it. */
async function pausedClock(p) {
  await p.clock.install({ time: T0 - 5000 });
  await p.clock.pauseAt(T0 + 1000);
}

const image = (page, selector) => page.$eval(selector, (c) => c.toDataURL());

async function removeWidgets(page, types) {
  await page.click('#widgets-edit');
  for (const type of types) await page.click(`.widget.w-${type} .widget-remove`);
  await page.click('#widgets-edit');
}

test('preview: the meters draw sample data, switch views, follow the theme and stop sampling when removed', async () => {
  const data = JSON.stringify(board());
  const { page, context, errors } = await openPreview(preview.browser, preview.server, {
    beforeLoad: async (p) => {
      await pausedClock(p);
      await p.addInitScript((d) => localStorage.setItem('rivori.data', d), data);
    },
  });
  try {
    await page.waitForSelector('.widget.w-battery canvas');
    await page.clock.runFor(7000);
    for (const type of LIVE) {
      const canvas = `.widget.w-${type} canvas`;
      assert.ok(await inked(page, canvas) > 1000, `${type} draws`);
      const size = await page.$eval(canvas, (c) => [c.width, c.height, c.clientHeight, devicePixelRatio]);
      assert.equal(size[1], Math.round(150 * size[3]), `${type} is drawn at the pixel density`);
      assert.equal(size[2], 150);
      assert.match(await page.textContent(`.widget.w-${type} .meter-demo`), /^Sample data/);
    }
    assert.equal(await page.$$eval('.widget.w-disks canvas', (cs) => cs.length), 2);
    assert.ok(await inked(page, '.widget.w-disks .disk-cell:nth-child(2) canvas') > 1000);
    assert.equal(await page.textContent('.widget.w-cpu .meter-note'), 'Demo-processor');

    // Gauge to graph: the drawing changes, the choice is stored.
    const gauge = await image(page, '.widget.w-cpu canvas');
    await page.click('.widget.w-cpu .meter-view[data-view="graph"]');
    await page.clock.runFor(600);
    assert.equal(await page.getAttribute('.widget.w-cpu .meter-view[data-view="graph"]', 'aria-pressed'), 'true');
    assert.notEqual(await image(page, '.widget.w-cpu canvas'), gauge);
    assert.ok(await inked(page, '.widget.w-cpu canvas') > 1000);
    const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('rivori.data')).widgets);
    assert.equal(stored.find((w) => w.id === 'w-cpu').state.view, 'graph');

    await page.click('.widget.w-disks .meter-view[data-view="bars"]');
    assert.deepEqual(await page.$$eval('.widget.w-disks .disk-row', (rows) => rows.map((r) => [r.querySelector('.disk-name').textContent, r.className])),
      [['C:', 'disk-row'], ['D:', 'disk-row warn']]);

    // A new theme colour redraws the canvases in place, without a board redraw.
    await page.evaluate(() => { document.querySelector('.widget.w-ram canvas').dataset.kept = '1'; });
    const before = await image(page, '.widget.w-ram canvas');
    await page.evaluate(() => { Persona.setColorAll(true); Persona.setColor('red'); });
    await page.clock.runFor(100);
    assert.equal(await page.getAttribute('.widget.w-ram canvas', 'data-kept'), '1');
    const red = await page.$eval('.widget.w-ram canvas', (c) => {
      const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
      let reddish = 0;
      for (let i = 0; i < d.length; i += 4) if (d[i + 3] > 100 && d[i] > 200 && d[i + 2] < 140) reddish += 1;
      return reddish;
    });
    assert.notEqual(await image(page, '.widget.w-ram canvas'), before);
    assert.ok(red > 50, `the line takes the red accent (${red} red pixels)`);

    await removeWidgets(page, LIVE);
    assert.equal(await page.evaluate(() => Meters.running), false);
    const kept = await page.evaluate(() => Meters.history.length);
    await page.clock.runFor(10000);
    assert.equal(await page.evaluate(() => Meters.history.length), kept, 'no sampling without a live meter');
    assert.deepEqual(errors.filter((e) => !/status of 404/.test(e)), []);
  } finally {
    await context.close();
  }
});

/** A fake host bridge (the native program's side), installed before the page's scripts. */
function installFakeHost({ data, status }) {
  // The installed program's engine has no battery API of its own.
  delete Navigator.prototype.getBattery;
  const calls = [];
  window.__calls = calls;
  const answers = {
    load_store: () => data,
    store_status: () => ({ set_aside: [] }),
    save_store: () => null,
    system_status: () => status,
    battery_status: () => null,
    page_recovery: () => null,
    live_stats: () => {
      const n = calls.filter((c) => c === 'live_stats').length;
      return { cpu: 11 * n, cores: [1, 2, 3, 4], cpu_name: 'Test CPU 9000', mem_total: 8 * 1024 ** 3, mem_used: 7.5 * 1024 ** 3, rx: 3 * 1024 ** 2, tx: 400 * 1024, secs: 2 };
    },
  };
  const win = {};
  for (const name of ['minimize', 'toggleMaximize', 'focus', 'restore', 'requestAttention', 'close']) win[name] = async () => null;
  win.state = async () => ({ maximized: false, minimized: false, focused: true, width: innerWidth, height: innerHeight });
  window.rivoriHost = Object.freeze({
    invoke: async (cmd) => {
      calls.push(cmd);
      if (!(cmd in answers)) throw new Error(`unknown command: ${cmd}`);
      return answers[cmd]();
    },
    window: Object.freeze(win),
    openUrl: async () => null,
    openPath: async () => null,
    pickFile: async () => null,
    // The internet is out of this test's reach: the update check finds no service.
    fetch: async () => new Response('', { status: 503 }),
    on: () => () => {},
    app: Object.freeze({ name: 'RIVORI', version: '0.13.0' }),
  });
}

test('fake host: live_stats every 2 s only while a live meter is shown, the first answer discarded; the report and the battery meter', async () => {
  const data = JSON.stringify(board([{ id: 'w-sys', type: 'system', zone: 'left', state: {} }]));
  const status = {
    mem_total: 16 * GiB,
    mem_used: 15 * GiB,
    disks: [{ mount: '/', total: 500 * GiB, free: 20 * GiB }, { mount: '/media/card', total: 0, free: 0 }, { mount: '/home', total: 1000 * GiB, free: 400 * GiB }],
  };
  const { page, context, errors } = await openPreview(preview.browser, preview.server, {
    beforeLoad: async (p) => {
      await pausedClock(p);
      await p.addInitScript(installFakeHost, { data, status });
    },
  });
  const liveCalls = () => page.evaluate(() => window.__calls.filter((c) => c === 'live_stats').length);
  try {
    await page.waitForSelector('.widget.w-battery canvas');
    await page.clock.runFor(100);
    assert.equal(await liveCalls(), 1);
    assert.equal(await page.getAttribute('.widget.w-cpu canvas', 'aria-label'), null, 'the first sample is not shown');
    await page.clock.runFor(2000);
    assert.equal(await liveCalls(), 2);
    assert.equal(await page.getAttribute('.widget.w-cpu canvas', 'aria-label'), '22% processor');
    assert.equal(await page.textContent('.widget.w-cpu .meter-note'), 'Test CPU 9000 · 4 cores');
    assert.equal(await page.textContent('.widget.w-netspeed .meter-note'), '↓ 1.5 MB/s   ↑ 200 kB/s');
    assert.equal(await page.textContent('.widget.w-ram .meter-note'), '7.5 GB of 8.0 GB in use');
    assert.equal(await page.$('.widget.w-cpu .meter-demo'), null);

    // No battery: the report has no battery row, the battery meter says so and draws nothing.
    assert.equal(await page.textContent('.widget.w-battery .meter-note'), 'This computer has no battery.');
    assert.equal(await inked(page, '.widget.w-battery canvas'), 0);
    const rows = await page.$$eval('.sys-report dt', (dts) => dts.map((dt) => [dt.textContent, dt.nextElementSibling.textContent, dt.nextElementSibling.className]));
    assert.deepEqual(rows, [
      ['Memory', '94% in use of 16.0 GB', 'sys-value warn'],
      ['Disk /', '20.0 GB free (4%)', 'sys-value warn'],
      ['Disk /home', '400 GB free (40%)', 'sys-value'],
    ]);
    assert.equal(await page.$$eval('.widget.w-disks canvas', (cs) => cs.length), 2);

    await page.clock.runFor(4000);
    assert.equal(await liveCalls(), 4, 'one loop for four meters');
    await removeWidgets(page, ['cpu', 'ram', 'netspeed']);
    await page.clock.runFor(4000);
    assert.equal(await liveCalls(), 6, 'the battery meter keeps the loop going');
    await removeWidgets(page, ['battery']);
    const stopped = await liveCalls();
    await page.clock.runFor(20000);
    assert.equal(await liveCalls(), stopped, 'no live_stats without a live meter');
    assert.deepEqual(errors.filter((e) => !/status of 404/.test(e)), []);
  } finally {
    await context.close();
  }
});
