'use strict';

const { test, describe } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { loadPage, UI } = require('./harness.js');

/**
 * The page's file server for `fetch`: answers from `files` (path → text), counting requests;
 * a path that is not there answers 404. With `disk`, other paths are read from ui/.
 */
function server(files = {}, { disk = false } = {}) {
  const requests = [];
  const fetch = async (url) => {
    const p = String(url);
    requests.push(p);
    let text = files[p];
    if (text === undefined && disk && fs.existsSync(path.join(UI, p))) text = fs.readFileSync(path.join(UI, p), 'utf8');
    if (text === undefined) return { ok: false, status: 404, json: async () => { throw new Error('not found'); } };
    return { ok: true, status: 200, json: async () => JSON.parse(text) };
  };
  return { fetch, requests };
}

const HTML = `<!doctype html><html><body>
  <p id="a" data-i18n="x.hello">Hallo</p>
  <button id="b" data-i18n-title="x.tip" aria-label="">+</button>
  <input id="c" data-i18n-placeholder="x.ph">
</body></html>`;

const en = {
  'x.hello': 'Hello', 'x.tip': 'Add', 'x.ph': 'Type here', 'x.onlyEn': 'English only', 'x.empty': 'not empty in English',
  'x.list': ['one', 'two', 'three'], 'x.text': 'a text', 'x.vars': '{a} and {b}', 'x.null': 'English for null',
};
const nl = {
  'x.hello': 'Hallo', 'x.tip': 'Toevoegen', 'x.ph': 'Typ hier', 'x.empty': '', 'x.list': ['een'], 'x.text': 'een tekst',
  'x.vars': '{b} en {a}', 'x.null': null,
};

function page({ files, disk, storage, language } = {}) {
  const srv = server(files ?? { 'lang/en.json': JSON.stringify(en), 'lang/nl.json': JSON.stringify(nl) }, { disk });
  const p = loadPage(['i18n.js'], { html: HTML, globals: { fetch: srv.fetch } });
  if (language) Object.defineProperty(p.window.navigator, 'language', { value: language, configurable: true });
  if (storage !== undefined) p.window.localStorage.setItem('rivori.lang', storage);
  const events = [];
  p.document.addEventListener('langchange', (e) => events.push(e.detail));
  return { ...p, I18n: p.get('I18n'), requests: srv.requests, events };
}

describe('I18n.t', () => {
  test('looks a key up in the current language, then English, then gives the key', async () => {
    const { I18n } = page();
    assert.equal(I18n.t('x.hello'), 'x.hello', 'before the first set there are only keys');
    await I18n.set('nl');
    const cases = [
      ['x.hello', 'Hallo'],
      ['x.onlyEn', 'English only'],
      ['x.empty', ''],
      ['x.null', 'English for null'],
      ['x.missing', 'x.missing'],
    ];
    for (const [key, want] of cases) assert.equal(I18n.t(key), want, key);
  });

  test('fills each placeholder once, literally, in the order given', async () => {
    const { I18n } = page({ files: { 'lang/en.json': JSON.stringify({ ...en, 'x.open': '{n} open', 'x.twice': '{n} and {n}' }) } });
    await I18n.set('en');
    const cases = [
      ['x.open', { n: 3 }, '3 open'],
      ['x.open', undefined, '{n} open'],
      ['x.open', { other: 1 }, '{n} open'],
      ['x.open', { n: '$& $1 $$' }, '$& $1 $$ open'],
      ['x.vars', { a: '{b}', b: 'B' }, '{b} and B'],
      ['x.vars', { b: '{a}', a: 'A' }, 'A and {a}'],
      ['x.twice', { n: 1 }, '1 and {n}'],
      ['x.open', { n: 0 }, '0 open'],
    ];
    for (const [key, vars, want] of cases) assert.equal(I18n.t(key, vars), want, JSON.stringify(vars));
  });
});

describe('I18n.list', () => {
  test('gives a list whole from the current language, else English, and nothing for a text', async () => {
    const { I18n } = page();
    await I18n.set('nl');
    assert.deepEqual([...I18n.list('x.list')], ['een'], 'no per-element fallback to the longer English list');
    assert.deepEqual([...I18n.list('x.text')], []);
    assert.deepEqual([...I18n.list('x.missing')], []);
    I18n.list('x.list').push('mutated');
    assert.deepEqual([...I18n.list('x.list')], ['een'], 'callers cannot change the table');
    await I18n.set('en');
    assert.deepEqual([...I18n.list('x.list')], ['one', 'two', 'three']);
  });

  test('the real packs: command words and counts (served from ui/)', async () => {
    const { I18n } = page({ files: {}, disk: true });
    await I18n.set('nl');
    assert.equal(I18n.list('cmd.words.help').length, 4);
    assert.equal(I18n.list('cmd.words.wake').length, 1);
    assert.deepEqual([...I18n.list('cmd.help')], []);
    assert.equal(I18n.t('footer.version', { version: '0.13.0' }), 'Versie 0.13.0');
    await I18n.set('en');
    assert.equal(I18n.list('cmd.words.help').length, 3);
    assert.equal(I18n.list('cmd.words.wake').length, 3);
    assert.equal(I18n.t('tasks.open', { n: 3 }), '3 open');
    assert.equal(I18n.t('tasks.open'), '{n} open');
  });
});

describe('I18n.set', () => {
  test('translates the page, stores the choice, sets the document language and announces it', async () => {
    const { I18n, document, window, events } = page();
    await I18n.set('nl');
    assert.equal(document.getElementById('a').textContent, 'Hallo');
    assert.equal(document.getElementById('b').title, 'Toevoegen');
    assert.equal(document.getElementById('b').getAttribute('aria-label'), 'Toevoegen');
    assert.equal(document.getElementById('c').placeholder, 'Typ hier');
    assert.equal(document.documentElement.lang, 'nl-NL');
    assert.equal(window.localStorage.getItem('rivori.lang'), 'nl');
    assert.equal(I18n.current, 'nl');
    await I18n.set('en');
    assert.equal(document.getElementById('a').textContent, 'Hello');
    assert.deepEqual(events, ['nl', 'en']);
  });

  test('an unsupported language becomes English and is stored as "en"', async () => {
    const { I18n, window, events } = page();
    await I18n.set('de');
    assert.equal(I18n.current, 'en');
    assert.equal(window.localStorage.getItem('rivori.lang'), 'en');
    assert.deepEqual(events, ['en']);
  });

  test('English is read once per page; other languages and repeated switches read again and announce again', async () => {
    const { I18n, requests, events } = page();
    await I18n.set('nl');
    await I18n.set('nl');
    await I18n.set('en');
    await I18n.set('en');
    assert.equal(requests.filter((r) => r === 'lang/en.json').length, 1);
    assert.equal(requests.filter((r) => r === 'lang/nl.json').length, 2);
    assert.deepEqual(events, ['nl', 'nl', 'en', 'en']);
    assert.ok(requests.includes('lang/rivori.nl.json') && requests.includes('lang/classic.en.json'), 'all ten files are asked for');
  });

  test('a broken screen-text file fails the switch and changes nothing; a broken pack only loses its keys', async () => {
    const files = {
      'lang/en.json': JSON.stringify(en),
      'lang/nl.json': '{"x.hello": "Hal',
      'lang/rudu.en.json': JSON.stringify({ 'rudu.show': 'Show Didi' }),
      'lang/games.en.json': '{ broken',
    };
    const { I18n, document, events } = page({ files });
    await I18n.set('en');
    assert.equal(I18n.t('rudu.show'), 'Show Didi');
    await assert.rejects(I18n.set('nl'));
    assert.equal(I18n.current, 'en');
    assert.equal(document.documentElement.lang, 'en-GB');
    assert.equal(document.getElementById('a').textContent, 'Hello');
    assert.deepEqual(events, ['en']);
  });

  test('a missing English screen-text file makes the first switch fail', async () => {
    const { I18n, events } = page({ files: { 'lang/nl.json': JSON.stringify(nl) } });
    await assert.rejects(I18n.set('nl'));
    assert.deepEqual(events, []);
    assert.equal(I18n.t('x.hello'), 'x.hello');
  });
});

describe('I18n.initial', () => {
  test('the stored choice wins unchanged; otherwise the system language decides', () => {
    const cases = [
      [{ storage: 'de', language: 'nl-NL' }, 'de'],
      [{ storage: 'nl', language: 'en-US' }, 'nl'],
      [{ language: 'nl-BE' }, 'nl'],
      [{ language: 'NL' }, 'nl'],
      [{ language: 'fr-FR' }, 'en'],
      [{ storage: '', language: 'nl' }, 'nl'],
    ];
    for (const [opts, want] of cases) assert.equal(page(opts).I18n.initial(), want, JSON.stringify(opts));
  });

  test('a local storage that refuses access counts as empty and the switch still completes', async () => {
    const p = page({ language: 'nl-BE' });
    const refuse = () => { throw new Error('denied'); };
    Object.defineProperty(p.window, 'localStorage', { value: { getItem: refuse, setItem: refuse }, configurable: true });
    assert.equal(p.I18n.initial(), 'nl');
    await p.I18n.set('nl');
    assert.equal(p.I18n.current, 'nl');
  });
});
