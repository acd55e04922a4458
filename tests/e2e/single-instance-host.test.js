// The real program under Xvfb: a second start brings the running window to the front
// instead of opening a second copy over the same data file.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { spawn, execFileSync } = require('node:child_process');
const { startProgram, waitFor, PROGRAM } = require('./program');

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

test('with a session bus the running copy owns its name there and a second start is handed over through it', async () => {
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
