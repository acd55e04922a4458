'use strict';
// The page's side of the host's HTTP fetch (the bridge script the program injects):
// a body arrives as pieces, each piece is acknowledged only when the reader takes
// it, so the host can hold a large download back while the page is behind; a head
// that no Response can carry fails the fetch and stops the transfer.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { loadPage } = require('./harness.js');

const BRIDGE = fs.readFileSync(path.join(__dirname, '..', '..', 'host', 'src', 'platform', 'gtk', 'bridge.js'), 'utf8');

/** The bridge in a page of the app, talking to a stand-in host that records every message. */
function bridgePage(head = { status: 200, headers: { 'content-type': 'application/gzip' } }) {
  const sent = [];
  const channel = {
    postMessage: async (text) => {
      const message = JSON.parse(text);
      sent.push(message);
      if (message.cmd === 'http_fetch') return JSON.stringify(head);
      return 'null';
    },
  };
  const page = loadPage([], {
    url: 'rivori://app/index.html',
    globals: { webkit: { messageHandlers: { rivori: channel } }, ReadableStream, Response, Headers },
  });
  page.run(BRIDGE);
  const emit = (detail) => page.window.__rivoriHostEmit('http', detail);
  const chunk = (id, bytes) => emit({ id, kind: 'chunk', data: Buffer.from(bytes).toString('base64') });
  const acks = () => sent.filter((m) => m.cmd === 'http_ack').map((m) => m.args.bytes);
  return { page, sent, emit, chunk, acks, host: page.window.rivoriHost };
}

const settle = () => new Promise((r) => setImmediate(r));

test('each piece of a body is acknowledged when the reader takes it, not when it arrives', async () => {
  const { host, sent, chunk, emit, acks, page } = bridgePage();
  const response = await host.fetch('https://alphacephei.com/vosk/models/x.zip');
  const id = sent.find((m) => m.cmd === 'http_fetch').args.id;
  assert.equal(response.status, 200);
  for (let i = 0; i < 5; i++) chunk(id, new Uint8Array(1000 + i).fill(i));
  await settle();
  const reader = response.body.getReader();
  const first = await reader.read();
  assert.equal(first.value.length, 1000);
  await settle();
  assert.ok(acks().length <= 2, `pieces still unread are not acknowledged (${acks()})`);
  let total = first.value.length;
  for (let i = 1; i < 5; i++) total += (await reader.read()).value.length;
  emit({ id, kind: 'end' });
  assert.equal((await reader.read()).done, true);
  assert.equal(total, 5010);
  assert.deepEqual(acks(), [1000, 1001, 1002, 1003, 1004]);
  page.close();
});

test('a failure mid-body reaches the reader; aborting cancels the transfer', async () => {
  const { host, sent, chunk, emit, page } = bridgePage();
  const failing = await host.fetch('https://feeds.nos.nl/a');
  const id = sent.filter((m) => m.cmd === 'http_fetch')[0].args.id;
  chunk(id, [1, 2, 3]);
  emit({ id, kind: 'error', message: 'response too large: more than 8388608 bytes' });
  const reader = failing.body.getReader();
  assert.deepEqual([...(await reader.read()).value], [1, 2, 3], 'what came before the failure is read first');
  await assert.rejects(reader.read(), /response too large/);

  const controller = new page.window.AbortController();
  const aborted = await host.fetch('https://feeds.nos.nl/b', { signal: controller.signal });
  const text = aborted.text();
  controller.abort();
  await assert.rejects(text, (e) => e.name === 'AbortError');
  assert.ok(sent.some((m) => m.cmd === 'http_cancel'));
  page.close();
});

test('a head no response can carry rejects the fetch and cancels its transfer', async () => {
  const heads = [
    { status: 99, headers: {} },
    { status: 600, headers: {} },
    { status: 200, headers: { 'bad name': 'x' } },
    { status: 200, headers: { 'x-value': 'a\u0000b' } },
  ];
  for (const head of heads) {
    const { host, sent, page } = bridgePage(head);
    const settled = await host.fetch('https://feeds.nos.nl/a').then(() => 'resolved', (e) => e);
    assert.equal(settled?.name, 'TypeError', `${JSON.stringify(head)}: ${settled}`);
    assert.match(settled.message, /^invalid response/);
    const id = sent.find((m) => m.cmd === 'http_fetch').args.id;
    assert.ok(sent.some((m) => m.cmd === 'http_cancel' && m.args.id === id), 'the transfer is stopped');
    page.close();
  }
});
