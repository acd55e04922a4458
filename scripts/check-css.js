#!/usr/bin/env node
// Fails when a style sheet of the page declares one selector twice in the same block
// (the sheet's top level, or one @media/@supports/@container block): either two rules
// with the same selector list, or two rules that share a selector and both set one
// property (also through a shorthand), where the first is silently overruled by the
// second, so editing it changes nothing. A group rule that gives several selectors a
// shared look beside a rule that adds other properties to one of them is fine.
// Usage: node scripts/check-css.js [sheet.css ...]   (default: ui/*.css and ui/widgets/*.css)
'use strict';
const fs = require('node:fs');
const path = require('node:path');

const ROOT = path.join(__dirname, '..');

/** Removes comments, keeping every line break so line numbers stay right. */
function stripComments(text) {
  let out = '';
  let i = 0;
  let quote = null;
  while (i < text.length) {
    const c = text[i];
    if (quote) {
      out += c;
      if (c === '\\' && i + 1 < text.length) { out += text[i + 1]; i += 2; continue; }
      if (c === quote) quote = null;
      i += 1;
    } else if (c === '"' || c === "'") {
      quote = c;
      out += c;
      i += 1;
    } else if (c === '/' && text[i + 1] === '*') {
      const end = text.indexOf('*/', i + 2);
      const stop = end === -1 ? text.length : end + 2;
      out += text.slice(i, stop).replace(/[^\n]/g, ' ');
      i = stop;
    } else {
      out += c;
      i += 1;
    }
  }
  return out;
}

/** Splits text at every `sep` outside brackets, parentheses and strings. */
function splitTopLevel(text, sep) {
  const parts = [];
  let depth = 0;
  let quote = null;
  let start = 0;
  for (let i = 0; i < text.length; i += 1) {
    const c = text[i];
    if (quote) {
      if (c === '\\') i += 1;
      else if (c === quote) quote = null;
    } else if (c === '"' || c === "'") quote = c;
    else if (c === '(' || c === '[') depth += 1;
    else if (c === ')' || c === ']') depth -= 1;
    else if (c === sep && depth === 0) {
      parts.push(text.slice(start, i));
      start = i + 1;
    }
  }
  parts.push(text.slice(start));
  return parts;
}

/** Splits a selector list at its top-level commas (not those inside :is(), :not(), strings). */
function splitSelectorList(text) {
  return splitTopLevel(text, ',').map(normalizeSelector).filter(Boolean);
}

/** One spelling per selector: single spaces, none around combinators. */
function normalizeSelector(sel) {
  return sel.replace(/\s+/g, ' ').replace(/\s*([>+~])\s*/g, '$1').trim();
}

/**
 * Parses a sheet into blocks. Each block is { at, line, rules, blocks }: `at` is the
 * at-rule's prelude ('' for the sheet itself), `rules` its style rules as
 * { selectors, prelude, body, line }, `blocks` the conditional blocks inside it.
 * Blocks whose contents are not style rules (@keyframes, @font-face, @property…) are
 * kept as rules whose selector is the at-rule's prelude.
 */
function parseSheet(source) {
  const text = stripComments(source);
  const lineAt = (() => {
    const starts = [0];
    for (let i = 0; i < text.length; i += 1) if (text[i] === '\n') starts.push(i + 1);
    return (pos) => {
      let lo = 0;
      let hi = starts.length - 1;
      while (lo < hi) {
        const mid = (lo + hi + 1) >> 1;
        if (starts[mid] <= pos) lo = mid; else hi = mid - 1;
      }
      return lo + 1;
    };
  })();
  const GROUPING = /^@(media|supports|container|layer|document|scope)\b/i;

  /** Finds the } that closes the { at `open`, skipping strings and nested braces. */
  function closing(open) {
    let depth = 0;
    let quote = null;
    for (let i = open; i < text.length; i += 1) {
      const c = text[i];
      if (quote) {
        if (c === '\\') i += 1;
        else if (c === quote) quote = null;
      } else if (c === '"' || c === "'") quote = c;
      else if (c === '{') depth += 1;
      else if (c === '}') {
        depth -= 1;
        if (depth === 0) return i;
      }
    }
    throw new Error(`unclosed { at line ${lineAt(open)}`);
  }

  function parseBlock(from, to, at, line) {
    const block = { at, line, rules: [], blocks: [] };
    let i = from;
    while (i < to) {
      // The next prelude runs up to a { or a ; (statements such as @import end at ;).
      let j = i;
      let quote = null;
      let depth = 0;
      while (j < to) {
        const c = text[j];
        if (quote) {
          if (c === '\\') j += 1;
          else if (c === quote) quote = null;
        } else if (c === '"' || c === "'") quote = c;
        else if (c === '(') depth += 1;
        else if (c === ')') depth -= 1;
        else if (depth === 0 && (c === '{' || c === ';' || c === '}')) break;
        j += 1;
      }
      const prelude = text.slice(i, j).trim();
      if (j >= to) {
        if (prelude) throw new Error(`text without a block at line ${lineAt(i)}: ${prelude.slice(0, 40)}`);
        break;
      }
      if (text[j] !== '{') {
        i = j + 1;
        continue;
      }
      const end = closing(j);
      const preludeLine = lineAt(i + text.slice(i, j).search(/\S/));
      if (GROUPING.test(prelude)) {
        block.blocks.push(parseBlock(j + 1, end, prelude.replace(/\s+/g, ' '), preludeLine));
      } else if (prelude.startsWith('@')) {
        block.rules.push({ selectors: [prelude.replace(/\s+/g, ' ')], prelude, body: text.slice(j + 1, end), line: preludeLine });
      } else {
        block.rules.push({ selectors: splitSelectorList(prelude), prelude, body: text.slice(j + 1, end), line: preludeLine });
      }
      i = end + 1;
    }
    return block;
  }

  return parseBlock(0, text.length, '', 1);
}

// At-rules that may rightly appear many times in one block.
const REPEATABLE = /^@(font-face|page|import|namespace)\b/i;

// Shorthands whose longhands do not all share their prefix, or share it without being
// part of them (`border` does not set `border-radius`, `flex` not `flex-direction`).
const SHORTHAND = {
  flex: ['flex-grow', 'flex-shrink', 'flex-basis'],
  'flex-flow': ['flex-direction', 'flex-wrap'],
  gap: ['row-gap', 'column-gap', 'grid-gap', 'grid-row-gap', 'grid-column-gap'],
  inset: ['top', 'right', 'bottom', 'left'],
  'place-items': ['align-items', 'justify-items'],
  'place-content': ['align-content', 'justify-content'],
  'place-self': ['align-self', 'justify-self'],
  overflow: ['overflow-x', 'overflow-y'],
  outline: ['outline-color', 'outline-style', 'outline-width'],
  columns: ['column-width', 'column-count'],
  transform: [],
  color: [],
  content: [],
  fill: [],
  stroke: [],
};
const NOT_IN_BORDER = /^border-(.*-)?radius$|^border-(collapse|spacing)$/;

/** Whether setting `a` and `b` in one rule touches one property twice. */
function overlaps(a, b) {
  if (a === b) return true;
  return covers(a, b) || covers(b, a);
}

function covers(short, long) {
  if (Object.hasOwn(SHORTHAND, short)) return SHORTHAND[short].includes(long);
  if (!long.startsWith(`${short}-`)) return false;
  if (short.startsWith('border') && NOT_IN_BORDER.test(long)) return false;
  if (short === 'font' && /^font-(feature|variation)-settings$/.test(long)) return false;
  if (/^border-(top|right|bottom|left)$/.test(short)) return /-(color|style|width)$/.test(long);
  return true;
}

/** The property names a rule's body sets (custom properties included). */
function properties(body) {
  const names = [];
  for (const decl of splitTopLevel(body, ';')) {
    const colon = decl.indexOf(':');
    if (colon > 0) names.push(decl.slice(0, colon).trim().toLowerCase());
  }
  return names;
}

const listKey = (rule) => [...new Set(rule.selectors)].sort().join(',');

/**
 * Answers [{ selector, lines, at, why }] for every selector declared twice in one block:
 * in two rules with the same selector list, or in two rules that both set one property.
 */
function duplicates(source) {
  const found = [];
  (function walk(block) {
    const bySelector = new Map();
    for (const rule of block.rules) {
      for (const sel of new Set(rule.selectors)) {
        if (REPEATABLE.test(sel)) continue;
        if (!bySelector.has(sel)) bySelector.set(sel, []);
        bySelector.get(sel).push(rule);
      }
    }
    const reported = new Set();
    for (const [selector, rules] of bySelector) {
      for (let i = 0; i < rules.length; i += 1) {
        for (let j = i + 1; j < rules.length; j += 1) {
          const a = rules[i];
          const b = rules[j];
          let why = null;
          let named = selector;
          if (listKey(a) === listKey(b)) {
            const key = `${listKey(a)}@${a.line}@${b.line}`;
            if (reported.has(key)) continue;
            reported.add(key);
            why = 'in two rules';
            named = a.selectors.join(', ');
          } else if (!selector.startsWith('@')) {
            const pa = properties(a.body);
            const pb = properties(b.body);
            const both = pa.filter((p) => pb.some((q) => overlaps(p, q)));
            if (both.length) why = `twice setting ${[...new Set(both)].join(', ')}`;
          }
          if (why) found.push({ selector: named, lines: [a.line, b.line], at: block.at, why });
        }
      }
    }
    for (const inner of block.blocks) walk(inner);
  })(parseSheet(source));
  return found;
}

function defaultSheets() {
  const list = [];
  for (const dir of ['ui', path.join('ui', 'widgets')]) {
    const full = path.join(ROOT, dir);
    for (const name of fs.readdirSync(full).sort()) {
      if (name.endsWith('.css')) list.push(path.join(full, name));
    }
  }
  return list;
}

function main(args) {
  const sheets = args.length ? args.map((a) => path.resolve(a)) : defaultSheets();
  let failed = false;
  for (const file of sheets) {
    const shown = path.relative(ROOT, file) || file;
    let found;
    try {
      found = duplicates(fs.readFileSync(file, 'utf8'));
    } catch (err) {
      console.error(`${shown}: cannot read the sheet: ${err.message}`);
      failed = true;
      continue;
    }
    for (const d of found) {
      const where = d.at ? ` inside ${d.at}` : '';
      console.error(`${shown}:${d.lines[1]}: "${d.selector}" is declared again${where}, ${d.why} (lines ${d.lines.join(' and ')})`);
      failed = true;
    }
  }
  if (failed) return 1;
  console.log(`${sheets.length} style sheets: every selector is declared once per block`);
  return 0;
}

module.exports = { parseSheet, duplicates, properties, overlaps };

if (require.main === module) process.exitCode = main(process.argv.slice(2));
