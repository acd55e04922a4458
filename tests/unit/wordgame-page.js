// A board in jsdom with one game widget, the language packs from disk, the real voice
// (sound off, so its lines show as text) and a hand-turned clock.
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const { loadPage, fetchUiFile, UI } = require('./harness.js');
const { fakeTime, settle } = require('./fake-time.js');

const pack = (file) => JSON.parse(fs.readFileSync(path.join(UI, 'lang', file), 'utf8'));

/**
 * Opens a board at `start` (ms) with one record of `type` and the given state.
 * options: lang ("en"), mode ("rivori"), extra (more scripts before the widget's),
 * prepare (called with the page before the board is drawn).
 */
async function gameBoard(type, start, state = {}, options = {}) {
  const clock = fakeTime(start);
  const scripts = ['random.js', 'i18n.js', 'store.js', 'dateutil.js', 'persona.js', 'rivori.js', 'widgets.js', 'widgets/core.js', 'widgets/match.js', ...(options.extra || []), `widgets/${type}.js`];
  const page = loadPage(scripts, { useIndex: true, globals: { ...clock.globals, fetch: fetchUiFile } });
  await page.get('I18n').set(options.lang || 'en');
  await settle(4);
  const Store = page.get('Store');
  Store.data.settings.sound = false;
  Store.data.settings.mode = options.mode || 'rivori';
  Store.data.layout = 2;
  Store.data.widgets = [{ id: 'g1', type, zone: 'center', state }];
  const Widgets = page.get('Widgets');
  if (options.prepare) options.prepare(page);
  Widgets.render();
  const doc = page.document;
  const body = () => doc.querySelector(`.w-${type} .widget-body`);
  return {
    page, clock, Store, Widgets, doc, body,
    logic: Widgets.types[type].logic,
    /** The record's state as plain data. */
    state: () => JSON.parse(JSON.stringify(Store.data.widgets[0].state)),
    /** The card's element for a selector. */
    $: (sel) => body().querySelector(sel),
    $$: (sel) => [...body().querySelectorAll(sel)],
    /** Presses keys on the focused widget body (or `target`). */
    keys(list, target) {
      const node = target || body();
      node.focus();
      for (const key of list) {
        node.dispatchEvent(new page.window.KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }));
      }
    },
    /** The assistant's line and detail under the eye. */
    voice: () => ({ line: doc.getElementById('rivori-line').textContent, detail: doc.getElementById('rivori-detail').textContent }),
    close: () => page.close(),
  };
}

module.exports = { gameBoard, pack };
