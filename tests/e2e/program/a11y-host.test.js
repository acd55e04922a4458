// The real program as a screen reader sees it: the accessibility tree that the
// desktop's accessibility bus (AT-SPI) carries, walked with pyatspi. Every control
// that takes the keyboard focus must have a name, on a board with every widget type,
// in the settings dialog and in the robot's menu, in both languages.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { spawn, execFile } = require('node:child_process');
const path = require('node:path');
const { startProgram, waitFor, sleep } = require('../program');
const { everyTypeBoard } = require('../every-type');

const WALK = path.join(__dirname, 'a11y-walk.py');

let bus;
let launcher;
let program;

/** A private session bus; resolves { address, stop() }. */
function startSessionBus() {
  return new Promise((resolve, reject) => {
    const daemon = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], { stdio: ['ignore', 'pipe', 'ignore'] });
    let text = '';
    daemon.stdout.on('data', (d) => {
      text += d;
      if (text.includes('\n')) resolve({ address: text.split('\n')[0].trim(), stop: () => daemon.kill() });
    });
    daemon.on('exit', (code) => reject(new Error(`dbus-daemon exited (${code})`)));
  });
}

/** The focusable controls without a name: { nodes, unnamed: [{ role, path, id, class }] }. */
function walk() {
  return new Promise((resolve, reject) => {
    execFile('/usr/bin/python3', [WALK], { env: program.env, timeout: 120000, maxBuffer: 16 << 20 }, (err, stdout, stderr) => {
      if (err) reject(new Error(`${err.message}\n${stderr}`));
      else resolve(JSON.parse(stdout));
    });
  });
}

const describe = (list) => list.map((n) => `${n.role} #${n.id} .${n.class} ${n.path}`).join('\n');

before(async () => {
  bus = await startSessionBus();
  const env = { ...process.env, DBUS_SESSION_BUS_ADDRESS: bus.address };
  launcher = spawn('/usr/libexec/at-spi-bus-launcher', ['--launch-immediately'], { env, stdio: 'ignore' });
  program = await startProgram({ env: { DBUS_SESSION_BUS_ADDRESS: bus.address, NO_AT_BRIDGE: '0' } });
  await program.ready();
  await program.eval(everyTypeBoard({ id: 'a11y' }));
  await sleep(1500);
});

after(async () => {
  if (program) await program.stop();
  if (launcher) launcher.kill();
  if (bus) bus.stop();
});

for (const lang of ['en', 'nl']) {
  test(`${lang}: every focusable control on a board of every widget type has a name`, async () => {
    await program.eval(`await I18n.set(${JSON.stringify(lang)}); return true;`);
    await sleep(800);
    const { nodes, unnamed } = await walk();
    assert.ok(nodes > 500, `the walk reached the page (${nodes} nodes)`);
    assert.deepEqual(unnamed, [], describe(unnamed));
  });
}

test('the settings dialog, opened with the keyboard, names every control', async () => {
  await program.eval(`document.getElementById('btn-settings').focus(); document.getElementById('btn-settings').click(); return true;`);
  await waitFor(() => program.eval(`return document.getElementById('settings').open;`), { what: 'the settings dialog' });
  await sleep(500);
  const { unnamed } = await walk();
  assert.deepEqual(unnamed, [], describe(unnamed));
  await program.eval(`Parent.close(); return true;`);
});

test("the robot's menu names every control", async () => {
  await program.eval(`
    const robot = document.getElementById('rudu');
    robot.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true }));
    return true;`);
  await waitFor(() => program.eval(`return !document.getElementById('rudu-menu').hidden;`), { what: "the robot's menu" });
  await sleep(500);
  const { unnamed } = await walk();
  assert.deepEqual(unnamed, [], describe(unnamed));
});
