// Every sound of the page goes through one long-lived audio context: recorded
// clips are decoded into buffers and played by buffer sources, signals are
// oscillators. No media element is ever made: a media element owns a playback
// pipeline of its own, and shutting one down on the page's thread can hang in
// the engine's media layer when the sound server is gone or has no device,
// which freezes the whole page. Starting or stopping a buffer source is only a
// change of the audio graph. Every step that waits (fetch, decode, the end of
// playback) gives up after a time-out, so a stuck sound system costs silence,
// never a frozen page.
'use strict';

const Sound = (() => {
  const FETCH_MS = 5000;
  const DECODE_MS = 5000;
  const END_GUARD_MS = 1500;
  // A context that does not run within this time is treated as having no device.
  const START_MS = 3000;
  // Decoded clips kept for replay; the talking clock reuses its pieces often.
  const CACHE_SIZE = 32;
  // Sources playing at once; the oldest is stopped when a new one would exceed it.
  const MAX_VOICES = 8;
  // A running context keeps the engine's output rendering silence all the time (a few
  // per cent of a core): after this long without any sound it is suspended, and the
  // next sound resumes it.
  const REST_AFTER_MS = 8000;

  let ctx = null;
  let broken = false;
  let startedAt = 0;
  let rested = false;
  let busyUntil = 0;
  let restTimer = 0;
  // The audio clock a while ago: a running output moves it on with the wall clock.
  let probe = null;
  const cache = new Map();
  const voices = new Set();
  const stats = { clips: 0, tones: 0, refused: 0, timedOut: 0, retried: 0, failed: 0 };

  function withTimeout(promise, ms) {
    let timer;
    const limit = new Promise((resolve) => {
      timer = setTimeout(() => {
        stats.timedOut += 1;
        resolve(undefined);
      }, ms);
    });
    return Promise.race([promise, limit]).finally(() => clearTimeout(timer));
  }

  /** The one audio context, created on first use; null when the page has no audio. */
  function context() {
    if (broken) return null;
    if (!ctx) {
      const Ctx = window.AudioContext || window.webkitAudioContext;
      if (!Ctx) {
        broken = true;
        return null;
      }
      try {
        ctx = new Ctx();
        startedAt = Date.now();
      } catch {
        broken = true;
        return null;
      }
    }
    if (rested) {
      // Waking from a rest: the context gets the same time to run as a new one.
      rested = false;
      startedAt = Date.now();
    }
    if (ctx.state === 'suspended') {
      try {
        const p = ctx.resume();
        if (p && typeof p.catch === 'function') p.catch(() => {});
      } catch {
        // A refused resume leaves the context suspended; playback then times out.
      }
    }
    return ctx;
  }

  /** Something sounds for the next `seconds`: no rest before it ends. */
  function keepAwake(seconds) {
    busyUntil = Math.max(busyUntil, Date.now() + Math.max(0, seconds) * 1000);
    armRest();
  }

  function armRest() {
    clearTimeout(restTimer);
    if (ctx) probe = { wall: Date.now(), audio: ctx.currentTime };
    restTimer = setTimeout(() => rest(false), Math.max(0, busyUntil - Date.now()) + REST_AFTER_MS);
  }

  /**
   * True when the output has been running since the last probe (at least a second
   * ago). When the sound server goes away the audio clock stands still, and
   * suspending such a context can hang the engine's main thread: it keeps running.
   */
  function flowing() {
    const wall = (Date.now() - (probe ? probe.wall : 0)) / 1000;
    return Boolean(probe) && ctx.state === 'running' && wall >= 1 && ctx.currentTime - probe.audio >= wall / 2;
  }

  /** Suspends the context when nothing plays; `now` skips the wait for scheduled tones. */
  function rest(now = true) {
    if (!ctx || rested || ctx.state === 'closed') return false;
    if (voices.size || (!now && Date.now() < busyUntil) || !flowing()) {
      armRest();
      return false;
    }
    clearTimeout(restTimer);
    rested = true;
    try {
      const p = ctx.suspend();
      if (p && typeof p.catch === 'function') p.catch(() => {});
    } catch {
      // A context that cannot be suspended simply keeps running.
    }
    return true;
  }

  // A context that was made but never started to run has no usable output.
  function silent(c) {
    return c.state !== 'running' && Date.now() - startedAt > START_MS;
  }

  function remember(key, buffer) {
    cache.delete(key);
    cache.set(key, buffer);
    while (cache.size > CACHE_SIZE) cache.delete(cache.keys().next().value);
  }

  async function decode(c, bytes) {
    try {
      // The callback form also serves engines whose decode returns no promise.
      const p = new Promise((resolve) => {
        const r = c.decodeAudioData(bytes, resolve, () => resolve(null));
        if (r && typeof r.then === 'function') r.then(resolve, () => resolve(null));
      });
      // undefined: no answer in time; null: the decoder refused the bytes.
      const buffer = await withTimeout(p, DECODE_MS);
      return buffer === undefined ? undefined : buffer || null;
    } catch {
      return null;
    }
  }

  async function load(url, isCurrent) {
    if (cache.has(url)) {
      const buffer = cache.get(url);
      remember(url, buffer);
      return buffer;
    }
    let bytes;
    const abort = new AbortController();
    try {
      const res = await withTimeout(fetch(url, { signal: abort.signal }), FETCH_MS);
      if (!res) {
        abort.abort();
        return { status: 0 };
      }
      if (!res.ok) return { status: res.status };
      // The program answers a path it does not hold with its start page: that is a missing clip.
      const type = res.headers && res.headers.get('content-type');
      if (type && !type.startsWith('audio/')) {
        abort.abort();
        return { status: 404 };
      }
      bytes = await withTimeout(res.arrayBuffer(), FETCH_MS);
    } catch {
      return { status: 0 };
    }
    if (!bytes || !isCurrent()) return { status: 0 };
    const c = context();
    if (!c) return { status: 0 };
    // Decoding takes the bytes over, so a copy is kept for one more try: the engine's
    // decoder now and then fails on a sound clip when the machine is very busy.
    const spare = bytes.slice(0);
    let buffer = await decode(c, bytes);
    if (buffer === null && isCurrent()) {
      stats.retried += 1;
      buffer = await decode(c, spare);
    }
    if (!buffer) {
      stats.failed += 1;
      return { status: 0 };
    }
    remember(url, buffer);
    return buffer;
  }

  function stopVoice(v) {
    if (!voices.delete(v)) return;
    clearTimeout(v.guard);
    try { v.source.onended = null; } catch { /* already gone */ }
    try { v.source.stop(); } catch { /* never started or already ended */ }
    try { v.source.disconnect(); } catch { /* already disconnected */ }
  }

  /**
   * Plays the clip at url. Returns { done, stop }: done resolves true when the clip
   * played to its end, false when it could not be had, decoded or started, or was
   * stopped; it also carries `status` (404 for a missing file). `isCurrent()` is asked
   * before playback starts, so a clip whose utterance was cut off never sounds.
   */
  function play(url, isCurrent = () => true) {
    let stopped = false;
    let voice = null;
    let settle;
    const done = new Promise((resolve) => { settle = resolve; });
    const result = { done, status: 0, stop: () => {} };
    const finish = (ok) => {
      if (voice) stopVoice(voice);
      armRest();
      settle(ok);
    };
    result.stop = () => {
      stopped = true;
      finish(false);
    };
    const current = () => !stopped && isCurrent();
    load(url, current).then((buffer) => {
      if (!buffer || buffer.status !== undefined) {
        result.status = buffer ? buffer.status : 0;
        finish(false);
        return;
      }
      const c = context();
      if (!c || !current() || silent(c)) {
        if (c && silent(c)) stats.refused += 1;
        finish(false);
        return;
      }
      try {
        const source = c.createBufferSource();
        source.buffer = buffer;
        source.connect(c.destination);
        voice = { source, guard: null };
        while (voices.size >= MAX_VOICES) stopVoice(voices.values().next().value);
        voices.add(voice);
        source.onended = () => finish(true);
        // The end event may never come when the output stalls.
        voice.guard = setTimeout(() => finish(true), buffer.duration * 1000 + END_GUARD_MS);
        source.start();
        keepAwake(buffer.duration);
        stats.clips += 1;
      } catch {
        finish(false);
      }
    }, () => finish(false));
    return result;
  }

  /**
   * Schedules sine tones on the shared context: each { at, freq } starts `at` seconds
   * from now, rises to `peak` in 0.03 s, falls to 0.001 by `fall` s and stops at `length` s.
   * Any failure of the audio facility is ignored.
   */
  function tones(list, { peak = 0.18, fall = 0.28, length = 0.3, type = 'sine' } = {}) {
    // Tones go onto the graph even while the context waits to start: that costs
    // nothing and they sound as soon as it runs.
    const c = context();
    if (!c) return false;
    try {
      const now = c.currentTime;
      keepAwake(Math.max(0, ...list.map((tone) => tone.at)) + length);
      for (const tone of list) {
        const start = now + tone.at;
        Tones.tone(c, { type, freq: tone.freq, start, peak, rise: start + 0.03, end: start + fall, stop: start + length });
      }
      stats.tones += 1;
      return true;
    } catch {
      return false;
    }
  }

  /** Stops every clip that plays. */
  function stopAll() {
    for (const v of [...voices]) stopVoice(v);
  }

  /**
   * The shared context for sounds a module builds itself (their nodes on its
   * graph), awake for the next `seconds`; null when the page has no audio.
   */
  function use(seconds) {
    const c = context();
    if (c) keepAwake(seconds);
    return c;
  }

  return {
    play,
    tones,
    use,
    stopAll,
    rest,
    get playing() { return voices.size; },
    get state() { return ctx ? ctx.state : (broken ? 'none' : 'unused'); },
    /** True while the context is suspended for want of sound. */
    get resting() { return rested; },
    stats: () => ({ ...stats, cached: cache.size, playing: voices.size }),
  };
})();
