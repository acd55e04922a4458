// The widget board in the real program: edit mode, a card dragged to another zone
// with the real mouse, a card moved with real key presses, and the new order in
// the data file on disk.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { startProgram, waitFor, sleep } = require('../program');

let program;

/** Screen point at fractions (fx, fy) of an element. */
async function pointIn(selector, fx = 0.5, fy = 0.5) {
  const point = await program.pointIn(selector, fx, fy);
  assert.ok(point, `${selector} is on screen`);
  return point;
}

const click = (selector) => program.click(selector);

/** Presses the mouse at `from`, moves in small steps to `to` and releases there. */
async function drag(from, to, steps = 24) {
  program.xdotool('mousemove', String(from.x), String(from.y));
  await sleep(150);
  program.xdotool('mousedown', '1');
  await sleep(150);
  for (let i = 1; i <= steps; i++) {
    const x = Math.round(from.x + ((to.x - from.x) * i) / steps);
    const y = Math.round(from.y + ((to.y - from.y) * i) / steps);
    program.xdotool('mousemove', String(x), String(y));
    await sleep(40);
  }
  await sleep(200);
  program.xdotool('mouseup', '1');
}

/** Card types per zone, as on screen. */
const screenOrder = () => program.eval(`const out = {};
  for (const zone of ['left', 'center', 'right']) {
    const node = document.querySelector('[data-zone="' + zone + '"]:not(.widget)');
    out[zone] = [...node.children].filter((c) => c.classList.contains('widget')).map((c) => [...c.classList].find((k) => k.startsWith('w-')).slice(2));
  }
  return out;`);

/** The widget list in the data file on disk as "type:zone" texts, or null while unreadable. */
function storedOrder() {
  try {
    const data = JSON.parse(fs.readFileSync(path.join(program.dataDir, 'rivori-data.json'), 'utf8'));
    return Array.isArray(data.widgets) ? data.widgets.map((w) => `${w.type}:${w.zone}`) : null;
  } catch {
    return null;
  }
}

const waitForStored = (expected, what) => waitFor(() => JSON.stringify(storedOrder()) === JSON.stringify(expected), { timeout: 10000, what })
  .catch((e) => { throw new Error(`${e.message}; on disk: ${JSON.stringify(storedOrder())}`); });

before(async () => {
  program = await startProgram();
  await program.ready();
});

after(async () => {
  await program?.stop();
  if (program) fs.rmSync(program.home, { recursive: true, force: true });
});

test('a first start saves the default board to the data file', async () => {
  await waitForStored(['clock:left', 'calendar:left', 'book:center', 'daily:center', 'system:center', 'timer:center',
    'notes:center', 'agenda:right', 'tasks:right'], 'the default board on disk');
  assert.deepEqual(await screenOrder(), {
    left: ['clock', 'calendar'], center: ['book', 'daily', 'system', 'timer', 'notes'], right: ['agenda', 'tasks'],
  });
});

test('in edit mode a card dragged by its handle with the mouse lands in another zone, and the order is saved', async () => {
  await click('#widgets-edit');
  await waitFor(() => program.eval(`return document.body.classList.contains('editing-widgets')
    && !document.querySelector('.w-agenda .widget-handle').hidden;`), { what: 'edit mode' });
  assert.equal(await program.eval(`return document.getElementById('widgets-edit').textContent;`), 'Done');

  const from = await pointIn('.w-agenda > .widget-head > .widget-handle');
  const to = await pointIn('[data-zone="left"] > .w-clock', 0.3, 0.25);
  await drag(from, to);
  await waitFor(() => program.eval(`return !document.querySelector('.widget.dragging');`), { what: 'the drag to end' });
  assert.deepEqual(await screenOrder(), {
    left: ['agenda', 'clock', 'calendar'], center: ['book', 'daily', 'system', 'timer', 'notes'], right: ['tasks'],
  });
  await waitForStored(['agenda:left', 'clock:left', 'calendar:left', 'book:center', 'daily:center', 'system:center',
    'timer:center', 'notes:center', 'tasks:right'], 'the dragged order on disk');
  // The agenda panel moved with its card and still works there.
  assert.equal(await program.eval(`return !!document.querySelector('[data-zone="left"] > .w-agenda [data-fixed="agenda"] #agenda-list');`), true);
});

test('a card moves with the arrow and Home keys on its focused handle, and the order is saved', async () => {
  // Focus is put on the handle directly; the moves themselves are real key presses.
  await program.eval(`document.querySelector('.w-tasks .widget-handle').focus(); return true;`);
  program.xdotool('key', 'Left');
  await waitFor(async () => (await screenOrder()).center.at(-1) === 'tasks', { what: 'tasks at the end of the center zone' });
  program.xdotool('key', 'Home');
  await waitFor(async () => (await screenOrder()).center[0] === 'tasks', { what: 'tasks first in the center zone' });
  program.xdotool('key', 'Down');
  await waitFor(async () => (await screenOrder()).center[1] === 'tasks', { what: 'tasks one further down' });
  assert.equal(await program.eval(`return document.activeElement === document.querySelector('.w-tasks .widget-handle');`), true,
    'the handle keeps the focus');
  assert.deepEqual(await screenOrder(), {
    left: ['agenda', 'clock', 'calendar'], center: ['book', 'tasks', 'daily', 'system', 'timer', 'notes'], right: [],
  });

  await click('#widgets-edit');
  await waitFor(async () => !(await program.eval('return Widgets.editing;')), { what: 'edit mode ends' });
  await waitForStored(['agenda:left', 'clock:left', 'calendar:left', 'book:center', 'tasks:center', 'daily:center',
    'system:center', 'timer:center', 'notes:center'], 'the keyboard order on disk');
  // Outside edit mode the board is drawn from the stored list in the same order.
  assert.deepEqual(await screenOrder(), {
    left: ['agenda', 'clock', 'calendar'], center: ['book', 'tasks', 'daily', 'system', 'timer', 'notes'], right: [],
  });
});

test('closing a big window leaves a scrolled column where it was, with the focus on the card', async () => {
  const r = await program.eval(`
    if (Widgets.editing) Widgets.setEditing(false);
    Store.data.widgets = [...Array(8)].map((_, i) => ({ id: 'n' + i, type: 'notes', zone: 'center', state: { text: 'x' } }))
      .concat([{ id: 'g', type: 'slide', zone: 'center', state: null }]);
    Widgets.render();
    await new Promise((r) => setTimeout(r, 500));
    const column = document.querySelector('.col-center');
    document.querySelector('.widget[data-id="g"]').scrollIntoView();
    const before = column.scrollTop;
    document.querySelector('.widget[data-id="g"] .widget-enlarge').click();
    await new Promise((r) => setTimeout(r, 500));
    const open = column.scrollTop;
    document.querySelector('dialog.widget-dialog .widget-dialog-close').click();
    await new Promise((r) => setTimeout(r, 300));
    return { before, open, after: column.scrollTop, focus: document.activeElement.closest('.widget')?.dataset.id };`);
  assert.ok(r.before > 200, `the column was scrolled (${r.before})`);
  assert.deepEqual(r, { before: r.before, open: r.before, after: r.before, focus: 'g' });
});
