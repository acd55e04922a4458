// Parental settings: their defaults, the permission test, the PIN's form and its
// stored hash (never the PIN itself).
'use strict';

const { test, describe } = require('node:test');
const assert = require('node:assert/strict');
const { createHash, webcrypto } = require('node:crypto');
const { TextEncoder } = require('node:util');
const { loadPage, fetchUiFile } = require('./harness.js');

/** The page with the parental module; WebCrypto and TextEncoder as the web view has them. */
function parentPage(settings = {}) {
  // Without persona.js on purpose: the parental controls then work in the assistant's mode and
  // its colour list is empty, as their guards allow; the mode and colour are tested with the page.
  const page = loadPage(['i18n.js', 'store.js', 'parent.js'], { useIndex: true, globals: { TextEncoder, fetch: fetchUiFile } });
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
    doc.querySelector('#settings-body .settings-pin-repeat').value = '73915';
    input.form.requestSubmit();
    for (let i = 0; i < 20 && Store.data.settings.parent.pinHash === ''; i++) await new Promise((r) => setTimeout(r, 5));
    assert.equal(Store.data.settings.parent.pinHash, sha256('zevazo-hsh:73915'));
    assert.equal(Store.serialise().includes('73915'), false, 'the PIN itself is nowhere in the data');
    assert.equal(doc.querySelector('#settings-body .settings-pin-input').value, '', 'the field no longer holds it');
    page.close();
  });
});

describe('a new PIN is typed twice', () => {
  const waitFor = async (check) => {
    for (let i = 0; i < 100 && !check(); i++) await new Promise((r) => setTimeout(r, 5));
  };
  const cases = [
    { first: '2468', second: '2468', message: 'PIN saved.', stored: true },
    { first: '2468', second: '2469', message: 'The two PINs are not the same. Type it again.', stored: false },
    { first: '2468', second: '', message: 'The two PINs are not the same. Type it again.', stored: false },
    { first: '246', second: '246', message: 'Use 4 to 8 digits.', stored: false },
  ];
  for (const c of cases) {
    test(`"${c.first}" then "${c.second}": ${c.message}`, async () => {
      const { page, Parent, Store } = parentPage();
      await page.get('I18n').set('en');
      Parent.init();
      Parent.open();
      const doc = page.document;
      doc.querySelector('#settings-body .settings-pin-input').value = c.first;
      doc.querySelector('#settings-body .settings-pin-repeat').value = c.second;
      // A click on Save, as a mouse user does: the focus is then on the button.
      doc.querySelector('#settings-body .settings-pin-submit').focus();
      doc.querySelector('#settings-body .settings-pin-submit').click();
      await waitFor(() => doc.querySelector('#settings-body .settings-msg').textContent !== '');
      assert.equal(doc.querySelector('#settings-body .settings-msg').textContent, c.message);
      assert.equal(Store.data.settings.parent.pinHash !== '', c.stored);
      if (c.stored) {
        // The section is locked at once, and its PIN field (not its button) has the keyboard,
        // so typing the PIN and pressing Enter opens it.
        assert.ok(doc.activeElement.classList.contains('settings-pin-input'), 'the unlock field has the focus');
        assert.equal(doc.querySelector('#settings-body .settings-pin-repeat'), null, 'unlocking asks once');
        doc.activeElement.value = c.first;
        doc.activeElement.form.requestSubmit();
        await waitFor(() => doc.querySelector('#settings-body [data-focus="parent-mail"]'));
        assert.ok(doc.querySelector('#settings-body [data-focus="parent-mail"]'), 'the PIN opened the section');
      } else if (c.message.startsWith('The two')) {
        assert.ok(doc.activeElement.classList.contains('settings-pin-repeat'), 'the repeat field is to be typed again');
      }
      page.close();
    });
  }

  test('in the Rire question too', async () => {
    const { page, Parent, Store } = parentPage();
    await page.get('I18n').set('nl');
    Parent.init();
    page.window.Persona = { setMode: () => true, apply() {}, mode: 'rivori' };
    Parent.askPinForRire();
    const doc = page.document;
    doc.querySelector('#settings-body .settings-pin-input').value = '1357';
    doc.querySelector('#settings-body .settings-pin-repeat').value = '1358';
    doc.querySelector('#settings-body .settings-pin-submit').click();
    await waitFor(() => doc.querySelector('#settings-body .settings-msg').textContent !== '');
    assert.equal(doc.querySelector('#settings-body .settings-msg').textContent, 'De twee pincodes zijn niet hetzelfde. Typ hem nog een keer.');
    assert.equal(Store.data.settings.parent.pinHash, '');
    page.close();
  });
});

describe('wrong PINs wait, longer each time', () => {
  const { fakeTime, settle } = require('./fake-time.js');

  function lockedPage(time, storage) {
    const page = loadPage(['i18n.js', 'store.js', 'parent.js'], {
      useIndex: true, globals: { TextEncoder, fetch: fetchUiFile, ...time.globals },
    });
    Object.defineProperty(page.window, 'crypto', { value: webcrypto, configurable: true });
    // The web view's storage outlives a restart of the program: carry it over.
    for (const [k, v] of Object.entries(storage)) page.window.localStorage.setItem(k, v);
    const Store = page.get('Store');
    Store.data.settings.parent = { pinHash: sha256('zevazo-hsh:2468') };
    return { page, Parent: page.get('Parent'), doc: page.document };
  }

  // The digest runs off the page's thread: wait (in real time) until the try has an answer.
  async function tryPin(doc, pin) {
    const input = doc.querySelector('#settings-body .settings-pin-input');
    const line = doc.querySelector('#settings-body .settings-msg');
    line.textContent = '';
    input.value = pin;
    input.form.requestSubmit();
    for (let i = 0; i < 400 && line.isConnected && line.textContent === ''; i++) await new Promise((r) => setTimeout(r, 5));
    await settle();
  }
  const message = (doc) => doc.querySelector('#settings-body .settings-msg').textContent;
  const buttonOff = (doc) => doc.querySelector('#settings-body .settings-pin-submit').disabled;
  const opened = (doc) => !!doc.querySelector('#settings-body [data-focus="parent-mail"]');

  test('five free tries, then 5 s, 10 s; the wait holds over a closed dialog and a restart; the right PIN clears it', async () => {
    const time = fakeTime(Date.UTC(2026, 11, 14, 16));
    const storage = {};
    let { page, Parent, doc } = lockedPage(time, storage);
    await page.get('I18n').set('en');
    Parent.init();
    Parent.open();
    for (let i = 0; i < 4; i++) {
      await tryPin(doc, '1111');
      assert.equal(message(doc), 'That PIN is not right.');
      assert.equal(buttonOff(doc), false);
    }
    await tryPin(doc, '1111');
    assert.equal(message(doc), 'That PIN is not right. Wait 5 seconds before you try again.');
    assert.equal(buttonOff(doc), true);

    // The right PIN during the wait is not even tried.
    time.advance(4000);
    assert.equal(message(doc), 'That PIN is not right. Wait 1 seconds before you try again.');
    await tryPin(doc, '2468');
    assert.equal(opened(doc), false);
    time.advance(1000);
    assert.equal(message(doc), 'You can try again now.');
    assert.equal(buttonOff(doc), false);

    await tryPin(doc, '9999');
    assert.match(message(doc), /Wait 10 seconds/);

    // Closing and opening the dialog does not start the count again ...
    Parent.close();
    Parent.open();
    assert.equal(message(doc), 'Wait 10 seconds before you try again.');
    assert.equal(buttonOff(doc), true);
    // ... nor does a restart of the program.
    Object.assign(storage, { ...page.window.localStorage });
    page.close();
    ({ page, Parent, doc } = lockedPage(time, storage));
    await page.get('I18n').set('en');
    Parent.init();
    Parent.open();
    assert.equal(buttonOff(doc), true);
    time.advance(10000);
    await tryPin(doc, '2468');
    assert.equal(opened(doc), true, 'the right PIN after the wait opens the section');

    // The count starts from nothing after a right PIN.
    Parent.close();
    Parent.open();
    await tryPin(doc, '1111');
    assert.equal(message(doc), 'That PIN is not right.');
    assert.equal(buttonOff(doc), false);
    page.close();
  });
});
