// Parental switches in the real program, flipped through the settings dialog with
// real clicks. The internet is replaced by a stand-in proxy on this machine that
// records every connection the program's HTTP client makes; the user's default
// browser is a stand-in that writes what it was asked to open into a marker file.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const net = require('node:net');
const path = require('node:path');
const { startProgram, standInHome, waitFor, sleep } = require('../program');

const HOME_PAGE = 'https://example.org/home-page?kid=1';
const MAKER_PAGE = /^browser https:\/\/vezodarevuv\.com\/?$/m;
// An address on the host's allowed list; here it can only reach the stand-in proxy.
const ALLOWED_ADDRESS = 'https://api.open-meteo.com/v1/forecast?latitude=52.37&longitude=4.89&current=temperature_2m';

let program;
let home;
let marker;
let proxy;
const tunnels = []; // first request line of every connection the proxy received

let stand;
const opened = () => stand.opened();

function installStandIns() {
  stand = standInHome('parent', ['x-scheme-handler/http', 'x-scheme-handler/https', 'x-scheme-handler/mailto']);
  ({ home, marker } = stand);
  // A data file whose browser home page is not the default one.
  const dataDir = path.join(home, 'data', 'com.vezodarevuv.rivori');
  fs.mkdirSync(dataDir, { recursive: true });
  fs.writeFileSync(path.join(dataDir, 'rivori-data.json'), JSON.stringify({ version: 1, settings: { browserUrl: HOME_PAGE } }));
}

/** A proxy that tunnels nothing: it notes each request and refuses it. */
async function startProxy() {
  const server = net.createServer((socket) => {
    socket.on('error', () => {});
    socket.once('data', (d) => {
      tunnels.push(String(d).split('\r\n')[0]);
      socket.end('HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n');
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return server;
}

/** A real click in the middle of an element. */
const click = (selector) => program.click(selector);

const settingsOpen = () => program.eval(`return document.getElementById('settings').open;`);

/** Opens the settings dialog with the gear, flips one parental switch, closes it with ×. */
async function flipSwitch(kind) {
  await click('#btn-settings');
  await waitFor(settingsOpen, { what: 'the settings dialog' });
  const before = await program.eval(`return document.querySelector('[data-focus="parent-${kind}"]').getAttribute('aria-checked');`);
  await click(`[data-focus="parent-${kind}"]`);
  await waitFor(() => program.eval(`return document.querySelector('[data-focus="parent-${kind}"]').getAttribute('aria-checked') !== ${JSON.stringify(before)};`),
    { what: `the ${kind} switch to flip` });
  await click('#settings-close');
  await waitFor(async () => !(await settingsOpen()), { what: 'the dialog to close' });
}

const storedParent = () => {
  try { return JSON.parse(fs.readFileSync(path.join(program.dataDir, 'rivori-data.json'), 'utf8')).settings.parent || {}; } catch { return {}; }
};

const netGet = (address) => program.eval(`const started = performance.now();
  try { await Net.get(${JSON.stringify(address)}); return { ok: true }; }
  catch (e) { return { ok: false, message: e.message, ms: performance.now() - started }; }`, 30000);

before(async () => {
  installStandIns();
  proxy = await startProxy();
  const address = `http://127.0.0.1:${proxy.address().port}`;
  program = await startProgram({ home, env: { https_proxy: address, HTTPS_PROXY: address, no_proxy: '', NO_PROXY: '' } });
  await program.ready();
  await program.eval(`await new Promise((r) => setTimeout(r, 1500)); return true;`); // the greeting has come and gone
});

after(async () => {
  await program?.stop();
  proxy?.close();
  if (home) fs.rmSync(home, { recursive: true, force: true });
});

// WebKit gives a flex body with a 0 % basis, in a column without a set height, no
// height at all; the dialog must still open tall enough to use.
test('the settings dialog opens tall enough to show the parental switches', async () => {
  await click('#btn-settings');
  await waitFor(settingsOpen, { what: 'the settings dialog' });
  try {
    const view = await program.eval(`const body = document.getElementById('settings-body').getBoundingClientRect();
      const mail = document.querySelector('[data-focus="parent-mail"]').getBoundingClientRect();
      return { dialog: Math.round(document.getElementById('settings').getBoundingClientRect().height), bodyBottom: body.bottom, mailBottom: mail.bottom };`);
    assert.ok(view.mailBottom <= view.bodyBottom, `the Mail switch is visible when the dialog opens (dialog ${view.dialog} px high)`);
  } finally {
    await click('#settings-close');
    await waitFor(async () => !(await settingsOpen()), { what: 'the dialog to close' });
  }
});

test('internet switch (internet replaced by a stand-in proxy): off in the dialog, Net.get fails "internet-off" and sends nothing', async () => {
  // Switched on, a request to an allowed service does go out, and fails as a network error here.
  const online = await netGet(ALLOWED_ADDRESS);
  assert.equal(online.ok, false);
  assert.notEqual(online.message, 'internet-off');
  assert.ok(tunnels.some((line) => line.startsWith('CONNECT api.open-meteo.com:443')), `the proxy saw ${JSON.stringify(tunnels)}`);
  assert.equal(await program.eval(`return Net.failText(new Error(${JSON.stringify(online.message)}));`), 'Not reachable. Is there internet?');

  await flipSwitch('internet');
  assert.equal(await program.eval('return Store.data.settings.parent.internet;'), false);
  await waitFor(() => storedParent().internet === false, { what: 'the switch in the data file' });

  const seen = tunnels.length;
  const offline = await netGet(ALLOWED_ADDRESS);
  assert.deepEqual({ ok: offline.ok, message: offline.message }, { ok: false, message: 'internet-off' });
  assert.ok(offline.ms < 50, `failed at once (${offline.ms} ms)`);
  assert.equal(await program.eval(`return Net.failText(new Error('internet-off'));`), 'Internet widgets are switched off.');
  await sleep(1500);
  assert.equal(tunnels.length, seen, `no connection was made: ${JSON.stringify(tunnels.slice(seen))}`);

  // Back on: requests go out again.
  await flipSwitch('internet');
  const again = await netGet(ALLOWED_ADDRESS);
  assert.notEqual(again.message, 'internet-off');
  assert.ok(tunnels.length > seen, 'a request went out once the switch was on again');
});

test('browser switch: on, the Browser button and the logo open in the default browser; off, the button hides and the logo only says so', async () => {
  fs.rmSync(marker, { force: true });
  await click('#btn-browser');
  await waitFor(() => opened().includes(`browser ${HOME_PAGE}`), { what: 'the stored home page in the stand-in browser' });
  await click('#harbor-logo');
  await waitFor(() => MAKER_PAGE.test(opened()), { what: "the maker's page in the stand-in browser" });
  assert.equal(await program.eval('return location.href;'), 'rivori://app/index.html');

  await flipSwitch('browser');
  assert.equal(await program.eval('return Store.data.settings.parent.browser;'), false);
  await waitFor(() => storedParent().browser === false, { what: 'the switch in the data file' });
  const shown = await program.eval(`const button = document.getElementById('btn-browser');
    const logo = document.getElementById('harbor-logo').getBoundingClientRect();
    return { buttonHidden: button.hidden && button.getBoundingClientRect().width === 0, logoShown: logo.width > 0 && logo.height > 0 };`);
  assert.deepEqual(shown, { buttonHidden: true, logoShown: true });

  fs.rmSync(marker, { force: true });
  await click('#harbor-logo');
  const detail = await waitFor(() => program.eval(`return document.getElementById('rivori-detail').textContent || null;`),
    { what: 'the text under the eye' });
  assert.equal(detail, 'The browser is switched off.');
  assert.equal(await program.eval(`return document.getElementById('rivori-line').textContent;`), '', 'shown, not spoken');
  await sleep(2000);
  assert.equal(opened(), '', 'nothing was opened');
  assert.equal(await program.eval('return location.href;'), 'rivori://app/index.html');
});
