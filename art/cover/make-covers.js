'use strict';
// Draws the covers of the book RIRE as SVG and renders them to WebP for the page:
// the portrait covers in Dutch and English and the square picture of the sliding puzzle.
// The scene: RIVORI's eye over a city full of cameras, its beam falling on Mila and
// Rire, the robot she built from a grey box, a doorbell and a washing-machine door.
//
// Run from anywhere: node art/cover/make-covers.js
// Needs rsvg-convert (librsvg) and ImageMagick's convert.
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
// The minimal standard generator: the same drawing on every run.
const Random = require('../../ui/random.js');

const HERE = __dirname;
const IMG = path.join(HERE, '..', '..', 'ui', 'img');

// The dashboard's palette (style.css) plus the robot's metals.
const C = {
  bg: '#03060c',
  bg2: '#07111c',
  ice: '#50a8de',
  iceLight: '#bfe8ff',
  cream: '#f8dec4',
  pink: '#f482b6',
  rust: '#e8862a',
  steel: '#7d8894',
  steelDark: '#3b444e',
  steelDeep: '#232a32',
  chrome: '#c3ccd4',
};

const TAU = Math.PI * 2;
const f = (v) => (Math.round(v * 10) / 10).toString();

// ---------------------------------------------------------------- shared defs

function defs() {
  return `
<defs>
  <linearGradient id="sky" x1="0" y1="0" x2="0" y2="1">
    <stop offset="0" stop-color="${C.bg}"/>
    <stop offset="0.38" stop-color="${C.bg2}"/>
    <stop offset="0.66" stop-color="#0c2234"/>
    <stop offset="0.8" stop-color="#0a1b2a"/>
    <stop offset="1" stop-color="${C.bg}"/>
  </linearGradient>
  <radialGradient id="halo">
    <stop offset="0" stop-color="${C.ice}" stop-opacity="0.42"/>
    <stop offset="0.45" stop-color="${C.ice}" stop-opacity="0.14"/>
    <stop offset="1" stop-color="${C.ice}" stop-opacity="0"/>
  </radialGradient>
  <radialGradient id="lens">
    <stop offset="0" stop-color="#0b1a26"/>
    <stop offset="0.72" stop-color="#02050a"/>
    <stop offset="1" stop-color="${C.ice}" stop-opacity="0.9"/>
  </radialGradient>
  <radialGradient id="pupil">
    <stop offset="0" stop-color="#ffffff"/>
    <stop offset="0.35" stop-color="${C.iceLight}"/>
    <stop offset="1" stop-color="${C.ice}" stop-opacity="0"/>
  </radialGradient>
  <radialGradient id="pinkGlow">
    <stop offset="0" stop-color="#ffffff"/>
    <stop offset="0.3" stop-color="${C.pink}"/>
    <stop offset="1" stop-color="${C.pink}" stop-opacity="0"/>
  </radialGradient>
  <linearGradient id="beam" x1="0" y1="0" x2="0" y2="1">
    <stop offset="0" stop-color="${C.iceLight}" stop-opacity="0.34"/>
    <stop offset="0.6" stop-color="${C.ice}" stop-opacity="0.14"/>
    <stop offset="1" stop-color="${C.ice}" stop-opacity="0.22"/>
  </linearGradient>
  <linearGradient id="scan" x1="0" y1="0" x2="0" y2="1">
    <stop offset="0" stop-color="${C.ice}" stop-opacity="0.16"/>
    <stop offset="1" stop-color="${C.ice}" stop-opacity="0"/>
  </linearGradient>
  <linearGradient id="camCone" x1="0" y1="0" x2="1" y2="0">
    <stop offset="0" stop-color="${C.pink}" stop-opacity="0.26"/>
    <stop offset="1" stop-color="${C.pink}" stop-opacity="0"/>
  </linearGradient>
  <radialGradient id="pool">
    <stop offset="0" stop-color="${C.iceLight}" stop-opacity="0.5"/>
    <stop offset="0.5" stop-color="${C.ice}" stop-opacity="0.18"/>
    <stop offset="1" stop-color="${C.ice}" stop-opacity="0"/>
  </radialGradient>
  <linearGradient id="body" x1="0" y1="0" x2="1" y2="1">
    <stop offset="0" stop-color="#9aa6b2"/>
    <stop offset="0.55" stop-color="${C.steel}"/>
    <stop offset="1" stop-color="#4c5661"/>
  </linearGradient>
  <linearGradient id="head" x1="0" y1="0" x2="1" y2="1">
    <stop offset="0" stop-color="#a9b4bf"/>
    <stop offset="1" stop-color="#5d6874"/>
  </linearGradient>
  <radialGradient id="glass" cx="0.4" cy="0.35" r="0.7">
    <stop offset="0" stop-color="#1d3a52"/>
    <stop offset="0.7" stop-color="#08131e"/>
    <stop offset="1" stop-color="#02060b"/>
  </radialGradient>
  <linearGradient id="ground" x1="0" y1="0" x2="0" y2="1">
    <stop offset="0" stop-color="#0b1824"/>
    <stop offset="1" stop-color="${C.bg}"/>
  </linearGradient>
  <linearGradient id="foot" x1="0" y1="0" x2="0" y2="1">
    <stop offset="0" stop-color="${C.bg}" stop-opacity="0"/>
    <stop offset="0.55" stop-color="${C.bg}" stop-opacity="0.86"/>
    <stop offset="1" stop-color="${C.bg}"/>
  </linearGradient>
  <filter id="soft" x="-50%" y="-50%" width="200%" height="200%">
    <feGaussianBlur stdDeviation="6"/>
  </filter>
  <filter id="glow" x="-30%" y="-30%" width="160%" height="160%">
    <feGaussianBlur in="SourceGraphic" stdDeviation="5" result="b"/>
    <feMerge><feMergeNode in="b"/><feMergeNode in="SourceGraphic"/></feMerge>
  </filter>
  <filter id="glowBig" x="-30%" y="-60%" width="160%" height="220%">
    <feGaussianBlur in="SourceGraphic" stdDeviation="9" result="b"/>
    <feMerge><feMergeNode in="b"/><feMergeNode in="b"/><feMergeNode in="SourceGraphic"/></feMerge>
  </filter>
</defs>`;
}

// ---------------------------------------------------------------- sky

function stars(rng, w, yMax, n) {
  let out = '';
  for (let i = 0; i < n; i++) {
    const x = rng() * w;
    const y = rng() * yMax;
    const r = rng() < 0.12 ? 1.3 : 0.7;
    const o = 0.25 + rng() * 0.55;
    out += `<circle cx="${f(x)}" cy="${f(y)}" r="${r}" fill="${C.iceLight}" opacity="${f(o * 100) / 100}"/>`;
  }
  return out;
}

/** A surveillance drone: a small body, two rotors and a pink lamp. */
function drone(x, y, s, tilt) {
  return `<g transform="translate(${f(x)} ${f(y)}) rotate(${tilt}) scale(${s})">
    <ellipse cx="-16" cy="-5" rx="10" ry="1.6" fill="${C.iceLight}" opacity="0.5"/>
    <ellipse cx="16" cy="-5" rx="10" ry="1.6" fill="${C.iceLight}" opacity="0.5"/>
    <path d="M-16 -4 V0 H16 V-4" fill="none" stroke="#4a5866" stroke-width="2"/>
    <rect x="-8" y="-3" width="16" height="8" rx="3" fill="#1a2430" stroke="#5b6c7c" stroke-width="1"/>
    <circle cx="0" cy="6" r="2.6" fill="${C.pink}" filter="url(#glow)"/>
  </g>`;
}

// ---------------------------------------------------------------- the eye

function eye(cx, cy, R) {
  const k = R / 182;
  const rng = Random.minStd(7);
  let ticks = '';
  for (let i = 0; i < 72; i++) {
    const a = (i / 72) * TAU;
    const major = i % 6 === 0;
    const r1 = 170 * k;
    const r2 = (major ? 184 : 177) * k;
    ticks += `<line x1="${f(cx + Math.cos(a) * r1)}" y1="${f(cy + Math.sin(a) * r1)}" x2="${f(cx + Math.cos(a) * r2)}" y2="${f(cy + Math.sin(a) * r2)}" stroke="${C.iceLight}" stroke-width="${major ? 2.2 : 1.1}" stroke-opacity="${major ? 0.95 : 0.55}"/>`;
  }
  // Veins between the iris and the inner ring.
  let veins = '';
  const branch = (x, y, a, len, w, depth) => {
    if (depth === 0 || len < 4 * k) return;
    const ex = x + Math.cos(a) * len;
    const ey = y + Math.sin(a) * len;
    const qx = x + Math.cos(a + (rng() - 0.5)) * len * 0.5;
    const qy = y + Math.sin(a + (rng() - 0.5)) * len * 0.5;
    veins += `<path d="M${f(cx + x)} ${f(cy + y)}Q${f(cx + qx)} ${f(cy + qy)} ${f(cx + ex)} ${f(cy + ey)}" stroke-width="${f(w * 10) / 10}" stroke-opacity="${(0.25 + depth * 0.1).toFixed(2)}"/>`;
    branch(ex, ey, a + (rng() - 0.5) * 0.7, len * 0.78, w * 0.7, depth - 1);
    if (rng() < 0.55) branch(ex, ey, a + (rng() < 0.5 ? -1 : 1) * (0.4 + rng() * 0.5), len * 0.6, w * 0.6, depth - 1);
  };
  for (let i = 0; i < 44; i++) {
    const a = (i / 44) * TAU + rng() * 0.12;
    branch(Math.cos(a) * 64 * k, Math.sin(a) * 64 * k, a, (22 + rng() * 10) * k, 1.6 * k, 5);
  }
  // Seven iris blades, half open.
  let blades = '';
  const Rb = 58 * k;
  const ri = 21 * k;
  for (let i = 0; i < 7; i++) {
    const a = (i / 7) * TAU + 0.25;
    const b = a + TAU / 7;
    const c = b + 0.25;
    blades += `<path d="M${f(cx + Math.cos(a) * ri)} ${f(cy + Math.sin(a) * ri)}L${f(cx + Math.cos(a) * Rb)} ${f(cy + Math.sin(a) * Rb)}A${f(Rb)} ${f(Rb)} 0 0 1 ${f(cx + Math.cos(b) * Rb)} ${f(cy + Math.sin(b) * Rb)}L${f(cx + Math.cos(c) * ri)} ${f(cy + Math.sin(c) * ri)}Z"/>`;
  }
  return `<g>
    <circle cx="${cx}" cy="${cy}" r="${f(R * 1.9)}" fill="url(#halo)"/>
    <circle cx="${cx}" cy="${cy}" r="${f(190 * k)}" fill="none" stroke="${C.ice}" stroke-width="1" stroke-opacity="0.45"/>
    ${ticks}
    <circle cx="${cx}" cy="${cy}" r="${f(150 * k)}" fill="${C.bg}" fill-opacity="0.55"/>
    <circle cx="${cx}" cy="${cy}" r="${f(138 * k)}" fill="none" stroke="${C.ice}" stroke-width="${f(2.4 * k)}" stroke-dasharray="${f(2 * k)} ${f(9 * k)}" stroke-opacity="0.9"/>
    <g fill="none" stroke="${C.ice}" stroke-linecap="round">
      <circle cx="${cx}" cy="${cy}" r="${f(104 * k)}" stroke-width="${f(12 * k)}" stroke-opacity="0.1" stroke-dasharray="${f(120 * k)} ${f(40 * k)} ${f(30 * k)} ${f(40 * k)} ${f(200 * k)} ${f(60 * k)}"/>
      <circle cx="${cx}" cy="${cy}" r="${f(104 * k)}" stroke-width="${f(3.4 * k)}" stroke-opacity="0.95" stroke-dasharray="${f(120 * k)} ${f(40 * k)} ${f(30 * k)} ${f(40 * k)} ${f(200 * k)} ${f(60 * k)}" filter="url(#glow)"/>
    </g>
    <circle cx="${cx}" cy="${cy}" r="${f(96 * k)}" fill="url(#lens)" stroke="${C.iceLight}" stroke-opacity="0.6" stroke-width="1.4"/>
    <g fill="none" stroke="${C.ice}" stroke-linecap="round">${veins}</g>
    <circle cx="${cx}" cy="${cy}" r="${f(60 * k)}" fill="#050c14"/>
    <g fill="#08121c" stroke="${C.ice}" stroke-opacity="0.5" stroke-width="1">${blades}</g>
    <circle cx="${cx}" cy="${cy}" r="${f(42 * k)}" fill="url(#pupil)" opacity="0.85"/>
    <circle cx="${cx}" cy="${cy}" r="${f(13 * k)}" fill="#ffffff"/>
    <path d="M${f(cx - 80 * k)} ${f(cy - 30 * k)} A${f(86 * k)} ${f(86 * k)} 0 0 1 ${f(cx - 34 * k)} ${f(cy - 78 * k)}" fill="none" stroke="#ffffff" stroke-width="${f(3 * k)}" stroke-linecap="round" opacity="0.35"/>
  </g>`;
}

// ---------------------------------------------------------------- the city

/** A surveillance camera on an arm, looking in direction `dir` (-1 left, 1 right), tilted down. */
function camera(x, y, dir, s, cone = 170) {
  const sx = dir * s;
  return `<g transform="translate(${f(x)} ${f(y)}) scale(${f(sx)} ${f(s)})">
    <path d="M0 0 H9 V6" fill="none" stroke="#56626e" stroke-width="2.4"/>
    <g transform="translate(9 8) rotate(22)">
      <path d="M0 -2 L${cone} -${f(cone * 0.22)} L${cone} ${f(cone * 0.42)} Z" fill="url(#camCone)"/>
      <rect x="-10" y="-6" width="24" height="11" rx="2" fill="#c9d1d8" stroke="#46525e" stroke-width="1"/>
      <rect x="-12" y="-8" width="22" height="3" rx="1" fill="#8d98a3"/>
      <rect x="14" y="-4.5" width="4" height="8" fill="#27313b"/>
      <circle cx="-4" cy="0" r="1.8" fill="${C.pink}"/>
    </g>
  </g>`;
}

function windows(rng, x, y, w, h, litColor, lit, size = [4, 6], gap = [5, 7]) {
  let out = '';
  const [ww, wh] = size;
  const [gx, gy] = gap;
  for (let yy = y + 8; yy + wh < y + h - 6; yy += wh + gy) {
    for (let xx = x + 6; xx + ww < x + w - 4; xx += ww + gx) {
      const r = rng();
      if (r < lit) out += `<rect x="${f(xx)}" y="${f(yy)}" width="${ww}" height="${wh}" fill="${rng() < 0.7 ? litColor : C.iceLight}" opacity="${f(0.45 + rng() * 0.5)}"/>`;
      else if (r < lit + 0.25) out += `<rect x="${f(xx)}" y="${f(yy)}" width="${ww}" height="${wh}" fill="${C.ice}" opacity="0.12"/>`;
    }
  }
  return out;
}

/** The far skyline: pale towers with a few lit windows and aerials. */
function farCity(rng, w, base, minH, maxH) {
  let out = `<g>`;
  let x = -10;
  while (x < w + 10) {
    const bw = 26 + rng() * 42;
    const bh = minH + rng() * (maxH - minH);
    const top = base - bh;
    out += `<rect x="${f(x)}" y="${f(top)}" width="${f(bw)}" height="${f(bh + 4)}" fill="#0f2638"/>`;
    out += `<rect x="${f(x)}" y="${f(top)}" width="${f(bw)}" height="1.4" fill="${C.ice}" opacity="0.35"/>`;
    out += windows(rng, x, top, bw, bh, C.ice, 0.12, [3, 4], [4, 6]);
    if (rng() < 0.35) {
      const ax = x + bw * (0.3 + rng() * 0.4);
      out += `<line x1="${f(ax)}" y1="${f(top)}" x2="${f(ax)}" y2="${f(top - 14 - rng() * 18)}" stroke="#2a4256" stroke-width="1.4"/>`;
      out += `<circle cx="${f(ax)}" cy="${f(top - 14)}" r="1.6" fill="${C.pink}" opacity="0.8"/>`;
    }
    x += bw + 2 + rng() * 6;
  }
  return `${out}</g>`;
}

/** A near building: dark body, lit windows, a rim of eye-light on its inner edge, cameras. */
function tower(rng, x, top, bw, base, side) {
  let out = `<rect x="${f(x)}" y="${f(top)}" width="${f(bw)}" height="${f(base - top)}" fill="#071019" stroke="#16293a" stroke-width="1"/>`;
  out += windows(rng, x, top, bw, base - top, C.cream, 0.22);
  const rimX = side < 0 ? x + bw - 2 : x;
  out += `<rect x="${f(rimX)}" y="${f(top)}" width="2" height="${f(base - top)}" fill="${C.ice}" opacity="0.45"/>`;
  out += `<rect x="${f(x)}" y="${f(top)}" width="${f(bw)}" height="2" fill="${C.iceLight}" opacity="0.5"/>`;
  return out;
}

// ---------------------------------------------------------------- Rire and Mila

/**
 * Rire, the scrap robot, standing on its treads at (x, y), scale s: a grey box body with a
 * washing-machine door for a chest, a head with a doorbell for its one eye, a wire aerial,
 * hose arms and a strip of orange tape. `hand` is where its left
 * hand holds Mila's, in its own units.
 */
function robot(x, y, s, hand) {
  const [ex, ey] = hand;
  // Accordion hose: rings along a quadratic curve.
  const hose = (x0, y0, qx, qy, x1, y1, n, r) => {
    let o = `<path d="M${x0} ${y0}Q${qx} ${qy} ${x1} ${y1}" fill="none" stroke="${C.steelDark}" stroke-width="${r * 2}" stroke-linecap="round"/>`;
    for (let i = 0; i <= n; i++) {
      const t = i / n;
      const px = (1 - t) * (1 - t) * x0 + 2 * (1 - t) * t * qx + t * t * x1;
      const py = (1 - t) * (1 - t) * y0 + 2 * (1 - t) * t * qy + t * t * y1;
      o += `<circle cx="${f(px)}" cy="${f(py)}" r="${r}" fill="#8c97a2" stroke="#2b333c" stroke-width="1"/>`;
    }
    return o;
  };
  return `<g transform="translate(${f(x)} ${f(y)}) scale(${s})">
    <ellipse cx="0" cy="2" rx="78" ry="9" fill="#000" opacity="0.45"/>
    <!-- treads -->
    <rect x="-66" y="-36" width="132" height="36" rx="18" fill="${C.steelDeep}" stroke="#5b6672" stroke-width="2"/>
    <rect x="-66" y="-36" width="132" height="36" rx="18" fill="none" stroke="#11161c" stroke-width="2" stroke-dasharray="5 4"/>
    ${[-46, -23, 0, 23, 46].map((cx) => `<circle cx="${cx}" cy="-18" r="9" fill="#48525d" stroke="#1a2027" stroke-width="2"/><circle cx="${cx}" cy="-18" r="3" fill="${C.chrome}"/>`).join('')}
    <!-- neck post -->
    <rect x="-12" y="-60" width="24" height="26" fill="#56616c" stroke="#232a32" stroke-width="2"/>
    <!-- arms (behind the body) -->
    ${hose(-52, -118, (ex - 52) / 2 - 8, Math.max(ey, -118) + 22, ex + 12, ey, 8, 7)}
    ${hose(52, -120, 96, -150, 104, -196, 9, 7)}
    <g transform="translate(104 -200) rotate(-12)">
      <path d="M-7 0 l-7 -16 M7 0 l7 -16" stroke="${C.chrome}" stroke-width="5" stroke-linecap="round"/>
      <circle cx="0" cy="2" r="6" fill="#56616c"/>
    </g>
    <g transform="translate(${f(ex)} ${f(ey)})">
      <path d="M10 -4 C4 -14 -10 -12 -12 -3 M10 4 C4 14 -10 12 -12 3" fill="none" stroke="${C.chrome}" stroke-width="4.5" stroke-linecap="round"/>
      <circle cx="12" cy="0" r="6" fill="#56616c" stroke="#232a32" stroke-width="1.5"/>
    </g>
    <!-- body: the grey box -->
    <rect x="-60" y="-152" width="120" height="96" rx="7" fill="url(#body)" stroke="#232a32" stroke-width="2.5"/>
    <rect x="-60" y="-152" width="120" height="18" rx="4" fill="#e4e8ec" stroke="#232a32" stroke-width="2"/>
    <circle cx="-44" cy="-143" r="5" fill="#9aa5b0" stroke="#404a54" stroke-width="1.5"/>
    <line x1="-44" y1="-143" x2="-41" y2="-146" stroke="#2b333c" stroke-width="1.5"/>
    <rect x="-30" y="-147" width="30" height="8" rx="1.5" fill="#0b1c2a"/>
    <text x="-15" y="-140.6" font-family="DejaVu Sans Mono" font-size="7" fill="${C.ice}" text-anchor="middle">40°</text>
    <circle cx="12" cy="-143" r="2.4" fill="${C.pink}"/><circle cx="22" cy="-143" r="2.4" fill="#5b6672"/><circle cx="32" cy="-143" r="2.4" fill="#5b6672"/>
    <!-- the washing-machine door -->
    <circle cx="-4" cy="-97" r="31" fill="#d7dde2" stroke="#3c454f" stroke-width="2.5"/>
    <circle cx="-4" cy="-97" r="24" fill="url(#glass)" stroke="#5f6a75" stroke-width="2"/>
    <circle cx="-4" cy="-97" r="12" fill="url(#pinkGlow)" opacity="0.9"/>
    <path d="M-18 -108 A18 18 0 0 1 -2 -115" fill="none" stroke="#ffffff" stroke-width="3" stroke-linecap="round" opacity="0.55"/>
    <rect x="26" y="-106" width="9" height="18" rx="3" fill="#aab4be" stroke="#3c454f" stroke-width="1.5"/>
    <!-- rivets and tape -->
    ${[[-52, -126], [52, -126], [-52, -64], [52, -64]].map(([cx, cy]) => `<circle cx="${cx}" cy="${cy}" r="2.4" fill="#c9d1d8" stroke="#2b333c" stroke-width="1"/>`).join('')}
    <g transform="translate(40 -70) rotate(-28)"><rect x="-16" y="-5" width="32" height="10" fill="${C.rust}" opacity="0.92"/><path d="M-16 -5 l3 3 -3 2 3 3 -3 2" fill="none" stroke="#b7651c" stroke-width="1"/></g>
    <g transform="translate(40 -70) rotate(30)"><rect x="-14" y="-5" width="28" height="10" fill="${C.rust}" opacity="0.8"/></g>
    <!-- head -->
    <rect x="-14" y="-164" width="28" height="14" fill="#4f5a65" stroke="#232a32" stroke-width="2"/>
    <rect x="-40" y="-214" width="80" height="54" rx="9" fill="url(#head)" stroke="#232a32" stroke-width="2.5"/>
    <circle cx="-44" cy="-187" r="7" fill="#6b7784" stroke="#232a32" stroke-width="2"/>
    <circle cx="44" cy="-187" r="7" fill="#6b7784" stroke="#232a32" stroke-width="2"/>
    <!-- the doorbell: a brass plate with its glowing button as the one eye -->
    <rect x="-14" y="-208" width="28" height="42" rx="6" fill="#d8c49a" stroke="#6d5a36" stroke-width="1.8"/>
    <circle cx="0" cy="-190" r="19" fill="url(#pinkGlow)" opacity="0.8"/>
    <circle cx="0" cy="-190" r="8.5" fill="#fff3f8" stroke="${C.pink}" stroke-width="2.6"/>
    <circle cx="0" cy="-190" r="3.2" fill="${C.pink}"/>
    <rect x="-8" y="-176" width="16" height="5" rx="1.5" fill="#f4ead6" stroke="#6d5a36" stroke-width="1"/>
    <!-- the aerial: a bent wire with a bulb -->
    <path d="M18 -214 C20 -236 6 -238 12 -258" fill="none" stroke="#9aa5b0" stroke-width="3" stroke-linecap="round"/>
    <circle cx="12" cy="-262" r="8" fill="url(#pinkGlow)"/>
    <circle cx="12" cy="-262" r="3.6" fill="#ffffff"/>
    <!-- light from above -->
    <path d="M-36 -213.5 H36 M-56 -151 H56" stroke="${C.iceLight}" stroke-width="2" stroke-linecap="round" opacity="0.75"/>
  </g>`;
}

/** Where Mila's right hand is, in her own units (feet at 0, 0). */
const MILA_HAND = [50, -90];

/** Mila from behind, looking up at the eye, with her backpack; feet at (x, y), scale s. */
function girl(x, y, s) {
  const dark = '#050a11';
  const coat = '#0a1520';
  const hair = '#1d1a24';
  const skin = '#3a3642';
  const rim = C.iceLight;
  const [hx, hy] = MILA_HAND;
  return `<g transform="translate(${f(x)} ${f(y)}) scale(${s})">
    <ellipse cx="0" cy="2" rx="40" ry="7" fill="#000" opacity="0.45"/>
    <!-- legs and shoes -->
    <path d="M-16 -96 L-19 -8 L-4 -8 L-2 -96 Z" fill="${dark}"/>
    <path d="M3 -96 L6 -8 L20 -8 L17 -96 Z" fill="${dark}"/>
    <path d="M-24 -10 h22 a4 4 0 0 1 0 10 h-24 z" fill="#1b2633"/>
    <path d="M3 -10 h22 a4 4 0 0 1 0 10 h-24 z" fill="#1b2633"/>
    <path d="M-24 -1 h22 M3 -1 h22" stroke="${C.cream}" stroke-width="2" opacity="0.7"/>
    <!-- jacket -->
    <path d="M-28 -176 C-36 -150 -34 -112 -30 -90 L30 -90 C34 -112 36 -150 28 -176 C18 -186 -18 -186 -28 -176 Z" fill="${coat}"/>
    <path d="M-30 -96 H30" stroke="#132233" stroke-width="6"/>
    <!-- arms: the left hangs, the right holds Rire's hand -->
    <path d="M-26 -170 C-38 -148 -40 -126 -40 -104" fill="none" stroke="${coat}" stroke-width="15" stroke-linecap="round"/>
    <circle cx="-40" cy="-99" r="6.5" fill="${skin}"/>
    <path d="M25 -170 C38 -150 44 -124 ${hx - 2} ${hy - 8}" fill="none" stroke="${coat}" stroke-width="15" stroke-linecap="round"/>
    <circle cx="${hx}" cy="${hy}" r="7" fill="${skin}"/>
    <!-- backpack -->
    <rect x="-22" y="-170" width="44" height="56" rx="10" fill="#16263a" stroke="${C.ice}" stroke-width="1.2" stroke-opacity="0.55"/>
    <rect x="-14" y="-138" width="28" height="16" rx="4" fill="#1d3149"/>
    <rect x="-4" y="-132" width="8" height="3" rx="1" fill="${C.rust}"/>
    <path d="M-18 -170 C-16 -178 -8 -180 -6 -176 M18 -170 C16 -178 8 -180 6 -176" fill="none" stroke="#16263a" stroke-width="4"/>
    <!-- head, tilted up towards the eye, with a ponytail swinging to the right -->
    <g transform="rotate(-10 0 -190)">
      <rect x="-6" y="-192" width="12" height="14" fill="${dark}"/>
      <path d="M-17 -204 C-18 -224 -6 -229 0 -229 C6 -229 18 -224 17 -204 C17 -194 10 -187 0 -187 C-10 -187 -17 -194 -17 -204 Z" fill="${hair}"/>
      <path d="M-15 -214 C-10 -228 10 -228 15 -214" fill="none" stroke="${rim}" stroke-width="2.2" stroke-linecap="round" opacity="0.85"/>
      <path d="M2 -212 C-6 -200 0 -182 16 -166 C22 -176 20 -200 10 -212 Z" fill="${hair}" stroke="#000" stroke-opacity="0.5" stroke-width="1"/>
      <path d="M10 -211 C19 -199 21 -181 16 -166" fill="none" stroke="${rim}" stroke-width="1.6" stroke-linecap="round" opacity="0.7"/>
      <path d="M1 -214 L11 -208" stroke="${C.pink}" stroke-width="4.5" stroke-linecap="round"/>
    </g>
    <!-- rim light from the eye on the shoulders -->
    <path d="M-28 -176 C-18 -186 18 -186 28 -176" fill="none" stroke="${rim}" stroke-width="2" opacity="0.7"/>
  </g>`;
}

/** Mila and Rire hand in hand: her feet at (mx, y), its treads at (rx, y). */
function pair(mx, rx, y, ms, rs) {
  const hand = [(mx + MILA_HAND[0] * ms - rx) / rs, (y + MILA_HAND[1] * ms - y) / rs];
  return girl(mx, y, ms) + robot(rx, y, rs, hand);
}

// ---------------------------------------------------------------- the title

/** "RIRE" as four stroked letters, 100 units high, starting at (x, y) top left; answers [svg, width]. */
function titleLetters(x, y, h, weight, gap) {
  const k = h / 100;
  const R = 'M0 100 V0 H38 A25 25 0 0 1 38 52 H0 M30 52 L62 100';
  const I = 'M0 0 V100';
  const E = 'M58 0 H0 V100 H58 M0 50 H44';
  const widths = [62, 0, 62, 58];
  const shapes = [R, I, R, E];
  let cursor = 0;
  let paths = '';
  shapes.forEach((d, i) => {
    paths += `<path transform="translate(${f(cursor)} 0)" d="${d}"/>`;
    cursor += widths[i] + gap;
  });
  const width = (cursor - gap) * k;
  const body = `<g transform="translate(${f(x)} ${f(y)}) scale(${k})" fill="none" stroke-linejoin="miter" stroke-linecap="square">${paths}</g>`;
  return [body, width, weight];
}

function title(cx, y, h) {
  const weight = 15;
  const gap = 34;
  const [, w0] = titleLetters(0, 0, h, weight, gap);
  const x = cx - w0 / 2;
  const [g] = titleLetters(x, y, h, weight, gap);
  const k = h / 100;
  // A scan line cuts through the letters, as if the title were being read by a camera.
  return `<g>
    <g stroke="${C.ice}" stroke-width="${weight + 10}" opacity="0.35" filter="url(#glowBig)">${g}</g>
    <g stroke="${C.cream}" stroke-width="${weight}">${g}</g>
    <rect x="${f(x - 30)}" y="${f(y + 61 * k)}" width="${f(w0 + 60)}" height="${f(3.5 * k)}" fill="${C.bg2}"/>
    <rect x="${f(x - 30)}" y="${f(y + 61 * k + 3.5 * k)}" width="${f(w0 + 60)}" height="1" fill="${C.ice}" opacity="0.8"/>
  </g>`;
}

function spaced(text, x, y, size, color, spacing, weight = 'normal', opacity = 1) {
  return `<text x="${x}" y="${y}" font-family="URW Gothic, DejaVu Sans" font-weight="${weight}" font-size="${size}" letter-spacing="${spacing}" fill="${color}" text-anchor="middle" opacity="${opacity}">${text}</text>`;
}

// ---------------------------------------------------------------- scenes

/**
 * The city below the eye, with the beam on Mila and Rire; ground line at `base`.
 * The far skyline stands in front of the eye, which rises behind it like a moon; the
 * beams shine from the pupil, kept off the lens by a mask so the eye stays clear.
 */
function street(rng, w, base, near, scale, lensR) {
  const b = near.beam;
  let out = `<mask id="offLens" maskUnits="userSpaceOnUse" x="0" y="0" width="${w}" height="2000">
    <rect width="${w}" height="2000" fill="#fff"/><circle cx="${b.x}" cy="${b.y}" r="${f(lensR)}" fill="#000"/>
  </mask>`;
  const farBase = base - 40 * scale;
  out += farCity(rng, w, farBase, 50 * scale, 170 * scale);
  out += `<g mask="url(#offLens)">`;
  for (const [dx, spread] of [[-230, 44], [236, 50]]) {
    out += `<path d="M${b.x - 5} ${b.y} L${b.x + 5} ${b.y} L${f(b.x + dx + spread)} ${f(farBase)} L${f(b.x + dx - spread)} ${f(farBase)} Z" fill="url(#scan)"/>`;
  }
  out += `<path d="M${b.x - 8} ${b.y} L${b.x + 8} ${b.y} L${f(b.to + b.spread)} ${f(b.ground)} L${f(b.to - b.spread)} ${f(b.ground)} Z" fill="url(#beam)"/>`;
  out += `</g>`;
  out += `<rect x="0" y="${f(farBase)}" width="${w}" height="${f(60 * scale)}" fill="url(#ground)" opacity="0.7"/>`;
  // Near towers on both sides, with cameras turned to the middle.
  for (const t of near.towers) out += tower(rng, t.x, t.top, t.w, base + 60, t.side);
  for (const cam of near.cameras) out += camera(cam.x, cam.y, cam.dir, cam.s, cam.cone);
  out += `<ellipse cx="${b.to}" cy="${b.ground}" rx="${f(b.spread * 1.1)}" ry="${f(b.spread * 0.22)}" fill="url(#pool)"/>`;
  return out;
}

function portrait(lang) {
  const W = 600;
  const H = 900;
  const rng = Random.minStd(20251212);
  const tagline = lang === 'nl' ? 'DE STAD KIJKT MEE' : 'THE CITY IS WATCHING';
  const eyeX = 300;
  const eyeY = 392;
  const eyeR = 170;
  const base = 760;
  const near = {
    beam: { x: eyeX, y: eyeY, to: 300, ground: base + 58, spread: 150 },
    towers: [
      { x: -4, top: 548, w: 70, side: -1 },
      { x: 64, top: 612, w: 56, side: -1 },
      { x: 118, top: 668, w: 44, side: -1 },
      { x: 536, top: 530, w: 70, side: 1 },
      { x: 482, top: 598, w: 56, side: 1 },
      { x: 438, top: 660, w: 46, side: 1 },
    ],
    cameras: [
      { x: 66, y: 566, dir: 1, s: 1.15, cone: 190 },
      { x: 120, y: 628, dir: 1, s: 0.95, cone: 150 },
      { x: 534, y: 548, dir: -1, s: 1.15, cone: 190 },
      { x: 480, y: 616, dir: -1, s: 0.95, cone: 150 },
      { x: 162, y: 684, dir: 1, s: 0.8, cone: 110 },
      { x: 436, y: 676, dir: -1, s: 0.8, cone: 110 },
    ],
  };
  return `<svg xmlns="http://www.w3.org/2000/svg" width="${W}" height="${H}" viewBox="0 0 ${W} ${H}">
${defs()}
<rect width="${W}" height="${H}" fill="url(#sky)"/>
${stars(rng, W, 560, 150)}
${eye(eyeX, eyeY, eyeR)}
${drone(78, 258, 1.1, -8)}
${drone(530, 222, 0.9, 6)}
${drone(486, 512, 0.7, 4)}
${street(rng, W, base, near, 1, 96 * eyeR / 182)}
${pair(232, 352, base + 64, 0.9, 0.74)}
<rect x="0" y="${H - 118}" width="${W}" height="118" fill="url(#foot)"/>
${title(W / 2, 52, 92)}
${spaced(tagline, W / 2, 184, 15, C.iceLight, 7, 'normal', 0.85)}
${spaced('VERA DEZOVA', W / 2, H - 34, 21, C.cream, 9, 'bold')}
</svg>`;
}

function square() {
  const W = 600;
  const H = 600;
  const rng = Random.minStd(777);
  const eyeX = 300;
  const eyeY = 232;
  const eyeR = 122;
  const base = 468;
  const near = {
    beam: { x: eyeX, y: eyeY, to: 300, ground: base + 58, spread: 150 },
    towers: [
      { x: -4, top: 300, w: 66, side: -1 },
      { x: 60, top: 356, w: 54, side: -1 },
      { x: 112, top: 406, w: 42, side: -1 },
      { x: 538, top: 290, w: 68, side: 1 },
      { x: 486, top: 346, w: 54, side: 1 },
      { x: 444, top: 400, w: 44, side: 1 },
    ],
    cameras: [
      { x: 62, y: 318, dir: 1, s: 1.05, cone: 170 },
      { x: 114, y: 372, dir: 1, s: 0.9, cone: 140 },
      { x: 536, y: 308, dir: -1, s: 1.05, cone: 170 },
      { x: 484, y: 362, dir: -1, s: 0.9, cone: 140 },
    ],
  };
  return `<svg xmlns="http://www.w3.org/2000/svg" width="${W}" height="${H}" viewBox="0 0 ${W} ${H}">
${defs()}
<rect width="${W}" height="${H}" fill="url(#sky)"/>
${stars(rng, W, 330, 110)}
${eye(eyeX, eyeY, eyeR)}
${drone(96, 118, 1.4, -8)}
${drone(508, 100, 1.15, 6)}
${drone(88, 262, 0.8, -4)}
${street(rng, W, base, near, 0.8, 96 * eyeR / 182)}
${pair(232, 350, base + 64, 0.78, 0.64)}
<rect x="0" y="${H - 70}" width="${W}" height="70" fill="url(#foot)"/>
${title(W / 2, 26, 70)}
${spaced('VERA DEZOVA', W / 2, H - 22, 17, C.cream, 8, 'bold')}
</svg>`;
}

// ---------------------------------------------------------------- output

function render(name, svg, width, height) {
  const svgPath = path.join(HERE, `${name}.svg`);
  const pngPath = path.join(HERE, `${name}.png`);
  fs.writeFileSync(svgPath, svg);
  execFileSync('rsvg-convert', ['-w', String(width), '-h', String(height), '-o', pngPath, svgPath]);
  execFileSync('convert', [pngPath, '-quality', '85', path.join(IMG, `${name}.webp`)]);
  fs.rmSync(pngPath);
}

render('cover-rire-nl', portrait('nl'), 480, 720);
render('cover-rire-en', portrait('en'), 480, 720);
render('omslag-rire', square(), 480, 480);
