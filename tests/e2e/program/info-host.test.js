// The information widgets and the update check in the real program: every request
// goes through the host's fetch (the internet is replaced by a stand-in proxy that
// notes each connection and refuses it), the widgets then show their failure text,
// and an address outside the host's allow-list is refused without a connection.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const { startProgram, waitFor } = require('../program');

const OFFLINE = 'Not reachable. Is there internet?';
let program;
let proxy;
const tunnels = []; // first request line of every connection the proxy received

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

before(async () => {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'rivori-info-'));
  const dataDir = path.join(home, 'data', 'com.vezodarevuv.rivori');
  fs.mkdirSync(dataDir, { recursive: true });
  fs.writeFileSync(path.join(dataDir, 'rivori-data.json'), JSON.stringify({
    version: 1, layout: 2, settings: {}, events: [], tasks: [],
    widgets: [
      { id: 'w0', type: 'weather', zone: 'left', state: { place: { name: 'Utrecht', lat: 52.09, lon: 5.12 } } },
      { id: 'w1', type: 'news', zone: 'center' },
      { id: 'w2', type: 'market', zone: 'center' },
      { id: 'w3', type: 'photo', zone: 'center' },
      { id: 'w4', type: 'iss', zone: 'right' },
      { id: 'w5', type: 'history', zone: 'right' },
    ],
  }));
  proxy = await startProxy();
  const address = `http://127.0.0.1:${proxy.address().port}`;
  program = await startProgram({ home, env: { https_proxy: address, HTTPS_PROXY: address, no_proxy: '', NO_PROXY: '' } });
  await program.ready();
});

after(async () => {
  const home = program?.home;
  await program?.stop();
  proxy?.close();
  if (home) fs.rmSync(home, { recursive: true, force: true });
});

const connected = (host) => tunnels.some((line) => line.startsWith(`CONNECT ${host}:443 `));

test('each widget asks its service through the host\'s fetch and shows its failure text when it cannot be reached', async () => {
  const hosts = ['feeds.bbci.co.uk', 'query1.finance.yahoo.com', 'api.coingecko.com', 'api.wheretheiss.at', 'api.wikimedia.org'];
  await waitFor(() => hosts.every(connected), { timeout: 60_000, what: `connections to ${hosts}` })
    .catch((e) => { throw new Error(`${e.message}; the proxy saw ${JSON.stringify(tunnels)}`); });
  const shown = () => program.eval(`const text = (t) => document.querySelector('.w-' + t + ' .widget-body').innerText.replace(/\\s+/g, ' ').trim();
    return { news: text('news'), photo: text('photo'), history: text('history'), iss: document.querySelector('.w-iss .iss-info').textContent,
      market: [...document.querySelectorAll('.w-market .market-name')].map((e) => e.textContent) };`);
  await waitFor(async () => (await shown()).history === OFFLINE && (await shown()).market.length === 2, { timeout: 60_000, what: 'failure texts' })
    .catch(async (e) => { throw new Error(`${e.message}; shown ${JSON.stringify(await shown())}`); });
  assert.deepEqual(await shown(), {
    news: OFFLINE, photo: OFFLINE, history: OFFLINE, iss: OFFLINE, market: ['^AEX: unknown', 'ASML.AS: unknown'],
  });
});

test('an address outside the allow-list is refused by the host without a connection, and shows as the failure text', async () => {
  const seen = tunnels.length;
  const result = await program.eval(`try { await Net.get('https://feeds.example.org/news/rss.xml', { type: 'text' }); return 'answered'; }
    catch (e) { return { message: String(e.message), shown: Net.failText(e) }; }`);
  assert.match(result.message, /not allowed/);
  assert.equal(result.shown, OFFLINE);
  assert.ok(!tunnels.slice(seen).some((line) => line.includes('example.org')), JSON.stringify(tunnels.slice(seen)));
});

test('the update check asks the maker\'s manifest through the host and stays silent when it fails', async () => {
  await program.eval('await Updates.check(); return true;');
  assert.ok(connected('dl.vezodarevuv.com'), JSON.stringify(tunnels));
  assert.equal(await program.eval("return document.getElementById('update-link').hidden;"), true);
});
