// The real program under Xvfb: a second start brings the running window to the front
// instead of opening a second copy over the same data file, and never ends with
// nothing on screen (a lock that fails otherwise, a start during the first copy's close).
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { spawn, execFileSync } = require('node:child_process');
const crypto = require('node:crypto');
const fs = require('node:fs');
const net = require('node:net');
const path = require('node:path');
const { startProgram, waitFor, sleep, PROGRAM, Control } = require('../program');

let program;

const visibleWindows = () => {
  try { return program.xdotool('search', '--onlyvisible', '--name', '^(RIVORI|RIRE)$').split('\n').filter(Boolean); } catch { return []; }
};
const focused = () => program.eval('return (await rivoriHost.window.state()).focused;');
/** The launcher's startup id that a program's window carries (_NET_STARTUP_ID), or ''. */
const startupIdOf = async (p) => /= "(.*)"/.exec(p.xprop('-id', String(await p.xid()), '_NET_STARTUP_ID'))?.[1] ?? '';

/** Starts the program once more with the first one's environment; resolves its exit code and output. */
function startAgain(extraEnv = {}) {
  return new Promise((resolve) => {
    const child = spawn(PROGRAM, [], { env: { ...program.env, ...extraEnv }, stdio: ['ignore', 'pipe', 'pipe'] });
    let output = '';
    child.stdout.on('data', (d) => { output += d; });
    child.stderr.on('data', (d) => { output += d; });
    const timer = setTimeout(() => child.kill('SIGKILL'), 20000);
    child.on('exit', (code, signal) => { clearTimeout(timer); resolve({ code, signal, output }); });
  });
}

before(async () => {
  program = await startProgram();
  await program.ready();
});

after(async () => { await program?.stop(); });

test('a second start leaves one copy and one window, and that window gets the focus back', async () => {
  const other = await program.otherWindow();
  try {
    assert.equal(await focused(), false);
    // The second copy has no control socket of its own to wait for: it must simply exit.
    // Its launcher's startup id reaches the running window, so the launch feedback ends there.
    const second = await startAgain({ RIVORI_TEST_CONTROL: `${program.home}/second.sock`, DESKTOP_STARTUP_ID: 'menu-second-start_TIME0' });
    assert.deepEqual({ code: second.code, signal: second.signal }, { code: 0, signal: null }, second.output);
    assert.equal(program.child.exitCode, null, 'the first copy still runs');
    assert.equal(visibleWindows().length, 1);
    await waitFor(focused, { what: 'the running window focused again' });
    await waitFor(async () => (await startupIdOf(program)) === 'menu-second-start_TIME0', { what: 'the second start\'s startup id on the window' });
  } finally {
    other.kill();
  }
});

test('a minimised window comes back when the program is started again', async () => {
  await program.eval('rivoriHost.window.minimize(); return true;');
  await waitFor(async () => (await program.eval('return await rivoriHost.window.state();')).minimized, { what: 'minimised' });
  const second = await startAgain({ RIVORI_TEST_CONTROL: `${program.home}/third.sock` });
  assert.equal(second.code, 0, second.output);
  await waitFor(async () => {
    const state = await program.eval('return await rivoriHost.window.state();');
    return !state.minimized && state.focused;
  }, { what: 'restored and focused' });
  assert.equal(visibleWindows().length, 1);
});

test('the window class matches the desktop entry, so the taskbar groups it under its icon', async () => {
  const id = visibleWindows()[0];
  const text = program.xprop('-id', id, 'WM_CLASS');
  assert.match(text, /"com\.vezodarevuv\.rivori", "com\.vezodarevuv\.rivori"/);
});

test('another data folder is another copy: both run side by side', async () => {
  const neighbour = await startProgram({ display: { display: program.display } });
  try {
    await neighbour.ready();
    assert.equal(neighbour.child.exitCode, null);
    assert.equal(program.child.exitCode, null);
  } finally {
    await neighbour.stop();
  }
});

test('with a session bus the running copy owns its name there and a second start is handed over', async () => {
  const bus = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], { stdio: ['ignore', 'pipe', 'ignore'] });
  try {
    const address = await new Promise((resolve) => bus.stdout.once('data', (d) => resolve(String(d).trim())));
    const env = { DBUS_SESSION_BUS_ADDRESS: address };
    const first = await startProgram({ display: { display: program.display }, env });
    try {
      await first.ready();
      const names = execFileSync('dbus-send', ['--session', '--print-reply', '--dest=org.freedesktop.DBus', '/org/freedesktop/DBus',
        'org.freedesktop.DBus.ListNames'], { env: { ...process.env, ...env }, encoding: 'utf8' });
      assert.match(names, /com\.vezodarevuv\.rivori\.d[0-9a-f]{12}/);
      await first.eval('rivoriHost.window.minimize(); return true;');
      await waitFor(async () => (await first.eval('return await rivoriHost.window.state();')).minimized, { what: 'minimised' });
      const again = await new Promise((resolve) => {
        const child = spawn(PROGRAM, [], {
          env: { ...first.env, RIVORI_TEST_CONTROL: `${first.home}/again.sock`, DESKTOP_STARTUP_ID: 'menu-over-bus_TIME0' },
          stdio: 'ignore',
        });
        child.on('exit', (code) => resolve(code));
      });
      assert.equal(again, 0);
      await waitFor(async () => !(await first.eval('return await rivoriHost.window.state();')).minimized, { what: 'restored over the bus' });
      await waitFor(async () => (await startupIdOf(first)) === 'menu-over-bus_TIME0', { what: 'the startup id handed over the bus' });
    } finally {
      await first.stop();
    }
  } finally {
    bus.kill();
  }
});

/** The hand-over socket of a running copy: beside its lock, named after its data folder. */
const handOverSocket = (p) => path.join(p.home, 'cache',
  `com.vezodarevuv.rivori-${crypto.createHash('sha256').update(p.dataDir).digest('hex').slice(0, 12)}.sock`);

test('a peer that lingers on the hand-over socket never holds the window, and is let go', async () => {
  const socketPath = handOverSocket(program);
  assert.ok(fs.existsSync(socketPath), socketPath);
  // One says nothing after a first byte, one trickles a byte now and then without ever ending its line.
  const closedAt = [];
  const started = Date.now();
  const silent = net.connect(socketPath, () => silent.write('a'));
  const trickle = net.connect(socketPath);
  const drip = setInterval(() => { if (!trickle.destroyed) trickle.write('c'); }, 300);
  for (const peer of [silent, trickle]) {
    peer.on('error', () => {});
    peer.on('close', () => closedAt.push(Date.now() - started));
  }
  try {
    // Meanwhile the window answers at once, again and again.
    for (let i = 0; i < 6; i += 1) {
      const asked = Date.now();
      assert.equal(await program.eval('return 1 + 1;', 5000), 2);
      assert.ok(Date.now() - asked < 1000, `the page answered in ${Date.now() - asked} ms`);
      await sleep(250);
    }
    await waitFor(() => closedAt.length === 2, { timeout: 8000, what: 'both lingering peers let go' });
    assert.ok(Math.max(...closedAt) < 6000, `let go after ${closedAt} ms`);
  } finally {
    clearInterval(drip);
    silent.destroy();
    trickle.destroy();
  }
  // And a real second start is still handed over.
  const second = await startAgain({ RIVORI_TEST_CONTROL: `${program.home}/after-linger.sock` });
  assert.equal(second.code, 0, second.output);
  assert.equal(visibleWindows().length, 1);
});

test('a lock that fails for another reason than a running copy still starts the program', async () => {
  // ENOLCK, as on a file system without locks (a test seam of the test build).
  const alone = await startProgram({ display: { display: program.display }, env: { RIVORI_TEST_LOCK_ERRNO: '37' } });
  try {
    await alone.ready();
    assert.equal(alone.child.exitCode, null, 'it runs');
    assert.match(alone.output, /lock failed .*starting anyway/);
  } finally {
    await alone.stop();
  }
});

test('a start while the running copy says goodbye waits for it and then opens its own window', async () => {
  const first = await startProgram({ display: { display: program.display } });
  let second = null;
  try {
    await first.ready();
    await first.eval(`Store.data.tasks.push({ id: 'bye-1', title: 'Voor het afscheid', done: false, created: Date.now() });
      Store.changed(); await Store.flush(); return true;`);
    // The close button: the page says goodbye, saves, and only then closes the window.
    await first.eval(`document.getElementById('btn-close').click(); return true;`);
    const control = `${first.home}/during-goodbye.sock`;
    second = spawn(PROGRAM, [], { env: { ...first.env, RIVORI_TEST_CONTROL: control }, stdio: ['ignore', 'pipe', 'pipe'] });
    let output = '';
    second.stdout.on('data', (d) => { output += d; });
    second.stderr.on('data', (d) => { output += d; });
    const secondExit = new Promise((resolve) => second.on('exit', (code, signal) => resolve({ code, signal })));
    const firstExit = await Promise.race([first.exited, sleep(30000).then(() => null)]);
    assert.deepEqual(firstExit, { code: 0, signal: null }, 'the first copy closed normally');
    // The second start did not give up: it runs with a window of its own, on the same data.
    const outcome = await Promise.race([
      waitFor(() => fs.existsSync(control), { timeout: 45000, what: 'the second copy running' }).then(() => 'running'),
      secondExit.then((exit) => `exited ${JSON.stringify(exit)}`),
    ]);
    assert.equal(outcome, 'running', output);
    const page = new Control(control);
    const tasks = await waitFor(() => page.request({ op: 'eval', script: `return typeof Store !== 'undefined' && document.readyState === 'complete'
        && Store.data.tasks.length ? Store.data.tasks.map((t) => t.id) : false;` }).catch(() => false), { timeout: 60000, what: 'the second copy\'s page' });
    assert.ok(tasks.includes('bye-1'), JSON.stringify(tasks));
  } finally {
    if (second && second.exitCode === null) {
      second.kill('SIGTERM');
      await sleep(1500);
      if (second.exitCode === null) second.kill('SIGKILL');
    }
    await first.stop();
  }
});
