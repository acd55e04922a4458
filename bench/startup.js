'use strict';
// Start-up, memory and idle CPU of the real program side by side with its floor and
// its peer, in one run on one X server, the programs taking turns round by round:
//
//   floor-blank   a bare GTK 3 + WebKitGTK window with a blank dark page (the engine's own cost)
//   floor-ui      the same bare window showing our ui/ from disk (the page without our host)
//   rivori        the real program (its test build, whose only addition is the control
//                 socket this bench reads the board-ready moment through)
//   chromium-app  Chromium in app mode showing the same ui/ from a local server
//   chromium-blank  the same Chromium with the blank dark page (its engine's own cost,
//                 to set against floor-blank)
//
// Figures per program, medians over the rounds:
//   first   ms from exec until the middle of the screen first shows page content
//   board   ms from exec until every default widget is mounted and the greeting is on
//           its way (rivori only: the page's 'rivori-board-ready' mark)
//   PSS     MB of the whole process tree after the settle time
//   idle    CPU (% of one core, all processes) over MEASURE s, after SETTLE s without
//           any input (the eye goes calm after a minute without input)
//   stopped idle CPU once the eye is stopped (what the rest of the page costs), for
//           rivori through its control socket and for Chromium through its debugging port
//           (so the eye's own cost in each engine is idle - stopped)
// and the ratios the start-up and idle goals are stated in.
//
//   ROUNDS=3 SETTLE=65 MEASURE=20 node bench/startup.js
// PROGRAMS=rivori,chromium-app runs only those (the ratios then print '-' where a
// figure is missing).
// The machine's other work only ever adds: compare the ratios, not the milliseconds.
const { spawn, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const readline = require('node:readline');
const { Control, sleep, PROGRAM } = require('../tests/e2e/program.js');
const { startServer } = require('../tests/e2e/preview.js');
const { processTree, memoryOf } = require('../tests/e2e/proctree.js');
const { chromium } = require('playwright-core');

const ROOT = path.join(__dirname, '..');
const UI = path.join(ROOT, 'ui');
const ROUNDS = Number(process.env.ROUNDS || 3);
const SETTLE = Number(process.env.SETTLE || 65);
const MEASURE = Number(process.env.MEASURE || 20);
const TICKS = 100; // USER_HZ
// The blank page of bench/perf/floor.c.
const BLANK = `data:text/html,${encodeURIComponent("<!doctype html><html><body style='margin:0;background:#03060c;color:#cfe6ff;font:48px sans-serif'>"
  + "<div style='padding:280px 0 0 420px'>floor page</div></body></html>")}`;

// Every program, in the order they take turns.
const ALL = ['floor-blank', 'floor-ui', 'rivori', 'chromium-app', 'chromium-blank'];

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'rivori-startup-'));

function compile() {
  const flags = execFileSync('pkg-config', ['--cflags', '--libs', 'webkit2gtk-4.1', 'gtk+-3.0'], { encoding: 'utf8' }).trim().split(/\s+/);
  execFileSync('cc', ['-O2', '-w', '-o', path.join(work, 'floor'), path.join(__dirname, 'perf', 'floor.c'), ...flags]);
  execFileSync('cc', ['-O2', '-w', '-o', path.join(work, 'frameprobe'), path.join(__dirname, 'perf', 'frameprobe.c'), '-lX11']);
}

/** Xvfb with a black root (nothing on screen counts as content) and a window manager. */
async function display() {
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1920x1080x24', '-br', '-nolisten', 'tcp'],
    { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
  const number = await new Promise((resolve, reject) => {
    let text = '';
    xvfb.stdio[3].on('data', (d) => { text += d; if (text.includes('\n')) resolve(text.trim()); });
    xvfb.on('exit', (code) => reject(new Error(`Xvfb exited (${code})`)));
  });
  const name = `:${number}`;
  const wm = spawn('openbox', ['--sm-disable'], { env: { ...process.env, DISPLAY: name }, stdio: 'ignore' });
  await sleep(500);
  return { name, stop: () => { wm.kill(); xvfb.kill(); } };
}

const tree = processTree;

function pss(root) {
  let kb = 0;
  for (const pid of tree(root).keys()) kb += memoryOf(pid).pss;
  return kb / 1024;
}

async function cpu(root, seconds) {
  const before = tree(root);
  await sleep(seconds * 1000);
  let ticks = 0;
  for (const [pid, s] of tree(root)) ticks += s.ticks - (before.get(pid)?.ticks ?? 0);
  return (ticks / TICKS / seconds) * 100;
}

function stop(root) {
  const pids = [...tree(root).keys()];
  for (const pid of pids) try { process.kill(pid, 'SIGTERM'); } catch { /* gone */ }
  return sleep(1000).then(() => { for (const pid of pids) try { process.kill(pid, 'SIGKILL'); } catch { /* gone */ } });
}

function command(name, server, home) {
  switch (name) {
    case 'floor-blank': return [path.join(work, 'floor')];
    case 'floor-ui': return [path.join(work, 'floor'), UI];
    case 'rivori': return [PROGRAM];
    case 'chromium-app':
    case 'chromium-blank': return ['chromium', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', `--user-data-dir=${path.join(home, 'chrome')}`, '--remote-debugging-port=0',
      '--window-size=1280,780', '--window-position=320,150', `--app=${name === 'chromium-app' ? server.url : BLANK}`];
    default: throw new Error(name);
  }
}

/** Starts one program under the frame probe; resolves { first, pid, spawnedAt }. */
function launch(argv, env) {
  const spawnedAt = Date.now();
  const probe = spawn(path.join(work, 'frameprobe'), ['20000', '--', ...argv], { env, stdio: ['ignore', 'pipe', 'inherit'] });
  return new Promise((resolve, reject) => {
    readline.createInterface({ input: probe.stdout }).once('line', (line) => {
      const [ms, pid] = line.trim().split(/\s+/);
      resolve({ first: ms === 'timeout' ? NaN : Number(ms), pid: Number(pid), spawnedAt });
    });
    probe.on('error', reject);
  });
}

async function boardReady(control, spawnedAt) {
  for (let i = 0; i < 600; i++) {
    try {
      const at = await control.request({ op: 'eval', script: `const m = performance.getEntriesByName('rivori-board-ready')[0];
        return m ? performance.timeOrigin + m.startTime : null;` }, 5000);
      if (at) return at - spawnedAt;
    } catch { /* not up yet */ }
    await sleep(100);
  }
  return NaN;
}

async function run(name, server, screen) {
  const home = fs.mkdtempSync(path.join(work, 'home-'));
  const socket = path.join(home, 'control.sock');
  const env = {
    ...process.env, DISPLAY: screen.name, HOME: home, NO_AT_BRIDGE: '1',
    XDG_DATA_HOME: path.join(home, 'data'), XDG_CACHE_HOME: path.join(home, 'cache'), XDG_CONFIG_HOME: path.join(home, 'config'),
    ...(name === 'rivori' ? { RIVORI_TEST_CONTROL: socket } : {}),
  };
  const { first, pid, spawnedAt } = await launch(command(name, server, home), env);
  const row = { first };
  let control = null;
  if (name === 'rivori') {
    control = new Control(socket);
    row.board = await boardReady(control, spawnedAt);
  }
  await sleep(SETTLE * 1000);
  row.pss = pss(pid);
  row.idle = await cpu(pid, MEASURE);
  // The page told it is hidden: the eye's loop sleeps, the rest of the page goes on.
  const hide = `Object.defineProperty(document, 'visibilityState', { value: 'hidden', configurable: true });
    document.dispatchEvent(new Event('visibilitychange')); return Ring.running;`;
  if (control) {
    // Whether the eye had gone quiet (no input for a minute) while it was measured.
    row.quiet = await control.request({ op: 'eval', script: 'return Ring.idle;' });
    await control.request({ op: 'eval', script: hide });
    row.stopped = await cpu(pid, MEASURE);
  } else if (name === 'chromium-app') {
    const port = fs.readFileSync(path.join(home, 'chrome', 'DevToolsActivePort'), 'utf8').split('\n')[0];
    const browser = await chromium.connectOverCDP(`http://127.0.0.1:${port}`);
    try {
      const page = browser.contexts()[0].pages()[0];
      await page.evaluate(`(() => { ${hide} })()`);
      row.stopped = await cpu(pid, MEASURE);
    } finally {
      await browser.close().catch(() => {});
    }
  }
  await stop(pid);
  return row;
}

const median = (xs) => {
  const v = xs.filter((x) => Number.isFinite(x)).sort((a, b) => a - b);
  if (!v.length) return NaN;
  const mid = Math.floor(v.length / 2);
  return v.length % 2 ? v[mid] : (v[mid - 1] + v[mid]) / 2;
};

async function main() {
  compile();
  const server = await startServer();
  const screen = await display();
  const names = ALL.filter((n) => !process.env.PROGRAMS || process.env.PROGRAMS.split(',').includes(n));
  const rows = Object.fromEntries(names.map((n) => [n, []]));
  try {
    for (let r = 1; r <= ROUNDS; r++) {
      for (const name of names) {
        const row = await run(name, server, screen);
        rows[name].push(row);
        console.error(`round ${r} ${name} ${JSON.stringify(row, (k, v) => (typeof v === 'number' ? Math.round(v * 10) / 10 : v))}`);
      }
    }
  } finally {
    screen.stop();
    server.close();
  }
  const med = {};
  for (const name of names) {
    med[name] = {};
    for (const key of ['first', 'board', 'pss', 'idle', 'stopped']) med[name][key] = median(rows[name].map((row) => row[key]));
  }
  const fmt = (v, d = 0) => (Number.isFinite(v) ? v.toFixed(d) : '-');
  console.log(`${ROUNDS} rounds; idle after ${SETTLE} s without input, measured over ${MEASURE} s`);
  console.log(`${'program'.padEnd(14)} ${'first ms'.padStart(9)} ${'board ms'.padStart(9)} ${'PSS MB'.padStart(7)} ${'idle %'.padStart(7)} ${'stopped %'.padStart(9)}`);
  for (const name of names) {
    const m = med[name];
    console.log(`${name.padEnd(14)} ${fmt(m.first).padStart(9)} ${fmt(m.board).padStart(9)} ${fmt(m.pss).padStart(7)} ${fmt(m.idle, 1).padStart(7)} ${fmt(m.stopped, 1).padStart(9)}`);
  }
  const none = { first: NaN, board: NaN, pss: NaN, idle: NaN, stopped: NaN };
  for (const name of ALL) med[name] ??= none;
  const p = med.rivori;
  const ratio = (a, b) => fmt(a / b, 2);
  const goal = (text, value, limit) => console.log(`${text.padEnd(48)} ${String(value).padStart(6)}  (goal ≤ ${limit})`);
  goal('first content / bare window, blank', ratio(p.first, med['floor-blank'].first), '1.05');
  goal('first content / Chromium, same page', ratio(p.first, med['chromium-app'].first), '0.9');
  goal('board ready / bare window, blank', ratio(p.board, med['floor-blank'].first), '1.3');
  goal('idle CPU / Chromium, same page', ratio(p.idle, med['chromium-app'].idle), '0.4');
  goal('idle CPU / (1.1 × eye stopped + 4 %)', ratio(p.idle, 1.1 * p.stopped + 4), '1');
  const c = med['chromium-app'];
  console.log(`${'the idle eye alone (idle - stopped): rivori, Chromium'.padEnd(48)} ${fmt(p.idle - p.stopped, 1)} %, ${fmt(c.idle - c.stopped, 1)} %`);
  // What no page and no host can change: each engine's cost with the blank page.
  const fb = med['floor-blank'];
  const cb = med['chromium-blank'];
  console.log(`${'engines alone, blank page: WebKitGTK / Chromium'.padEnd(48)} memory ${ratio(fb.pss, cb.pss)}, idle CPU ${fmt(fb.idle, 1)} % / ${fmt(cb.idle, 1)} %`);
  console.log(`${'the same page without our host: bare window / Chromium'.padEnd(48)} memory ${ratio(med['floor-ui'].pss, c.pss)}, idle CPU ${ratio(med['floor-ui'].idle, c.idle)}`);
  goal('memory / bare window, our page', ratio(p.pss, med['floor-ui'].pss), '1.1');
  goal('memory / Chromium, same page', ratio(p.pss, med['chromium-app'].pss), '0.55');
}

main().then(() => fs.rmSync(work, { recursive: true, force: true }), (err) => {
  console.error(err);
  fs.rmSync(work, { recursive: true, force: true });
  process.exit(1);
});
