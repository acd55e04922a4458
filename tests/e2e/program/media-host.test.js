// Sound in the real program: clips play without any user gesture, the greeting's
// synthesised clip plays about 1.2 s after start, the talking clock follows its line
// piece by piece after 220 ms pauses, and a clip the program lacks leaves the line
// on screen for its reading time. The page plays every clip through one audio
// context; its playback is followed through the buffer sources' own start and ended
// events and its fetches, observed from as early in the page's life as the control
// socket allows.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { startProgram, waitFor, sleep } = require('../program');
const { clipCode } = require('../../../host/tools/voices/plan.js');
const { mp3Frames } = require('../../unit/mp3.js');

const BUILD = process.env.RIVORI_BUILD || path.join(__dirname, '..', '..', '..', 'build');
const VOICES = path.join(BUILD, 'host', 'voices');
const PAUSE_MS = 220;

/** Length in seconds of a clip of the build. */
function clipSeconds(rel) {
  const info = mp3Frames(fs.readFileSync(path.join(VOICES, rel)));
  return info.samples / info.rate;
}

// Records every clip fetch and every buffer source started with its end, and when the
// first line appeared under the eye. Passes everything through unchanged.
const WATCH = `
  const line = document.getElementById('rivori-line');
  if (!line) return null;
  if (!window.__media) {
    const media = window.__media = { fetches: [], plays: [], lineAt: null, line: null, speakingAt: null, quietAt: null,
      texts: [], decodes: [] };
    // What else showed under the eye meanwhile, and how each decode ended (for a failure's message).
    const detail = document.getElementById('rivori-detail');
    new MutationObserver(() => media.texts.push({ at: Math.round(performance.now()), line: line.textContent, detail: detail ? detail.textContent : '' }))
      .observe(line.parentNode, { childList: true, characterData: true, subtree: true });
    const decodeAudioData = BaseAudioContext.prototype.decodeAudioData;
    BaseAudioContext.prototype.decodeAudioData = function (bytes, ...rest) {
      const rec = { at: Math.round(performance.now()), size: bytes.byteLength, result: 'pending' };
      media.decodes.push(rec);
      const p = decodeAudioData.call(this, bytes, ...rest);
      if (p && typeof p.then === 'function') p.then(() => { rec.result = 'ok'; }, (e) => { rec.result = String(e); });
      return p;
    };
    const fetch = window.fetch;
    window.fetch = function (input, ...rest) {
      const url = String(input && input.url ? input.url : input);
      if (!url.includes('voice/')) return fetch.call(this, input, ...rest);
      const rec = { url: url.replace(/^.*?(voice\\/)/, '$1'), at: performance.now(), outcome: 'pending' };
      media.fetches.push(rec);
      const answer = fetch.call(this, input, ...rest);
      answer.then((r) => { rec.outcome = r.status + ' ' + r.headers.get('content-type'); }, (e) => { rec.outcome = String(e); });
      return answer;
    };
    const start = AudioBufferSourceNode.prototype.start;
    AudioBufferSourceNode.prototype.start = function (...args) {
      const now = performance.now();
      const rec = { at: now, fetch: media.fetches.length - 1, playing: now, ended: null, error: null,
        duration: this.buffer ? this.buffer.duration : null };
      media.plays.push(rec);
      this.addEventListener('ended', () => { rec.ended = performance.now(); }, { once: true });
      return start.apply(this, args);
    };
    new MutationObserver(() => {
      if (media.lineAt === null && line.textContent) { media.lineAt = performance.now(); media.line = line.textContent; }
    }).observe(line, { childList: true, characterData: true, subtree: true });
    const box = document.getElementById('speech');
    new MutationObserver(() => {
      if (box.classList.contains('speaking')) media.speakingAt = performance.now();
      else media.quietAt = performance.now();
    }).observe(box, { attributes: true, attributeFilter: ['class'] });
  }
  return true;`;

let program;
let greeting; // what the page recorded of its greeting

before(async () => {
  program = await startProgram();
  await waitFor(() => program.eval(WATCH).catch(() => null), { interval: 20, what: 'the page' });
  await program.ready();
  greeting = await waitFor(() => program.eval(`const m = window.__media;
    return m.lineAt !== null && !Rivori.isSpeaking() ? { ...m, dir: Persona.voiceDir(I18n.current) } : null;`),
  { timeout: 30000, what: 'the greeting to be spoken' });
});
after(async () => { await program?.stop(); });

/** Clears the record, runs `body` in the page, and resolves the record once the voice is free again. */
async function spoken(body) {
  await program.eval(`const m = window.__media; m.fetches.length = 0; m.plays.length = 0; m.texts.length = 0; m.decodes.length = 0;
    m.speakingAt = m.quietAt = null;
    ${body}; return true;`);
  return waitFor(() => program.eval(`const m = window.__media;
    return m.speakingAt !== null && m.quietAt > m.speakingAt && !Rivori.isSpeaking() ? { ...m,
      line: document.getElementById('rivori-line').textContent, dir: Persona.voiceDir(I18n.current) } : null;`),
  { timeout: 30000, what: 'the line to be spoken' });
}

/** The plays of a record, each with the clip it fetched, checked to have played to the end. */
function playedClips(record) {
  return record.plays.map((p) => {
    const clip = record.fetches[p.fetch]?.url;
    assert.ok(clip, `a play without a fetched clip: ${JSON.stringify(record)}`);
    assert.ok(p.ended !== null, `${clip} started and ended: ${JSON.stringify(p)}`);
    const seconds = clipSeconds(clip);
    assert.ok(Math.abs(p.duration - seconds) < 0.15, `${clip}: the engine's length ${p.duration} s, the file's ${seconds} s`);
    assert.ok(p.ended - p.playing > seconds * 1000 * 0.8, `${clip} played in real time (${Math.round(p.ended - p.playing)} ms)`);
    return { clip, ...p };
  });
}

test('the audio context runs without a user gesture and plays a generated sound', async () => {
  const result = await program.eval(`
    const ctx = new AudioContext();
    const buffer = ctx.createBuffer(1, ctx.sampleRate, ctx.sampleRate);
    const data = buffer.getChannelData(0);
    for (let i = 0; i < data.length; i++) data[i] = Math.sin(i / 5) * 0.2;
    const source = ctx.createBufferSource();
    source.buffer = buffer;
    source.connect(ctx.destination);
    source.start();
    const t0 = ctx.currentTime;
    await new Promise((r) => setTimeout(r, 700));
    const out = { state: ctx.state, advanced: ctx.currentTime - t0 };
    await ctx.close();
    return out;`);
  assert.equal(result.state, 'running', 'the context is not held back for a gesture');
  assert.ok(result.advanced > 0.1, `the context's clock advances (${result.advanced} s)`);
});

test("the greeting's synthesised clip plays to its end right after the greeting appears", (t) => {
  const clip = `${greeting.dir}/${clipCode(greeting.line)}.mp3`;
  assert.ok(greeting.fetches.length, `the greeting's clip was fetched: ${JSON.stringify(greeting)}`);
  assert.equal(greeting.fetches[0].url, clip, `the clip of "${greeting.line}"`);
  const [played] = playedClips(greeting);
  assert.equal(played.clip, clip);
  const fetchedAt = greeting.fetches[0].at;
  t.diagnostic(`"${greeting.line}": shown at ${Math.round(greeting.lineAt)} ms, clip requested at ${Math.round(fetchedAt)} ms,` +
    ` started at ${Math.round(played.playing)} ms, ended at ${Math.round(played.ended)} ms` +
    ` (${clipSeconds(clip).toFixed(2)} s clip)`);
  assert.ok(fetchedAt - greeting.lineAt < 1500, `the clip was requested ${Math.round(fetchedAt - greeting.lineAt)} ms after the line`);
  // The engine's first playback sets up its sound output, which takes seconds on a busy machine.
  assert.ok(played.playing - greeting.lineAt < 20000, `playback began ${Math.round(played.playing - greeting.lineAt)} ms after the line`);
});

// A failure's message carries each fetch's outcome, each decode and what else showed under the eye.
test('the talking clock follows its line with each piece after a 220 ms pause, in English, Dutch and for Rire', async (t) => {
  const cases = [
    { lang: 'en', mode: 'rivori', time: [13, 45], pieces: ['h1', 'm45'] },
    { lang: 'nl', mode: 'rivori', time: [0, 0], pieces: ['u0'] },
    { lang: 'nl', mode: 'rire', time: [7, 5], pieces: ['h7', 'm5'] },
  ];
  try {
    for (const c of cases) {
      // Mode and language first: the page redraws for them, and that must not cut the clock off.
      await program.eval(`Store.data.settings.mode = ${JSON.stringify(c.mode)}; await I18n.set(${JSON.stringify(c.lang)}); return true;`);
      await waitFor(() => program.eval('return !Rivori.isSpeaking();'), { what: 'the voice free' });
      await sleep(1500);
      const record = await spoken(`Rivori.say('time', '', SpokenClock.time(new Date(2025, 0, 1, ${c.time[0]}, ${c.time[1]})))`);
      const played = playedClips(record);
      const want = [`${record.dir}/${clipCode(record.line)}.mp3`, ...c.pieces.map((p) => `${record.dir}/klok/${p}.mp3`)];
      assert.deepEqual(played.map((p) => p.clip), want,
        `${c.lang} ${c.mode}; fetched ${JSON.stringify(record.fetches)}; decoded ${JSON.stringify(record.decodes)};` +
        ` shown ${JSON.stringify(record.texts)}; sound ${JSON.stringify(await program.eval('return Sound.stats();'))}`);
      // The pause runs from the end of one clip to the request for the next.
      const gaps = played.slice(1).map((p, i) => Math.round(record.fetches[p.fetch].at - played[i].ended));
      t.diagnostic(`${record.dir} ${c.time.join(':')}: "${record.line}" + ${c.pieces.join(', ')}, pauses ${gaps.join(', ')} ms`);
      for (const gap of gaps) assert.ok(gap >= PAUSE_MS - 5 && gap < PAUSE_MS + 2000, `pause of ${gap} ms before a piece`);
    }
  } finally {
    await program.eval(`Store.data.settings.mode = 'rivori'; await I18n.set('en'); return true;`);
  }
});

test('a clip the program lacks leaves the line for its reading time, without playback', async (t) => {
  // A voice folder that is not in the program: every clip of the line is missing.
  let record;
  try {
    record = await spoken(`window.__voiceDir = Persona.voiceDir; Persona.voiceDir = () => 'voice/missing'; Rivori.say('idle')`);
  } finally {
    await program.eval('if (window.__voiceDir) Persona.voiceDir = window.__voiceDir; return true;');
  }
  const reading = Math.min(6500, 1600 + 55 * Array.from(record.line).length);
  const shown = record.quietAt - record.speakingAt;
  t.diagnostic(`"${record.line}": ${Math.round(shown)} ms on screen speaking, reading time ${reading} ms`);
  assert.deepEqual(record.fetches.map((f) => f.url), [`voice/missing/${clipCode(record.line)}.mp3`]);
  assert.deepEqual(record.plays, [], 'nothing played');
  assert.ok(shown >= reading - 50, `the line stayed ${Math.round(shown)} ms, its reading time is ${reading} ms`);
  assert.ok(shown < reading + 3000, `the line stayed ${Math.round(shown)} ms, its reading time is ${reading} ms`);
});
