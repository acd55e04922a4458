// The real program reports this machine's own figures.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const { startProgram, sleep } = require('../program');

let program;
before(async () => { program = await startProgram(); await program.ready(); });
after(async () => { await program?.stop(); });

const near = (a, b, tolerance) => Math.abs(a - b) <= tolerance;

test('system_status answers memory and drives as free and df see them, members in order', async () => {
  const status = await program.eval(`return await rivoriHost.invoke('system_status');`);
  assert.deepEqual(Object.keys(status), ['mem_total', 'mem_used', 'disks']);
  const free = execFileSync('free', ['-b'], { encoding: 'utf8' }).split('\n')[1].trim().split(/\s+/);
  const total = Number(free[1]);
  const available = Number(free[6]);
  assert.equal(status.mem_total, total);
  assert.ok(near(status.mem_used, total - available, 256 * 1024 * 1024), `used ${status.mem_used} vs ${total - available}`);

  const root = status.disks.find((d) => d.mount === '/');
  assert.ok(root, `the root file system is listed: ${JSON.stringify(status.disks)}`);
  assert.deepEqual(Object.keys(root), ['mount', 'total', 'free']);
  const df = execFileSync('df', ['-B1', '--output=size,avail', '/'], { encoding: 'utf8' }).split('\n')[1].trim().split(/\s+/).map(Number);
  assert.equal(root.total, df[0]);
  assert.ok(root.free >= df[1], 'free counts every free block, at least what df offers users');
  for (const disk of status.disks) assert.ok(!/^\/(proc|sys|run|dev)(\/|$)/.test(disk.mount), `no pseudo file system: ${disk.mount}`);
});

test('live_stats answers processor, memory and network figures with the documented members', async () => {
  await program.eval(`await rivoriHost.invoke('live_stats'); return true;`);
  await sleep(1000);
  const live = await program.eval(`return await rivoriHost.invoke('live_stats');`);
  assert.deepEqual(Object.keys(live), ['cpu', 'cores', 'cpu_name', 'mem_total', 'mem_used', 'rx', 'tx', 'secs']);
  assert.equal(live.cores.length, Number(execFileSync('nproc', ['--all'], { encoding: 'utf8' })));
  assert.ok(live.cpu === null || (live.cpu >= 0 && live.cpu <= 100));
  const name = /^model name\s*:\s*(.*)$/m.exec(fs.readFileSync('/proc/cpuinfo', 'utf8'));
  if (name) assert.equal(live.cpu_name, name[1].trim());
  assert.ok(live.secs >= 0.9 && live.secs < 5, `secs ${live.secs}`);
  assert.ok(Number.isInteger(live.rx) && Number.isInteger(live.tx));
});

test('battery_status answers null on a machine without a battery, else a level between 0 and 1', async () => {
  const battery = await program.eval(`return await rivoriHost.invoke('battery_status');`);
  const hasBattery = fs.existsSync('/sys/class/power_supply') &&
    fs.readdirSync('/sys/class/power_supply').some((d) => {
      try { return fs.readFileSync(`/sys/class/power_supply/${d}/type`, 'utf8').trim() === 'Battery'; } catch { return false; }
    });
  if (!hasBattery) assert.equal(battery, null);
  else assert.ok(battery.level >= 0 && battery.level <= 1);
});
