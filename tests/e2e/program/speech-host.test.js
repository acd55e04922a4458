// Speech in the real program: the recogniser's library is not loaded at start-up, the
// microphone is granted only while speech commands asked for it, a model comes from
// the public model site, here a local TLS stand-in that the test build sends its name to,
// and a pack chosen in the file dialog is bounded in size.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const https = require('node:https');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const fflate = require('fflate');
const { startProgram } = require('../program');

const SITE = 'alphacephei.com';
let program;
let site;
let dir;
const asked = [];

before(async () => {
  dir = fs.mkdtempSync(path.join(os.tmpdir(), 'speech-site-'));
  const key = path.join(dir, 'key.pem');
  const cert = path.join(dir, 'cert.pem');
  execFileSync('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '1', '-keyout', key, '-out', cert,
    '-subj', `/CN=${SITE}`, '-addext', `subjectAltName=DNS:${SITE}`], { stdio: 'ignore' });
  // The English model as the site publishes it: a zip with the model one folder down.
  const model = fflate.zipSync({
    'vosk-model-small-en-us-0.15/am/final.mdl': new Uint8Array(200 * 1024).map((_, i) => (i * 13) % 256),
    'vosk-model-small-en-us-0.15/conf/model.conf': new TextEncoder().encode('--sample-frequency=16000\n'),
    'vosk-model-small-en-us-0.15/graph/words.txt': new TextEncoder().encode('rivori 1\n'),
  });
  site = https.createServer({ key: fs.readFileSync(key), cert: fs.readFileSync(cert) }, (req, res) => {
    asked.push(req.url);
    if (req.url !== '/vosk/models/vosk-model-small-en-us-0.15.zip') { res.writeHead(404); res.end(); return; }
    res.writeHead(200, { 'Content-Type': 'application/zip', 'Content-Length': String(model.length) });
    res.end(Buffer.from(model));
  });
  await new Promise((resolve) => site.listen(0, '127.0.0.1', resolve));
  program = await startProgram({
    env: { RIVORI_TEST_CA_FILE: cert, RIVORI_TEST_CONNECT_TO: `${SITE}:443:127.0.0.1:${site.address().port}` },
  });
  await program.ready();
});
after(async () => {
  await program?.stop();
  site?.close();
  if (dir) fs.rmSync(dir, { recursive: true, force: true });
});

const ask = () => program.eval(`try {
    const s = await navigator.mediaDevices.getUserMedia({ audio: true });
    s.getTracks().forEach((t) => t.stop());
    return 'granted';
  } catch (e) { return e.name; }`);

test('the recogniser library is not loaded at start-up', async () => {
  const resources = await program.eval(`return performance.getEntriesByType('resource').map((e) => e.name)
    .concat([...document.scripts].map((s) => s.src));`);
  assert.ok(resources.length > 0);
  assert.ok(!resources.some((r) => /vosk|fflate/.test(r)), resources.join('\n'));
  assert.equal(await program.eval('return typeof Vosk;'), 'undefined');
});

test('the microphone gate takes only a yes or a no; without a capture device nothing is granted', async () => {
  // Machines without a capture device (this one) answer before any permission is asked,
  // so the gate's decision itself cannot be seen here.
  assert.notEqual(await ask(), 'granted');
  await program.eval(`await rivoriHost.invoke('microphone_allow', { allow: true }); return true;`);
  await program.eval(`await rivoriHost.invoke('microphone_allow', { allow: false }); return true;`);
  await assert.rejects(program.eval(`return await rivoriHost.invoke('microphone_allow', { allow: 'yes' });`), /allow/);
});

test('the model source is the one the program was built with, and its host is on the fetch allow-list', async () => {
  const source = await program.eval(`const s = await SpeechModels.builtSource();
    let status;
    try { status = (await rivoriHost.fetch(s.base + 'x', { method: 'HEAD' })).status; } catch (e) { status = String(e.message || e); }
    let other;
    try { other = (await rivoriHost.fetch('https://models.example.org/vosk-nl.tar.gz')).status; } catch (e) { other = String(e.message || e); }
    return { base: s.base, zip: !!s.zip, status, other };`);
  const base = new URL(source.base);
  assert.deepEqual([base.protocol, base.host], ['https:', SITE], source.base);
  assert.equal(source.zip, true);
  // The request is let through to the site (here its stand-in, which has no such file).
  assert.equal(source.status, 404);
  assert.ok(asked.includes(`${base.pathname}x`), `the site was asked for ${base.pathname}x`);
  assert.match(String(source.other), /not allowed/);
});

test('a model from the public site comes through the host\'s fetch, is turned into a tar.gz and kept', async () => {
  const got = await program.eval(`
    const shown = [];
    await SpeechModels.archive('en', (pct) => shown.push(pct));
    const kept = await SpeechModels.cached('en');
    const bytes = new Uint8Array(await kept.arrayBuffer());
    let model = 'yes';
    try { await SpeechModels.checkTarGz(bytes, await SpeechModels.loadZipLibrary()); } catch (e) { model = e.message; }
    return { type: kept.type, model, shown };`, 120000);
  assert.deepEqual(asked.filter((url) => url.endsWith('.zip')), ['/vosk/models/vosk-model-small-en-us-0.15.zip']);
  assert.equal(got.type, 'application/gzip');
  assert.equal(got.model, 'yes', 'the kept archive holds the model folder');
  assert.equal(got.shown[got.shown.length - 1], 100);
});

test('a speech pack of 1 GB chosen in the real file dialog is refused unread; the dialog is titled in the page\'s language', async () => {
  // A sparse file: 1 GB long, nothing written.
  const huge = path.join(dir, 'huge-pack.zip');
  fs.closeSync(fs.openSync(huge, 'w'));
  fs.truncateSync(huge, 1024 * 1024 * 1024);
  const expected = await program.eval(`window.__shown = [];
    new MutationObserver(() => {
      const t = document.getElementById('rivori-detail').textContent;
      if (t) window.__shown.push(t);
    }).observe(document.getElementById('rivori-detail'), { childList: true, characterData: true, subtree: true });
    Speech.fromFile();
    return { title: I18n.t('voice.pickTitle', { name: Persona.name }), line: I18n.t('voice.packTooBig') };`);
  let titled = '';
  for (let i = 0; i < 40 && !titled; i += 1) {
    await new Promise((r) => setTimeout(r, 250));
    try { titled = program.xdotool('search', '--onlyvisible', '--name', `^${expected.title}$`); } catch { /* not open yet */ }
  }
  assert.ok(titled, `a dialog titled "${expected.title}"`);
  await new Promise((r) => setTimeout(r, 800));
  program.xdotool('key', 'ctrl+l');
  await new Promise((r) => setTimeout(r, 300));
  program.xdotool('type', '--delay', '20', huge);
  await new Promise((r) => setTimeout(r, 300));
  program.xdotool('key', 'Return');
  const shown = await program.eval(`for (let i = 0; i < 100 && !window.__shown.includes(${JSON.stringify(expected.line)}); i += 1) {
      await new Promise((r) => setTimeout(r, 100));
    }
    return { shown: window.__shown, offer: !document.getElementById('speech-file').hidden };`, 20000);
  assert.ok(shown.shown.includes(expected.line), shown.shown.join(' | '));
  assert.equal(shown.offer, true, 'the offer to choose another file stays');
});

test('the file dialog\'s title is checked: text of at most 120 bytes', async () => {
  const refused = (title) => program.eval(`try {
      await rivoriHost.invoke('pick_file', { filterName: 'Packs', extensions: ['zip'], title: ${JSON.stringify(title)} });
      return 'opened';
    } catch (e) { return String(e.message || e); }`);
  for (const title of ['x'.repeat(121), 42, ['a']]) assert.match(await refused(title), /title/, JSON.stringify(title).slice(0, 20));
});
