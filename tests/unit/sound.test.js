'use strict';
// The page's one sound path, against a fake sound device (an audio context that
// can hang, refuse or play): every wait gives up, nothing sounds for a clip that
// was cut off, and only a few clips play at once.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { loadPage } = require('./harness.js');
const { fakeTime, settle } = require('./fake-time.js');

/** A fake audio context; `decode` decides what decoding does ("ok", "hang" or "fail"). */
function fakeAudio({ decode = 'ok', duration = 0.2 } = {}) {
  const made = { contexts: 0, sources: [], oscillators: 0 };
  class FakeContext {
    constructor() { made.contexts += 1; this.state = 'running'; this.currentTime = 0; this.destination = {}; }
    resume() { return Promise.resolve(); }
    decodeAudioData(bytes, ok, fail) {
      if (decode === 'hang') return new Promise(() => {});
      if (decode === 'fail') { fail(new Error('bad data')); return Promise.reject(new Error('bad data')); }
      const buffer = { duration };
      ok(buffer);
      return Promise.resolve(buffer);
    }
    createBufferSource() {
      const source = { started: false, stopped: false, onended: null, connect() {}, disconnect() {},
        start() { this.started = true; }, stop() { this.stopped = true; } };
      made.sources.push(source);
      return source;
    }
    createOscillator() {
      made.oscillators += 1;
      return { type: '', frequency: { setValueAtTime() {} }, connect() {}, start() {}, stop() {}, onended: null };
    }
    createGain() {
      return { gain: { setValueAtTime() {}, linearRampToValueAtTime() {}, exponentialRampToValueAtTime() {} }, connect() {}, disconnect() {} };
    }
  }
  return { FakeContext, made };
}

function soundPage(options = {}, fetchAnswer = () => ({ ok: true, status: 200, arrayBuffer: async () => new ArrayBuffer(8) })) {
  const time = fakeTime(Date.UTC(2026, 0, 1), { settle: 4 });
  const audio = fakeAudio(options);
  const page = loadPage(['sound.js'], {
    globals: { ...time.globals, AudioContext: audio.FakeContext, fetch: async (url) => fetchAnswer(url) },
  });
  return { page, time, made: audio.made, Sound: page.get('Sound') };
}

test('a decode that never answers gives up: the clip reports failure and nothing plays', async () => {
  const { page, time, made, Sound } = soundPage({ decode: 'hang' });
  let result = null;
  Sound.play('voice/en/abc.mp3').done.then((ok) => { result = ok; });
  await time.advance(4900);
  assert.equal(result, null, 'still waiting within the time-out');
  await time.advance(200);
  assert.equal(result, false);
  assert.equal(made.sources.length, 0);
  page.close();
});

test('a clip plays to its end; without an end event it is given up after its length and a margin', async () => {
  const { page, time, made, Sound } = soundPage({ duration: 0.5 });
  const first = Sound.play('voice/en/a.mp3');
  await settle(6);
  assert.equal(made.sources.length, 1);
  assert.equal(made.sources[0].started, true);
  made.sources[0].onended();
  assert.equal(await first.done, true);

  let result = null;
  Sound.play('voice/en/b.mp3').done.then((ok) => { result = ok; });
  await settle(6);
  await time.advance(1900);
  assert.equal(result, null);
  await time.advance(200);
  assert.equal(result, true, 'the output may stall; the page does not wait for ever');
  page.close();
});

test('a clip cut off before it is loaded never sounds; a missing file reports 404', async () => {
  const { page, made, Sound } = soundPage({}, (url) => (url.includes('missing')
    ? { ok: false, status: 404 }
    : { ok: true, status: 200, arrayBuffer: async () => new ArrayBuffer(8) }));
  const cut = Sound.play('voice/en/a.mp3');
  cut.stop();
  assert.equal(await cut.done, false);
  let current = true;
  const stale = Sound.play('voice/en/b.mp3', () => current);
  current = false;
  assert.equal(await stale.done, false);
  await settle(6);
  assert.equal(made.sources.length, 0);
  const missing = Sound.play('voice/en/missing.mp3');
  assert.equal(await missing.done, false);
  assert.equal(missing.status, 404);
  page.close();
});

test('one audio context for every sound, and at most eight clips at once: the oldest stops', async () => {
  const { page, made, Sound } = soundPage();
  for (let i = 0; i < 12; i++) Sound.play(`voice/en/${i}.mp3`);
  await settle(10);
  Sound.tones([{ at: 0, freq: 440 }, { at: 0.32, freq: 523 }]);
  assert.equal(made.contexts, 1);
  assert.equal(made.sources.length, 12);
  assert.equal(made.sources.filter((s) => s.started && !s.stopped).length, 8);
  assert.deepEqual(made.sources.slice(0, 4).map((s) => s.stopped), [true, true, true, true]);
  assert.equal(made.oscillators, 2);
  Sound.stopAll();
  assert.equal(Sound.playing, 0);
  page.close();
});

test('without any audio facility clips and tones fail quietly', async () => {
  const page = loadPage(['sound.js'], { globals: { fetch: async () => ({ ok: true, status: 200, arrayBuffer: async () => new ArrayBuffer(8) }) } });
  const Sound = page.get('Sound');
  assert.equal(await Sound.play('voice/en/a.mp3').done, false);
  assert.equal(Sound.tones([{ at: 0, freq: 440 }]), false);
  page.close();
});
