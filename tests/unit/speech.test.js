// Speech commands: the grammar, number words, what a heard phrase means, the
// download's progress steps and the conversion of zip model archives.
'use strict';
const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const fflate = require('fflate');
const { loadPage, uiFile } = require('./harness');

const page = loadPage(['speechmodels.js', 'speech.js'], { globals: { TextEncoder, TextDecoder } });
const Speech = page.get('Speech');
const SpeechModels = page.get('SpeechModels');
const pack = (lang) => JSON.parse(uiFile(`lang/${lang}.json`));
const KEYS = ['time', 'date', 'weather', 'mail', 'browser', 'timer', 'task', 'help'];

function rulesOf(lang) {
  const p = pack(lang);
  const commands = Object.fromEntries(KEYS.map((k) => [k, p[`cmd.words.${k}`]]));
  return { wake: p['cmd.words.wake'], commands, numbers: Speech.numberWords(lang) };
}

describe('the command grammar', () => {
  for (const lang of ['nl', 'en']) {
    test(`${lang}: "[unk]" first, wake words before commands, every timer number, lower case, no repeats`, () => {
      const rules = rulesOf(lang);
      const g = Speech.buildGrammar(rules);
      assert.equal(g[0], '[unk]');
      assert.equal(new Set(g).size, g.length);
      for (const p of g.slice(1)) assert.equal(p, p.toLowerCase());
      const wake = rules.wake[0].toLowerCase();
      const time = rules.commands.time[0].toLowerCase();
      const timer = rules.commands.timer[0].toLowerCase();
      assert.equal(g[1], wake, 'the first wake word alone comes right after [unk]');
      assert.ok(g.indexOf(`${wake} ${time}`) < g.indexOf(`${timer} ${lang === 'nl' ? 'vijfenveertig' : 'forty five'}`));
      for (const [n] of rules.numbers) {
        assert.ok(g.includes(`${wake} ${timer} ${n}`), `${wake} ${timer} ${n}`);
        assert.ok(g.includes(`${timer} ${n}`));
      }
      assert.ok(g.lastIndexOf(time) > g.indexOf(`${timer} ${rules.numbers[0][0]}`), 'bare command words come last');
      if (rules.wake.length > 1) assert.ok(!g.includes(`${wake} ${rules.wake[1].toLowerCase()}`), 'wake words are not commands');
    });
  }
});

test('number words become digits, longest first and only as whole words', () => {
  const cases = [
    ['en', 'timer forty five', 'timer 45'],
    ['en', 'timer forty', 'timer 40'],
    ['en', 'timer fourteen', 'timer 14'],
    ['en', 'timer ten', 'timer 10'],
    ['en', 'often tender', 'often tender'],
    ['nl', 'timer vijfenveertig', 'timer 45'],
    ['nl', 'wekker over veertig', 'wekker over 40'],
    ['nl', 'timer een', 'timer 1'],
    ['nl', 'taak eenden voeren', 'taak eenden voeren'],
  ];
  for (const [lang, input, expected] of cases) {
    assert.equal(Speech.numbersToDigits(input, Speech.numberWords(lang)), expected, input);
  }
});

test('what a heard phrase means', () => {
  const base = { now: 100000, speaking: false, wake: ['rivori', 'ori van', 'river'], taskWords: ['task', 'todo'],
    numbers: Speech.numberWords('en'), attentiveUntil: 0 };
  const cases = [
    ['rivori time', {}, { action: 'run', text: 'time' }],
    ['[unk] rivori  timer forty five [unk]', {}, { action: 'run', text: 'timer 45' }],
    ['ori van date', {}, { action: 'run', text: 'date' }],
    ['time', {}, { action: 'ignore' }],
    ['[unk]', {}, { action: 'ignore' }],
    ['rivori time', { speaking: true }, { action: 'ignore' }],
    ['rivori', {}, { action: 'attentive', attentiveUntil: 106000 }],
    ['time', { attentiveUntil: 105000 }, { action: 'run', text: 'time' }],
    ['time', { attentiveUntil: 100000 }, { action: 'ignore' }],
    ['rivori task', {}, { action: 'dictate', dictationUntil: 108000 }],
    ['todo', { attentiveUntil: 103000 }, { action: 'dictate' }],
    ['rivori task buy bread', {}, { action: 'run', text: 'task buy bread' }],
  ];
  for (const [heard, extra, expected] of cases) {
    const verdict = Speech.interpret(heard, { ...base, ...extra });
    for (const [k, v] of Object.entries(expected)) assert.equal(verdict[k], v, `${heard}: ${k}`);
  }
});

describe('download progress', () => {
  const steps = (sizes, total) => {
    let got = 0;
    let last = null;
    const shown = [];
    for (const s of sizes) {
      got += s;
      const pct = SpeechModels.progressStep(got, total, last);
      if (pct !== null) {
        last = pct;
        shown.push(pct);
      }
    }
    return shown;
  };

  test('a body with a length shows 0, 5, 10 … 100, skipping a step a single piece jumps over', () => {
    assert.deepEqual(steps(Array(200).fill(1), 200), Array.from({ length: 21 }, (_, i) => i * 5));
    assert.deepEqual(steps([1, 119, 880], 1000), [0, 100]);
    assert.deepEqual(steps([0, 30, 70], 100), [0, 30, 100]);
  });

  test('a body without a length stays at 0 %', () => {
    assert.deepEqual(steps([10, 20, 30], 0), [0]);
  });
});

describe('zip model archives become the recogniser\'s tar.gz', () => {
  const big = new Uint8Array(70 * 1024).map((_, i) => (i * 31) % 251);
  const files = {
    'vosk-model-small-xx-0.1/': null,
    'vosk-model-small-xx-0.1/am/final.mdl': [big, { level: 0 }],
    'vosk-model-small-xx-0.1/conf/model.conf': [new TextEncoder().encode('--sample-frequency=16000\n'), { level: 6 }],
    'vosk-model-small-xx-0.1/graph/phones/word_boundary.int': [new TextEncoder().encode('1 nonword\n'), { level: 9 }],
    [`vosk-model-small-xx-0.1/${'deep/'.repeat(25)}file.txt`]: [new TextEncoder().encode('deep'), { level: 6 }],
  };
  const zipOf = (entries) => fflate.zipSync(Object.fromEntries(Object.entries(entries)
    .map(([k, v]) => [k, v === null ? new Uint8Array(0) : v])));

  test('every file comes out with its path and bytes, read back by the system tar', async () => {
    const gz = Buffer.concat((await SpeechModels.zipToTarGz(zipOf(files), fflate)).map((p) => Buffer.from(p)));
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'speech-tar-'));
    try {
      fs.writeFileSync(path.join(dir, 'm.tar.gz'), gz);
      fs.mkdirSync(path.join(dir, 'out'));
      execFileSync('tar', ['-xzf', path.join(dir, 'm.tar.gz'), '-C', path.join(dir, 'out')]);
      for (const [name, entry] of Object.entries(files)) {
        const on = path.join(dir, 'out', name);
        if (entry === null) assert.ok(fs.statSync(on).isDirectory(), name);
        else assert.deepEqual(new Uint8Array(fs.readFileSync(on)), entry[0], name);
      }
    } finally {
      fs.rmSync(dir, { recursive: true, force: true });
    }
  });

  test('a broken zip and a zip without a model folder are refused', async () => {
    const broken = zipOf(files).slice(0, 200);
    await assert.rejects(SpeechModels.zipToTarGz(broken, fflate), (e) => e.kind === 'failed');
    const noModel = zipOf({ 'readme.txt': [new TextEncoder().encode('hello'), { level: 6 }] });
    await assert.rejects(SpeechModels.zipToTarGz(noModel, fflate), (e) => e.kind === 'failed' && /no model/.test(e.message));
  });

  test('the model folder is found at the top or one folder down', () => {
    assert.equal(SpeechModels.modelFolder(['am/final.mdl', 'conf/model.conf']), '');
    assert.equal(SpeechModels.modelFolder(['m/am/final.mdl', 'm/conf/model.conf', 'm/x']), 'm/');
    assert.equal(SpeechModels.modelFolder(['m/am/final.mdl', 'n/conf/model.conf']), null);
  });
});

test('where the archives come from', () => {
  const publicSite = { base: 'https://models.example/', zip: { nl: 'small-nl.zip' } };
  const from = (...args) => JSON.stringify(SpeechModels.sourceFor(...args));
  assert.equal(from('nl', publicSite, true), JSON.stringify({ url: 'https://models.example/small-nl.zip', zip: true }));
  assert.equal(from('en', publicSite, true), JSON.stringify({ url: 'https://models.example/vosk-en.tar.gz', zip: false }));
  assert.equal(SpeechModels.sourceFor('nl', { base: '' }, true), null);
  assert.equal(from('nl', { base: '' }, false), JSON.stringify({ url: 'models/vosk-nl.tar.gz', zip: false }));
});

describe('a model archive chosen on disk', () => {
  const enc = (text) => new TextEncoder().encode(text);
  const model = { 'm/am/final.mdl': new Uint8Array(600).fill(7), 'm/conf/model.conf': enc('--x\n') };
  const tarGz = (entries) => fflate.gzipSync(SpeechModels.tar(Object.entries(entries).map(([p, data]) => ({ path: p, data }))));

  test('tar paths are read with long names, as the system tar writes them', () => {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'speech-paths-'));
    try {
      const deep = `m/${'lang/'.repeat(30)}words.txt`;
      for (const [name, data] of Object.entries({ ...model, [deep]: enc('hoi') })) {
        fs.mkdirSync(path.dirname(path.join(dir, name)), { recursive: true });
        fs.writeFileSync(path.join(dir, name), data);
      }
      for (const format of ['gnu', 'pax']) {
        const bytes = new Uint8Array(execFileSync('tar', [`--format=${format}`, '-cf', '-', '-C', dir, 'm']));
        const paths = SpeechModels.tarPaths(bytes);
        assert.ok(paths.includes(deep), `${format}: ${paths.join(', ')}`);
        assert.equal(SpeechModels.modelFolder(paths.filter((p) => !p.endsWith('/'))), 'm/', format);
      }
    } finally {
      fs.rmSync(dir, { recursive: true, force: true });
    }
  });

  test('a tar.gz is checked and a zip converted; anything else is refused', async () => {
    const page2 = loadPage(['speechmodels.js'], { globals: { TextEncoder, TextDecoder } });
    page2.window.fflate = fflate;
    const Models = page2.get('SpeechModels');
    const cases = [
      { name: 'tar.gz with a model', bytes: tarGz(model), ok: true },
      { name: 'zip with a model', bytes: fflate.zipSync(model), ok: true },
      { name: 'tar.gz without a model', bytes: tarGz({ 'readme.txt': enc('hallo') }), ok: false },
      { name: 'gzip of no tar', bytes: fflate.gzipSync(enc('just text, no archive at all'.repeat(40))), ok: false },
      { name: 'broken gzip', bytes: tarGz(model).slice(0, 40), ok: false },
      { name: 'neither', bytes: enc('%PDF-1.4 not a model'), ok: false },
    ];
    for (const c of cases) {
      const outcome = await Models.checkedModel(c.bytes).then((blob) => `blob ${blob.type}`, (e) => `${e.kind}: ${e.message}`);
      if (c.ok) assert.equal(outcome, 'blob application/gzip', c.name);
      else assert.match(outcome, /^failed: /, c.name);
    }
  });
});

test('the program\'s built-in source: the public site, a mirror, none, or no file', async () => {
  const page3 = loadPage(['speechmodels.js'], { globals: { TextEncoder, TextDecoder } });
  const Models = page3.get('SpeechModels');
  page3.window.rivoriHost = { fetch: () => Promise.reject(new Error('no internet in this test')) };
  const answer = (body, type = 'application/json; charset=utf-8') => () => Promise.resolve({
    ok: true, headers: { get: () => type }, json: () => Promise.resolve(JSON.parse(body)),
  });
  const cases = [
    [answer(`{ "base": "${Models.SOURCE.base}" }`), Models.SOURCE.base, true],
    [answer('{ "base": "https://mirror.example/m/" }'), 'https://mirror.example/m/', false],
    [answer('{ "base": "" }'), '', false],
    [answer('<!doctype html>', 'text/html'), Models.SOURCE.base, true],
  ];
  for (const [fetchAnswer, base, zip] of cases) {
    page3.window.fetch = fetchAnswer;
    const source = await Models.builtSource();
    assert.equal(source.base, base);
    assert.equal(!!source.zip, zip, base);
  }
  page3.window.fetch = answer('{ "base": "" }');
  await assert.rejects(Models.download('nl', () => {}), (e) => e.kind === 'unavailable');
  page3.window.fetch = answer('{ "base": "https://mirror.example/m/" }');
  assert.equal(Models.sourceFor('nl', await Models.builtSource()).url, 'https://mirror.example/m/vosk-nl.tar.gz');
});

test('a downloaded body arrives whole, whether its length is right, missing, too small or too large', async () => {
  const page4 = loadPage(['speechmodels.js'], { globals: { TextEncoder, TextDecoder } });
  const Models = page4.get('SpeechModels');
  const body = Uint8Array.from({ length: 10000 }, (_, i) => (i * 7) % 256);
  const pieces = [body.subarray(0, 3000), body.subarray(3000, 3001), body.subarray(3001)];
  const source = { base: 'https://models.example/', zip: { nl: 'm.zip' } };
  for (const length of [body.length, 0, 4000, 20000]) {
    page4.window.rivoriHost = {
      fetch: async () => {
        let i = 0;
        return {
          ok: true,
          headers: { get: (name) => (name === 'content-length' && length ? String(length) : null) },
          body: { getReader: () => ({ read: async () => (i < pieces.length ? { done: false, value: pieces[i++] } : { done: true }) }) },
        };
      },
    };
    const shown = [];
    const { bytes, zip } = await Models.download('nl', (pct) => shown.push(pct), { source });
    assert.deepEqual(Array.from(bytes), Array.from(body), `length ${length}`);
    assert.equal(zip, true);
    if (length === body.length) assert.equal(shown[shown.length - 1], 100);
  }
});

describe('hostile speech packs are refused within bounds', () => {
  const page5 = loadPage(['speechmodels.js'], { globals: { TextEncoder, TextDecoder } });
  page5.window.fflate = fflate;
  const Models = page5.get('SpeechModels');
  const enc = (text) => new TextEncoder().encode(text);
  const model = { 'm/am/final.mdl': new Uint8Array(600).fill(7), 'm/conf/model.conf': enc('--x\n') };
  const tarGz = (entries) => fflate.gzipSync(Models.tar(Object.entries(entries).map(([p, data]) => ({ path: p, data }))));
  const MiB = 1024 * 1024;

  /** Sets the size every central-directory entry named `name` declares. */
  function declareZipSize(zip, name, size) {
    const out = Uint8Array.from(zip);
    const view = new DataView(out.buffer);
    for (let at = 0; at + 46 <= out.length; at += 1) {
      if (view.getUint32(at, true) !== 0x02014b50) continue;
      const length = view.getUint16(at + 28, true);
      if (new TextDecoder().decode(out.subarray(at + 46, at + 46 + length)) === name) view.setUint32(at + 24, size, true);
    }
    return out;
  }
  /** Sets the unpacked size a gzip stream declares in its trailer. */
  function declareGzipSize(gz, size) {
    const out = Uint8Array.from(gz);
    new DataView(out.buffer).setUint32(out.length - 4, size, true);
    return out;
  }
  const zeros = new Uint8Array(8 * MiB);
  const manyFiles = (n) => Object.fromEntries(Array.from({ length: n }, (_, i) => [`m/graph/f${i}`, enc('x')]));

  const cases = [
    ['a zip entry that unpacks far past the size it declares', () => declareZipSize(fflate.zipSync({ ...model, 'm/graph/HCLG.fst': zeros }), 'm/graph/HCLG.fst', 1000), 'tooBig'],
    ['a zip that declares more than the limit', () => declareZipSize(fflate.zipSync(model), 'm/am/final.mdl', 300 * MiB), 'tooBig'],
    ['a tar.gz that unpacks far past the size it declares', () => declareGzipSize(tarGz({ ...model, 'm/graph/HCLG.fst': zeros }), 4096), 'tooBig'],
    ['a tar.gz that declares more than the limit', () => declareGzipSize(tarGz(model), 300 * MiB), 'tooBig'],
    ['a zip with a ../ entry', () => fflate.zipSync({ ...model, 'm/../../.bashrc': enc('boo') }), 'notPack'],
    ['a zip with an absolute name', () => fflate.zipSync({ ...model, '/etc/cron.d/x': enc('boo') }), 'notPack'],
    ['a zip with a Windows-style ..\\ entry', () => fflate.zipSync({ ...model, 'm\\..\\..\\x': enc('boo') }), 'notPack'],
    ['a tar.gz with a ../ entry', () => tarGz({ ...model, '../x': enc('boo') }), 'notPack'],
    ['a tar.gz with an absolute name', () => tarGz({ ...model, '/etc/passwd': enc('boo') }), 'notPack'],
    ['a zip with too many files', () => fflate.zipSync({ ...model, ...manyFiles(Models.LIMITS.entries) }), 'tooBig'],
    ['a tar.gz with too many files', () => tarGz({ ...model, ...manyFiles(Models.LIMITS.entries) }), 'tooBig'],
  ];
  for (const [what, make, reason] of cases) {
    test(`${what}: refused as ${reason}, without unpacking it whole`, async () => {
      const bytes = make();
      const started = Date.now();
      const outcome = await Models.checkedModel(bytes).then(() => 'accepted', (e) => `${e.kind}/${e.reason}`);
      assert.equal(outcome, `failed/${reason}`);
      assert.ok(Date.now() - started < 5000, `took ${Date.now() - started} ms`);
    });
  }

  test('an unpacked size past a (small) limit is refused while unpacking, in both forms', async () => {
    const limits = { archiveBytes: MiB, unpackedBytes: 2 * MiB, entries: 50 };
    const big = { ...model, 'm/graph/HCLG.fst': new Uint8Array(3 * MiB).fill(1) };
    await assert.rejects(Models.zipToTarGz(fflate.zipSync(big), fflate, limits), (e) => e.reason === 'tooBig');
    // The tar.gz declares its size truthfully here, so it is refused before unpacking.
    await assert.rejects(Models.checkTarGz(tarGz(big), fflate, limits), (e) => e.reason === 'tooBig');
    // Just under the limits both pass.
    const fits = { ...model, 'm/graph/HCLG.fst': new Uint8Array(MiB).fill(1) };
    await Models.zipToTarGz(fflate.zipSync(fits), fflate, limits);
    await Models.checkTarGz(tarGz(fits), fflate, limits);
  });

  test('names that could leave the unpack folder', () => {
    const unsafe = ['/etc/passwd', '\\x', 'C:/x', 'c:x', '..', '../x', 'm/../../x', 'm\\..\\x', 'a/..', 'm/\0x', ''];
    const safe = ['m/am/final.mdl', 'm/..x/y', 'm/x..', 'm/.hidden', 'vosk-model-small-nl-0.22/'];
    for (const n of unsafe) assert.equal(Models.unsafeName(n), true, JSON.stringify(n));
    for (const n of safe) assert.equal(Models.unsafeName(n), false, JSON.stringify(n));
  });
});

describe('an archive too big to read', () => {
  const page6 = loadPage(['speechmodels.js'], { globals: { TextEncoder, TextDecoder } });
  const Models = page6.get('SpeechModels');
  const GiB = 1024 * 1024 * 1024;
  /** A response of `length` bytes (header), whose body hands out 1 MiB pieces for ever; counts the pieces read. */
  const endless = (length) => {
    const piece = new Uint8Array(1024 * 1024);
    const seen = { reads: 0, cancelled: false };
    return {
      seen,
      response: {
        ok: true,
        status: 200,
        headers: { get: (name) => (name === 'content-length' && length ? String(length) : null) },
        body: {
          getReader: () => ({
            read: async () => { seen.reads += 1; return { done: false, value: piece }; },
            cancel: async () => { seen.cancelled = true; },
          }),
          cancel: async () => { seen.cancelled = true; },
        },
      },
    };
  };

  test('a picked file of 1 GB (by its length) is refused unread, through the host\'s dialog', async () => {
    const { response, seen } = endless(GiB);
    let asked = null;
    page6.window.rivoriHost = { pickFile: async (args) => { asked = args; return { path: '/home/x/big.zip', url: 'picked/abc' }; } };
    page6.window.fetch = async () => response;
    await assert.rejects(Models.pickFile('Packs', 'Choose a speech pack for RIVORI'), (e) => e.reason === 'tooBig');
    assert.equal(seen.reads, 0);
    assert.equal(seen.cancelled, true);
    assert.equal(asked.title, 'Choose a speech pack for RIVORI');
    assert.equal(asked.read, true);
  });

  test('a body without a length is read only up to the limit; a host refusal for size is "too big"', async () => {
    const { response, seen } = endless(0);
    await assert.rejects(Models.readBounded(response), (e) => e.reason === 'tooBig');
    assert.ok(seen.reads <= Models.LIMITS.archiveBytes / (1024 * 1024) + 1, `${seen.reads} pieces read`);
    page6.window.rivoriHost = { pickFile: async () => { throw new Error('file too large'); } };
    await assert.rejects(Models.pickFile('Packs', 'x'), (e) => e.reason === 'tooBig');
    page6.window.rivoriHost = { pickFile: async () => { throw new Error('not a regular file'); } };
    await assert.rejects(Models.pickFile('Packs', 'x'), (e) => e.reason === 'unreadable');
  });

  test('a download announced as 1 GB is refused before its body is read', async () => {
    const { response, seen } = endless(GiB);
    page6.window.rivoriHost = { fetch: async () => response };
    await assert.rejects(Models.download('nl', () => {}, { source: { base: 'https://models.example/', zip: null } }), (e) => e.reason === 'tooBig');
    assert.equal(seen.reads, 0);
  });
});
