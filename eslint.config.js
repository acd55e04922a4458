// Lints the page (ui/). Its scripts are classic scripts loaded one after another by
// index.html: each module is a top-level const (Store, Widgets, …) that the later
// scripts use by name. So every file sees the module names the other files declare
// as read-only globals, read here from the files themselves, and no top-level name
// counts as unused for being used only elsewhere.
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const js = require('@eslint/js');
const globals = require('globals');

const UI = path.join(__dirname, 'ui');
const FILES = ['ui/*.js', 'ui/widgets/*.js'];

/** The top-level names a page script declares: `const X =`, `function X(`, `class X`. */
function declaredNames(file) {
  const text = fs.readFileSync(file, 'utf8');
  const names = new Set();
  for (const m of text.matchAll(/^(?:const|let|var|class|(?:async\s+)?function\*?)\s+([A-Za-z_$][\w$]*)/gm)) names.add(m[1]);
  return names;
}

const pageFiles = [
  ...fs.readdirSync(UI).filter((f) => f.endsWith('.js')).map((f) => `ui/${f}`),
  ...fs.readdirSync(path.join(UI, 'widgets')).filter((f) => f.endsWith('.js')).map((f) => `ui/widgets/${f}`),
];
const declared = new Map(pageFiles.map((f) => [f, declaredNames(path.join(__dirname, f))]));

/** Every other page file's top-level names, as read-only globals for `file`. */
function moduleGlobals(file) {
  const out = {};
  for (const [other, names] of declared) {
    if (other === file) continue;
    for (const name of names) if (!declared.get(file).has(name)) out[name] = 'readonly';
  }
  return out;
}

module.exports = [
  { ignores: ['ui/vendor/**'] },
  {
    files: FILES,
    ...js.configs.recommended,
    languageOptions: {
      ecmaVersion: 2024,
      sourceType: 'script',
      globals: {
        ...globals.browser,
        // The host's bridge (host/src/platform/gtk/bridge.js), injected before the page's scripts.
        rivoriHost: 'readonly',
        // The speech recogniser and zip reader (vendor/, packed from node_modules by the build).
        Vosk: 'readonly',
        fflate: 'readonly',
      },
    },
    rules: {
      ...js.configs.recommended.rules,
      'no-unused-vars': ['error', { vars: 'local' }],
    },
  },
  ...pageFiles.map((file) => ({ files: [file], languageOptions: { globals: moduleGlobals(file) } })),
  // The random source is also required by node (tests, benches, art scripts).
  { files: ['ui/random.js'], languageOptions: { globals: { module: 'readonly' } } },
];
