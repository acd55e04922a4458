#!/usr/bin/env node
// Draws Build Rire's pictures on one sheet for review: the eight part cards, and Rire's
// body unlit, half lit and complete, in the dashboard's base palette. The drawings
// themselves live in ui/widgets/buildzova.js; this only lays them out.
//   node art/bookgames/make-sheet.js > build-rire-sheet.svg
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

const C = { bg: '#07111c', accent: '80, 168, 222', iceLight: '#bfe8ff', cream: '#f8dec4', muted: '#7d8b99', text: '#e9ddd0' };

function load() {
  let desc = null;
  const file = path.join(__dirname, '..', '..', 'ui', 'widgets', 'buildzova.js');
  vm.runInNewContext(fs.readFileSync(file, 'utf8'), { Widgets: { register: (d) => { desc = d; } }, Math });
  return desc;
}

const attrs = (a) => Object.entries(a).filter(([k]) => k !== 'class').map(([k, v]) => `${k}="${v}"`).join(' ');
const esc = (s) => String(s).replace(/[<&>]/g, (c) => ({ '<': '&lt;', '&': '&amp;', '>': '&gt;' })[c]);

function part(shapes, x, y) {
  const looks = {
    s: `fill="rgba(${C.accent}, 0.22)" stroke="${C.text}" stroke-width="1.6" stroke-linejoin="round"`,
    l: `fill="none" stroke="${C.text}" stroke-width="1.6" stroke-linecap="round" stroke-linejoin="round"`,
    d: `fill="${C.text}"`,
    t: `fill="${C.text}" font-family="sans-serif"`,
  };
  const inner = shapes.map(([tag, a, look, text]) => `<${tag} ${attrs(a)} ${looks[look]}>${text ? esc(text) : ''}</${tag}>`).join('');
  return `<g transform="translate(${x} ${y}) scale(2)"><rect x="-2" y="-2" width="44" height="44" rx="6" fill="${C.bg}" stroke="rgba(${C.accent}, 0.55)"/>${inner}</g>`;
}

function body(segments, lit, x, y) {
  const out = segments.map((shapes, i) => shapes.map(([tag, a, text]) => {
    const on = i < lit;
    if (tag === 'text') return on ? `<text ${attrs(a)} fill="${C.cream}" font-family="sans-serif">${esc(text)}</text>` : '';
    if (!on) return `<${tag} ${attrs(a)} fill="none" stroke="rgba(${C.accent}, 0.28)" stroke-width="1.4" stroke-dasharray="3 3"/>`;
    const last = i === 7;
    return `<${tag} ${attrs(a)} fill="${last ? 'rgba(125, 139, 153, 0.6)' : `rgba(${C.accent}, 0.22)`}" stroke="${last ? C.cream : C.iceLight}" stroke-width="1.4"/>`;
  }).join('')).join('');
  return `<g transform="translate(${x} ${y}) scale(2)">${out}</g>`;
}

const { art, logic } = load();
const cards = logic.PARTS.map((p, i) => part(art.parts[p], 20 + (i % 4) * 100, 20 + Math.floor(i / 4) * 100)).join('');
const bodies = [0, 4, 8].map((lit, i) => body(art.body, lit, 430 + i * 210, 10)).join('');
process.stdout.write(`<svg xmlns="http://www.w3.org/2000/svg" width="1060" height="320" viewBox="0 0 1060 320">
<rect width="1060" height="320" fill="${C.bg}"/>${cards}${bodies}</svg>
`);
