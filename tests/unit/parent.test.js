// Parental settings: their defaults, the permission test, the PIN's form and its
// stored hash (never the PIN itself).
'use strict';

const { test, describe } = require('node:test');
const assert = require('node:assert/strict');
const { createHash, webcrypto } = require('node:crypto');
const { TextEncoder } = require('node:util');
const { loadPage } = require('./harness.js');

/** The page with the parental module; WebCrypto and TextEncoder as the web view has them. */
function parentPage(settings = {}) {
  const page = loadPage(['i18n.js', 'store.js', 'parent.js'], { useIndex: true, globals: { TextEncoder } });
  // jsdom's window.crypto lacks the digest API that the web view has.
  Object.defineProperty(page.window, 'crypto', { value: webcrypto, configurable: true });
  const Store = page.get('Store');
  Object.assign(Store.data.settings, settings);
  return { page, Parent: page.get('Parent'), Store };
}

const sha256 = (text) => createHash('sha256').update(text, 'utf8').digest('hex');

describe('parental settings', () => {
  test('a data file without parent gets the defaults; a partial one is filled in', () => {
    const { page, Parent, Store } = parentPage();
    Parent.init();
    assert.deepEqual({ ...Store.data.settings.parent },
      { mail: true, browser: true, internet: true, bookRire: false, lockMode: false, pinHash: '' });
    assert.equal('rireAsked' in Store.data.settings.parent, false, 'no default is written for rireAsked');
    assert.equal(page.document.getElementById('btn-mail').hidden, false);
    assert.equal(page.document.getElementById('btn-browser').hidden, false);
    page.close();

    const partial = parentPage({ parent: { browser: false, pinHash: 'ab12', rireAsked: true } });
    partial.Parent.init();
    assert.deepEqual({ ...partial.Store.data.settings.parent },
      { browser: false, pinHash: 'ab12', rireAsked: true, mail: true, internet: true, bookRire: false, lockMode: false });
    assert.equal(partial.page.document.getElementById('btn-browser').hidden, true);
    assert.equal(partial.page.document.getElementById('btn-mail').hidden, false);
    partial.page.close();
  });

  test('allows(kind) is true unless that switch is false', () => {
    const { page, Parent, Store } = parentPage();
    const cases = [
      [undefined, 'mail', true],
      [{ mail: false }, 'mail', false],
      [{ mail: false }, 'browser', true],
      [{ internet: false }, 'internet', false],
      [{ bookRire: false }, 'bookRire', false],
      [{ bookRire: true }, 'bookRire', true],
      [{ browser: 0 }, 'browser', true],
      [{ mail: false }, 'toString', true],
      [{ mail: false }, 'somethingElse', true],
    ];
    for (const [parent, kind, expected] of cases) {
      if (parent === undefined) delete Store.data.settings.parent;
      else Store.data.settings.parent = parent;
      assert.equal(Parent.allows(kind), expected, `${JSON.stringify(parent)} ${kind}`);
    }
    page.close();
  });
});

describe('the PIN', () => {
  test('4 to 8 decimal digits, leading zeros included; nothing else', () => {
    const { page, Parent } = parentPage();
    const cases = [
      ['0000', true], ['0123', true], ['12345678', true], ['00001234', true], ['98765', true],
      ['123', false], ['123456789', false], ['12a4', false], ['', false], [' 1234', false],
      ['1234 ', false], ['1234\n', false], ['12.4', false], ['-123', false], ['١٢٣٤', false], ['１２３４', false],
      [1234, false], [null, false],
    ];
    for (const [pin, ok] of cases) assert.equal(Parent.validPin(pin), ok, JSON.stringify(pin));
    page.close();
  });

  test('is stored as the lowercase hex SHA-256 of the prefixed PIN', async () => {
    const { page, Parent } = parentPage();
    const hash = await Parent.hashPin('0420');
    assert.match(hash, /^[0-9a-f]{64}$/);
    assert.equal(hash, sha256('zevazo-hsh:0420'));
    assert.notEqual(hash, sha256('0420'), 'the prefix is part of the hash');
    assert.notEqual(await Parent.hashPin('420'), hash, 'leading zeros count');
    page.close();
  });

  test('setting a PIN in the dialog keeps only its hash in the data', async () => {
    const { page, Parent, Store } = parentPage();
    Parent.init();
    Parent.open();
    const doc = page.document;
    const input = doc.querySelector('#settings-body .settings-pin-input');
    input.value = '73915';
    input.form.requestSubmit();
    for (let i = 0; i < 20 && Store.data.settings.parent.pinHash === ''; i++) await new Promise((r) => setTimeout(r, 5));
    assert.equal(Store.data.settings.parent.pinHash, sha256('zevazo-hsh:73915'));
    assert.equal(Store.serialise().includes('73915'), false, 'the PIN itself is nowhere in the data');
    assert.equal(doc.querySelector('#settings-body .settings-pin-input').value, '', 'the field no longer holds it');
    page.close();
  });
});
