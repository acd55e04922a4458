// Loads page scripts into one jsdom window, the way the page's <script> tags do,
// so tests call the real modules without a bundler.
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');
const { JSDOM } = require('jsdom');

const UI = path.join(__dirname, '..', '..', 'ui');

/**
 * Creates a page with the given scripts (paths relative to ui/) run in order.
 * options.html: body markup (defaults to ui/index.html's body when `useIndex`).
 * options.globals: values set on window before the scripts run (e.g. a fake host).
 * options.url: page address (localStorage is per origin).
 * Returns { window, document, get(name), run(code) }.
 */
function loadPage(scripts, options = {}) {
  let html = options.html ?? '<!doctype html><html><body></body></html>';
  if (options.useIndex) {
    html = fs.readFileSync(path.join(UI, 'index.html'), 'utf8').replace(/<script\b[^>]*><\/script>/g, '');
  }
  const dom = new JSDOM(html, {
    url: options.url ?? 'http://127.0.0.1/',
    runScripts: 'outside-only',
    pretendToBeVisual: true,
  });
  const { window } = dom;
  Object.assign(window, options.globals ?? {});
  // Each file runs as a classic script in the window's context (not through eval), so its
  // top-level `const` module stays visible to the later files and to get()/run(), as on the page.
  const context = dom.getInternalVMContext();
  const exec = (code, filename) => new vm.Script(code, { filename }).runInContext(context);
  for (const file of scripts) {
    exec(fs.readFileSync(path.join(UI, file), 'utf8'), path.join(UI, file));
  }
  return {
    window,
    document: window.document,
    /** A page global, including `const` modules that are not window properties. */
    get: (name) => exec(name, 'get'),
    run: (code) => exec(code, 'run'),
    close: () => window.close(),
  };
}

/** Reads a file under ui/ as text. */
function uiFile(rel) {
  return fs.readFileSync(path.join(UI, rel), 'utf8');
}

/** A fetch for the page's own files: a file under ui/ answers its JSON, anything else 404. */
async function fetchUiFile(url) {
  const file = path.join(UI, String(url));
  if (!fs.existsSync(file)) return { ok: false, status: 404 };
  const text = fs.readFileSync(file, 'utf8');
  return { ok: true, status: 200, json: async () => JSON.parse(text) };
}

/**
 * A fake host bridge (the native program's side) for `globals.rivoriHost = host.bridge`.
 * `answers` holds a value or a function (given the command's call number) per command;
 * an unknown command fails. `count(cmd)` tells how often a command was asked.
 */
function fakeHost(answers) {
  const calls = [];
  return {
    calls,
    answers,
    count: (cmd) => calls.filter((c) => c === cmd).length,
    bridge: {
      invoke: async (cmd) => {
        calls.push(cmd);
        const a = answers[cmd];
        if (a === undefined) throw new Error(`unknown command: ${cmd}`);
        return typeof a === 'function' ? a(calls.filter((c) => c === cmd).length) : a;
      },
    },
  };
}

module.exports = { loadPage, uiFile, fetchUiFile, fakeHost, UI };
