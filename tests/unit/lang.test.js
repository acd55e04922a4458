'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { UI, uiFile } = require('./harness.js');

const LANG_DIR = path.join(UI, 'lang');
const read = (name) => JSON.parse(fs.readFileSync(path.join(LANG_DIR, name), 'utf8'));

/** Every nl/en pair of pack files present in ui/lang, as [base name, nl, en]. */
function pairs() {
  const names = fs.readdirSync(LANG_DIR).filter((n) => n.endsWith('.json'));
  const bases = new Set(names.map((n) => n.replace(/(^|\.)(nl|en)\.json$/, '$1').replace(/\.$/, '')));
  return [...bases].sort().map((base) => {
    const file = (lang) => (base ? `${base}.${lang}.json` : `${lang}.json`);
    assert.ok(names.includes(file('nl')) && names.includes(file('en')), `${base || 'screen texts'}: both languages exist`);
    return [base || 'screen texts', read(file('nl')), read(file('en'))];
  });
}

/** All keys of one language, merged over its screen-text file and packs. */
function merged(lang) {
  return Object.assign({}, ...fs.readdirSync(LANG_DIR)
    .filter((n) => n === `${lang}.json` || n.endsWith(`.${lang}.json`))
    .map(read));
}

const placeholders = (text) => (typeof text === 'string' ? (text.match(/\{[A-Za-z0-9_]+\}/g) ?? []).sort() : []);

test('the packs every language needs are there', () => {
  const names = fs.readdirSync(LANG_DIR);
  for (const base of ['', 'rudu.', 'games.', 'puzzles.', 'study.', 'bookgames.', 'arcade.', 'classic.']) {
    for (const lang of ['nl', 'en']) assert.ok(names.includes(`${base}${lang}.json`), `${base}${lang}.json`);
  }
});

test('the Dutch and English file of every pair hold the same keys, of the same kind', () => {
  for (const [name, nl, en] of pairs()) {
    assert.deepEqual(Object.keys(nl).sort(), Object.keys(en).sort(), name);
    for (const key of Object.keys(nl)) {
      const kind = (v) => (Array.isArray(v) ? 'list' : typeof v);
      assert.equal(kind(nl[key]), kind(en[key]), `${name}: ${key}`);
      assert.ok(['string', 'list'].includes(kind(nl[key])), `${name}: ${key} is a text or a list`);
      if (Array.isArray(nl[key])) {
        for (const v of [...nl[key], ...en[key]]) assert.equal(typeof v, 'string', `${name}: ${key} holds texts`);
      }
    }
  }
});

test('both languages use the same placeholders, and English is never left empty where Dutch has a text', () => {
  for (const [name, nl, en] of pairs()) {
    for (const key of Object.keys(nl)) {
      if (key === '_status') continue;
      assert.deepEqual(placeholders(en[key]), placeholders(nl[key]), `${name}: ${key}`);
      if (nl[key] !== '') assert.notEqual(en[key], '', `${name}: ${key}`);
    }
  }
});

test('a pack never repeats a key of another file of the same language', () => {
  for (const lang of ['nl', 'en']) {
    const seen = new Map();
    for (const n of fs.readdirSync(LANG_DIR).filter((f) => f === `${lang}.json` || f.endsWith(`.${lang}.json`))) {
      for (const key of Object.keys(read(n))) {
        if (key === '_status') continue;
        assert.ok(!seen.has(key), `${key} in ${n} and ${seen.get(key)}`);
        seen.set(key, n);
      }
    }
  }
});

test('every text key the page itself names exists in both languages', () => {
  const html = uiFile('index.html');
  const used = [...html.matchAll(/data-i18n(?:-title|-placeholder)?="([^"]+)"/g)].map((m) => m[1]);
  assert.ok(used.length > 20);
  for (const lang of ['nl', 'en']) {
    const table = merged(lang);
    for (const key of used) assert.equal(typeof table[key], 'string', `${lang}: ${key}`);
  }
});

test('the keys the shell and the store use from code exist in both languages', () => {
  for (const lang of ['nl', 'en']) {
    const table = read(`${lang}.json`);
    for (const key of ['footer.version', 'parent.mailOff', 'parent.browserOff', 'store.label', 'store.recovered', 'store.recoveredEmpty']) {
      assert.equal(typeof table[key], 'string', `${lang}: ${key}`);
    }
    assert.deepEqual(placeholders(table['store.recovered']), ['{file}']);
    assert.deepEqual(placeholders(table['store.recoveredEmpty']), ['{file}']);
  }
});

test('the word lists and sentences follow the games\' rules', () => {
  const usable = (list) => [...new Set(list.map((w) => w.trim().toLowerCase()))].filter((w) => /^[a-z]{5}$/.test(w));
  const games = { nl: read('games.nl.json'), en: read('games.en.json') };
  // The word of the day comes round again only after a whole list: at least a year.
  assert.ok(usable(games.en['wordday.words']).length >= 366);
  assert.ok(usable(games.nl['wordday.words']).length >= 366);
  for (const w of ['apple', 'beach', 'robot', 'zebra']) assert.ok(games.en['wordday.words'].includes(w), w);
  for (const w of ['appel', 'fiets', 'robot', 'zebra']) assert.ok(games.nl['wordday.words'].includes(w), w);
  for (const lang of ['nl', 'en']) {
    const sentences = games[lang]['typerace.sentences'];
    assert.equal(sentences.length, 31);
    for (const s of sentences) assert.ok(s.length >= 32 && s.length <= 56 && s.endsWith('.'), s);
  }
  assert.equal(read('rudu.nl.json')['rudu.tips'].length, 8);
  assert.equal(read('rudu.en.json')['rudu.act.gift'].length, 3);
});
