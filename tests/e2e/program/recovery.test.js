// The real program starting on damaged data folders: it opens, tells the user
// once, starts from the best copy, and never destroys a text the user had.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startProgram, startDisplay, waitFor } = require('../program');

const GOOD = JSON.stringify({
  version: 1,
  events: [],
  tasks: [{ id: 'k1', title: 'Bread kopen voor oma', done: false, created: 1 }],
  settings: {},
  widgets: null,
  layout: 2,
  keepMe: { from: 'an older version' },
}, null, 1);

const cases = [
  { name: 'a data file that is not UTF-8, with a good backup', data: Buffer.from([0x7b, 0x22, 0xff, 0xfe, 0x22, 0x7d]), backup: GOOD, recovered: true },
  { name: 'a data file that is not JSON, with a good backup', data: Buffer.from('{"tasks": [ half a file'), backup: GOOD, recovered: true },
  { name: 'both files damaged', data: Buffer.from('not json at all'), backup: Buffer.from('{also broken'), recovered: false },
  { name: 'a damaged data file and no backup', data: Buffer.from([0xc3, 0x28, 0x7b]), backup: null, recovered: false },
];

let display;
before(async () => { display = await startDisplay(); });
after(async () => { await display?.stop(); });

/** Every original byte sequence must still be the content of some file in the folder. */
function assertKept(dir, originals) {
  const contents = fs.readdirSync(dir).filter((f) => fs.statSync(path.join(dir, f)).isFile())
    .map((f) => fs.readFileSync(path.join(dir, f)));
  for (const original of originals) {
    assert.ok(contents.some((c) => c.equals(original)), `a text of ${original.length} bytes is gone`);
  }
}

for (const c of cases) {
  test(`starting on ${c.name} shows the notice once and keeps every text`, async () => {
    const home = fs.mkdtempSync(path.join(os.tmpdir(), 'rivori-recovery-'));
    const dir = path.join(home, 'data', 'com.vezodarevuv.rivori');
    fs.mkdirSync(dir, { recursive: true });
    fs.writeFileSync(path.join(dir, 'rivori-data.json'), c.data);
    const originals = [Buffer.from(c.data)];
    if (c.backup !== null) {
      fs.writeFileSync(path.join(dir, 'rivori-data.bak.json'), c.backup);
      originals.push(Buffer.from(c.backup));
    }
    const program = await startProgram({ display, home });
    try {
      await program.ready();
      const notice = await waitFor(() => program.eval(`const b = document.getElementById('reminder-banner');
        return b && !b.hidden ? document.getElementById('reminder-text').textContent : null;`), { what: 'the notice' });
      const kept = fs.readdirSync(dir).filter((f) => /^rivori-data\.(bak\.)?(unreadable|invalid|restored)-/.test(f));
      assert.ok(kept.length >= 1, 'a copy is set aside');
      assert.ok(kept.some((f) => notice.includes(f)), `the notice names the copy: ${notice}`);

      if (c.recovered) {
        const tasks = await program.eval(`return document.getElementById('task-list').textContent;`);
        assert.match(tasks, /Bread kopen voor oma/, 'the backup\'s tasks are on screen');
      }
      // A change, then two saves.
      await program.eval(`Store.data.tasks.push({ id: Store.uid(), title: 'nieuw', done: false, created: Date.now() });
        Store.changed(); await Store.flush(); await Store.flush(); return true;`);
      await program.eval(`Store.data.settings.sound = !Store.data.settings.sound; Store.persist(); await Store.flush(); return true;`);
      assertKept(dir, originals);
      const saved = JSON.parse(fs.readFileSync(path.join(dir, 'rivori-data.json'), 'utf8'));
      if (c.recovered) assert.deepEqual(saved.keepMe, { from: 'an older version' }, 'unknown members of the backup survive');
    } finally {
      await program.stop();
    }

    // The next start reads the good new file: nothing new is set aside and no notice shows.
    const before = fs.readdirSync(dir).length;
    const again = await startProgram({ display, home });
    try {
      await again.ready();
      await new Promise((r) => setTimeout(r, 1500));
      const shown = await again.eval(`return !document.getElementById('reminder-banner').hidden;`);
      assert.equal(shown, false, 'the notice appears once');
      assert.equal(fs.readdirSync(dir).length, before);
      assertKept(dir, originals);
    } finally {
      await again.stop();
      fs.rmSync(home, { recursive: true, force: true });
    }
  });
}
