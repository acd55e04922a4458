#!/usr/bin/env node
// Measures the processor time that the turning eye costs: it opens a page in a
// browser engine, waits for it to settle, then samples the CPU time of every
// process started for it over a fixed window and prints the figures as
// per cent of one core.
//
//   node bench/eye-cpu.js [--engine chromium|webkit] [--target eye|page] [--url URL]
//                         [--state idle|think|speak] [--seconds 30] [--warmup 3]
//                         [--reduced] [--both] [--hidden] [--cmd "program args…"]
//
// --target eye   a page with only the eye (default); --target page the whole preview.
// --state holds the eye in one state (eye page only; speak pulses at every frame).
// --engine webkit runs WebKitGTK (the program's engine) with compositing off, as the
//   program does on a machine without a GPU; it needs an X display (see eye-cpu.sh).
// --both measures normal and reduced motion one after the other.
// --hidden puts the page out of sight (a tab in front in Chromium, the window iconified
//   in WebKitGTK, which needs a window manager) to check that the loop sleeps.
// --cmd measures any command's process tree instead (e.g. the real program).
'use strict';
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');
const { spawn } = require('node:child_process');
const { processTree, commandLine } = require('../tests/e2e/proctree');

const ROOT = path.join(__dirname, '..');
const UI = path.join(ROOT, 'ui');
const TICK = 100; // clock ticks per second of /proc stat times (USER_HZ)

function parseArgs(argv) {
  const o = { engine: 'chromium', target: 'eye', seconds: 30, warmup: 3, reduced: false, both: false, hidden: false };
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    const next = () => argv[++i];
    if (a === '--engine') o.engine = next();
    else if (a === '--target') o.target = next();
    else if (a === '--url') o.url = next();
    else if (a === '--state') o.state = next();
    else if (a === '--seconds') o.seconds = Number(next());
    else if (a === '--warmup') o.warmup = Number(next());
    else if (a === '--reduced') o.reduced = true;
    else if (a === '--both') o.both = true;
    else if (a === '--hidden') o.hidden = true;
    else if (a === '--cmd') o.cmd = next();
    else if (a === '-h' || a === '--help') { o.help = true; }
    else throw new Error(`unknown argument ${a}`);
  }
  return o;
}

// ---- process accounting ----

/** All living descendants of root, and root itself when asked: Map pid → ticks. */
function tree(root, withRoot = false) {
  const out = new Map();
  for (const [pid, p] of processTree(root)) if (withRoot || pid !== root) out.set(pid, p.ticks);
  return out;
}

// Chromium rewrites its command lines, so processes are named by what is left of them.
function label(pid) {
  const line = commandLine(pid);
  const type = /--type=(\S+)/.exec(line);
  if (type) return type[1];
  if (line.includes('--renderer-client-id')) return 'renderer';
  if (line.includes('--gpu-preferences')) return 'gpu-process';
  try {
    return fs.readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
  } catch {
    return String(pid);
  }
}

/** Samples the tree under root (with root itself for a command) over `seconds`; % of one core. */
async function measure(root, seconds, withRoot = false) {
  const before = tree(root, withRoot);
  const t0 = process.hrtime.bigint();
  await sleep(seconds * 1000);
  const after = tree(root, withRoot);
  const wall = Number(process.hrtime.bigint() - t0) / 1e9;
  const parts = new Map();
  let total = 0;
  for (const [pid, ticks] of after) {
    const used = ticks - (before.get(pid) ?? 0);
    if (used <= 0) continue;
    const pct = (used / TICK / wall) * 100;
    total += pct;
    const name = label(pid);
    parts.set(name, (parts.get(name) ?? 0) + pct);
  }
  return { total, parts, wall };
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function report(title, r) {
  const rows = [...r.parts].sort((a, b) => b[1] - a[1]).map(([n, p]) => `${n} ${p.toFixed(1)}%`);
  console.log(`${title.padEnd(34)} ${r.total.toFixed(1).padStart(5)}% of one core over ${r.wall.toFixed(0)} s  (${rows.join(', ')})`);
}

// ---- the page ----

const EYE_PAGE = `<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>eye</title>
<link rel="stylesheet" href="style.css">
<style>
  :root { --ice: #50a8de; --ice-light: #bfe8ff; --bg: #03060c; --bg-2: #07111c; }
  html, body { margin: 0; height: 100%; background: #03060c; }
  body { display: grid; place-items: center; }
  .col { width: 420px; }
</style></head>
<body><div class="col"><div id="ring" class="ring" tabindex="0" role="button"></div></div>
<script src="random.js"></script>
<script src="ring.js"></script>
<script>
  // ?state=speak holds the eye in one state for the measurement.
  const s = new URLSearchParams(location.search).get('state');
  if (s) Ring.setState(s);
  document.title = 'eye' + (Ring.reduced ? ' reduced' : '');
</script></body></html>`;

function serve() {
  const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.json': 'application/json', '.svg': 'image/svg+xml', '.png': 'image/png', '.webp': 'image/webp' };
  const server = http.createServer((req, res) => {
    let p = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    if (p === '/__eye.html') {
      res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
      res.end(EYE_PAGE);
      return;
    }
    if (p === '/') p = '/index.html';
    const file = path.join(UI, path.normalize(p));
    if (!file.startsWith(UI) || !fs.existsSync(file) || fs.statSync(file).isDirectory()) {
      res.writeHead(404);
      res.end();
      return;
    }
    res.writeHead(200, { 'Content-Type': types[path.extname(file)] ?? 'application/octet-stream' });
    fs.createReadStream(file).pipe(res);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

async function runChromium(url, o, reduced) {
  const { chromium } = require('playwright-core');
  const os = require('node:os');
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'eye-bench-'));
  const browser = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    viewport: { width: 1280, height: 780 },
    reducedMotion: reduced ? 'reduce' : 'no-preference',
    args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
  try {
    const page = browser.pages()[0] ?? await browser.newPage();
    await page.goto(url);
    if (o.hidden) {
      // A second tab in front hides the first one, as minimising the window does.
      const cover = await browser.newPage();
      await cover.goto('about:blank');
      await cover.bringToFront();
    }
    await sleep(o.warmup * 1000);
    return await measure(process.pid, o.seconds);
  } finally {
    await browser.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
}

async function runCommand(argv, o) {
  const child = spawn(argv[0], argv.slice(1), { stdio: 'ignore', detached: true });
  try {
    await sleep(o.warmup * 1000);
    return await measure(child.pid, o.seconds, true);
  } finally {
    try { process.kill(-child.pid, 'SIGTERM'); } catch { /* already gone */ }
  }
}

function webkitArgs(url, reduced, hidden) {
  const helper = path.join(__dirname, 'webkit-view.py');
  return ['/usr/bin/python3', helper, url, ...(reduced ? ['--reduced'] : []), ...(hidden ? ['--minimize'] : [])];
}

async function main() {
  const o = parseArgs(process.argv.slice(2));
  if (o.help) {
    console.log(fs.readFileSync(__filename, 'utf8').split('\n').slice(1, 21).join('\n'));
    return;
  }
  if (o.cmd) {
    report(`command: ${o.cmd}`, await runCommand(o.cmd.split(/\s+/), o));
    return;
  }
  const server = await serve();
  const base = `http://127.0.0.1:${server.address().port}/`;
  const eye = `${base}__eye.html${o.state ? `?state=${encodeURIComponent(o.state)}` : ''}`;
  const url = o.url ?? (o.target === 'page' ? base : eye);
  const runs = o.both ? [false, true] : [o.reduced];
  try {
    for (const reduced of runs) {
      const what = `${o.engine} ${o.target}${o.state ? ` ${o.state}` : ''}${o.hidden ? ' hidden' : ''}${reduced ? ' reduced motion' : ''}`;
      const r = o.engine === 'webkit'
        ? await runCommand(webkitArgs(url, reduced, o.hidden), o)
        : await runChromium(url, o, reduced);
      report(what, r);
    }
  } finally {
    server.close();
  }
}

main().catch((e) => {
  console.error(e.message);
  process.exit(1);
});
