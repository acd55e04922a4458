// What the board makes anew and what it lets go: closing the big window remounts only the
// enlarged card, and an unmounted widget's canvases give up their pixels at once.
'use strict';
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { loadPage } = require('./harness');

const SCRIPTS = ['i18n.js', 'store.js', 'dateutil.js', 'clock.js', 'widgets.js', 'widgets/core.js'];

function board(widgets) {
  const page = loadPage(SCRIPTS, { useIndex: true });
  const Store = page.get('Store');
  const Widgets = page.get('Widgets');
  const mounts = [];
  const canvases = [];
  for (const type of ['duel', 'notes']) {
    Widgets.register({
      type,
      titleKey: `widget.${type}`,
      mount(body) {
        mounts.push(type);
        const canvas = page.document.createElement('canvas');
        canvas.width = 300;
        canvas.height = 150;
        body.append(canvas);
        canvases.push(canvas);
      },
    });
  }
  Store.data.widgets = widgets;
  Store.data.layout = 2;
  Widgets.render();
  const card = (id) => page.document.querySelector(`.widget[data-id="${id}"]`);
  return { page, Widgets, mounts, canvases, card };
}

const rec = (id, type, zone) => ({ id, type, zone, state: {} });

test('closing the big window brings back only the enlarged card; the others keep running as they were', () => {
  const b = board([rec('a', 'duel', 'center'), rec('n', 'notes', 'left'), rec('m', 'notes', 'right')]);
  assert.deepEqual(b.mounts, ['duel', 'notes', 'notes']);
  const notesCanvas = b.card('n').querySelector('canvas');
  b.card('a').querySelector('.widget-enlarge').click();
  assert.equal(b.Widgets.bigId, 'a');
  b.Widgets.closeBig();
  assert.equal(b.Widgets.bigId, null);
  // Mounted in the big window, then once more in its card; the notes were never remounted.
  assert.deepEqual(b.mounts, ['duel', 'notes', 'notes', 'duel', 'duel']);
  assert.equal(b.card('n').querySelector('canvas'), notesCanvas);
  assert.ok(b.card('a').querySelector('.widget-body canvas'), 'the duel is back in its card');
  assert.equal(b.page.document.activeElement, b.card('a').querySelector('.widget-enlarge'));
});

test("an unmounted widget's canvases give up their pixels: on a redraw, in the big window and on removal", () => {
  const b = board([rec('a', 'duel', 'center'), rec('n', 'notes', 'left')]);
  const size = (c) => [c.width, c.height];
  const [duel, notes] = b.canvases;
  b.Widgets.render();
  assert.deepEqual([duel, notes].map(size), [[0, 0], [0, 0]]);
  assert.deepEqual(b.canvases.slice(2).map(size), [[300, 150], [300, 150]], 'the new ones keep theirs');

  b.card('a').querySelector('.widget-enlarge').click();
  const inCard = b.canvases[2];
  const inBig = b.canvases[4];
  assert.deepEqual(size(inCard), [0, 0]);
  b.Widgets.closeBig();
  assert.deepEqual(size(inBig), [0, 0]);

  b.Widgets.setEditing(true);
  const last = b.card('n').querySelector('canvas');
  b.card('n').querySelector('.widget-remove').click();
  assert.deepEqual(size(last), [0, 0]);
});
