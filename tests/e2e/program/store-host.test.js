// The page's data in the real program: what it does not know it writes back
// unchanged, and the system widgets show this machine's figures.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startProgram, waitFor } = require('../program');

const FUTURE_WIDGET = { id: 'w-future', type: 'hologram', zone: 'right', collapsed: false, state: { beam: 3, colours: ['cyan'] } };

let program;
let dataFile;

before(async () => {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'rivori-store-'));
  const dir = path.join(home, 'data', 'com.vezodarevuv.rivori');
  fs.mkdirSync(dir, { recursive: true });
  dataFile = path.join(dir, 'rivori-data.json');
  fs.writeFileSync(dataFile, JSON.stringify({
    version: 1,
    events: [],
    tasks: [],
    settings: { sound: false, fromTheFuture: { on: true } },
    widgets: [
      { id: 'w-sys', type: 'system', zone: 'center', collapsed: false, state: {} },
      FUTURE_WIDGET,
      { id: 'w-cpu', type: 'cpu', zone: 'left', collapsed: false, state: { view: 'graph' } },
    ],
    layout: 2,
    plugins: { newer: [1, 2, 3] },
  }));
  program = await startProgram({ home });
  await program.ready();
});

after(async () => { await program?.stop(); });

test('after a change the data file carries unknown members and unknown widget records back unchanged', async () => {
  await program.eval(`Store.data.tasks.push({ id: Store.uid(), title: 'Huiswerk', done: false, created: Date.now() });
    Store.changed(); await Store.flush(); return true;`);
  const saved = JSON.parse(fs.readFileSync(dataFile, 'utf8'));
  assert.deepEqual(saved.plugins, { newer: [1, 2, 3] });
  assert.deepEqual(saved.settings.fromTheFuture, { on: true });
  assert.deepEqual(saved.widgets.find((w) => w.id === 'w-future'), FUTURE_WIDGET);
  assert.deepEqual(saved.widgets.map((w) => w.id), ['w-sys', 'w-future', 'w-cpu'], 'the unknown record keeps its place');
  assert.equal(saved.tasks[0].title, 'Huiswerk');
  assert.match(fs.readFileSync(dataFile, 'utf8'), /^\{\n "version": 1,/, 'one space of indentation');
});

test('the system report and a live meter show the real figures of this machine', async () => {
  const status = await program.eval(`return await rivoriHost.invoke('system_status');`);
  const expectedTotal = await program.eval(`return WidgetUtil.bytes(${status.mem_total});`);
  const report = await waitFor(() => program.eval(`const card = document.querySelector('[data-id="w-sys"]');
    const text = card ? card.textContent : '';
    return text.includes(${JSON.stringify(expectedTotal)}) ? text : null;`), { timeout: 20000, what: 'the report' });
  assert.ok(!report.includes(await program.eval(`return I18n.t('system.onlyInApp');`)), 'no "only in the app" row in the app');
  // The meter draws something once the second sample has come in (the first is discarded).
  const drawn = await waitFor(() => program.eval(`const c = document.querySelector('[data-id="w-cpu"] canvas');
    if (!c || !c.width) return false;
    const px = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    for (let i = 3; i < px.length; i += 4) if (px[i] !== 0) return true;
    return false;`), { timeout: 20000, what: 'a drawn meter' });
  assert.equal(drawn, true);
  const sample = await waitFor(() => program.eval('const h = Meters.history; return h.length ? h[h.length - 1] : null;'),
    { timeout: 20000, what: 'a sample from the host' });
  assert.ok(sample, 'samples come from the host');
});
