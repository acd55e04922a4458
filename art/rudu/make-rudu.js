'use strict';
// Draws the helper robot Rudu (Didi) in its eleven poses as SVG and renders each to a
// 226 x 300 WebP with transparency for the page (ui/rudu/<pose>.webp), facing right.
// Rudu: a round, worn cleaning-robot base; a scrap tin body; a bent neck of wires and
// gears; a security-camera head whose lens is its one big eye; a yellow-striped gripper arm.
// Every pose is the same robot with a few joints moved, so switching pictures reads as motion.
//
// Run from anywhere: node art/rudu/make-rudu.js
// Needs rsvg-convert (librsvg2-bin) and ImageMagick's convert.
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');

const HERE = __dirname;
const OUT = path.join(HERE, '..', '..', 'ui', 'rudu');
const W = 226;
const H = 300;

const C = {
  ink: '#161b22',
  baseTop: '#6f7a86',
  baseRim: '#a9b3bd',
  baseSide: '#47505b',
  baseDark: '#2c333c',
  tin: '#5f8a8f',
  tinLight: '#8fb8b9',
  tinDark: '#3f6367',
  rust: '#e8862a',
  rustDark: '#a85a17',
  cream: '#ece6d8',
  creamShade: '#c9c1ae',
  hood: '#d9d2c1',
  yellow: '#f5c521',
  amber: '#ffb13b',
  amberLight: '#ffe7a8',
  glass: '#10202c',
  red: '#ff5a4f',
  wireRed: '#d9483b',
  wireBlue: '#3d8fd6',
  wireYellow: '#e8c13a',
  steel: '#9aa4ae',
  steelDark: '#5b6570',
};

const f = (v) => (Math.round(v * 10) / 10).toString();
const rad = (deg) => (deg * Math.PI) / 180;

function defs() {
  return `<defs>
  <pattern id="stripes" width="14" height="14" patternUnits="userSpaceOnUse" patternTransform="rotate(45)">
    <rect width="14" height="14" fill="${C.yellow}"/><rect width="6" height="14" fill="${C.ink}"/>
  </pattern>
  <radialGradient id="lensGlass" cx="0.45" cy="0.4" r="0.65">
    <stop offset="0" stop-color="#27465a"/><stop offset="1" stop-color="${C.glass}"/>
  </radialGradient>
  <radialGradient id="iris">
    <stop offset="0" stop-color="#fffbe9"/><stop offset="0.35" stop-color="${C.amberLight}"/>
    <stop offset="0.7" stop-color="${C.amber}"/><stop offset="1" stop-color="${C.rust}"/>
  </radialGradient>
  <radialGradient id="glow">
    <stop offset="0" stop-color="${C.amber}" stop-opacity="0.55"/><stop offset="1" stop-color="${C.amber}" stop-opacity="0"/>
  </radialGradient>
  <linearGradient id="tinShade" x1="0" y1="0" x2="1" y2="0">
    <stop offset="0" stop-color="${C.tinDark}"/><stop offset="0.35" stop-color="${C.tin}"/>
    <stop offset="0.75" stop-color="${C.tinLight}"/><stop offset="1" stop-color="${C.tin}"/>
  </linearGradient>
  <linearGradient id="camShade" x1="0" y1="0" x2="0" y2="1">
    <stop offset="0" stop-color="#f7f3ea"/><stop offset="0.6" stop-color="${C.cream}"/><stop offset="1" stop-color="${C.creamShade}"/>
  </linearGradient>
  <linearGradient id="baseShade" x1="0" y1="0" x2="1" y2="0">
    <stop offset="0" stop-color="${C.baseDark}"/><stop offset="0.5" stop-color="${C.baseSide}"/><stop offset="1" stop-color="${C.baseDark}"/>
  </linearGradient>
</defs>`;
}

// ---------------------------------------------------------------- parts

/** A gear of `teeth` teeth around (cx, cy), turned by `turn` degrees. */
function gear(cx, cy, r, teeth, turn, fill) {
  const pts = [];
  for (let i = 0; i < teeth * 2; i += 1) {
    const a = rad(turn + (i * 180) / teeth);
    const rr = i % 2 ? r * 0.78 : r;
    pts.push(`${f(cx + rr * Math.cos(a))},${f(cy + rr * Math.sin(a))}`);
  }
  return `<polygon points="${pts.join(' ')}" fill="${fill}" stroke="${C.ink}" stroke-width="2.2" stroke-linejoin="round"/>
  <circle cx="${f(cx)}" cy="${f(cy)}" r="${f(r * 0.32)}" fill="${C.ink}"/>`;
}

/** The worn round cleaning-robot base with its side brush and crooked front wheel. */
function base(p) {
  const lift = p.lift || 0;
  return `<g>
  <ellipse cx="96" cy="292" rx="80" ry="6" fill="#000" opacity="0.35"/>
  <!-- wheels: the front one sits a little crooked -->
  <circle cx="40" cy="281" r="10" fill="${C.baseDark}" stroke="${C.ink}" stroke-width="3"/>
  <g transform="rotate(${p.wheelTurn || 0} 150 ${281 - lift})">
    <circle cx="150" cy="${281 - lift}" r="11" fill="${C.baseDark}" stroke="${C.ink}" stroke-width="3"/>
    <circle cx="152.5" cy="${279 - lift}" r="3.2" fill="${C.steel}"/>
    <path d="M150 ${272 - lift} v4" stroke="${C.steel}" stroke-width="2"/>
  </g>
  <!-- the side brush, a little scruffy -->
  <g stroke="${C.rust}" stroke-width="2" stroke-linecap="round">
    <path d="M172 282 l18 -4 M172 282 l16 5 M172 282 l7 9 M172 282 l20 1"/>
  </g>
  <circle cx="172" cy="282" r="4" fill="${C.baseDark}" stroke="${C.ink}" stroke-width="2"/>
  <!-- the disc -->
  <path d="M18 258 v14 a78 15 0 0 0 156 0 v-14 z" fill="url(#baseShade)" stroke="${C.ink}" stroke-width="3.2" stroke-linejoin="round"/>
  <ellipse cx="96" cy="258" rx="78" ry="15" fill="${C.baseTop}" stroke="${C.ink}" stroke-width="3.2"/>
  <ellipse cx="96" cy="258" rx="66" ry="10.5" fill="none" stroke="${C.baseRim}" stroke-width="2" opacity="0.8"/>
  <!-- bumper, scuffs, a status light -->
  <path d="M126 270 a78 15 0 0 0 44 -7" fill="none" stroke="${C.rust}" stroke-width="4" stroke-linecap="round"/>
  <path d="M34 266 l10 2 M56 271 l6 1 M96 274 l14 -1" stroke="${C.baseRim}" stroke-width="1.6" stroke-linecap="round" opacity="0.7"/>
  <circle cx="68" cy="272" r="3" fill="${p.asleep ? '#3f6a86' : '#5fe0a0'}" stroke="${C.ink}" stroke-width="1.2"/>
</g>`;
}

/** The scrap tin body on the base, with a taped patch, rivets and a little dial. */
function body(p) {
  const top = 176 + (p.squash || 0);
  return `<g>
  <path d="M52 ${top + 4} L140 ${top} L146 254 L48 254 Z" fill="url(#tinShade)" stroke="${C.ink}" stroke-width="3.4" stroke-linejoin="round"/>
  <path d="M52 ${top + 4} L140 ${top} L141 ${top + 9} L52 ${top + 13} Z" fill="${C.tinLight}" opacity="0.55"/>
  <!-- a dent and a patch held on with orange tape -->
  <path d="M66 ${top + 40} q8 -6 16 0" fill="none" stroke="${C.tinDark}" stroke-width="2.2" stroke-linecap="round"/>
  <rect x="96" y="${top + 26}" width="30" height="24" rx="3" fill="${C.steel}" stroke="${C.ink}" stroke-width="2.2" transform="rotate(-6 111 ${top + 38})"/>
  <path d="M92 ${top + 30} l38 -8" stroke="${C.rust}" stroke-width="6" stroke-linecap="round"/>
  <!-- the dial -->
  <circle cx="74" cy="${top + 58}" r="10" fill="${C.cream}" stroke="${C.ink}" stroke-width="2.4"/>
  <path d="M74 ${top + 58} l${p.asleep ? -6 : 6} -5" stroke="${C.red}" stroke-width="2.2" stroke-linecap="round"/>
  <g fill="${C.tinLight}" stroke="${C.ink}" stroke-width="1.3">
    <circle cx="58" cy="${top + 16}" r="2.6"/><circle cx="134" cy="${top + 14}" r="2.6"/>
    <circle cx="56" cy="246" r="2.6"/><circle cx="138" cy="246" r="2.6"/>
  </g>
  <path d="M104 ${top + 60} h26 M104 ${top + 66} h20" stroke="${C.tinDark}" stroke-width="2.4" stroke-linecap="round"/>
</g>`;
}

/** The bent neck from the body's top to the head's mount: three wires, a hose and two gears. */
function neck(p) {
  const [hx, hy] = p.mount;
  const by = 180 + (p.squash || 0);
  const bx = 92;
  const bend = p.bend ?? -26;
  const c1 = `${f(bx + bend)} ${f(by - (by - hy) * 0.35)}`;
  const c2 = `${f(hx + bend * 0.6)} ${f(hy + (by - hy) * 0.35)}`;
  const wire = (dx, colour, w) => `<path d="M${bx + dx} ${by} C${c1} ${c2} ${hx + dx * 0.6} ${hy}" fill="none" stroke="${colour}" stroke-width="${w}" stroke-linecap="round"/>`;
  const mid = [bx + bend * 0.72, (by + hy) / 2];
  return `<g>
  ${wire(0, C.ink, 18)}
  ${wire(0, '#39424c', 13)}
  <path d="M${bx} ${by} C${c1} ${c2} ${hx} ${hy}" fill="none" stroke="#59636e" stroke-width="13" stroke-dasharray="2.5 3.5"/>
  ${wire(-6, C.ink, 6)}${wire(-6, C.wireRed, 3.2)}
  ${wire(6, C.ink, 6)}${wire(6, C.wireBlue, 3.2)}
  ${wire(1, C.wireYellow, 2)}
  ${gear(mid[0], mid[1], 11, 8, p.gearTurn || 0, C.steel)}
  ${gear(bx + 14, by - 4, 8, 7, -(p.gearTurn || 0), C.rust)}
</g>`;
}

/** The lens: glass, a glowing iris and a highlight; `mood` changes the iris. */
function lens(cx, cy, r, mood) {
  const glass = `<circle cx="${cx}" cy="${cy}" r="${r}" fill="${C.ink}"/>
  <circle cx="${cx}" cy="${cy}" r="${f(r * 0.84)}" fill="url(#lensGlass)"/>
  <circle cx="${cx}" cy="${cy}" r="${f(r * 0.84)}" fill="none" stroke="#3b4c59" stroke-width="1.5"/>`;
  if (mood === 'closed') {
    return `${glass}<path d="M${f(cx - r * 0.55)} ${f(cy + 1)} q${f(r * 0.55)} ${f(r * 0.42)} ${f(r * 1.1)} 0" fill="none" stroke="${C.amber}" stroke-width="3.2" stroke-linecap="round" opacity="0.75"/>`;
  }
  if (mood === 'happy') {
    return `<circle cx="${cx}" cy="${cy}" r="${f(r * 1.9)}" fill="url(#glow)"/>${glass}
  <path d="M${f(cx - r * 0.5)} ${f(cy + r * 0.18)} q${f(r * 0.5)} ${f(-r * 0.8)} ${f(r)} 0" fill="none" stroke="${C.amberLight}" stroke-width="4.4" stroke-linecap="round"/>
  <path d="M${f(cx - r * 0.5)} ${f(cy + r * 0.18)} q${f(r * 0.5)} ${f(-r * 0.8)} ${f(r)} 0" fill="none" stroke="${C.amber}" stroke-width="2" stroke-linecap="round"/>`;
  }
  const k = mood === 'wide' ? 0.6 : 0.5;
  const ox = mood === 'down' ? 0 : r * 0.12;
  const oy = mood === 'down' ? r * 0.22 : 0;
  return `<circle cx="${cx}" cy="${cy}" r="${f(r * 1.8)}" fill="url(#glow)"/>${glass}
  <circle cx="${f(cx + ox)}" cy="${f(cy + oy)}" r="${f(r * k)}" fill="url(#iris)"/>
  <circle cx="${f(cx + ox)}" cy="${f(cy + oy)}" r="${f(r * k * 0.38)}" fill="#2a1606" opacity="0.85"/>
  <circle cx="${f(cx + ox - r * 0.22)}" cy="${f(cy + oy - r * 0.24)}" r="${f(r * 0.17)}" fill="#ffffff"/>
  <circle cx="${f(cx - r * 0.42)}" cy="${f(cy + r * 0.4)}" r="${f(r * 0.07)}" fill="#ffffff" opacity="0.7"/>`;
}

/** The security-camera head seen from the side, lens to the right; pivots at the mount. */
function head(p) {
  const [mx, my] = p.mount;
  const hood = p.hood ?? 0;
  return `<g transform="translate(${mx} ${my}) rotate(${p.tilt || 0})">
  <!-- mount bracket -->
  <path d="M-6 4 L-4 -14 L8 -14 L10 4 Z" fill="${C.steelDark}" stroke="${C.ink}" stroke-width="2.6" stroke-linejoin="round"/>
  <circle cx="2" cy="-10" r="4" fill="${C.steel}" stroke="${C.ink}" stroke-width="2"/>
  <!-- a bent aerial with a glowing bead -->
  <path d="M-30 -56 C-34 -70 -44 -74 -40 -${p.asleep ? 80 : 88}" fill="none" stroke="${C.ink}" stroke-width="5" stroke-linecap="round"/>
  <path d="M-30 -56 C-34 -70 -44 -74 -40 -${p.asleep ? 80 : 88}" fill="none" stroke="${C.steel}" stroke-width="2.4" stroke-linecap="round"/>
  <circle cx="-40" cy="-${p.asleep ? 82 : 90}" r="5.5" fill="${p.asleep ? C.rustDark : C.rust}" stroke="${C.ink}" stroke-width="2.2"/>
  <!-- housing -->
  <rect x="-44" y="-56" width="82" height="48" rx="14" fill="url(#camShade)" stroke="${C.ink}" stroke-width="3.4"/>
  <path d="M-36 -20 h56" stroke="${C.creamShade}" stroke-width="2.4" stroke-linecap="round"/>
  <rect x="-52" y="-48" width="10" height="30" rx="4" fill="${C.steelDark}" stroke="${C.ink}" stroke-width="2.6"/>
  <path d="M-54 -28 c-8 2 -10 10 -16 14" fill="none" stroke="${C.ink}" stroke-width="3.5" stroke-linecap="round"/>
  <circle cx="-30" cy="-43" r="3.6" fill="${p.asleep ? '#5a2f2f' : C.red}" stroke="${C.ink}" stroke-width="1.3"/>
  <rect x="-16" y="-46" width="18" height="10" rx="2" fill="${C.rust}" transform="rotate(-8 -7 -41)"/>
  <!-- lens ring and lens -->
  <rect x="26" y="-57" width="18" height="50" rx="7" fill="${C.steelDark}" stroke="${C.ink}" stroke-width="3"/>
  ${lens(46, -32, 22, p.eye)}
  <!-- the sun hood: Rudu's eyebrow -->
  <g transform="rotate(${hood} -36 -58)">
    <path d="M-48 -56 Q-44 -68 -30 -68 L64 -68 Q72 -68 70 -61 L62 -56 Z" fill="${C.hood}" stroke="${C.ink}" stroke-width="3.2" stroke-linejoin="round"/>
    <path d="M-34 -63 H58" stroke="#fffaf0" stroke-width="2" stroke-linecap="round" opacity="0.8"/>
  </g>
</g>`;
}

/** The head turned to the viewer: the housing end-on, the lens in the middle. */
function headFront(p) {
  const [mx, my] = p.mount;
  return `<g transform="translate(${mx} ${my}) rotate(${p.tilt || 0})">
  <path d="M-6 4 L-4 -14 L8 -14 L10 4 Z" fill="${C.steelDark}" stroke="${C.ink}" stroke-width="2.6" stroke-linejoin="round"/>
  <path d="M-22 -70 C-24 -82 -34 -86 -30 -96" fill="none" stroke="${C.ink}" stroke-width="5" stroke-linecap="round"/>
  <path d="M-22 -70 C-24 -82 -34 -86 -30 -96" fill="none" stroke="${C.steel}" stroke-width="2.4" stroke-linecap="round"/>
  <circle cx="-30" cy="-98" r="5.5" fill="${C.rust}" stroke="${C.ink}" stroke-width="2.2"/>
  <rect x="-36" y="-66" width="74" height="60" rx="18" fill="url(#camShade)" stroke="${C.ink}" stroke-width="3.4"/>
  <circle cx="-25" cy="-55" r="3.6" fill="${C.red}" stroke="${C.ink}" stroke-width="1.2"/>
  <circle cx="1" cy="-36" r="27" fill="${C.steelDark}" stroke="${C.ink}" stroke-width="3"/>
  ${lens(1, -36, 23, 'wide')}
  <path d="M-44 -66 Q-40 -79 -24 -79 L26 -79 Q42 -79 46 -66 Z" fill="${C.hood}" stroke="${C.ink}" stroke-width="3.2" stroke-linejoin="round"/>
  <path d="M-28 -73 H30" stroke="#fffaf0" stroke-width="2" stroke-linecap="round" opacity="0.8"/>
</g>`;
}

/** Two-link arm: shoulder to wrist with the elbow bent to `side`; the gripper points along `dir` degrees. */
function arm(p) {
  const [sx, sy] = [136, 200 + (p.squash || 0) * 0.6];
  const a = p.arm;
  const L1 = 50;
  const L2 = 48;
  const G = 24;
  const d = rad(a.dir);
  const [ux, uy] = [Math.cos(d), Math.sin(d)];
  const [wx, wy] = [a.hand[0] - ux * G, a.hand[1] - uy * G];
  const dx = wx - sx;
  const dy = wy - sy;
  const dist = Math.min(L1 + L2 - 0.01, Math.hypot(dx, dy));
  const base = Math.atan2(dy, dx);
  const inner = Math.acos((L1 * L1 + dist * dist - L2 * L2) / (2 * L1 * dist));
  const ang = base + (a.side || 1) * inner;
  const [ex, ey] = [sx + L1 * Math.cos(ang), sy + L1 * Math.sin(ang)];
  const seg = (x1, y1, x2, y2, w) => {
    const len = Math.hypot(x2 - x1, y2 - y1);
    const deg = (Math.atan2(y2 - y1, x2 - x1) * 180) / Math.PI;
    return `<g transform="translate(${f(x1)} ${f(y1)}) rotate(${f(deg)})">
      <rect x="-4" y="${-w / 2}" width="${f(len + 8)}" height="${w}" rx="${w / 2}" fill="url(#stripes)" stroke="${C.ink}" stroke-width="3"/>
    </g>`;
  };
  const open = a.open ?? 0.5;
  const jaw = (s) => {
    // A curved finger from the wrist, spread by `open`, tip bent back in.
    const spread = 8 + open * 20;
    const px = -uy * s;
    const py = ux * s;
    const tip = [wx + ux * G * 1.1 + px * (spread - 6), wy + uy * G * 1.1 + py * (spread - 6)];
    const knee = [wx + ux * G * 0.45 + px * spread, wy + uy * G * 0.45 + py * spread];
    return `<path d="M${f(wx)} ${f(wy)} L${f(knee[0])} ${f(knee[1])} L${f(tip[0])} ${f(tip[1])}" fill="none" stroke="${C.ink}" stroke-width="8" stroke-linecap="round" stroke-linejoin="round"/>
    <path d="M${f(wx)} ${f(wy)} L${f(knee[0])} ${f(knee[1])} L${f(tip[0])} ${f(tip[1])}" fill="none" stroke="${C.steel}" stroke-width="3.6" stroke-linecap="round" stroke-linejoin="round"/>`;
  };
  return `<g>
  ${seg(sx, sy, ex, ey, 18)}
  ${seg(ex, ey, wx, wy, 16)}
  <circle cx="${f(ex)}" cy="${f(ey)}" r="7.5" fill="${C.steelDark}" stroke="${C.ink}" stroke-width="2.6"/>
  <circle cx="${f(ex)}" cy="${f(ey)}" r="2.4" fill="${C.steel}"/>
  ${jaw(1)}${jaw(-1)}
  <circle cx="${f(wx)}" cy="${f(wy)}" r="7" fill="${C.rust}" stroke="${C.ink}" stroke-width="2.6"/>
  <circle cx="${sx}" cy="${sy}" r="9" fill="${C.steelDark}" stroke="${C.ink}" stroke-width="3"/>
  <circle cx="${sx}" cy="${sy}" r="3" fill="${C.steel}"/>
</g>`;
}

/** Small extras around a pose: sleep letters, an alert mark, sparkles. */
function extras(p) {
  const out = [];
  if (p.zzz) {
    out.push(`<g font-family="DejaVu Sans, sans-serif" font-weight="bold" fill="${C.amberLight}" stroke="${C.ink}" stroke-width="1.2" paint-order="stroke">
      <text x="150" y="62" font-size="22">Z</text><text x="172" y="40" font-size="17">z</text><text x="188" y="22" font-size="13">z</text></g>`);
  }
  if (p.bang) {
    out.push(`<g transform="translate(176 22) rotate(12)"><rect x="-5" y="-16" width="10" height="24" rx="4" fill="${C.yellow}" stroke="${C.ink}" stroke-width="2.6"/>
      <circle cx="0" cy="17" r="5" fill="${C.yellow}" stroke="${C.ink}" stroke-width="2.6"/></g>
      <path d="M150 28 l-8 -6 M156 16 l-4 -9 M196 44 l9 -2" stroke="${C.amberLight}" stroke-width="3" stroke-linecap="round"/>`);
  }
  if (p.sparkles) {
    const star = (x, y, s) => `<path d="M${x} ${y - s} Q${x} ${y} ${x + s} ${y} Q${x} ${y} ${x} ${y + s} Q${x} ${y} ${x - s} ${y} Q${x} ${y} ${x} ${y - s} Z" fill="${C.amberLight}" stroke="${C.amber}" stroke-width="1.2"/>`;
    out.push(star(30, 40, 9), star(168, 22, 7), star(18, 96, 5), star(206, 150, 6));
  }
  if (p.question) {
    out.push(`<text x="166" y="34" font-family="DejaVu Sans, sans-serif" font-weight="bold" font-size="28" fill="${C.amberLight}" stroke="${C.ink}" stroke-width="1.6" paint-order="stroke" transform="rotate(14 176 24)">?</text>`);
  }
  return out.join('\n');
}

// ---------------------------------------------------------------- the poses

const REST_ARM = { hand: [176, 232], dir: 70, side: -1, open: 0.1 };
const POSES = {
  stil: { mount: [98, 112], tilt: 0, eye: 'open', arm: REST_ARM },
  ingetrokken: { mount: [96, 124], tilt: 3, eye: 'open', squash: 4, bend: -18, hood: 4, gearTurn: 20, wheelTurn: 40, arm: { hand: [160, 240], dir: 95, side: -1, open: 0 } },
  schuin: { mount: [98, 112], tilt: -16, eye: 'open', hood: -6, question: true, arm: REST_ARM },
  'schuin-2': { mount: [98, 112], tilt: 14, eye: 'open', hood: 6, arm: REST_ARM },
  'kijkt-omlaag': { mount: [102, 116], tilt: 30, eye: 'down', hood: 4, bend: -32, arm: { hand: [178, 236], dir: 80, side: -1, open: 0.2 } },
  'kijkt-naar-jou': { mount: [96, 112], front: true, arm: REST_ARM },
  alert: { mount: [94, 100], tilt: -6, eye: 'wide', hood: -10, bend: -10, bang: true, arm: { hand: [196, 176], dir: -20, side: 1, open: 0.7 } },
  blij: { mount: [98, 110], tilt: -12, eye: 'happy', hood: -8, sparkles: true, arm: { hand: [196, 130], dir: -60, side: 1, open: 0.8 } },
  pakken: { mount: [104, 118], tilt: 24, eye: 'down', hood: 2, bend: -34, arm: { hand: [186, 230], dir: 90, side: -1, open: 0.75 } },
  vasthouden: { mount: [90, 114], tilt: -8, eye: 'open', hood: -4, bend: -20, arm: { hand: [195, 84], dir: -90, side: 1, open: 0.75 } },
  slapen: { mount: [104, 128], tilt: 26, eye: 'closed', hood: 10, bend: -36, squash: 3, asleep: true, zzz: true, arm: { hand: [150, 246], dir: 100, side: -1, open: 0 } },
};

function robot(p) {
  return `<svg xmlns="http://www.w3.org/2000/svg" width="${W}" height="${H}" viewBox="0 0 ${W} ${H}">
${defs()}
${base(p)}
${neck(p)}
${body(p)}
${arm(p)}
${p.front ? headFront(p) : head(p)}
${extras(p)}
</svg>`;
}

function render(name, svg) {
  const svgPath = path.join(HERE, `${name}.svg`);
  const pngPath = path.join(OUT, `${name}.png`);
  fs.writeFileSync(svgPath, svg);
  execFileSync('rsvg-convert', ['-w', String(W), '-h', String(H), '-o', pngPath, svgPath]);
  execFileSync('convert', [pngPath, '-define', 'webp:lossless=false', '-define', 'webp:alpha-quality=100', '-quality', '90', path.join(OUT, `${name}.webp`)]);
  fs.rmSync(pngPath);
}

fs.mkdirSync(OUT, { recursive: true });
for (const [name, p] of Object.entries(POSES)) render(name, robot(p));
