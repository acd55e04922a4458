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

  let ctx = null;
  let broken = false;
  let startedAt = 0;
  const cache = new Map();
  const voices = new Set();
  const stats = { clips: 0, tones: 0, refused: 0, timedOut: 0 };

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
      const Ctx = typeof window !== 'undefined' && (window.AudioContext || window.webkitAudioContext);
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
      return (await withTimeout(p, DECODE_MS)) || null;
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
    const abort = typeof AbortController === 'function' ? new AbortController() : null;
    try {
      const res = await withTimeout(fetch(url, abort ? { signal: abort.signal } : undefined), FETCH_MS);
      if (!res) {
        if (abort) abort.abort();
        return { status: 0 };
      }
      if (!res.ok) return { status: res.status };
      // The program answers a path it does not hold with its start page: that is a missing clip.
      const type = res.headers && res.headers.get('content-type');
      if (type && !type.startsWith('audio/')) {
        if (abort) abort.abort();
        return { status: 404 };
      }
      bytes = await withTimeout(res.arrayBuffer(), FETCH_MS);
    } catch {
      return { status: 0 };
    }
    if (!bytes || !isCurrent()) return { status: 0 };
    const c = context();
    if (!c) return { status: 0 };
    const buffer = await decode(c, bytes);
    if (!buffer) return { status: 0 };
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
      for (const tone of list) {
        const start = now + tone.at;
        const osc = c.createOscillator();
        const gain = c.createGain();
        osc.type = type;
        osc.frequency.setValueAtTime(tone.freq, start);
        gain.gain.setValueAtTime(0, start);
        gain.gain.linearRampToValueAtTime(peak, start + 0.03);
        gain.gain.exponentialRampToValueAtTime(0.001, start + fall);
        osc.connect(gain);
        gain.connect(c.destination);
        osc.onended = () => {
          try { gain.disconnect(); } catch { /* already gone */ }
        };
        osc.start(start);
        osc.stop(start + length);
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

  return {
    play,
    tones,
    stopAll,
    get playing() { return voices.size; },
    get state() { return ctx ? ctx.state : (broken ? 'none' : 'unused'); },
    stats: () => ({ ...stats, cached: cache.size, playing: voices.size }),
  };
})();
