'use strict';
// A page left alone makes nothing that only the engine's collector can take back: while a
// board of every widget type stands untouched, no path objects, canvases or elements are
// made by the turning eye or the meters' repaints. (WebKit collects such objects late; in the
// program each one left per frame made the untouched page grow by megabytes a minute.)
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { usePreview, openPreview } = require('../preview.js');
const { everyTypeBoard, inPage } = require('../every-type');

// Runs in the page before its scripts: counts path objects and canvases made, by source file.
function instrument() {
  const made = {};
  const count = (kind) => {
    const stack = new Error().stack || '';
    const file = (/\/(\w+\.js)/.exec(stack.split('\n').slice(2).join('\n')) || [])[1] || '?';
    made[`${kind} ${file}`] = (made[`${kind} ${file}`] || 0) + 1;
  };
  const Native = window.Path2D;
  window.Path2D = function Path2D(...args) {
    count('Path2D');
    return new Native(...args);
  };
  window.Path2D.prototype = Native.prototype;
  const create = Document.prototype.createElement;
  Document.prototype.createElement = function createElement(tag, ...rest) {
    if (String(tag).toLowerCase() === 'canvas') count('canvas');
    return create.call(this, tag, ...rest);
  };
  window.__made = () => ({ ...made });
}

const preview = usePreview();

test('a board of every widget type left alone makes no path objects or canvases (fake-free: real timers, 8 s)', async () => {
  const { page, context, errors } = await openPreview(preview.browser, preview.server, {
    viewport: { width: 1600, height: 1000 },
    beforeLoad: async (p) => {
      await p.context().route(/^(?!http:\/\/127\.0\.0\.1)/, (route) => route.abort());
      await p.addInitScript(instrument);
      await p.addInitScript(() => localStorage.setItem('rivori.lang', 'en'));
    },
  });
  await page.waitForFunction(() => typeof Widgets !== 'undefined' && document.getElementById('widgets-edit'));
  await page.evaluate(inPage(everyTypeBoard({ id: 'idle' })));
  await page.waitForTimeout(4000);
  const before = await page.evaluate(() => window.__made());
  assert.ok(before['canvas ring.js'] >= 1, 'the eye is painted on a canvas');
  await page.waitForTimeout(8000);
  const after = await page.evaluate(() => window.__made());
  const grown = Object.fromEntries(Object.entries(after).filter(([k, v]) => v !== (before[k] || 0)).map(([k, v]) => [k, v - (before[k] || 0)]));
  assert.deepEqual(grown, {}, 'made while the page was left alone');
  // (The preview is offline: failed and refused requests are expected.)
  assert.deepEqual(errors.filter((e) => !/ERR_|404|net::|Content Security Policy|Fetch API|Failed to fetch/.test(e)), []);
  await context.close();
});
