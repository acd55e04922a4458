'use strict';
// Speech commands in the preview page, with Chromium's fake microphone and a fake
// recogniser library (same API and events as the real one) that the test makes "hear"
// phrases. The model archives come from routes standing in for the download site.
const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const os = require('node:os');
const { execFileSync } = require('node:child_process');
const { startServer, launchBrowser, openPreview, UI } = require('../preview.js');

const EN = JSON.parse(fs.readFileSync(path.join(UI, 'lang', 'en.json'), 'utf8'));
const NL = JSON.parse(fs.readFileSync(path.join(UI, 'lang', 'nl.json'), 'utf8'));

// The fake library: models load (or fail, or never answer) by the marker "FAKE:<behaviour>:"
// inside the archive (a pack without one loads); recognisers count the blocks they are fed
// and can be made to hear.
const FAKE_VOSK = `(() => {
  const fake = { models: [], recognizers: [], blocks: 0, peak: 0, terminated: 0 };
  window.__fakeVosk = fake;
  class Model {
    constructor(url) {
      this.handlers = {};
      this.worker = { terminate: () => { fake.terminated += 1; } };
      fake.models.push(this);
      fetch(url).then((r) => new Response(r.body.pipeThrough(new DecompressionStream('gzip'))).text()).then((text) => {
        const marker = /FAKE:(\\w+):/.exec(text);
        const kind = marker ? marker[1] : 'load';
        if (kind === 'load') setTimeout(() => this.emit('load', { event: 'load', result: true }), 10);
        else if (kind === 'fail') setTimeout(() => this.emit('error', { event: 'error', error: '' }), 10);
      });
      const model = this;
      this.KaldiRecognizer = class {
        constructor(rate, grammar) {
          this.rate = rate; this.grammar = grammar ? JSON.parse(grammar) : null; this.handlers = {}; this.removed = false;
          this.model = model;
          fake.recognizers.push(this);
        }
        on(e, cb) { this.handlers[e] = cb; }
        acceptWaveform(buffer) {
          if (buffer.length !== 4096) return;
          fake.blocks += 1;
          const samples = buffer.getChannelData(0);
          for (let i = 0; i < samples.length; i += 1) fake.peak = Math.max(fake.peak, Math.abs(samples[i]));
        }
        remove() { this.removed = true; }
      };
    }
    on(e, cb) { this.handlers[e] = cb; }
    emit(e, m) { if (this.handlers[e]) this.handlers[e](m); }
    terminate() {}
  }
  fake.hear = (text, free) => {
    const live = fake.recognizers.filter((r) => !r.removed && (free ? !r.grammar : !!r.grammar));
    const r = live[live.length - 1];
    r.handlers.result({ event: 'result', result: { text } });
  };
  window.Vosk = { Model };
})();`;

/**
 * A stand-in model archive, a real tar.gz with a model folder: its model file says how
 * the fake recogniser treats it; `size` bytes of noise make it about that big packed.
 */
const archive = (behaviour, lang, size = 4000) => packOf({
  'm/am/final.mdl': Buffer.concat([Buffer.from(`FAKE:${behaviour}:${lang}\n`), require('node:crypto').randomBytes(size)]),
  'm/conf/model.conf': Buffer.from('--sample-frequency=16000\n'),
});
const LOADS = 'load';
const FAILS = 'fail';
const HANGS = 'hang';

/** A tar.gz of [name, bytes] entries taken as they are, even names the system's tar would not write. */
function packOfTar(entries) {
  const blocks = [];
  for (const [name, data] of entries) {
    const h = Buffer.alloc(512);
    h.write(name, 0, 'utf8');
    h.write('0000644\0', 100);
    h.write('0000000\0', 108);
    h.write('0000000\0', 116);
    h.write(`${data.length.toString(8).padStart(11, '0')}\0`, 124);
    h.write('00000000000\0', 136);
    h.write('        ', 148);
    h[156] = 0x30;
    h.write('ustar\0', 257);
    h.write('00', 263);
    let sum = 0;
    for (const b of h) sum += b;
    h.write(`${sum.toString(8).padStart(6, '0')}\0 `, 148);
    blocks.push(h, Buffer.from(data), Buffer.alloc((512 - (data.length % 512)) % 512));
  }
  blocks.push(Buffer.alloc(1024));
  return require('node:zlib').gzipSync(Buffer.concat(blocks));
}

/** A tar.gz of the given files, made by the system's tar. */
function packOf(files) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'speech-pack-'));
  try {
    for (const [name, data] of Object.entries(files)) {
      fs.mkdirSync(path.dirname(path.join(dir, name)), { recursive: true });
      fs.writeFileSync(path.join(dir, name), data);
    }
    return execFileSync('tar', ['-czf', '-', '-C', dir, 'm']);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

let server;
let browser;
let spokenDir;
before(async () => {
  server = await startServer();
  // The fake microphone plays a phrase spoken by espeak-ng, over and over.
  spokenDir = fs.mkdtempSync(path.join(os.tmpdir(), 'speech-wav-'));
  const wav = path.join(spokenDir, 'rivori.wav');
  execFileSync('espeak-ng', ['-v', 'en', '-w', wav, 'rivori, what time is it?']);
  browser = await launchBrowser(['--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream',
    `--use-file-for-fake-audio-capture=${wav}`, '--autoplay-policy=no-user-gesture-required']);
});
after(async () => {
  await browser?.close();
  await server?.close();
  if (spokenDir) fs.rmSync(spokenDir, { recursive: true, force: true });
});

/**
 * Opens the page in English with a fresh profile. `models` maps a language to the archive
 * bytes (or a status number) the download site answers. Records every text the assistant
 * shows, requests for archives and for the library, and the microphone streams opened.
 */
async function open({ models = {}, lang = 'en', refuseMic = false, voiceInput = false, clock = false, context: reuse } = {}) {
  const hits = { archives: [], library: 0 };
  const setup = async (page) => {
    if (clock) {
      const now = new Date(2027, 0, 5, 15, 0);
      // Installed a little earlier than the pause, so a slow machine never has to go back in time.
      await page.clock.install({ time: new Date(now.getTime() - 10000) });
      await page.clock.pauseAt(now);
    }
    await page.route(/vendor\/vosk\.js$/, (route) => {
      hits.library += 1;
      return route.fulfill({ contentType: 'text/javascript', body: FAKE_VOSK });
    });
    await page.route(/models\/vosk-(\w+)\.tar\.gz$/, (route) => {
      const l = route.request().url().match(/vosk-(\w+)\.tar\.gz$/)[1];
      hits.archives.push(l);
      const m = models[l];
      if (m === 'offline') return route.abort('internetdisconnected');
      if (typeof m === 'function') return m(route);
      if (typeof m === 'number' || m === undefined) return route.fulfill({ status: m || 404, body: 'no' });
      return route.fulfill({ status: 200, body: m, headers: { 'Content-Type': 'application/gzip', 'Content-Length': String(m.length) } });
    });
    await page.addInitScript(({ lang: l, refuse, on }) => {
      if (!localStorage.getItem('rivori.data')) {
        localStorage.setItem('rivori.lang', l);
        localStorage.setItem('rivori.data', JSON.stringify({ version: 1, events: [], tasks: [], layout: 2,
          settings: { sound: false, voiceInput: on }, widgets: [] }));
      }
      window.__shown = [];
      window.__streams = [];
      const md = navigator.mediaDevices;
      const real = md.getUserMedia.bind(md);
      md.getUserMedia = async (c) => {
        if (refuse) throw new DOMException('refused by the fake microphone', refuse === true ? 'NotAllowedError' : refuse);
        const s = await real(c);
        window.__streams.push(s);
        return s;
      };
      new MutationObserver(() => {
        const t = document.getElementById('rivori-detail')?.textContent;
        if (t && window.__shown[window.__shown.length - 1] !== t) window.__shown.push(t);
      }).observe(document, { subtree: true, childList: true, characterData: true });
    }, { lang, refuse: refuseMic, on: voiceInput });
  };
  let page;
  let context = reuse;
  if (reuse) {
    page = await reuse.newPage();
    await setup(page);
    await page.goto(server.url);
  } else {
    ({ page, context } = await openPreview(browser, server, { beforeLoad: setup }));
  }
  await context.grantPermissions(['microphone']);
  await page.waitForFunction(() => typeof Speech !== 'undefined' && document.getElementById('btn-mic'));
  if (!clock) await page.waitForFunction(() => !Rivori.isSpeaking(), null, { timeout: 15000 });
  return { page, context, hits };
}

const shown = (page) => page.evaluate(() => window.__shown);
/** The voice setting once it has been saved. */
const setting = async (page) => {
  const value = await page.evaluate(() => Store.data.settings.voiceInput);
  await page.waitForFunction((v) => JSON.parse(localStorage.getItem('rivori.data') || '{}').settings?.voiceInput === v, value);
  return value;
};
const listening = (page) => page.waitForFunction(() => Speech.mode === 'listening');
/** Makes the fake recogniser hear `text`; a notice the assistant was saying meanwhile is stopped first. */
const hear = (page, text, free = false) => page.evaluate(([t, f]) => { Rivori.stop(); __fakeVosk.hear(t, f); }, [text, free]);

describe('speech commands with a fake recogniser', () => {
  test('switching on downloads the model with progress, listens, and hears "rivori" commands', async () => {
    const { page, context, hits } = await open({ models: { en: archive(LOADS, 'en', 200000) } });
    const resources = await page.evaluate(() => performance.getEntriesByType('resource').map((e) => e.name));
    assert.ok(!resources.some((r) => /vosk/.test(r)), 'the library is not loaded at start-up');
    await page.click('#btn-mic');
    await listening(page);
    const texts = await shown(page);
    // The stand-in site hands the body over in one piece, so the steps between are skipped
    // (the steps themselves are covered by the page's unit tests).
    const progress = texts.filter((t) => t.startsWith('Fetching the speech pack'));
    assert.equal(progress[progress.length - 1], 'Fetching the speech pack… 100%');
    assert.ok(progress.every((t) => Number(t.match(/(\d+)%/)[1]) % 5 === 0));
    assert.ok(texts.indexOf(EN['voice.loading']) > texts.indexOf('Fetching the speech pack… 100%'));
    assert.equal(texts[texts.length - 1], EN['voice.ready']);
    assert.equal(await page.textContent('#listen-text'), EN['voice.listening']);
    assert.equal(await page.isVisible('#listen-badge'), true);
    assert.equal(await page.getAttribute('#btn-mic', 'title'), EN['voice.off']);
    assert.equal(await setting(page), true);
    const grammar = await page.evaluate(() => __fakeVosk.recognizers[0].grammar);
    assert.equal(grammar[0], '[unk]');
    assert.ok(grammar.includes('rivori timer forty five'));

    // The phrase from the fake microphone reaches the recogniser in blocks of 4096 samples.
    await page.waitForFunction(() => __fakeVosk.blocks >= 8 && __fakeVosk.peak > 0.05);

    await hear(page, 'time');
    assert.equal(await page.evaluate(() => Rivori.isSpeaking()), false, 'a command without the name is ignored');
    await page.evaluate(() => __fakeVosk.hear('rivori timer forty five'));
    await page.waitForFunction(() => document.getElementById('rivori-detail').textContent === 'Timer: 45 min');
    await page.waitForFunction(() => !Rivori.isSpeaking(), null, { timeout: 20000 });

    await hear(page, 'rivori');
    assert.equal(await page.textContent('#listen-text'), EN['voice.attentive']);
    assert.equal(await page.evaluate(() => Ring.state), 'think');
    await hear(page, 'task');
    assert.equal(await page.textContent('#listen-text'), EN['voice.taskPrompt']);
    await hear(page, 'buy bread', true);
    await page.waitForFunction(() => Store.data.tasks.some((t) => t.title === 'buy bread'));
    assert.equal(await page.textContent('#listen-text'), EN['voice.listening']);

    // Off: every microphone track stops and the badge goes.
    await page.click('#btn-mic');
    assert.equal(await page.evaluate(() => __streams.every((s) => s.getTracks().every((t) => t.readyState === 'ended'))), true);
    assert.equal(await page.isVisible('#listen-badge'), false);
    assert.equal(await setting(page), false);
    assert.equal(hits.archives.length, 1);

    // On again in the same run: the model is still loaded, nothing is fetched.
    await page.click('#btn-mic');
    await listening(page);
    assert.equal(hits.archives.length, 1);
    assert.equal(await setting(page), true);
    await page.close();

    // A new start with the setting on listens at once, from the cache.
    const again = await open({ models: {}, context });
    await listening(again.page);
    assert.equal(again.hits.archives.length, 0, 'the cached archive is used');
    assert.ok(!(await shown(again.page)).some((t) => t.startsWith('Fetching')));
    await context.close();
  });

  test('switching the language while listening restarts with the other model', async () => {
    const { page, context, hits } = await open({ models: { en: archive(LOADS, 'en'), nl: archive(LOADS, 'nl') } });
    await page.click('#btn-mic');
    await listening(page);
    await page.click('.lang-opt[data-lang="nl"]');
    await page.waitForFunction(() => Speech.modelLang === 'nl' && Speech.mode === 'listening');
    assert.deepEqual(hits.archives, ['en', 'nl']);
    assert.equal(await page.textContent('#listen-text'), NL['voice.listening']);
    assert.equal(await page.evaluate(() => __fakeVosk.terminated), 1, 'the English model was ended');
    await context.close();
  });

  // Each failure keeps its fixed line and explains itself below it: why, in a child's
  // words, and what a parent can do; where a pack from a file helps, that is offered.
  const failures = [
    ['no archive on the site (an error status)', { models: { en: 404 } }, 'voice.unavailable', 'voice.why.unavailable', true],
    ['no internet (fake network failure)', { models: { en: 'offline' } }, 'voice.failed', 'voice.why.offline', true],
    ['the fake microphone refused', { models: { en: archive(LOADS, 'en') }, refuseMic: true }, 'voice.noMic', 'voice.why.micDenied', false],
    ['no microphone (fake device list)', { models: { en: archive(LOADS, 'en') }, refuseMic: 'NotFoundError' }, 'voice.noMic', 'voice.why.noMic', false],
    ['an archive the recogniser cannot load', { models: { en: archive(FAILS, 'en') } }, 'voice.failed', 'voice.why.other', true],
  ];
  for (const [what, options, key, why, offer] of failures) {
    test(`${what}: speech switches off with "${EN[key]}" and says why`, async () => {
      const { page, context } = await open(options);
      await page.click('#btn-mic');
      await page.waitForFunction(() => !Speech.starting && document.getElementById('rivori-detail').textContent);
      await page.waitForFunction((text) => window.__shown.includes(text), EN[key]);
      assert.equal(await setting(page), false);
      assert.equal(await page.evaluate(() => document.getElementById('btn-mic').classList.contains('on')), false);
      assert.equal(await page.isVisible('#listen-badge'), false);
      assert.equal(await page.evaluate(() => __streams.every((s) => s.getTracks().every((t) => t.readyState === 'ended'))), true);
      assert.equal(await page.evaluate(() => Speech.help && Speech.help.why), why);
      assert.equal(await page.textContent('#speech-why'), EN[why].replace('{name}', 'RIVORI'));
      assert.match(await page.textContent('#speech-parent'), /^For a parent: /);
      assert.equal(await page.isVisible('#speech-help'), true);
      assert.equal(await page.isVisible('#speech-file'), offer);
      // The help follows the language, and is closed by its button.
      await page.click('.lang-opt[data-lang="nl"]');
      await page.waitForFunction((text) => document.getElementById('speech-why').textContent === text, NL[why].replace('{name}', 'RIVORI'));
      await page.click('#speech-help-close');
      assert.equal(await page.isVisible('#speech-help'), false);
      await context.close();
    });
  }

  test('the setting is stored off while a model downloads and on once speech runs, so a crash mid-download does not repeat', async () => {
    let release;
    const held = new Promise((resolve) => { release = resolve; });
    const body = archive(LOADS, 'en');
    const models = {
      en: async (route) => {
        await held;
        return route.fulfill({ status: 200, body, headers: { 'Content-Type': 'application/gzip' } }).catch(() => {});
      },
    };
    const stored = (page) => page.evaluate(() => JSON.parse(localStorage.getItem('rivori.data')).settings.voiceInput);
    // Switched on in the last run: the start downloads, and the stored setting goes off meanwhile.
    const { page, context, hits } = await open({ models, voiceInput: true });
    await page.waitForFunction(() => Speech.starting);
    await page.waitForFunction(() => JSON.parse(localStorage.getItem('rivori.data')).settings.voiceInput === false);
    assert.equal(await page.evaluate(() => document.getElementById('btn-mic').classList.contains('on')), true, 'the button still shows it on');
    // A crash now (here a reload) does not start the download again.
    await page.reload();
    await page.waitForFunction(() => typeof Speech !== 'undefined' && document.getElementById('btn-mic'));
    await new Promise((r) => setTimeout(r, 500));
    assert.equal(await page.evaluate(() => Speech.starting || Speech.listening), false);
    assert.equal(hits.archives.length, 1);
    // Switched on again by hand, the download ends well and the setting is stored on.
    await page.click('#btn-mic');
    await page.waitForFunction(() => JSON.parse(localStorage.getItem('rivori.data')).settings.voiceInput === false && Speech.starting);
    release();
    await listening(page);
    assert.equal(await setting(page), true);
    assert.equal(await stored(page), true);
    await context.close();
  });

  test('hostile packs chosen on disk end in a clear line, the page stays alive and the offer to choose another stays', async () => {
    const fflate = require('fflate');
    const model = { 'm/am/final.mdl': new Uint8Array(5000).fill(3), 'm/conf/model.conf': new TextEncoder().encode('--x\n') };
    // A zip bomb: 64 MiB of zeros packed into some 64 KB, whose directory says it is 1 KB.
    const bomb = fflate.zipSync({ ...model, 'm/graph/HCLG.fst': new Uint8Array(64 * 1024 * 1024) });
    const view = new DataView(bomb.buffer, bomb.byteOffset, bomb.byteLength);
    for (let at = 0; at + 46 <= bomb.length; at += 1) {
      if (view.getUint32(at, true) === 0x02014b50 && view.getUint16(at + 28, true) === 'm/graph/HCLG.fst'.length) view.setUint32(at + 24, 1024, true);
    }
    const many = Object.fromEntries(Array.from({ length: 1001 }, (_, i) => [`m/graph/f${i}`, new Uint8Array(1)]));
    const files = [
      ['a zip bomb', 'bomb.zip', Buffer.from(bomb), 'voice.packTooBig'],
      ['a ../ entry', 'up.zip', Buffer.from(fflate.zipSync({ ...model, 'm/../../evil.sh': new Uint8Array(3) })), 'voice.packBad'],
      ['an absolute name', 'abs.tar.gz', packOfTar([...Object.entries(model), ['/etc/evil', new Uint8Array(3)]]), 'voice.packBad'],
      ['too many files', 'many.zip', Buffer.from(fflate.zipSync({ ...model, ...many })), 'voice.packTooBig'],
      ['a picked file of 1 GB (its size faked)', 'huge.zip', Buffer.from(fflate.zipSync(model)), 'voice.packTooBig'],
    ];
    const { page, context } = await open({ models: { en: 404 } });
    await page.evaluate(() => {
      // The size of "huge.zip" reads as 1 GB; reading its bytes is counted.
      const realSize = Object.getOwnPropertyDescriptor(Blob.prototype, 'size').get;
      Object.defineProperty(File.prototype, 'size', { get() { return this.name === 'huge.zip' ? 2 ** 30 : realSize.call(this); } });
      const realRead = Blob.prototype.arrayBuffer;
      window.__hugeRead = 0;
      File.prototype.arrayBuffer = function arrayBuffer() {
        if (this.name === 'huge.zip') window.__hugeRead += 1;
        return realRead.call(this);
      };
    });
    await page.click('#btn-mic');
    await page.waitForFunction((text) => window.__shown.includes(text), EN['voice.unavailable']);
    for (const [what, name, buffer, key] of files) {
      await page.evaluate(() => { window.__shown = []; });
      const chooser = page.waitForEvent('filechooser');
      await page.click('#speech-file');
      await (await chooser).setFiles({ name, mimeType: 'application/octet-stream', buffer });
      await page.waitForFunction((text) => window.__shown.includes(text), EN[key], { timeout: 20000 });
      assert.equal(await page.isVisible('#speech-file'), true, `${what}: the offer stays`);
      assert.equal(await page.textContent('#speech-why'), EN['voice.why.pack'].replace('{name}', 'RIVORI'), what);
      assert.equal(await page.evaluate(() => new Promise((r) => setTimeout(() => r(Speech.starting), 20))), false, `${what}: the page answers`);
      assert.equal(await page.evaluate(async () => (await SpeechModels.cached('en')) === null), true, `${what}: nothing kept`);
    }
    assert.equal(await page.evaluate(() => window.__hugeRead), 0, 'the 1 GB file was not read');
    // A good pack after all of them still works.
    const chooser = page.waitForEvent('filechooser');
    await page.click('#speech-file');
    await (await chooser).setFiles({ name: 'good.zip', mimeType: 'application/zip', buffer: Buffer.from(fflate.zipSync(model)) });
    await listening(page);
    assert.equal(await page.isVisible('#speech-help'), false);
    await context.close();
  });

  test('with no pack on the site, one chosen on disk is checked, kept and used; a wrong file is refused', async () => {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'speech-pack-'));
    fs.mkdirSync(path.join(dir, 'm', 'am'), { recursive: true });
    fs.mkdirSync(path.join(dir, 'm', 'conf'));
    fs.writeFileSync(path.join(dir, 'm', 'am', 'final.mdl'), Buffer.alloc(5000, 3));
    fs.writeFileSync(path.join(dir, 'm', 'conf', 'model.conf'), '--sample-frequency=16000\n');
    const pack = execFileSync('tar', ['-czf', '-', '-C', dir, 'm']);
    fs.rmSync(dir, { recursive: true, force: true });
    const choose = async (page, click, file) => {
      const chooser = page.waitForEvent('filechooser');
      await page.click(click);
      await (await chooser).setFiles(file);
    };

    const { page, context, hits } = await open({ models: { en: 404 } });
    await page.click('#btn-mic');
    await page.waitForFunction((text) => window.__shown.includes(text), EN['voice.unavailable']);
    assert.equal(await page.isVisible('#speech-file'), true, 'the offer to load a pack from a file');
    assert.equal(await page.textContent('#speech-file'), EN['voice.fromFile']);
    await choose(page, '#speech-file', { name: 'vosk-model-small-en.tar.gz', mimeType: 'application/gzip', buffer: pack });
    await listening(page);
    assert.ok((await shown(page)).includes(EN['voice.packLoaded']));
    assert.equal(await setting(page), true);
    assert.equal(await page.isVisible('#speech-file'), false);

    // The next start takes the kept pack; the site is not asked again.
    await page.reload();
    await page.waitForFunction(() => typeof Speech !== 'undefined' && Speech.mode === 'listening');
    assert.deepEqual(hits.archives, ['en']);

    // From the settings: a file that is no pack is refused, and speech keeps its pack.
    await page.click('#btn-settings');
    await choose(page, '.settings-speech-file', { name: 'notes.tar.gz', mimeType: 'application/gzip', buffer: Buffer.from('no pack') });
    await page.waitForFunction((text) => window.__shown.includes(text), EN['voice.packBad']);
    assert.equal(await page.evaluate(() => Speech.mode), 'listening');
    assert.equal(await page.evaluate(async () => (await SpeechModels.cached('en')).size), pack.length);
    await context.close();
  });

  test('a model that never answers fails after 120 s (fake time) and its worker is ended', async () => {
    const { page, context } = await open({ models: { en: archive(HANGS, 'en') }, clock: true });
    await page.clock.runFor(3000);
    await page.click('#btn-mic');
    for (let i = 0; i < 50 && !(await page.evaluate(() => !!window.__fakeVosk && __fakeVosk.models.length === 1)); i += 1) {
      await page.clock.runFor(100);
    }
    await page.clock.runFor(119000);
    assert.equal(await page.evaluate(() => Speech.starting), true);
    await page.clock.runFor(2000);
    await page.waitForFunction((text) => window.__shown.includes(text), EN['voice.failed']);
    assert.equal(await page.evaluate(() => __fakeVosk.terminated), 1);
    assert.equal(await setting(page), false);
    await context.close();
  });
});

describe('speech commands with the real recogniser library', () => {
  // No real speech model can be had here. Archives that are no model are refused before
  // the library is asked; one that looks like a model but is not must leave no worker
  // running and no copy of the library's own behind.
  const gzipOf = (text) => require('node:zlib').gzipSync(Buffer.from(text));
  const broken = [
    ['a gzip stream holding no tar', gzipOf('no tar archive here, only words. '.repeat(200)), false],
    ['a tar.gz cut off half-way', gzipOf('x'.repeat(200000)).subarray(0, 300), false],
    ['a tar.gz with a model folder of noise', archive('noise', 'en', 20000), true],
  ];
  for (const [what, bytes, reachesLibrary] of broken) {
    test(`${what}: speech switches off, no worker of the library is left running and no database of its own`, async () => {
      const { page, context } = await openReal(bytes);
      await page.click('#btn-mic');
      await page.waitForFunction((text) => window.__shown.includes(text), EN['voice.failed'], { timeout: 150000 });
      assert.equal(await setting(page), false);
      const workers = await page.evaluate(() => window.__workers);
      if (reachesLibrary) assert.ok(workers.length >= 1, 'the library started its worker');
      assert.deepEqual(workers.filter((w) => !w.terminated), [], 'every worker ended');
      await page.waitForFunction(async () => !(await indexedDB.databases()).some((d) => d.name === '/vosk'), null, { timeout: 15000 });
      assert.equal(await page.evaluate(() => Speech.help.why), reachesLibrary ? 'voice.why.other' : 'voice.why.damaged');
      await context.close();
    });
  }

  async function openReal(archiveBytes) {
    const { page, context } = await openPreview(browser, server, {
      beforeLoad: async (p) => {
        await p.route(/models\/vosk-\w+\.tar\.gz$/, (route) => route.fulfill({
          status: 200, body: archiveBytes, headers: { 'Content-Type': 'application/gzip' } }));
        await p.addInitScript(() => {
          if (!localStorage.getItem('rivori.data')) {
            localStorage.setItem('rivori.lang', 'en');
            localStorage.setItem('rivori.data', JSON.stringify({ version: 1, events: [], tasks: [], layout: 2,
              settings: { sound: false }, widgets: [] }));
          }
          window.__shown = [];
          window.__workers = [];
          const Real = window.Worker;
          window.Worker = class extends Real {
            constructor(...args) {
              super(...args);
              const record = { terminated: false };
              window.__workers.push(record);
              const end = this.terminate.bind(this);
              this.terminate = () => { record.terminated = true; end(); };
            }
          };
          new MutationObserver(() => {
            const t = document.getElementById('rivori-detail')?.textContent;
            if (t && window.__shown[window.__shown.length - 1] !== t) window.__shown.push(t);
          }).observe(document, { subtree: true, childList: true, characterData: true });
        });
      },
    });
    await context.grantPermissions(['microphone']);
    await page.waitForFunction(() => typeof Speech !== 'undefined' && document.getElementById('btn-mic'));
    await page.waitForFunction(() => !Rivori.isSpeaking(), null, { timeout: 15000 });
    return { page, context };
  }
});
