// The system widgets' page side: the shared sampler, the figures and texts the meters
// show, the battery status built on the host, the system report and the disk meter.
'use strict';

const { test, describe } = require('node:test');
const assert = require('node:assert/strict');
const { loadPage, fetchUiFile, fakeHost } = require('./harness.js');
const { fakeTime, settle } = require('./fake-time.js');

const GiB = 1024 ** 3;
// Page values come from another realm; compare them as plain data.
const plain = (x) => JSON.parse(JSON.stringify(x));

/** The page with the board and the system widgets; `host` is a fakeHost or none (preview). */
async function systemPage({ host, lang = 'en' } = {}) {
  const time = fakeTime(Date.UTC(2025, 2, 10, 9, 0), { settle: 6 });
  const globals = { ...time.globals, fetch: fetchUiFile };
  if (host) globals.rivoriHost = host.bridge;
  const page = loadPage(['i18n.js', 'store.js', 'systeminfo.js', 'sampler.js', 'widgets.js', 'widgets/system.js', 'widgets/meters.js'], { useIndex: true, globals });
  const errors = [];
  page.window.console.error = (...args) => errors.push(args.map(String).join(' '));
  await page.get('I18n').set(lang);
  return {
    ...page,
    time,
    errors,
    Meters: page.get('Meters'),
    SystemInfo: page.get('SystemInfo'),
    I18n: page.get('I18n'),
    WidgetUtil: page.get('WidgetUtil'),
    Widgets: page.get('Widgets'),
    /** Mounts a widget type into a fresh body; answers { body, ctx, handle }. */
    mount(type, state = {}) {
      const body = page.document.createElement('div');
      page.document.body.append(body);
      let saves = 0;
      const ctx = {
        state: Object.assign(this.Widgets.types[type].defaultState?.() ?? {}, state),
        save: () => { saves += 1; },
        t: (k, v) => this.I18n.t(k, v),
        life: this.WidgetUtil.life(),
      };
      const handle = this.Widgets.types[type].mount(body, ctx);
      return { body, ctx, handle, saves: () => saves };
    },
  };
}

/** live_stats answers whose cpu is the call number (below 100). */
const liveStats = (n) => ({ cpu: n % 100, cores: [1, 2], cpu_name: 'Test CPU', mem_total: 8 * GiB, mem_used: 2 * GiB, rx: 4096, tx: 2048, secs: 2 });

describe('the shared sampler', () => {
  test('with a fake host: one live_stats every 2 s from the first subscriber, the first answer never shown, stopped by the last unsubscribe', async () => {
    const host = fakeHost({ live_stats: liveStats, battery_status: null });
    const p = await systemPage({ host });
    const seenA = [];
    const seenB = [];
    const offA = p.Meters.subscribe((s) => seenA.push(s.cpu));
    await p.time.advance(0);
    assert.equal(host.count('live_stats'), 1);
    assert.deepEqual(seenA, [], 'the first sample after page load is discarded');
    assert.equal(p.Meters.running, true);

    await p.time.advance(1999);
    assert.equal(host.count('live_stats'), 1);
    await p.time.advance(1);
    assert.equal(host.count('live_stats'), 2);
    assert.deepEqual(seenA, [2]);

    const offB = p.Meters.subscribe((s) => seenB.push(s.cpu));
    assert.deepEqual(seenB, [2], 'a new subscriber gets the newest sample at once');
    await p.time.advance(2000);
    assert.equal(host.count('live_stats'), 3, 'two meters share one loop');
    assert.deepEqual(seenA, [2, 3]);
    assert.deepEqual(seenB, [2, 3]);

    offA();
    offA();
    await p.time.advance(2000);
    assert.equal(host.count('live_stats'), 4);
    offB();
    assert.equal(p.Meters.running, false);
    await p.time.advance(20000);
    assert.equal(host.count('live_stats'), 4, 'no sampling without subscribers');
    assert.equal(p.time.timers.size, 0);
    assert.deepEqual(plain(p.Meters.history.map((s) => s.cpu)), [2, 3, 4], 'the history stays');

    const seenC = [];
    const offC = p.Meters.subscribe((s) => seenC.push(s.cpu));
    await p.time.advance(0);
    assert.deepEqual(seenC, [4, 5], 'after a restart the last sample shows at once and the next is not discarded');
    assert.equal(host.count('battery_status'), 1, 'the battery is asked once');
    offC();
  });

  test('with a fake host: a board redraw (every meter unsubscribed and subscribed again at once) keeps the 2 s rhythm', async () => {
    const host = fakeHost({ live_stats: liveStats, battery_status: null });
    const p = await systemPage({ host });
    const seen = [];
    let off = p.Meters.subscribe((s) => seen.push(s.cpu));
    await p.time.advance(2500);
    assert.equal(host.count('live_stats'), 2);
    off();
    off = p.Meters.subscribe((s) => seen.push(s.cpu));
    assert.deepEqual(seen, [2, 2], 'the remounted meter shows the newest sample at once');
    await p.time.advance(1499);
    assert.equal(host.count('live_stats'), 2, 'no extra request for the redraw');
    await p.time.advance(1);
    assert.equal(host.count('live_stats'), 3);
    await p.time.advance(2000);
    assert.equal(host.count('live_stats'), 4);
    off();
  });

  test('with a fake host: a failing live_stats is logged and its tick skipped; the history keeps the last 90 samples', async () => {
    const host = fakeHost({
      battery_status: null,
      live_stats: (n) => {
        if (n === 3) throw new Error('poisoned lock: another task failed inside');
        return liveStats(n);
      },
    });
    const p = await systemPage({ host });
    const seen = [];
    const off = p.Meters.subscribe((s, history) => seen.push([s.cpu, history.length]));
    await p.time.advance(4000);
    assert.deepEqual(seen, [[2, 1]]);
    assert.equal(p.errors.length, 1);
    assert.match(p.errors[0], /poisoned lock/);
    await p.time.advance(2000 * 100);
    assert.equal(p.Meters.history.length, 90);
    assert.equal(seen.at(-1)[1], 90);
    assert.equal(p.Meters.history[0].cpu, 14, 'calls 14 to 103 are kept');
    assert.equal(p.Meters.history.at(-1).cpu, 3);
    off();
  });

  test('without a host the meters run on sample data at once, none discarded', async () => {
    const p = await systemPage();
    const seen = [];
    const off = p.Meters.subscribe((s) => seen.push(s));
    await p.time.advance(6000);
    assert.equal(seen.length, 4);
    for (const s of seen) {
      assert.ok(s.cpu >= 2 && s.cpu <= 100, `cpu ${s.cpu}`);
      assert.equal(s.cpuName, 'Demo-processor');
      assert.equal(s.cores.length, 0);
      assert.equal(s.memTotal, 16 * GiB);
      assert.ok(s.mem > 50 && s.mem < 62, `mem ${s.mem}`);
      assert.ok(s.down >= 0 && s.up >= 0.2 * 1024 ** 2 && s.up <= 0.5 * 1024 ** 2, `up ${s.up}`);
      assert.equal(s.bat, null, 'no battery status here');
    }
    off();
  });
});

describe('figures and texts', () => {
  test('a sample from a live_stats answer', async () => {
    const { Meters } = await systemPage();
    const { sampleOf } = Meters.logic;
    const battery = { level: 0.874, charging: true };
    const cases = [
      [{ cpu: 150, mem_total: 0, mem_used: 5, rx: 3000, tx: 1000, secs: 2 }, null,
        { cpu: 100, mem: 0, down: 1500, up: 500, bat: null, charging: false, cores: [], cpuName: '' }],
      [{ cpu: -3, cores: [null, 4], cpu_name: 'X', mem_total: 200, mem_used: 180, rx: 10, tx: 0, secs: 0.001 }, battery,
        { cpu: 0, mem: 90, down: 10000, up: 0, bat: 87, charging: true, cores: [null, 4], cpuName: 'X' }],
      [{ cpu: null, mem_total: 4, mem_used: 1, rx: 0, tx: 0, secs: 1 }, { level: 0.15, charging: false },
        { cpu: 0, mem: 25, down: 0, up: 0, bat: 15, charging: false, cores: [], cpuName: '' }],
    ];
    for (const [answer, bat, expected] of cases) {
      const s = plain(sampleOf(answer, bat, 1234));
      for (const [k, v] of Object.entries(expected)) assert.deepEqual(s[k], v, `${k} of ${JSON.stringify(answer)}`);
      assert.equal(s.t, 1234);
    }
  });

  test('percentage and rate texts', async () => {
    const { Meters } = await systemPage();
    const { percentText, rateText } = Meters.logic;
    for (const [v, text] of [[0, '0%'], [33.5, '34%'], [89.4, '89%'], [99.6, '100%'], [-0.2, '0%']]) assert.equal(percentText(v), text);
    const cases = [
      [0, '0 kB/s'], [511, '0 kB/s'], [1536, '2 kB/s'], [999 * 1024, '999 kB/s'], [999.6 * 1024, '1000 kB/s'],
      [1000 * 1024, '1.0 MB/s'], [1.5 * 1024 ** 2, '1.5 MB/s'], [9.94 * 1024 ** 2, '9.9 MB/s'],
      [10 * 1024 ** 2, '10 MB/s'], [123.4 * 1024 ** 2, '123 MB/s'],
    ];
    for (const [bytes, text] of cases) assert.equal(rateText(bytes), text, `${bytes} B/s`);
  });

  test('the network scale never drops below 1.1 × 256 kB/s and follows the peak of both directions', async () => {
    const { Meters } = await systemPage();
    const { netTop, rateText } = Meters.logic;
    const floor = 262144 * 1.1;
    assert.equal(netTop([]), floor);
    assert.equal(netTop([{ down: 1000, up: 20 }, { down: 262144, up: 0 }]), floor);
    assert.equal(netTop([{ down: 1000, up: 2 * 1024 ** 2 }, { down: 1024 ** 2, up: 0 }]), 2 * 1024 ** 2 * 1.1);
    assert.equal(rateText(netTop([])), '282 kB/s');
  });

  test('disks: used share, nearly full from exactly 90 % used, names without the trailing separator', async () => {
    const { Meters, SystemInfo } = await systemPage();
    const { driveView } = Meters.logic;
    const cases = [
      [{ mount: 'C:\\', total: 100 * GiB, free: 10 * GiB }, { name: 'C:', used: 90, full: true }],
      [{ mount: 'D:\\', total: 1000, free: 101 }, { name: 'D:', used: 89.9, full: false }],
      [{ mount: '/', total: 512 * GiB, free: 140 * GiB }, { name: '/', used: 72.65625, full: false }],
      [{ mount: '/media/usb', total: 10, free: 0 }, { name: '/media/usb', used: 100, full: true }],
    ];
    for (const [drive, expected] of cases) {
      const v = plain(driveView(drive));
      assert.equal(v.name, expected.name);
      assert.ok(Math.abs(v.used - expected.used) < 1e-9, `${v.used}`);
      assert.equal(v.full, expected.full, drive.mount);
    }
    assert.equal(SystemInfo.driveName('E:\\'), 'E:');
  });
});

describe('the battery status', () => {
  test('from a fake battery behind a fake host: figures like the web API, polled once a minute only while someone listens', async () => {
    let answer = { level: 0.5, charging: false, charging_time: null, discharging_time: 3600 };
    const host = fakeHost({ battery_status: () => answer });
    const p = await systemPage({ host });
    const bat = await p.SystemInfo.battery();
    assert.equal(bat.level, 0.5);
    assert.equal(bat.charging, false);
    assert.equal(bat.chargingTime, Infinity);
    assert.equal(bat.dischargingTime, 3600);
    assert.equal(await p.SystemInfo.battery(), bat, 'one shared status');
    await p.time.advance(180000);
    assert.equal(host.count('battery_status'), 1, 'nobody listens: no polling');

    const events = [];
    const onLevel = () => events.push(['level', bat.level]);
    const onCharging = () => events.push(['charging', bat.charging]);
    bat.addEventListener('levelchange', onLevel);
    bat.addEventListener('chargingchange', onCharging);
    await p.time.advance(60000);
    assert.equal(host.count('battery_status'), 2);
    assert.deepEqual(events, [], 'nothing changed');
    answer = { level: 0.42, charging: true, charging_time: 1800, discharging_time: null };
    await p.time.advance(60000);
    assert.deepEqual(events, [['level', 0.42], ['charging', true]]);
    assert.equal(bat.chargingTime, 1800);
    assert.equal(bat.dischargingTime, Infinity);

    bat.removeEventListener('levelchange', onLevel);
    await p.time.advance(60000);
    assert.equal(host.count('battery_status'), 4, 'one listener left: still polling');
    bat.removeEventListener('chargingchange', onCharging);
    await p.time.advance(600000);
    assert.equal(host.count('battery_status'), 4, 'no listener: polling stopped');

    answer = { level: 0.3, charging: false, charging_time: null, discharging_time: 900 };
    await p.time.advance(20000);
    assert.equal((await p.SystemInfo.battery()).level, 0.3, 'an unlistened status is read afresh when old');
  });

  test('no battery: a fake host answering null, or no host at all, gives no battery status', async () => {
    const host = fakeHost({ battery_status: null });
    const withHost = await systemPage({ host });
    assert.equal(await withHost.SystemInfo.battery(), null);
    const preview = await systemPage();
    assert.equal(await preview.SystemInfo.battery(), null);
  });

  test('the engine\'s own battery status is used where it exists (fake battery in navigator.getBattery)', async () => {
    const host = fakeHost({ battery_status: { level: 0.1, charging: false } });
    const p = await systemPage({ host });
    const own = { level: 0.66, charging: true, chargingTime: 0, addEventListener() {}, removeEventListener() {} };
    Object.defineProperty(p.window.navigator, 'getBattery', { value: async () => own, configurable: true });
    assert.equal(await p.SystemInfo.battery(), own);
    assert.equal(host.count('battery_status'), 0);
  });
});

describe('the system report', () => {
  const MEM = { mem_total: 16 * GiB, mem_used: 8 * GiB };
  const rowsOf = (rows) => rows.map((r) => [r.label, r.value, r.warn ? 'warn' : '']);

  test('battery rows', async () => {
    const p = await systemPage();
    const cases = [
      [{ level: 1, charging: true, chargingTime: 0 }, ['Power', 'Plugged in', '']],
      [{ level: 1, charging: true, chargingTime: 600 }, ['Battery', '100%, charging', '']],
      [{ level: 0.15, charging: false, chargingTime: Infinity }, ['Battery', '15%', 'warn']],
      [{ level: 0.16, charging: false, chargingTime: Infinity }, ['Battery', '16%', '']],
      [{ level: 0.05, charging: true, chargingTime: 3000 }, ['Battery', '5%, charging', '']],
    ];
    for (const [bat, row] of cases) {
      const rows = p.SystemInfo.reportRows(bat, null, false, p.I18n.t);
      assert.deepEqual(plain(rowsOf(rows)), [row, ['Memory', 'visible in the installed program', '']], JSON.stringify(bat));
    }
  });

  test('memory and disk rows, with warnings at 90 % memory in use and 10 % free', async () => {
    const p = await systemPage();
    const { SystemInfo } = p;
    const rows = (sys) => plain(rowsOf(SystemInfo.reportRows(null, sys, true, p.I18n.t)));
    assert.deepEqual(rows({ memTotal: 100 * GiB, memUsed: 90 * GiB, disks: [] }), [['Memory', '90% in use of 100 GB', 'warn']]);
    assert.deepEqual(rows({ memTotal: 16 * GiB, memUsed: 14.24 * GiB, disks: [] }), [['Memory', '89% in use of 16.0 GB', '']]);
    assert.deepEqual(rows({ memTotal: 16 * GiB, memUsed: 8 * GiB, disks: [
      { mount: 'C:\\', total: 100 * GiB, free: 10 * GiB },
      { mount: '/', total: 512 * GiB, free: 140 * GiB },
    ] }).slice(1), [['Disk C:', '10.0 GB free (10%)', 'warn'], ['Disk /', '140 GB free (27%)', '']]);
  });

  test('with a fake host: the widget shows every figure, leaves out empty drives and refreshes every 30 s', async () => {
    let free = 50 * GiB;
    const host = fakeHost({
      battery_status: null,
      system_status: () => ({ ...MEM, disks: [{ mount: 'E:\\', total: 0, free: 0 }, { mount: 'C:\\', total: 100 * GiB, free }] }),
    });
    const p = await systemPage({ host });
    const { body, handle } = p.mount('system');
    await p.time.advance(0);
    const shown = () => [...body.querySelectorAll('dt')].map((dt) => [dt.textContent, dt.nextElementSibling.textContent,
      dt.nextElementSibling.classList.contains('warn') ? 'warn' : '']);
    assert.deepEqual(shown(), [['Memory', '50% in use of 16.0 GB', ''], ['Disk C:', '50.0 GB free (50%)', '']]);
    free = 5 * GiB;
    await p.time.advance(30000);
    assert.deepEqual(shown()[1], ['Disk C:', '5.0 GB free (5%)', 'warn']);
    handle.unmount();
    await p.time.advance(60000);
    assert.equal(host.count('system_status'), 2, 'unmount stops the refresh');
  });

  test('with a fake host whose system_status fails: logged, and only the battery row (fake battery) is shown', async () => {
    const host = fakeHost({
      battery_status: { level: 0.12, charging: false, charging_time: null, discharging_time: 600 },
      system_status: () => { throw new Error('volume enumeration failed'); },
    });
    const p = await systemPage({ host });
    const { body, handle } = p.mount('system');
    await p.time.advance(0);
    assert.deepEqual([...body.querySelectorAll('dt, dd')].map((n) => n.textContent), ['Battery', '12%']);
    assert.ok(body.querySelector('dd').classList.contains('warn'));
    assert.equal(p.errors.length, 1);
    handle.unmount();
  });
});

describe('the disk meter', () => {
  test('with a fake host: bars per drive, marked from 90 % used, empty drives left out, the list kept when a reload fails', async () => {
    let fail = false;
    const host = fakeHost({
      battery_status: null,
      system_status: () => {
        if (fail) throw new Error('gone');
        return { mem_total: 1, mem_used: 0, disks: [
          { mount: 'C:\\', total: 100 * GiB, free: 10 * GiB },
          { mount: 'F:\\', total: 0, free: 0 },
          { mount: '/media/stick', total: 8 * GiB, free: 6 * GiB },
        ] };
      },
    });
    const p = await systemPage({ host });
    const { body, handle } = p.mount('disks', { view: 'bars' });
    await p.time.advance(0);
    const rows = () => [...body.querySelectorAll('.disk-row')].map((r) => [
      r.querySelector('.disk-name').textContent, r.querySelector('.disk-bar').getAttribute('aria-valuenow'),
      r.querySelector('.disk-free').textContent, r.classList.contains('warn') ? 'warn' : '']);
    const expected = [['C:', '90.0', '10.0 GB free', 'warn'], ['/media/stick', '25.0', '6.0 GB free', '']];
    assert.deepEqual(rows(), expected);
    assert.equal(body.querySelector('.meter-demo'), null);
    fail = true;
    await p.time.advance(60000);
    assert.equal(host.count('system_status'), 2);
    assert.deepEqual(rows(), expected);
    assert.equal(p.errors.length, 1);
    handle.unmount();
  });

  test('with a fake host that lists no drives the meter says where its figures are; without a host it shows the two sample drives', async () => {
    const host = fakeHost({ battery_status: null, system_status: { mem_total: 1, mem_used: 0, disks: [] } });
    const p = await systemPage({ host });
    const empty = p.mount('disks', { view: 'bars' });
    await p.time.advance(0);
    assert.equal(empty.body.querySelector('.meter-empty').textContent, 'visible in the installed program');
    empty.handle.unmount();

    const preview = await systemPage({ lang: 'nl' });
    const demo = preview.mount('disks', { view: 'bars' });
    await preview.time.advance(0);
    assert.deepEqual([...demo.body.querySelectorAll('.disk-name')].map((n) => n.textContent), ['C:', 'D:']);
    assert.equal(demo.body.querySelector('.disk-row:last-child').classList.contains('warn'), true, 'D: is 91 % used');
    assert.equal(demo.body.querySelector('.meter-demo').textContent,
      'Voorbeeldgegevens: echte metingen alleen in het geïnstalleerde programma');
    demo.handle.unmount();
  });

  test('the view switch stores the chosen view and marks its button', async () => {
    const p = await systemPage();
    const m = p.mount('disks');
    await p.time.advance(0);
    const pressed = () => [...m.body.querySelectorAll('.meter-view')].map((b) => `${b.textContent}:${b.getAttribute('aria-pressed')}`);
    assert.deepEqual(pressed(), ['Gauge:true', 'Bars:false']);
    assert.equal(m.body.querySelectorAll('.disk-cell').length, 2);
    m.body.querySelectorAll('.meter-view')[1].click();
    assert.equal(m.ctx.state.view, 'bars');
    assert.equal(m.saves(), 1);
    assert.deepEqual(pressed(), ['Gauge:false', 'Bars:true']);
    assert.equal(m.body.querySelectorAll('.disk-row').length, 2);
    m.handle.unmount();
  });
});
