// Starts the real program (its test build) on a private X server with a window
// manager, in fresh XDG folders, and drives it through the test control socket.
'use strict';
const { spawn, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const { processTree, commandLine } = require('./proctree');

const ROOT = path.join(__dirname, '..', '..');
const BUILD = process.env.RIVORI_BUILD || path.join(ROOT, 'build');
const PROGRAM = path.join(BUILD, 'host', 'rivori-dashboard-test');

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function waitFor(check, { timeout = 15000, interval = 50, what = 'condition' } = {}) {
  const end = Date.now() + timeout;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(interval);
  }
}

/** A private X display with openbox; resolves { display, stop() }. */
async function startDisplay({ width = 1920, height = 1080 } = {}) {
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', `${width}x${height}x24`, '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
  });
  const number = await new Promise((resolve, reject) => {
    let text = '';
    xvfb.stdio[3].on('data', (d) => {
      text += d;
      if (text.includes('\n')) resolve(text.trim());
    });
    xvfb.on('exit', (code) => reject(new Error(`Xvfb exited (${code})`)));
  });
  const display = `:${number}`;
  const wm = spawn('openbox', ['--sm-disable'], { env: { ...process.env, DISPLAY: display }, stdio: 'ignore' });
  await sleep(300);
  return {
    display,
    async stop() {
      wm.kill();
      xvfb.kill();
      await sleep(100);
    },
  };
}

class Control {
  constructor(socketPath) {
    this.socketPath = socketPath;
    this.nextId = 1;
  }

  request(message, timeout = 20000) {
    return new Promise((resolve, reject) => {
      const socket = net.connect(this.socketPath);
      let buffer = '';
      const timer = setTimeout(() => { socket.destroy(); reject(new Error(`control request timed out: ${message.op}`)); }, timeout);
      socket.on('data', (d) => {
        buffer += d;
        const nl = buffer.indexOf('\n');
        if (nl < 0) return;
        clearTimeout(timer);
        socket.end();
        const reply = JSON.parse(buffer.slice(0, nl));
        if (reply.ok) resolve(reply.value);
        else reject(new Error(String(reply.error)));
      });
      socket.on('error', (e) => { clearTimeout(timer); reject(e); });
      socket.write(JSON.stringify({ id: this.nextId++, ...message }) + '\n');
    });
  }
}

/**
 * Starts the program. options.home: an existing folder to use as the user's
 * XDG base (so a test can prepare a data folder); options.display: reuse one.
 * Resolves an object with eval(body), snapshot(file), xdotool(...args), wait(), stop().
 */
// A plain GTK window of another program.
const OTHER_WINDOW = `import gi
gi.require_version('Gtk', '3.0')
from gi.repository import Gtk
w = Gtk.Window(title='other')
w.set_default_size(300, 200)
w.connect('destroy', Gtk.main_quit)
w.show_all()
Gtk.main()`;

async function startProgram(options = {}) {
  const display = options.display ?? await startDisplay();
  const ownDisplay = !options.display;
  const ownHome = !options.home;
  const home = options.home ?? fs.mkdtempSync(path.join(os.tmpdir(), 'rivori-home-'));
  const socketPath = path.join(home, 'control.sock');
  fs.rmSync(socketPath, { force: true });
  const env = {
    ...process.env,
    DISPLAY: display.display,
    HOME: home,
    XDG_DATA_HOME: path.join(home, 'data'),
    XDG_CACHE_HOME: path.join(home, 'cache'),
    XDG_CONFIG_HOME: path.join(home, 'config'),
    RIVORI_TEST_CONTROL: socketPath,
    LANG: options.lang ?? 'en_GB.UTF-8',
    LANGUAGE: options.language ?? 'en_GB:en',
    NO_AT_BRIDGE: '1',
    ...(options.env ?? {}),
  };
  const startedAt = Date.now();
  const child = spawn(PROGRAM, [], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  child.stdout.on('data', (d) => { output += d; });
  child.stderr.on('data', (d) => { output += d; });
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  let exitInfo = null;
  exited.then((info) => { exitInfo = info; });

  const control = new Control(socketPath);
  await waitFor(() => exitInfo || fs.existsSync(socketPath), { timeout: 60000, what: 'control socket' });
  if (exitInfo) throw new Error(`program exited early: ${JSON.stringify(exitInfo)}\n${output}`);

  const program = {
    home,
    env,
    display: display.display,
    dataDir: path.join(home, 'data', 'com.vezodarevuv.rivori'),
    startedAt,
    child,
    get output() { return output; },
    /** Runs an async function body in the page; resolves its JSON result. */
    eval: (body, timeout) => control.request({ op: 'eval', script: body }, timeout),
    snapshot: (file) => control.request({ op: 'snapshot', path: file }),
    /** Hangs the page's main thread for good (test build only); the host is to notice and recover. */
    stall: () => control.request({ op: 'stall' }),
    /** Process ids of the program's web content processes. */
    webProcesses: () => [...processTree(child.pid).keys()].filter((pid) => pid !== child.pid && /WebKitWebProcess/.test(commandLine(pid))),
    xid: () => control.request({ op: 'xid' }),
    xdotool: (...args) => execFileSync('xdotool', args, { env, encoding: 'utf8' }).trim(),
    xprop: (...args) => execFileSync('xprop', args, { env, encoding: 'utf8' }),
    /**
     * Opens a small window of another program, which takes the focus; resolves its
     * process (kill it to close the window) once this program's window lost the focus.
     */
    async otherWindow() {
      const other = spawn('/usr/bin/python3', ['-c', OTHER_WINDOW], { env, stdio: 'ignore' });
      try {
        await waitFor(async () => !(await control.request({ op: 'eval', script: 'return (await rivoriHost.window.state()).focused;' })),
          { what: 'another window with the focus' });
      } catch (e) {
        other.kill();
        throw e;
      }
      return other;
    },
    /** A screenshot of the whole X screen as PNG, through ImageMagick. */
    screen: (file) => execFileSync('import', ['-window', 'root', file], { env }),
    /** The window's frame on the screen: { X, Y, WIDTH, HEIGHT } (its title is the persona's name). */
    geometry() {
      const text = execFileSync('xdotool', ['search', '--onlyvisible', '--name', '^(RIVORI|RIRE)$', 'getwindowgeometry', '--shell'],
        { env, encoding: 'utf8' });
      return Object.fromEntries(text.trim().split('\n').map((l) => l.split('=')).map(([k, v]) => [k, Number(v)]));
    },
    /** Screen point at fractions (fx, fy) of the first element matching selector, scrolled into view; null when not shown. */
    async pointIn(selector, fx = 0.5, fy = 0.5) {
      const rect = await control.request({ op: 'eval', script: `const node = document.querySelector(${JSON.stringify(selector)});
        if (!node) return null;
        node.scrollIntoView({ block: 'nearest' });
        const r = node.getBoundingClientRect();
        return r.width && r.height ? { x: r.left + r.width * ${fx}, y: r.top + r.height * ${fy} } : null;` });
      if (!rect) return null;
      const g = program.geometry();
      return { x: Math.round(g.X + rect.x), y: Math.round(g.Y + rect.y) };
    },
    /** A real mouse click (or several) in the middle of an element. */
    async click(selector, repeat = 1) {
      const point = await program.pointIn(selector);
      if (!point) throw new Error(`${selector} is not on screen`);
      program.xdotool('mousemove', String(point.x), String(point.y));
      await sleep(120);
      program.xdotool('click', '--repeat', String(repeat), '--delay', '120', '1');
    },
    /** Resolves when the page has run its start-up. */
    ready: () => waitFor(() => control.request({ op: 'eval',
      script: 'return location.href.startsWith("rivori://app/") && document.readyState === "complete" && !!window.__rivoriFirstFrame;' })
      .catch(() => false), { timeout: 60000, what: 'page load' }),
    exited,
    async stop() {
      if (!exitInfo) {
        child.kill('SIGTERM');
        await Promise.race([exited, sleep(3000)]);
        if (!exitInfo) child.kill('SIGKILL');
      }
      if (ownDisplay) await display.stop();
      if (ownHome && !process.env.RIVORI_KEEP_E2E) fs.rmSync(home, { recursive: true, force: true });
    },
  };
  return program;
}

/**
 * A fresh home folder for startProgram whose default program for each of `types`
 * (URL schemes as x-scheme-handler/…, or file types) is a stand-in: it writes what
 * it was asked to open, as a line "browser <address>", into `marker`.
 * Returns { home, marker, record (the stand-in's script), opened(), reset() }.
 */
function standInHome(name, types) {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), `rivori-${name}-`));
  const marker = path.join(home, 'opened.txt');
  const record = path.join(home, 'record.sh');
  fs.writeFileSync(record, `#!/bin/sh\nprintf '%s\\n' "$*" >> '${marker}'\n`, { mode: 0o755 });
  const apps = path.join(home, 'data', 'applications');
  fs.mkdirSync(apps, { recursive: true });
  fs.writeFileSync(path.join(apps, 'stand-in-browser.desktop'),
    `[Desktop Entry]\nType=Application\nName=Stand-in browser\nExec=${record} browser %u\nMimeType=${types.map((t) => `${t};`).join('')}\n`);
  fs.mkdirSync(path.join(home, 'config'), { recursive: true });
  fs.writeFileSync(path.join(home, 'config', 'mimeapps.list'),
    `[Default Applications]\n${types.map((t) => `${t}=stand-in-browser.desktop\n`).join('')}`);
  return {
    home,
    marker,
    record,
    opened: () => { try { return fs.readFileSync(marker, 'utf8'); } catch { return ''; } },
    reset: () => fs.rmSync(marker, { force: true }),
  };
}

module.exports = { startProgram, startDisplay, standInHome, waitFor, sleep, PROGRAM, Control };
