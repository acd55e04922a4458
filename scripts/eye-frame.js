#!/usr/bin/env node
// Writes the eye's resting drawing into ui/index.html, so that the first frame the
// window shows already holds the eye, before any script has run. The drawing is the
// one ui/ring.js builds (same geometry, same classes, styled by the same rules); the
// script replaces it with its own copy when it starts.
//
//   node scripts/eye-frame.js          rewrite index.html
//   node scripts/eye-frame.js --check  exit 1 when index.html is out of date
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const { JSDOM } = require('jsdom');

const UI = path.join(__dirname, '..', 'ui');
const INDEX = path.join(UI, 'index.html');
const BEGIN = '<!-- eye:begin (made by scripts/eye-frame.js) -->';
const END = '<!-- eye:end -->';

/** The markup ring.js builds at rest, where the browser has no canvas. */
function restingEye() {
  const dom = new JSDOM('<!doctype html><html><body><div id="ring"></div></body></html>', {
    runScripts: 'outside-only',
    pretendToBeVisual: true,
  });
  try {
    // One script: a `const` made by one eval is not seen by the next.
    dom.window.eval(['random.js', 'ring.js'].map((file) => fs.readFileSync(path.join(UI, file), 'utf8')).join('\n'));
    return dom.window.document.getElementById('ring').innerHTML;
  } finally {
    dom.window.close();
  }
}

function withEye(html, eye) {
  const start = html.indexOf(BEGIN);
  const end = html.indexOf(END);
  if (start < 0 || end < start) throw new Error(`index.html has no ${BEGIN} … ${END} block inside #ring`);
  return html.slice(0, start + BEGIN.length) + eye + html.slice(end);
}

function main() {
  const html = fs.readFileSync(INDEX, 'utf8');
  const next = withEye(html, restingEye());
  if (process.argv.includes('--check')) {
    if (next !== html) {
      console.error('ui/index.html: the eye drawing is out of date; run node scripts/eye-frame.js');
      process.exit(1);
    }
    return;
  }
  if (next !== html) fs.writeFileSync(INDEX, next);
}

if (require.main === module) main();
module.exports = { restingEye, withEye, BEGIN, END };
