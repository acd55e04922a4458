'use strict';
// CPU of the whole real program (host + WebKit processes) with the eye turning,
// per rendering path, in the background, minimised, with reduced motion and
// while speaking.
//
//   SECONDS_PER_RUN  length of each measurement (30 by default)
//   REPEAT           measurements per case, taken in turn (1 by default); with more
//                    than one, the lowest and the median are printed, since other
//                    work on the machine only ever adds to the figures
//   CASES            comma-separated names of the cases to run (all by default)
//
// Each line gives % of one core for the program's process tree, split into the
// web process ("web") and the window's own process ("ui"), and how many frames
// per second the page asked for (display frames it used, not repaints).
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startProgram, startDisplay, sleep } = require('../tests/e2e/program');
const { processTree } = require('../tests/e2e/proctree');

const seconds = Number(process.env.SECONDS_PER_RUN || 30);
const repeat = Math.max(1, Number(process.env.REPEAT || 1));
const TICKS = 100; // USER_HZ on Linux

const processes = processTree;

const kind = (name) => (/^WebKitWebProc/.test(name) ? 'web' : /^WebKitNetwork/.test(name) ? 'net' : 'ui');

// Counts the display frames the page asks for.
const COUNT_FRAMES = `const raf = window.requestAnimationFrame.bind(window); let n = 0;
  window.requestAnimationFrame = (cb) => raf((t) => { n++; cb(t); });
  window.__benchFrames = () => n; return true;`;
const GREETED = "return document.getElementById('rivori-line')?.textContent !== '';";
const AT_REST = `return typeof Ring !== 'undefined' && Ring.state === 'idle'
  && !(typeof Rivori !== 'undefined' && Rivori.isSpeaking && Rivori.isSpeaking());`;

/** Waits until the start-up greeting (about 1 s after start, some seconds long) is over. */
async function afterGreeting(program) {
  for (let i = 0; i < 100 && !(await program.eval(GREETED)); i++) await sleep(100);
  for (let i = 0; i < 300 && !(await program.eval(AT_REST)); i++) await sleep(100);
  await sleep(2500); // the eye glides back to its resting size
}

async function measure(display, c) {
  const program = await startProgram({ display, env: c.env ?? {}, home: c.home?.() });
  let other = null;
  try {
    await program.ready();
    // The greeting speaks first: measure the eye once it is back at rest.
    await afterGreeting(program);
    await program.eval(COUNT_FRAMES);
    if (c.other) other = await program.otherWindow();
    if (c.setup) await program.eval(c.setup);
    await sleep(2000);
    const f0 = await program.eval('return window.__benchFrames();');
    const before = processes(program.child.pid);
    const t0 = Date.now();
    await sleep(seconds * 1000);
    const after = processes(program.child.pid);
    const wall = (Date.now() - t0) / 1000;
    const frames = ((await program.eval('return window.__benchFrames();')) - f0) / wall;
    const parts = { web: 0, ui: 0, net: 0 };
    for (const [pid, s] of after) parts[kind(s.name)] += (s.ticks - (before.get(pid)?.ticks ?? 0)) / TICKS / wall * 100;
    return { total: parts.web + parts.ui + parts.net, ...parts, frames };
  } finally {
    if (other) other.kill();
    await program.stop();
    if (c.cleanup) c.cleanup();
  }
}

function reducedHome() {
  // GTK's "no animations" setting is what the web view reports as reduced motion.
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'rivori-rm-'));
  fs.mkdirSync(path.join(home, 'config', 'gtk-3.0'), { recursive: true });
  fs.writeFileSync(path.join(home, 'config', 'gtk-3.0', 'settings.ini'), '[Settings]\ngtk-enable-animations=false\n');
  return home;
}

const CASES = [
  { name: 'shipped', label: 'as shipped (chosen from the machine)' },
  { name: 'never', label: 'hardware acceleration NEVER', env: { RIVORI_TEST_GPU_POLICY: '2' } },
  { name: 'ondemand', label: 'hardware acceleration ON_DEMAND', env: { RIVORI_TEST_GPU_POLICY: '0' } },
  // The floor: everything but the eye (clock, meters, the engine at rest).
  { name: 'still', label: 'eye stopped (the floor)', setup: 'window.requestAnimationFrame = () => 0; return true;' },
  // Another window has the focus: the eye paints in coarser steps.
  { name: 'background', label: 'in the background (another window active)', other: true },
  { name: 'minimised', label: 'minimised', setup: 'await rivoriHost.window.minimize(); return true;' },
  { name: 'reduced', label: 'reduced motion', reduced: true },
  // Held in the speaking pulse (a spoken line ends it otherwise).
  { name: 'speak', label: 'speaking', setup: "Ring.setState('speak'); Ring.setState = () => {}; return true;" },
  { name: 'speak-background', label: 'speaking in the background', other: true, setup: "Ring.setState('speak'); Ring.setState = () => {}; return true;" },
];

const fmt = (r) => `${r.total.toFixed(1).padStart(5)} %  (web ${r.web.toFixed(1)}, ui ${r.ui.toFixed(1)})  ${r.frames.toFixed(0).padStart(2)} frames/s`;

(async () => {
  const wanted = process.env.CASES ? process.env.CASES.split(',').map((s) => s.trim()) : null;
  const cases = CASES.filter((c) => !wanted || wanted.includes(c.name));
  const results = new Map(cases.map((c) => [c, []]));
  const display = await startDisplay();
  try {
    for (let i = 0; i < repeat; i++) {
      for (const c of cases) {
        let home = null;
        const run = { ...c };
        if (c.reduced) {
          home = reducedHome();
          run.home = () => home;
          run.cleanup = () => fs.rmSync(home, { recursive: true, force: true });
        }
        const r = await measure(display, run);
        results.get(c).push(r);
        console.log(`idle CPU, ${c.label.padEnd(38)} ${fmt(r)}`);
      }
    }
    if (repeat > 1) {
      console.log(`\nover ${repeat} runs of ${seconds} s (lowest / median of the total):`);
      for (const [c, rs] of results) {
        const totals = rs.map((r) => r.total).sort((a, b) => a - b);
        const median = totals[Math.floor(totals.length / 2)];
        console.log(`  ${c.label.padEnd(38)} ${totals[0].toFixed(1).padStart(5)} / ${median.toFixed(1).padStart(5)} %  (all: ${totals.map((t) => t.toFixed(1)).join(', ')})`);
      }
    }
  } finally {
    await display.stop();
  }
})().catch((e) => { console.error(e); process.exit(1); });
