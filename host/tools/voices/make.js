#!/usr/bin/env node
// Synthesises the assistant's clips at build time: for each voice folder, one MP3
// per line of the persona's phrase pack (named by the line's clip code) and every
// talking-clock piece. espeak-ng speaks, sox shapes and levels, lame encodes.
//
//   node make.js --ui UI_DIR --out OUT_DIR [--jobs N] [FOLDER...]
//
// Clips land in OUT_DIR/voice/<folder>/; the stamp OUT_DIR/.stamps/<folder>.json
// records, per clip, a hash of its text and of the settings it was made with. A
// rerun makes only what is missing or changed: an edited line (its file name
// follows its text), an edited clock piece, or the whole folder when its voice or
// the way of making a clip changes; clips of lines that are gone are removed.
'use strict';
const crypto = require('node:crypto');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFile } = require('node:child_process');
const { FOLDERS, folderPlan, packFile } = require('./plan.js');

// A gentle compressor: quiet syllables come up, peaks go down, so that every clip
// can reach the same loudness below the peak ceiling.
const EVEN = ['compand', '0.002,0.08', '3:-60,-60,-36,-28,-18,-16,0,-9', '0'];

/**
 * The two characters. RIVORI: calm, lower and even (a narrow pitch range, slow),
 * with a faint comb echo of a few milliseconds for a light machine colour.
 * Rire: brighter and quicker (a higher voice, a wide range, more treble).
 * Each language speaks with a voice of its own language.
 */
const VOICES = {
  rivori: {
    nl: { voice: 'nl+m3', speed: 140, pitch: 28, range: 'low' },
    en: { voice: 'en-gb-x-rp+m3', speed: 140, pitch: 28, range: 'low' },
    shape: ['highpass', '80', 'equalizer', '1800', '1.2q', '+2', 'echo', '0.9', '0.9', '6', '0.25', ...EVEN],
  },
  rire: {
    nl: { voice: 'nl+f4', speed: 180, pitch: 66, range: 'x-high' },
    en: { voice: 'en+f4', speed: 180, pitch: 66, range: 'x-high' },
    shape: ['highpass', '140', 'treble', '+4', '3500', ...EVEN],
  },
};

/** Loudness: every clip is brought to the same RMS level, its peak kept below a ceiling. */
const LEVEL = { rmsDb: -21, peakCeilingDb: -1.5, silentBelowDb: -45 };
/** Speech is trimmed to its sound, then given a short lead-in and tail. */
const PAD = { leadS: 0.04, tailS: 0.12, thresholdDb: -48 };
const ENCODE = ['-m', 'm', '-b', '40', '-q', '2', '--silent'];

function run(cmd, args) {
  return new Promise((resolve, reject) => {
    execFile(cmd, args, { maxBuffer: 1 << 20 }, (error, stdout, stderr) => {
      if (error) reject(new Error(`${cmd} failed: ${error.message}\n${stderr}`));
      else resolve({ stdout, stderr });
    });
  });
}

/** Peak and RMS level (dB of full scale) of a 16-bit PCM WAV file. */
function levels(file) {
  const buf = fs.readFileSync(file);
  let at = 12;
  while (at + 8 <= buf.length) {
    const id = buf.toString('latin1', at, at + 4);
    const size = buf.readUInt32LE(at + 4);
    if (id === 'data') {
      const end = Math.min(buf.length, at + 8 + size) & ~1;
      let peak = 0;
      let sum = 0;
      const n = (end - at - 8) / 2;
      for (let i = at + 8; i < end; i += 2) {
        const x = Math.abs(buf.readInt16LE(i)) / 32768;
        if (x > peak) peak = x;
        sum += x * x;
      }
      const db = (v) => (v > 0 ? 20 * Math.log10(v) : -Infinity);
      return { peakDb: db(peak), rmsDb: db(Math.sqrt(sum / Math.max(1, n))) };
    }
    at += 8 + size + (size & 1);
  }
  throw new Error(`no sound data in ${file}`);
}

const escapeXml = (s) => s.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');

/** Speaks one text into an MP3 file. Fails on a clip that comes out silent. */
async function makeClip(text, persona, lang, target, work) {
  const v = VOICES[persona][lang];
  const raw = `${work}.raw.wav`;
  const shaped = `${work}.shaped.wav`;
  try {
    const ssml = `<speak><prosody range="${v.range}">${escapeXml(text)}</prosody></speak>`;
    await run('espeak-ng', ['-m', '-v', v.voice, '-s', String(v.speed), '-p', String(v.pitch), '-w', raw, ssml]);
    const trim = ['silence', '1', '0.01', `${PAD.thresholdDb}d`];
    await run('sox', [raw, shaped, ...trim, 'reverse', ...trim, 'reverse', ...VOICES[persona].shape,
      'pad', String(PAD.leadS), String(PAD.tailS)]);
    const s = levels(shaped);
    if (!(s.rmsDb > LEVEL.silentBelowDb)) throw new Error(`silent clip (RMS ${s.rmsDb.toFixed(1)} dB): ${text}`);
    const gainDb = Math.min(LEVEL.rmsDb - s.rmsDb, LEVEL.peakCeilingDb - s.peakDb);
    const tmp = `${target}.tmp`;
    await run('lame', [...ENCODE, '--scale', (10 ** (gainDb / 20)).toFixed(4), shaped, tmp]);
    fs.renameSync(tmp, target);
  } finally {
    for (const f of [raw, shaped]) fs.rmSync(f, { force: true });
  }
}

const hash = (text) => crypto.createHash('sha1').update(text).digest('hex');

/** What a folder's clips are made with: the persona's voice, the levels and the steps of making one. */
function settingsOf(folder) {
  const { persona, lang } = FOLDERS[folder];
  return JSON.stringify([VOICES[persona][lang], VOICES[persona].shape, LEVEL, PAD, ENCODE]) + makeClip + levels;
}

function readStamp(file) {
  try {
    const stamp = JSON.parse(fs.readFileSync(file, 'utf8'));
    return stamp && typeof stamp.clips === 'object' && stamp.clips ? stamp : null;
  } catch {
    return null;
  }
}

function listClips(dir) {
  if (!fs.existsSync(dir)) return [];
  return fs.readdirSync(dir, { recursive: true }).map(String)
    .filter((f) => f.endsWith('.mp3') || f.endsWith('.tmp')).map((f) => f.split(path.sep).join('/'));
}

function writeStamp({ stampFile, pack, made }) {
  fs.writeFileSync(`${stampFile}.tmp`, JSON.stringify({ pack, clips: made }, null, 1) + '\n');
  fs.renameSync(`${stampFile}.tmp`, stampFile);
}

/** Runs the jobs with at most `jobs` at a time; rejects on the first failure. */
async function pool(tasks, jobs) {
  let next = 0;
  const worker = async () => {
    while (next < tasks.length) await tasks[next++]();
  };
  await Promise.all(Array.from({ length: Math.min(jobs, tasks.length) }, worker));
}

async function main(argv) {
  const args = { ui: null, out: null, jobs: os.availableParallelism?.() ?? os.cpus().length, folders: [] };
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    if (a === '--ui') args.ui = argv[++i];
    else if (a === '--out') args.out = argv[++i];
    else if (a === '--jobs') args.jobs = Math.max(1, Number(argv[++i]) || 1);
    else if (FOLDERS[a]) args.folders.push(a);
    else throw new Error(`unknown argument: ${a}`);
  }
  if (!args.ui || !args.out) throw new Error('usage: make.js --ui UI_DIR --out OUT_DIR [--jobs N] [FOLDER...]');
  if (!args.folders.length) args.folders = Object.keys(FOLDERS);

  const stampDir = path.join(args.out, '.stamps');
  fs.mkdirSync(stampDir, { recursive: true });
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'rivori-voices-'));
  const started = Date.now();
  const tasks = [];
  const folders = [];
  for (const folder of args.folders) {
    const { persona, lang } = FOLDERS[folder];
    const dir = path.join(args.out, 'voice', folder);
    fs.mkdirSync(path.join(dir, 'klok'), { recursive: true });
    const stampFile = path.join(stampDir, `${folder}.json`);
    const old = readStamp(stampFile)?.clips ?? {};
    const settings = settingsOf(folder);
    const plan = folderPlan(args.ui, folder);
    // A clip is kept while it was made from the same text with the same settings.
    const clips = Object.fromEntries(plan.map((c) => [c.file, hash(`${settings}\n${c.text}`)]));
    let removed = 0;
    for (const f of listClips(dir)) {
      if (!clips[f] || clips[f] !== old[f]) {
        fs.rmSync(path.join(dir, f));
        removed += 1;
      }
    }
    const missing = plan.filter((c) => !fs.existsSync(path.join(dir, c.file)));
    // The stamp lists only clips that exist, so that an interrupted run keeps its work.
    const made = Object.fromEntries(plan.filter((c) => !missing.includes(c)).map((c) => [c.file, clips[c.file]]));
    const entry = { folder, plan, missing, removed, stampFile, dir, clips, made,
      pack: hash(fs.readFileSync(packFile(args.ui, folder))) };
    writeStamp(entry);
    folders.push(entry);
    for (const clip of missing) {
      const id = tasks.length;
      tasks.push(async () => {
        await makeClip(clip.text, persona, lang, path.join(dir, clip.file), path.join(work, String(id)));
        entry.made[clip.file] = clips[clip.file];
        writeStamp(entry);
      });
    }
  }
  try {
    await pool(tasks, args.jobs);
  } finally {
    fs.rmSync(work, { recursive: true, force: true });
  }
  for (const t of folders) {
    writeStamp(t);
    const bytes = t.plan.reduce((sum, c) => sum + fs.statSync(path.join(t.dir, c.file)).size, 0);
    const lines = t.plan.filter((c) => c.kind === 'line').length;
    console.log(`voice/${t.folder}: ${lines} lines + ${t.plan.length - lines} pieces, ${(bytes / 1e6).toFixed(2)} MB` +
      ` (made ${t.missing.length}, removed ${t.removed})`);
  }
  console.log(`voices: ${tasks.length} clips made in ${((Date.now() - started) / 1000).toFixed(1)} s with ${args.jobs} jobs`);
}

if (require.main === module) {
  main(process.argv.slice(2)).catch((e) => {
    console.error(`make-voices: ${e.message}`);
    process.exit(1);
  });
}

module.exports = { VOICES, LEVEL, levels, settingsOf };
