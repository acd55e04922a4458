// A sound soak for the real program: many short sounds started, cut off and
// overlapped through the page's own sound paths, with the audio context suspended
// and woken again now and then, while the page measures how
// long its thread was kept from running. Shared by the sound test and the bench.
'use strict';
const { spawn, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { waitFor, sleep } = require('./program');

/**
 * A private PulseAudio server with only a null sink (a sound server without a
 * device). Resolves { env, stop() }; env points the program at it. Null when
 * pulseaudio is not installed.
 */
async function startNullSink() {
  let bin;
  try {
    bin = execFileSync('sh', ['-c', 'command -v pulseaudio'], { encoding: 'utf8' }).trim();
  } catch {
    return null;
  }
  const runtime = fs.mkdtempSync(path.join(os.tmpdir(), 'rivori-pulse-'));
  fs.chmodSync(runtime, 0o700);
  const socket = path.join(runtime, 'native');
  const env = { ...process.env, XDG_RUNTIME_DIR: runtime, HOME: runtime, PULSE_RUNTIME_PATH: runtime };
  const server = spawn(bin, ['-n', '--daemonize=no', '--exit-idle-time=-1', '--disallow-exit', '--system=false',
    '--use-pid-file=false', '--disable-shm=true', '--log-target=stderr',
    '-L', 'module-null-sink sink_name=rivori_null',
    '-L', `module-native-protocol-unix auth-anonymous=1 socket=${socket}`], { env, stdio: 'ignore' });
  let exited = false;
  server.on('exit', () => { exited = true; });
  await waitFor(() => exited || fs.existsSync(socket), { timeout: 15000, what: 'pulseaudio socket' });
  if (exited) return null;
  return {
    env: { PULSE_SERVER: `unix:${socket}`, PULSE_SINK: 'rivori_null' },
    get running() { return !exited; },
    /** Takes the server away at once, as a crash would. */
    kill() { if (!exited) server.kill('SIGKILL'); },
    async stop() {
      if (!exited) server.kill('SIGKILL');
      await sleep(100);
      fs.rmSync(runtime, { recursive: true, force: true });
    },
  };
}

// Runs in the page. Makes `variety` different short WAV clips, then for `count`
// rounds starts a clip (cutting some off after a few milliseconds and letting
// others overlap) and now and then the three-tone signal, the way a busy page
// does. A 10 ms interval measures the longest gap in the page's thread.
const PAGE_SOAK = `
  const { count, variety, pace, elements: ELEMENTS } = ARGS;
  function wav(seconds, freq) {
    const rate = 8000, n = Math.round(rate * seconds);
    const buf = new ArrayBuffer(44 + n * 2);
    const v = new DataView(buf);
    const w = (o, s) => { for (let i = 0; i < s.length; i++) v.setUint8(o + i, s.charCodeAt(i)); };
    w(0, 'RIFF'); v.setUint32(4, 36 + n * 2, true); w(8, 'WAVE'); w(12, 'fmt ');
    v.setUint32(16, 16, true); v.setUint16(20, 1, true); v.setUint16(22, 1, true);
    v.setUint32(24, rate, true); v.setUint32(28, rate * 2, true); v.setUint16(32, 2, true); v.setUint16(34, 16, true);
    w(36, 'data'); v.setUint32(40, n * 2, true);
    for (let i = 0; i < n; i++) v.setInt16(44 + i * 2, Math.sin(i * freq / rate * 2 * Math.PI) * 6000, true);
    return URL.createObjectURL(new Blob([buf], { type: 'audio/wav' }));
  }
  const urls = Array.from({ length: variety }, (_, i) => wav(0.05 + (i % 5) * 0.03, 300 + i * 17));
  let last = performance.now();
  let longest = 0;
  const meter = setInterval(() => {
    const now = performance.now();
    longest = Math.max(longest, now - last);
    last = now;
  }, 10);
  const pause = (ms) => new Promise((r) => setTimeout(r, ms));
  const live = [];
  let started = 0, ended = 0, tones = 0, rests = 0;
  const t0 = performance.now();
  // The old way, kept to measure against: one media element per clip, cut off by
  // pausing it and taking its source away.
  const viaElement = (url) => {
    const audio = new Audio();
    let settle;
    const done = new Promise((r) => { settle = r; });
    const end = (ok) => { audio.pause(); audio.removeAttribute('src'); audio.load(); settle(ok); };
    audio.onended = () => end(true);
    audio.onerror = () => end(false);
    audio.src = url;
    audio.play().catch(() => end(false));
    return { done, stop: () => end(false) };
  };
  const start = ELEMENTS ? viaElement : (url) => Sound.play(url);
  for (let i = 0; i < count; i++) {
    const p = start(urls[i % urls.length]);
    started += 1;
    p.done.then((ok) => { if (ok) ended += 1; });
    live.push(p);
    if (i % 3 === 0) setTimeout(() => p.stop(), i % 7);
    if (live.length > 6) live.shift().stop();
    if (i % 25 === 0) { Notify.beep(); tones += 1; }
    if (i % 50 === 0) Rivori.stop();
    // Now and then all goes quiet and the context is suspended, as after a pause; the next sound wakes it.
    if (i % 40 === 20) {
      while (live.length) live.shift().stop();
      await pause(1200);
      if (Sound.rest()) rests += 1;
    }
    await pause(pace);
  }
  for (const p of live) p.stop();
  await pause(200);
  clearInterval(meter);
  const stats = Sound.stats();
  return { started, ended, tones, rests, longestStall: Math.round(longest), seconds: (performance.now() - t0) / 1000,
    state: Sound.state, stats, mediaElements: ELEMENTS ? -1 : document.querySelectorAll('audio, video').length };
`;

/**
 * Runs the soak in the program's page in slices of `slice` sounds, so each eval
 * returns well within its limit; between slices `between(i)` may change the
 * world (take the sound server away). Resolves the summed figures and the
 * longest stall seen from outside (an eval's round trip) as well.
 */
async function soak(program, { count = 400, slice = 200, variety = 40, pace = 2, between = null, elements = false } = {}) {
  const total = { started: 0, ended: 0, tones: 0, rests: 0, longestStall: 0, longestRoundTrip: 0, seconds: 0, slices: [] };
  for (let done = 0; done < count; done += slice) {
    if (between) await between(done);
    const n = Math.min(slice, count - done);
    const t0 = Date.now();
    const r = await program.eval(PAGE_SOAK.replace('ARGS', JSON.stringify({ count: n, variety, pace, elements })), 120000);
    const wall = Date.now() - t0;
    total.started += r.started;
    total.ended += r.ended;
    total.tones += r.tones;
    total.rests += r.rests;
    total.seconds += r.seconds;
    total.longestStall = Math.max(total.longestStall, r.longestStall);
    total.longestRoundTrip = Math.max(total.longestRoundTrip, wall - r.seconds * 1000);
    total.slices.push({ state: r.state, stall: r.longestStall, stats: r.stats, mediaElements: r.mediaElements });
    const t1 = Date.now();
    await program.eval('return 1;', 20000);
    total.longestRoundTrip = Math.max(total.longestRoundTrip, Date.now() - t1);
  }
  total.longestRoundTrip = Math.round(total.longestRoundTrip);
  return total;
}

module.exports = { startNullSink, soak };
