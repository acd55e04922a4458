// Serves ui/ on 127.0.0.1 with the page's security policy, and starts Debian's
// Chromium through playwright-core: the page as a preview, without the host.
'use strict';
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');
const { before, after } = require('node:test');
const { chromium } = require('playwright-core');

const UI = path.join(__dirname, '..', '..', 'ui');
// The page's libraries: the build packs them from node_modules under vendor/, as here.
const NODE_MODULES = path.join(__dirname, '..', '..', 'node_modules');
const VENDOR = {
  '/vendor/vosk.js': path.join(NODE_MODULES, 'vosk-browser', 'dist', 'vosk.js'),
  '/vendor/fflate.js': path.join(NODE_MODULES, 'fflate', 'umd', 'index.js'),
};
const TYPES = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8', '.json': 'application/json; charset=utf-8',
  '.txt': 'text/plain; charset=utf-8', '.mp3': 'audio/mpeg', '.webp': 'image/webp',
  '.png': 'image/png', '.svg': 'image/svg+xml', '.wasm': 'application/wasm',
};

function csp() {
  // Kept in step with the host's policy (host/src/core/assets.cpp).
  const text = fs.readFileSync(path.join(__dirname, '..', '..', 'host', 'src', 'core', 'csp.txt'), 'utf8');
  return text.trim().split('\n').map((l) => l.trim()).filter(Boolean).join('; ');
}

/** Starts the preview server; resolves { url, close() }. */
function startServer() {
  const policy = csp();
  const server = http.createServer((req, res) => {
    let p = decodeURIComponent(new URL(req.url, 'http://x').pathname).replace(/\/+$/, '');
    if (p === '') p = '/index.html';
    const file = VENDOR[p] ?? path.join(UI, path.normalize(p));
    if ((!VENDOR[p] && !file.startsWith(UI)) || !fs.existsSync(file) || fs.statSync(file).isDirectory()) {
      res.writeHead(404, { 'Content-Type': 'text/plain' });
      res.end('not found');
      return;
    }
    const type = TYPES[path.extname(file)] ?? 'application/octet-stream';
    const headers = { 'Content-Type': type, 'Cache-Control': 'no-store' };
    if (type.startsWith('text/html')) headers['Content-Security-Policy'] = policy;
    res.writeHead(200, headers);
    fs.createReadStream(file).pipe(res);
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      resolve({ url: `http://127.0.0.1:${port}/`, close: () => new Promise((r) => server.close(r)) });
    });
  });
}

/** Launches headless Chromium (a fresh temporary profile each time). Extra flags may be passed. */
async function launchBrowser(extraArgs = []) {
  return chromium.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
      ...extraArgs],
  });
}

/**
 * Opens the preview page in a fresh context and collects console errors.
 * Returns { page, context, errors }.
 */
async function openPreview(browser, server, { viewport = { width: 1280, height: 780 }, beforeLoad, locale = 'en-GB' } = {}) {
  const context = await browser.newContext({ viewport, locale });
  const page = await context.newPage();
  const errors = [];
  page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
  page.on('pageerror', (e) => errors.push(String(e)));
  if (beforeLoad) await beforeLoad(page);
  await page.goto(server.url);
  return { page, context, errors };
}

/**
 * Puts the data text (and English) in the context's storage before its first page
 * loads, once per tab, so a reload reads what the page saved since.
 */
function seedOnce(context, data) {
  return context.addInitScript((text) => {
    if (sessionStorage.getItem('seeded')) return;
    sessionStorage.setItem('seeded', '1');
    localStorage.setItem('rivori.data', text);
    localStorage.setItem('rivori.lang', 'en');
  }, data);
}

/**
 * Starts the preview server and a browser before the tests of the file (or of the
 * describe block it is called in) and stops both after them; returns { server, browser }.
 */
function usePreview() {
  const preview = { server: null, browser: null };
  before(async () => {
    preview.server = await startServer();
    preview.browser = await launchBrowser();
  });
  after(async () => {
    await preview.browser?.close();
    await preview.server?.close();
  });
  return preview;
}

module.exports = { startServer, launchBrowser, openPreview, usePreview, seedOnce, UI };
