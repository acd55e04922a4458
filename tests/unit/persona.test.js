'use strict';

const { test, describe } = require('node:test');
const assert = require('node:assert/strict');
const { loadPage, fetchUiFile } = require('./harness.js');

/**
 * The page with the persona applied from `settings` (as loaded from the data
 * file). `withParent` also loads the settings dialog's module.
 */
async function personaPage(settings = {}, { withParent = false } = {}) {
  const scripts = ['i18n.js', 'store.js', 'persona.js', 'random.js', 'ring.js', 'rivori.js'];
  if (withParent) scripts.push('parent.js');
  const p = loadPage(scripts, { useIndex: true, globals: { fetch: fetchUiFile } });
  await new Promise((r) => setTimeout(r, 10));
  const I18n = p.get('I18n');
  await I18n.set('en');
  const Store = p.get('Store');
  Object.assign(Store.data.settings, settings);
  let saves = 0;
  Store.persist = () => { saves += 1; };
  const modes = [];
  p.document.addEventListener('modechange', (e) => modes.push(e.detail));
  const Persona = p.get('Persona');
  Persona.apply();
  const $ = (sel) => p.document.querySelector(sel);
  return {
    ...p,
    Persona,
    Store,
    I18n,
    modes,
    saves: () => saves,
    $,
    eyeTheme: () => $('#ring').dataset.theme,
    bodyTheme: () => p.document.body.dataset.theme,
    button: (mode) => $(`.mode-opt[data-mode="${mode}"]`),
    detail: () => $('#rivori-detail').textContent,
  };
}

describe('mode and colour from the data file', () => {
  test('the mode, its name, prefix, voice folder and colour', async () => {
    const cases = [
      [{}, 'rivori', 'RIVORI', 'voice/nl', 'ice'],
      [{ mode: 'robot' }, 'rivori', 'RIVORI', 'voice/nl', 'ice'],
      [{ mode: 'rire' }, 'rire', 'Rire', 'voice/rire-nl', 'pink'],
      [{ mode: 'rire', rireColor: 'gold' }, 'rire', 'Rire', 'voice/rire-nl', 'pink'],
      [{ rivoriColor: 'red', rireColor: 'green' }, 'rivori', 'RIVORI', 'voice/nl', 'red'],
      [{ mode: 'rire', rivoriColor: 'red', rireColor: 'green' }, 'rire', 'Rire', 'voice/rire-nl', 'green'],
    ];
    for (const [settings, mode, name, voice, color] of cases) {
      const p = await personaPage(settings);
      const label = JSON.stringify(settings);
      assert.equal(p.Persona.mode, mode, label);
      assert.equal(p.Persona.prefix, mode, label);
      assert.equal(p.Persona.name, name, label);
      assert.equal(p.Persona.voiceDir('nl'), voice, label);
      assert.equal(p.Persona.color, color, label);
      assert.equal(p.document.body.dataset.mode, mode, label);
      assert.equal(p.$('.brand-name').textContent, mode === 'rire' ? 'RIRE' : 'RIVORI', label);
      assert.equal(p.document.title, mode === 'rire' ? 'RIRE' : 'RIVORI', label);
      p.close();
    }
  });

  test('the colour sits on the eye, or on the whole page with colour everywhere', async () => {
    const p = await personaPage({ rivoriColor: 'red' });
    assert.equal(p.eyeTheme(), 'red');
    assert.equal(p.bodyTheme(), undefined);
    p.Persona.setColorAll(true);
    assert.equal(p.Store.data.settings.colorAll, true);
    assert.equal(p.bodyTheme(), 'red');
    assert.equal(p.eyeTheme(), undefined);
    p.Persona.setColorAll(false);
    assert.equal(p.eyeTheme(), 'red');
    assert.equal(p.bodyTheme(), undefined);
    assert.equal(p.saves(), 2);
    p.close();
  });

  test('each mode keeps its own colour; unknown colours are ignored', async () => {
    const p = await personaPage({ mode: 'rire', parent: { rireAsked: true } });
    p.Persona.setColor('purple');
    assert.equal(p.Store.data.settings.rireColor, 'purple');
    assert.equal(p.Store.data.settings.rivoriColor, undefined);
    assert.equal(p.eyeTheme(), 'purple');
    p.Persona.setColor('gold');
    assert.equal(p.Store.data.settings.rireColor, 'purple');
    assert.equal(p.Persona.setMode('rivori'), true);
    assert.equal(p.eyeTheme(), 'ice');
    assert.deepEqual([...p.Persona.COLORS], ['ice', 'blue', 'turquoise', 'green', 'yellow', 'orange', 'red', 'pink', 'purple', 'mono']);
    p.close();
  });
});

describe('the look at the next start', () => {
  const fs = require('node:fs');
  const path = require('node:path');
  const { JSDOM } = require('jsdom');
  const INDEX = fs.readFileSync(path.join(__dirname, '..', '..', 'ui', 'index.html'), 'utf8');
  const LOOK = fs.readFileSync(path.join(__dirname, '..', '..', 'ui', 'look.js'), 'utf8');

  /**
   * The page as the parser builds it, with only look.js run (from its place in <head>,
   * before any element of the body exists) over `stored` in the web view's storage.
   */
  async function parsed(stored) {
    const html = INDEX.replace(/<script\b[^>]*><\/script>/g, (tag) => (tag.includes('look.js') ? `<script>${LOOK}</script>` : ''));
    assert.ok(html.indexOf('<script>') < html.indexOf('<body'), 'look.js runs in the head');
    const dom = new JSDOM(html, {
      url: 'http://127.0.0.1/',
      runScripts: 'dangerously',
      beforeParse(window) {
        if (stored !== undefined) window.localStorage.setItem('rivori.look', stored);
      },
    });
    const doc = dom.window.document;
    // Mutation records are delivered at the next microtask checkpoint, which comes before
    // any frame is drawn; the page's load events come later.
    await Promise.resolve();
    const out = {
      mode: doc.body.dataset.mode, bodyTheme: doc.body.dataset.theme, eyeTheme: doc.getElementById('ring').dataset.theme,
      brand: doc.getElementById('brand-name').textContent, title: doc.title,
      on: [...doc.querySelectorAll('.mode-opt.on')].map((b) => b.dataset.mode).join(),
    };
    dom.window.close();
    return out;
  }

  test('Persona keeps the look it applied; the next page shows it before any module has run', async () => {
    const cases = [
      [{ mode: 'rire', rireColor: 'purple', parent: { rireAsked: true } }, { mode: 'rire', theme: 'purple', all: false },
        { mode: 'rire', bodyTheme: undefined, eyeTheme: 'purple', brand: 'RIRE', title: 'RIRE', on: 'rire' }],
      [{ rivoriColor: 'green', colorAll: true }, { mode: 'rivori', theme: 'green', all: true },
        { mode: 'rivori', bodyTheme: 'green', eyeTheme: undefined, brand: 'RIVORI', title: 'RIVORI', on: 'rivori' }],
      [{}, { mode: 'rivori', theme: 'ice', all: false },
        { mode: 'rivori', bodyTheme: undefined, eyeTheme: 'ice', brand: 'RIVORI', title: 'RIVORI', on: 'rivori' }],
    ];
    for (const [settings, kept, first] of cases) {
      const p = await personaPage(settings);
      const stored = p.window.localStorage.getItem('rivori.look');
      assert.deepEqual(JSON.parse(stored), kept);
      p.close();
      assert.deepEqual(await parsed(stored), first, JSON.stringify(settings));
    }
    // A switch is kept at once.
    const p = await personaPage({ parent: { rireAsked: true } });
    p.Persona.setMode('rire');
    assert.deepEqual(JSON.parse(p.window.localStorage.getItem('rivori.look')), { mode: 'rire', theme: 'pink', all: false });
    p.close();
  });

  test('nothing or something damaged in storage leaves the page as written', async () => {
    const plainPage = { mode: 'rivori', bodyTheme: undefined, eyeTheme: undefined, brand: 'RIVORI', title: 'RIVORI', on: '' };
    for (const stored of [undefined, '{', 'null', '{"mode":"rire","theme":"gold"}', '[1]']) {
      assert.deepEqual(await parsed(stored), plainPage, String(stored));
    }
  });
});

describe('switching the mode', () => {
  test('the parental rules decide, in order', async () => {
    const cases = [
      // [name, settings, target, force, result, mode after, text shown]
      ['to the current mode', {}, 'rivori', false, true, 'rivori', ''],
      ['locked', { parent: { lockMode: true } }, 'rire', false, false, 'rivori', 'parent.modeLocked'],
      ['locked, forced', { parent: { lockMode: true } }, 'rire', true, true, 'rire', ''],
      ['locked beats the PIN', { mode: 'rire', parent: { lockMode: true, pinHash: 'ab' } }, 'rivori', false, false, 'rire', 'parent.modeLocked'],
      ['Rire with a PIN', { mode: 'rire', parent: { pinHash: 'ab' } }, 'rivori', false, false, 'rire', 'parent.rireOnlyParent'],
      ['Rire with a PIN, forced', { mode: 'rire', parent: { pinHash: 'ab' } }, 'rivori', true, true, 'rivori', ''],
      ['Rire without a PIN', { mode: 'rire' }, 'rivori', false, true, 'rivori', ''],
      ['to Rire after the question was answered', { parent: { rireAsked: true } }, 'rire', false, true, 'rire', ''],
      ['to Rire with a PIN already set', { parent: { pinHash: 'ab' } }, 'rire', false, true, 'rire', ''],
    ];
    for (const [name, settings, target, force, result, after, text] of cases) {
      const p = await personaPage(settings);
      const before = p.Persona.mode;
      assert.equal(p.Persona.setMode(target, { force }), result, name);
      assert.equal(p.Persona.mode, after, name);
      assert.equal(p.detail(), text ? p.I18n.t(text) : '', name);
      const switched = before !== after;
      assert.deepEqual([...p.modes], switched ? [after] : [], `${name}: modechange`);
      assert.equal(p.saves(), switched ? 1 : 0, `${name}: saved`);
      if (switched) assert.equal(p.Store.data.settings.mode, after, name);
      p.close();
    }
  });

  test('the first switch to Rire asks the parent first, when the settings dialog can ask', async () => {
    const p = await personaPage({}, { withParent: true });
    const Parent = p.get('Parent');
    if (typeof Parent.askPinForRire === 'function') {
      assert.equal(p.Persona.setMode('rire'), false);
      assert.equal(p.Persona.mode, 'rivori');
      assert.deepEqual([...p.modes], []);
      assert.equal(p.Persona.setMode('rire', { force: true }), true, 'the dialog then switches, forced');
    } else {
      // Until the dialog offers the question, the switch goes straight through.
      assert.equal(p.Persona.setMode('rire'), true);
    }
    assert.equal(p.Persona.mode, 'rire');
    p.close();
  });

  test('without the settings dialog the first switch goes straight through', async () => {
    const p = await personaPage();
    assert.equal(p.Persona.setMode('rire'), true);
    assert.deepEqual([...p.modes], ['rire']);
    assert.equal(p.$('.brand-name').textContent, 'RIRE');
    assert.equal(p.eyeTheme(), 'pink');
    p.close();
  });
});

describe('title-bar mode buttons', () => {
  test('the current mode is on; locks disable the other button', async () => {
    const cases = [
      [{}, 'rivori', [false, false]],
      [{ parent: { lockMode: true } }, 'rivori', [false, true]],
      [{ mode: 'rire', parent: { lockMode: true } }, 'rire', [true, false]],
      [{ mode: 'rire', parent: { pinHash: 'ab' } }, 'rire', [true, false]],
      [{ mode: 'rire' }, 'rire', [false, false]],
    ];
    for (const [settings, on, [rivoriOff, rireOff]] of cases) {
      const p = await personaPage(settings);
      const label = JSON.stringify(settings);
      assert.equal(p.button(on).classList.contains('on'), true, label);
      assert.equal(p.button(on === 'rire' ? 'rivori' : 'rire').classList.contains('on'), false, label);
      assert.equal(p.button('rivori').disabled, rivoriOff, `${label}: RIVORI`);
      assert.equal(p.button('rire').disabled, rireOff, `${label}: RIRE`);
      p.close();
    }
  });

  test('a click switches without force', async () => {
    const p = await personaPage({ parent: { rireAsked: true } });
    p.button('rire').click();
    assert.equal(p.Persona.mode, 'rire');
    assert.equal(p.button('rire').classList.contains('on'), true);
    p.button('rivori').click();
    assert.equal(p.Persona.mode, 'rivori');
    assert.deepEqual([...p.modes], ['rire', 'rivori']);
    p.close();
  });
});
