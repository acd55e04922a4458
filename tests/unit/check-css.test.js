// The style-sheet check that `make test` runs: which repeats it names and which it lets pass.
'use strict';
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { duplicates } = require('../../scripts/check-css.js');

const CASES = [
  ['the same selector twice at the top level', '.a { color: red; }\n.b { margin: 0; }\n.a { padding: 0; }', ['.a']],
  ['one property set again through a shorthand', '.a, .b { margin-top: 1px; }\n.a { margin: 0; }', ['.a']],
  ['a shared look beside a rule that adds other properties', '.a, .b { color: red; }\n.a { padding: 0; }', []],
  ['the same selector in two different @media blocks', '@media (max-width: 9px) { .a { color: red; } }\n@media print { .a { color: blue; } }', []],
  ['the top level and one @media block', '.a { color: red; }\n@media print { .a { color: blue; } }', []],
  ['twice inside one @media block', '@media print { .a { color: red; }\n.a { color: blue; } }', ['.a']],
  ['a comment that looks like a rule', '.a { color: red; }\n/* .a { color: blue; } */', []],
  ['states are selectors of their own', '.a { color: red; }\n.a:hover { color: blue; }\n.a.on { color: green; }', []],
];

test('the style-sheet check names a selector declared twice in one block, and only then', () => {
  for (const [name, sheet, expected] of CASES) {
    assert.deepEqual(duplicates(sheet).map((d) => d.selector), expected, name);
  }
});

test('a repeat is reported with both lines', () => {
  const [d] = duplicates('.x { color: red; }\n\n.x { color: blue; }');
  assert.deepEqual(d.lines, [1, 3]);
});
