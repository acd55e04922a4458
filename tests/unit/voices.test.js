// The assistant's synthesised voice: the build makes a clip for every line of every
// persona pack, named as the page looks it up, and every talking-clock piece the
// page can ask for. The clip checks read the build's output (build/host/voices, or
// $RIVORI_BUILD/host/voices) and measure the sound itself: every clip decoded and
// measured here, a sample also through sox's own statistics.
'use strict';
const { test, describe } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync, spawnSync } = require('node:child_process');
const { webcrypto } = require('node:crypto');
const { TextEncoder } = require('node:util');
const { loadPage, fetchUiFile, UI } = require('./harness.js');
const { FOLDERS, clipCode, clockPieces, folderPlan } = require('../../host/tools/voices/plan.js');
const { mp3Frames } = require('./mp3.js');

const BUILD = process.env.RIVORI_BUILD || path.join(__dirname, '..', '..', 'build');
const VOICES = path.join(BUILD, 'host', 'voices');
const MAX_TOTAL_BYTES = 15e6;

/** The page's voice modules, in one language. */
async function page(lang) {
  const p = loadPage(['i18n.js', 'store.js', 'persona.js', 'random.js', 'ring.js', 'rivori.js'], {
    useIndex: true,
    globals: { fetch: fetchUiFile, TextEncoder },
  });
  // jsdom's crypto has no digest; the web view's has.
  Object.defineProperty(p.window, 'crypto', { value: webcrypto, configurable: true });
  await p.get('I18n').set(lang);
  return { ...p, Rivori: p.get('Rivori'), SpokenClock: p.get('SpokenClock'), Persona: p.get('Persona'), Store: p.get('Store') };
}

describe('what the build must make', () => {
  test('the generator names each clip by the same code as the page, for awkward texts too', async () => {
    const p = await page('en');
    const cases = [
      'Good morning. I was already awake.',
      '  Goedemorgen! Goed geslapen?\n', // white space around the line
      'Caf\u0065\u0301 en d\u0065\u0301j\u0061\u0300 vu', // decomposed accents: NFC first
      'drie\u00ebntwintig \u2018quoted\u2019 \u2026 \u{1F680}', // diaeresis, curly quotes, a non-BMP character
      '',
    ];
    for (const text of cases) assert.equal(clipCode(text), await p.Rivori.code(text), JSON.stringify(text));
    p.close();
  });

  test('every folder plans exactly the clip paths the page asks for: each line of its persona and language', async () => {
    for (const lang of ['nl', 'en']) {
      const p = await page(lang);
      for (const persona of ['rivori', 'rire']) {
        p.Store.data.settings.mode = persona;
        const dir = p.Persona.voiceDir(lang);
        const folder = dir.replace(/^voice\//, '');
        assert.deepEqual(FOLDERS[folder], { persona, lang }, dir);
        // The page's own reading of the pack: every list under the persona's prefix.
        const pack = JSON.parse(fs.readFileSync(path.join(UI, 'lang', `${persona}.${lang}.json`), 'utf8'));
        const asked = new Set();
        for (const key of Object.keys(pack).filter((k) => k.startsWith(`${persona}.`))) {
          for (const line of p.get('I18n').list(key)) asked.add(`${dir}/${await p.Rivori.code(line)}.mp3`);
        }
        const planned = new Set(folderPlan(UI, folder).filter((c) => c.kind === 'line').map((c) => `${dir}/${c.file}`));
        assert.ok(asked.size > 50, `${dir}: the pack has its lines`);
        assert.deepEqual(planned, asked, dir);
      }
      p.close();
    }
  });

  test('the clock pieces are exactly those the talking clock uses over a whole week, in both languages', async () => {
    for (const lang of ['nl', 'en']) {
      const p = await page(lang);
      const used = new Set();
      for (let minute = 0; minute < 24 * 60; minute++) {
        for (const piece of p.SpokenClock.time(new Date(2025, 0, 1, 0, minute))) used.add(piece);
      }
      for (let day = 5; day < 12; day++) used.add(p.SpokenClock.weekday(new Date(2025, 0, day)));
      assert.deepEqual(new Set(clockPieces(lang).map((c) => c.name)), used, lang);
      assert.equal(used.size, lang === 'nl' ? 114 : 90, lang);
      p.close();
    }
  });
});

// --- Reading the clips -------------------------------------------------------

const db = (v) => 20 * Math.log10(Math.max(v, 1e-9));

/**
 * Peak, RMS, length, leading and trailing silence of one stretch of samples.
 * Silence: 10 ms windows whose RMS stays below -45 dBFS.
 */
function measure(x, rate) {
  let peak = 0;
  let sum = 0;
  let full = 0;
  for (const v of x) {
    const a = Math.abs(v);
    if (a > peak) peak = a;
    if (a >= 0.999) full += 1;
    sum += v * v;
  }
  const win = Math.round(rate / 100);
  const loud = [];
  for (let i = 0; i + win <= x.length; i += win) {
    let e = 0;
    for (let j = i; j < i + win; j++) e += x[j] * x[j];
    loud.push(db(Math.sqrt(e / win)) > -45);
  }
  const first = loud.indexOf(true);
  const last = loud.lastIndexOf(true);
  return {
    peakDb: db(peak),
    rmsDb: db(Math.sqrt(sum / Math.max(1, x.length))),
    fullScale: full,
    lengthS: x.length / rate,
    leadS: first < 0 ? x.length / rate : first / 100,
    trailS: last < 0 ? x.length / rate : (loud.length - 1 - last) / 100,
    speechS: first < 0 ? 0 : (last - first + 1) / 100,
  };
}

// lame's decoder drops this many samples at the start of a stream, and only there.
const DECODER_DELAY = 529;

/**
 * Decodes every clip of a folder with one run of lame: MP3 frames may follow each
 * other across files, so the folder's clips joined are one stream, and each clip's
 * stretch of the decoded sound is found from its frame count.
 */
function decodeFolder(dir, files) {
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'rivori-voices-test-'));
  try {
    const parts = files.map((f) => fs.readFileSync(path.join(dir, f)));
    const joined = path.join(tmp, 'all.mp3');
    fs.writeFileSync(joined, Buffer.concat(parts));
    execFileSync('lame', ['--decode', '--silent', '-t', joined, path.join(tmp, 'all.raw')]);
    const raw = fs.readFileSync(path.join(tmp, 'all.raw'));
    const pcm = new Int16Array(raw.buffer.slice(raw.byteOffset, raw.byteOffset + (raw.length & ~1)));
    const x = Float32Array.from(pcm, (v) => v / 32768);
    const out = new Map();
    let at = 0;
    parts.forEach((buf, i) => {
      const info = mp3Frames(buf);
      const from = Math.max(0, at - DECODER_DELAY);
      out.set(files[i], { info, bytes: buf.length, sound: measure(x.subarray(from, at + info.samples - DECODER_DELAY), info.rate) });
      at += info.samples;
    });
    return { clips: out, decoded: x.length, framed: at };
  } finally {
    fs.rmSync(tmp, { recursive: true, force: true });
  }
}

// Bands wide enough for both voices' speeds, narrow enough to catch a clip cut
// short, a clip of the wrong text, or dead air.
const BOUNDS = {
  peakDb: [-12, -0.5], // not too quiet, never at full scale
  rmsDb: [-26, -17], // even loudness around -21 dBFS
  leadS: [0, 0.2],
  trailS: [0.05, 0.4], // a tail of quiet: the speech was not cut off
  lineSecPerChar: [0.035, 0.12], // speech time per character of a line
  pieceS: [0.25, 1.8], // a clock piece: one word or number
};
const within = (v, [lo, hi]) => v >= lo && v <= hi;

/** What is wrong with a decoded clip of a line or a clock piece, as short texts; empty when nothing. */
function faults({ kind, line }, info, s) {
  const found = [];
  if (!info.mono) found.push('not mono');
  if (!within(s.peakDb, BOUNDS.peakDb) || s.fullScale > 0) found.push(`peak ${s.peakDb.toFixed(1)} dB`);
  if (!within(s.rmsDb, BOUNDS.rmsDb)) found.push(`RMS ${s.rmsDb.toFixed(1)} dB`);
  if (!within(s.leadS, BOUNDS.leadS)) found.push(`lead ${s.leadS} s`);
  if (!within(s.trailS, BOUNDS.trailS)) found.push(`trail ${s.trailS} s`);
  if (kind === 'line') {
    const perChar = s.speechS / Array.from(line.trim()).length;
    if (!within(perChar, BOUNDS.lineSecPerChar)) found.push(`${perChar.toFixed(3)} s per character`);
  } else if (!within(s.speechS, BOUNDS.pieceS)) found.push(`${s.speechS} s of speech`);
  return found;
}


describe('the clip check itself', () => {
  // Small MP3 fixtures made with sox and lame the way the build makes clips:
  // pink noise stands in for speech (a square wave for a clipped clip).
  const cases = [
    { name: 'a clean piece', kind: 'piece', fx: ['synth', '0.8', 'pinknoise', 'gain', '-7', 'pad', '0.04', '0.12'], want: [] },
    { name: 'a silent piece', kind: 'piece', fx: ['synth', '0.8', 'pinknoise', 'gain', '-90', 'pad', '0.04', '0.12'], want: ['RMS'] },
    { name: 'a clipped piece', kind: 'piece', fx: ['synth', '0.8', 'square', '300', 'gain', '-0', 'pad', '0.04', '0.12'], want: ['peak'] },
    { name: 'a piece cut off mid-sound', kind: 'piece', fx: ['synth', '0.8', 'pinknoise', 'gain', '-7', 'pad', '0.04', '0'], want: ['trail'] },
    { name: 'a short line far too long', kind: 'line', line: 'Hi.', fx: ['synth', '2.5', 'pinknoise', 'gain', '-7', 'pad', '0.04', '0.12'], want: ['per character'] },
  ];
  test('finds a silent, a clipped, a cut-off and an overlong clip, and passes a clean one', () => {
    const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'rivori-voices-fixture-'));
    try {
      const files = cases.map((c, i) => {
        execFileSync('sox', ['-n', '-r', '22050', '-c', '1', '-b', '16', path.join(tmp, `${i}.wav`), ...c.fx], { stdio: 'pipe' });
        execFileSync('lame', ['-m', 'm', '-b', '40', '--silent', path.join(tmp, `${i}.wav`), path.join(tmp, `${i}.mp3`)]);
        return `${i}.mp3`;
      });
      const { clips } = decodeFolder(tmp, files);
      cases.forEach((c, i) => {
        const { info, sound } = clips.get(files[i]);
        const found = faults(c, info, sound);
        assert.deepEqual(c.want.map((w) => found.some((f) => f.includes(w))), c.want.map(() => true), `${c.name}: ${found}`);
        if (!c.want.length) assert.deepEqual(found, [], c.name);
      });
    } finally {
      fs.rmSync(tmp, { recursive: true, force: true });
    }
  });
});

const built = fs.existsSync(path.join(BUILD, 'host'));

describe('the clips in the build', { skip: !built && `no build at ${BUILD}` }, () => {
  const folders = {};
  const read = () => {
    if (!Object.keys(folders).length) {
      for (const folder of Object.keys(FOLDERS)) {
        const dir = path.join(VOICES, 'voice', folder);
        const plan = folderPlan(UI, folder);
        const present = fs.existsSync(dir) ? fs.readdirSync(dir, { recursive: true }).map(String)
          .filter((f) => f.endsWith('.mp3')).map((f) => f.split(path.sep).join('/')) : [];
        folders[folder] = { dir, plan, present };
      }
    }
    return folders;
  };

  test('every line of every pack and every clock piece has its clip, and there is nothing else; all under 15 MB', (t) => {
    let total = 0;
    for (const [folder, { dir, plan, present }] of Object.entries(read())) {
      const want = plan.map((c) => c.file).sort();
      const missing = want.filter((f) => !present.includes(f));
      assert.deepEqual(missing, [], `voice/${folder} lacks clips (is espeak-ng, sox and lame installed?)`);
      assert.deepEqual(present.filter((f) => !want.includes(f)), [], `voice/${folder} holds stale clips`);
      const bytes = present.reduce((s, f) => s + fs.statSync(path.join(dir, f)).size, 0);
      total += bytes;
      t.diagnostic(`voice/${folder}: ${present.length} clips, ${(bytes / 1e6).toFixed(2)} MB`);
    }
    t.diagnostic(`all clips: ${(total / 1e6).toFixed(2)} MB`);
    assert.ok(total < MAX_TOTAL_BYTES, `${total} bytes`);
  });


  test('every clip is mono, decodes whole, and is neither silent, clipped, cut off nor longer than its text needs', (t) => {
    for (const [folder, { dir, plan }] of Object.entries(read())) {
      const { clips, decoded, framed } = decodeFolder(dir, plan.map((c) => c.file));
      assert.ok(Math.abs(decoded + DECODER_DELAY - framed) < 576, `voice/${folder}: decoded ${decoded} samples, frames say ${framed}`);
      const bad = [];
      let lineSeconds = 0;
      let lineChars = 0;
      for (const clip of plan) {
        const { info, sound } = clips.get(clip.file);
        if (clip.kind === 'line') {
          lineSeconds += sound.speechS;
          lineChars += Array.from(clip.line.trim()).length;
        }
        const found = faults(clip, info, sound);
        if (found.length) bad.push(`${clip.file} "${clip.line}": ${found.join(', ')}`);
      }
      t.diagnostic(`voice/${folder}: ${(lineSeconds / lineChars).toFixed(3)} s of speech per character of a line`);
      assert.deepEqual(bad, [], `voice/${folder}`);
    }
  });

  test('listening by numbers: sox statistics of a sample per persona and language; Rire quicker and higher than RIVORI', (t) => {
    const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'rivori-voices-sox-'));
    const byFolder = {};
    try {
      for (const [folder, { dir, plan }] of Object.entries(read())) {
        const lines = plan.filter((c) => c.kind === 'line').sort((a, b) => a.line.length - b.line.length);
        const sample = [lines[0], lines[Math.floor(lines.length / 2)], lines[lines.length - 1],
          ...plan.filter((c) => ['klok/d0.mp3', 'klok/m45.mp3'].includes(c.file))];
        byFolder[folder] = [];
        for (const clip of sample) {
          const wav = path.join(tmp, 'clip.wav');
          execFileSync('lame', ['--decode', '--silent', path.join(dir, clip.file), wav]);
          const s = soxStats(wav);
          byFolder[folder].push({ clip, ...s });
          t.diagnostic(`${`voice/${folder}/${clip.file}`.padEnd(34)} peak ${s.peakDb.toFixed(1)} dB, RMS ${s.rmsDb.toFixed(1)} dB,` +
            ` ${s.lengthS.toFixed(2)} s (lead ${s.leadS.toFixed(2)} s, trail ${s.trailS.toFixed(2)} s),` +
            ` ~${s.roughHz} Hz  "${clip.line}"`);
          assert.ok(within(s.peakDb, BOUNDS.peakDb), `${clip.file}: peak ${s.peakDb}`);
          assert.ok(within(s.rmsDb, BOUNDS.rmsDb), `${clip.file}: RMS ${s.rmsDb}`);
          assert.ok(s.leadS <= BOUNDS.leadS[1], `${clip.file}: ${s.leadS} s before the speech`);
          assert.ok(within(s.trailS, [0.03, BOUNDS.trailS[1]]), `${clip.file}: ${s.trailS} s after the speech`);
        }
      }
    } finally {
      fs.rmSync(tmp, { recursive: true, force: true });
    }
    for (const lang of ['nl', 'en']) {
      const pace = (folder) => {
        const lines = byFolder[folder].filter((r) => r.clip.kind === 'line');
        return lines.reduce((s, r) => s + r.lengthS, 0) / lines.reduce((s, r) => s + r.clip.line.length, 0);
      };
      const pitch = (folder) => byFolder[folder].reduce((s, r) => s + r.roughHz, 0) / byFolder[folder].length;
      const rivori = lang;
      const rire = `rire-${lang}`;
      t.diagnostic(`${lang}: RIVORI ${pace(rivori).toFixed(3)} s/char ~${pitch(rivori).toFixed(0)} Hz; ` +
        `Rire ${pace(rire).toFixed(3)} s/char ~${pitch(rire).toFixed(0)} Hz`);
      assert.ok(pace(rire) < pace(rivori), `${lang}: Rire speaks quicker`);
      assert.ok(pitch(rire) > pitch(rivori), `${lang}: Rire sounds higher and brighter`);
    }
  });
});

/** sox's own figures for a WAV file: peak, RMS, length, rough frequency, and the quiet it trims at either end. */
function soxStats(wav) {
  // sox prints its figures on the error output.
  const sox = (...args) => {
    const r = spawnSync('sox', args, { encoding: 'utf8' });
    if (r.status !== 0) throw new Error(`sox ${args.join(' ')}: ${r.stderr}`);
    return r.stderr;
  };
  const pick = (text, label) => Number(new RegExp(`^${label}\\s*:?\\s+(-?[\\d.]+)`, 'm').exec(text)?.[1]);
  const stats = sox(wav, '-n', 'stats');
  const lengthS = pick(stats, 'Length s');
  const trim = ['silence', '1', '0.005', '-45d'];
  const trimmed = (effects) => pick(sox(wav, '-n', ...effects, 'stats'), 'Length s');
  return {
    peakDb: pick(stats, 'Pk lev dB'),
    rmsDb: pick(stats, 'RMS lev dB'),
    lengthS,
    roughHz: pick(sox(wav, '-n', 'stat'), 'Rough\\s+frequency'),
    leadS: lengthS - trimmed(trim),
    trailS: lengthS - trimmed(['reverse', ...trim]),
  };
}
