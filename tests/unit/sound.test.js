'use strict';
// The page's one sound path, against a fake sound device (an audio context that
// can hang, refuse or play): every wait gives up, nothing sounds for a clip that
// was cut off, and only a few clips play at once.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { loadPage } = require('./harness.js');
const { fakeTime, settle } = require('./fake-time.js');

/** A fake audio context; `decode` decides what decoding does ("ok", "hang" or "fail"). */
function fakeAudio({ decode = 'ok', duration = 0.2, stalled = false } = {}, now = () => 0) {
  const made = { contexts: 0, sources: [], oscillators: 0, decodes: 0, suspends: 0 };
  class FakeContext {
    // The audio clock runs with the page's clock while the context runs and the output flows.
    constructor() { made.contexts += 1; this.state = 'running'; this.clock = 0; this.since = now(); this.destination = {}; }
    get currentTime() { return this.clock + (this.state === 'running' && !stalled ? (now() - this.since) / 1000 : 0); }
    resume() { this.since = now(); this.state = 'running'; return Promise.resolve(); }
    suspend() { this.clock = this.currentTime; this.state = 'suspended'; made.suspends += 1; return Promise.resolve(); }
    decodeAudioData(bytes, ok, fail) {
      if (decode === 'hang') return new Promise(() => {});
      if (decode === 'fail' || (decode === 'once' && made.decodes++ === 0)) {
        fail(new Error('bad data'));
        return Promise.reject(new Error('bad data'));
      }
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
  const audio = fakeAudio(options, () => time.now());
  const page = loadPage(['tones.js', 'sound.js'], {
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

test('a decode that fails once is tried again with the same bytes; one that fails twice reports failure', async () => {
  for (const [decode, played, stats] of [['once', 1, { retried: 1, failed: 0 }], ['fail', 0, { retried: 1, failed: 1 }]]) {
    const { page, time, made, Sound } = soundPage({ decode });
    let result = null;
    Sound.play('voice/en/klok/m5.mp3').done.then((ok) => { result = ok; });
    await time.advance(10);
    assert.equal(made.sources.filter((s) => s.started).length, played, decode);
    if (!played) assert.equal(result, false);
    const { retried, failed } = Sound.stats();
    assert.deepEqual({ retried, failed }, stats, decode);
    page.close();
  }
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

test('eight seconds without sound suspend the context; the next clip or tone wakes it and plays', async () => {
  const { page, time, made, Sound } = soundPage({ duration: 2 });
  const first = Sound.play('voice/en/a.mp3');
  await settle(6);
  assert.equal(Sound.rest(), false, 'no rest while a clip plays');
  await time.advance(1500);
  made.sources[0].onended();
  assert.equal(await first.done, true);
  await time.advance(8400);
  assert.equal(Sound.state, 'running', 'eight seconds from the end of the clip');
  await time.advance(200);
  assert.equal(Sound.state, 'suspended');
  assert.equal(Sound.resting, true);

  // Woken by a clip (a cached one as well): it plays at once, not refused as a dead device.
  const again = Sound.play('voice/en/a.mp3');
  await settle(6);
  assert.equal(Sound.state, 'running');
  assert.equal(made.sources.length, 2);
  assert.equal(made.sources[1].started, true);
  made.sources[1].onended();
  assert.equal(await again.done, true);

  // Tones keep it awake until the last one has sounded (the clip's own length counts too).
  await time.advance(10100);
  assert.equal(Sound.state, 'suspended');
  Sound.tones([{ at: 0, freq: 440 }, { at: 5, freq: 523 }]);
  assert.equal(Sound.state, 'running');
  await time.advance(12000);
  assert.equal(Sound.state, 'running', 'the last tone ends at 5.3 s');
  await time.advance(1500);
  assert.equal(Sound.state, 'suspended');
  assert.equal(made.suspends, 3);
  assert.equal(made.contexts, 1);
  page.close();
});

test('an output whose clock stands still (the sound server went away) is never suspended', async () => {
  const { page, time, made, Sound } = soundPage({ stalled: true });
  const clip = Sound.play('voice/en/a.mp3');
  await settle(6);
  await time.advance(2000);
  assert.equal(await clip.done, true, 'given up after its length and a margin');
  await time.advance(60000);
  assert.equal(Sound.rest(), false);
  assert.equal(made.suspends, 0);
  assert.equal(Sound.state, 'running');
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
  const page = loadPage(['tones.js', 'sound.js'], { globals: { fetch: async () => ({ ok: true, status: 200, arrayBuffer: async () => new ArrayBuffer(8) }) } });
  const Sound = page.get('Sound');
  assert.equal(await Sound.play('voice/en/a.mp3').done, false);
  assert.equal(Sound.tones([{ at: 0, freq: 440 }]), false);
  page.close();
});
