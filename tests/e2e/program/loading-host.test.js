// The real program while the data file is still being read: its first read is held back
// (test build: RIVORI_TEST_HOLD_LOAD) the way a large file on a slow disk holds it back.
// Whatever the family does meanwhile (close, Alt+F4, a setting) and a crash of the page
// must leave the data file and its backup exactly as they were.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startProgram, startDisplay, waitFor, sleep, Control } = require('../program');

// A board the page takes as it is: nothing in it asks for a save at start.
const STORED = JSON.stringify({
  version: 1,
  events: [],
  tasks: [
    { id: 'k1', title: 'Spreekbeurt over Rire', due: '', done: false, doneAt: null },
    { id: 'k2', title: 'Wiskunde hoofdstuk 4', due: '', done: false, doneAt: null },
  ],
  settings: { browserUrl: 'https://duckduckgo.com/', sound: true },
  widgets: [{ id: 'w-notes', type: 'notes', zone: 'left', collapsed: false, state: { text: `Notities\n${'regel '.repeat(40000)}` } }],
  layout: 2,
}, null, 1);
const BACKUP = JSON.stringify({ version: 1, tasks: [{ id: 'k0', title: 'Gisteren' }], settings: {}, widgets: [], layout: 2 }, null, 1);
const NOT_READ = 'the data file has not been read by this page; nothing is written';

let display;
before(async () => { display = await startDisplay(); });
after(async () => { await display?.stop(); });

/** A home with the data file and its backup in place; answers { home, dir, files() }. */
function preparedHome() {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'rivori-loading-'));
  const dir = path.join(home, 'data', 'com.vezodarevuv.rivori');
  fs.mkdirSync(dir, { recursive: true });
  fs.writeFileSync(path.join(dir, 'rivori-data.json'), STORED);
  fs.writeFileSync(path.join(dir, 'rivori-data.bak.json'), BACKUP);
  const read = (name) => { try { return fs.readFileSync(path.join(dir, name), 'utf8'); } catch { return null; } };
  return { home, dir, files: () => ({ data: read('rivori-data.json'), backup: read('rivori-data.bak.json') }) };
}

/** Starts the program with its first read held back; resolves once the page waits for it. */
async function startHeld(home) {
  const program = await startProgram({ display, home, env: { RIVORI_TEST_HOLD_LOAD: '1' } });
  const control = new Control(path.join(home, 'control.sock'));
  program.hold = () => control.request({ op: 'load_hold' });
  program.release = () => control.request({ op: 'load_release' });
  await program.ready();
  await waitFor(async () => (await program.hold()).waiting, { what: 'the held-back read' });
  assert.equal(await program.eval('return Store.state;'), 'loading');
  return program;
}

function assertUntouched(files, when) {
  const now = files();
  assert.ok(now.data === STORED, `${when}: the data file changed (${now.data?.length} bytes)`);
  assert.ok(now.backup === BACKUP, `${when}: the backup changed (${now.backup?.length} bytes)`);
}

/** What the host answers a save sent straight from the page, before its load has answered. */
const directSaves = (program) => program.eval(`const out = [];
  for (const args of [{ data: '{}' }, { data: '{}', generation: 1 }]) {
    try { await rivoriHost.invoke('save_store', args); out.push('written'); } catch (e) { out.push(e.message); }
  }
  return out;`);

/** A setting changed the way a child does it: the sound button in the title bar. */
const changeSetting = (program) => program.click('#btn-sound');

const closeWays = {
  'the close button': (program) => program.click('#btn-close'),
  'Alt+F4': (program) => {
    const id = program.xdotool('search', '--onlyvisible', '--name', '^(RIVORI|RIRE)$').split('\n')[0];
    program.xdotool('windowactivate', '--sync', id);
    program.xdotool('key', 'alt+F4');
  },
};

for (const [way, close] of Object.entries(closeWays)) {
  test(`${way} and a settings change while the first read is held back leave both files byte for byte`, async () => {
    const { home, files } = preparedHome();
    const program = await startHeld(home);
    try {
      assert.deepEqual(await directSaves(program), [NOT_READ, NOT_READ], 'the host refuses saves as they arrive');
      await changeSetting(program);
      await close(program);
      await sleep(1500);
      assert.equal(program.child.exitCode, null, 'the close waits for the data');
      assertUntouched(files, 'while held back');

      await program.release();
      const exit = await Promise.race([program.exited, sleep(15000).then(() => null)]);
      assert.deepEqual(exit, { code: 0, signal: null }, 'the window closes once the data is read');
      assertUntouched(files, 'after the close');
    } finally {
      await program.stop();
      fs.rmSync(home, { recursive: true, force: true });
    }
  });
}

test('the page killed during a held-back load comes back, reads the data and loses nothing', async () => {
  const { home, files } = preparedHome();
  const program = await startHeld(home);
  try {
    await program.eval('window.__firstPage = 1; return true;');
    for (const pid of program.webProcesses()) process.kill(pid, 'SIGKILL');
    // The reloaded page asks for the data behind the held-back read, and may not save before its own answer.
    await waitFor(() => program.eval('return window.__firstPage === undefined && typeof Store !== "undefined" && Store.state;')
      .catch(() => false), { timeout: 60000, what: 'the reloaded page' });
    assert.equal(await program.eval('return Store.state;'), 'loading');
    assert.deepEqual(await directSaves(program), [NOT_READ, NOT_READ]);
    await program.ready();
    await changeSetting(program);
    await sleep(1500);
    assertUntouched(files, 'while held back, after the crash');

    await program.release();
    await waitFor(() => program.eval('return Store.state === "saved" && document.getElementById("task-list").textContent;').catch(() => false),
      { timeout: 30000, what: 'the data on screen' }).then((text) => assert.match(text, /Spreekbeurt over Rire/));
    assert.equal(await program.eval('return Store.data.settings.sound;'), true, 'the click on the stand-in model is gone');
    await sleep(1500);
    assertUntouched(files, 'once read');

    // The next change is saved the usual way: the stored text moves to the backup.
    await program.eval(`Store.data.tasks.push({ id: 'k3', title: 'Na het herstel', due: '', done: false, doneAt: null });
      Store.changed(); return await Store.flush();`);
    const saved = files();
    assert.equal(saved.backup, STORED);
    const model = JSON.parse(saved.data);
    assert.deepEqual(model.tasks.map((t) => t.id), ['k1', 'k2', 'k3']);
    assert.equal(model.widgets[0].state.text, JSON.parse(STORED).widgets[0].state.text);
  } finally {
    await program.stop();
    fs.rmSync(home, { recursive: true, force: true });
  }
});
