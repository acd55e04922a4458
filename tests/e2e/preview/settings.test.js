'use strict';
// The settings dialog and the parental controls in Chromium (preview path):
// the three views and every way between them, the PIN rules, the mode lock,
// the first switch to Rire, the colours, the language and the keyboard.

const { test, describe } = require('node:test');
const assert = require('node:assert/strict');
const { createHash } = require('node:crypto');
const { usePreview, seedOnce } = require('../preview.js');

const preview = usePreview();

const hashOf = (pin) => createHash('sha256').update(`zevazo-hsh:${pin}`).digest('hex');

/**
 * The preview page started on a data file with these settings and an empty board.
 * The data is seeded once per tab, so a reload reads what the page saved.
 */
async function settingsPage(settings = {}) {
  const context = await preview.browser.newContext({ viewport: { width: 1280, height: 780 }, locale: 'en-GB' });
  const data = JSON.stringify({ version: 1, events: [], tasks: [], settings, widgets: [], layout: 2 });
  await seedOnce(context, data);
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(preview.server.url);
  await page.waitForFunction(() => document.documentElement.lang === 'en-GB' && document.querySelector('.lang-opt.on'));
  await page.evaluate(() => {
    window.__parentChanges = 0;
    document.addEventListener('parentchange', () => { window.__parentChanges += 1; });
  });

  const body = '#settings-body';
  const p = {
    page,
    context,
    errors,
    /** "closed", "locked", "open" or "question". */
    view: () => page.evaluate(() => {
      if (!document.getElementById('settings').open) return 'closed';
      if (document.querySelector('#settings-body .settings-question')) return 'question';
      if (document.querySelector('#settings-body .settings-locked')) return 'locked';
      if (document.querySelector('#settings-body [data-focus="parent-mail"]')) return 'open';
      return 'other';
    }),
    parent: () => page.evaluate(() => ({ ...Store.data.settings.parent })),
    mode: () => page.evaluate(() => Persona.mode),
    message: () => page.textContent(`${body} .settings-msg`),
    open: async () => {
      await page.click('#btn-settings');
      await page.waitForSelector('#settings[open]');
    },
    /** Types a PIN into the first PIN field (and a new one into its repeat field too) and presses Enter. */
    enterPin: async (pin) => {
      await page.fill(`${body} .settings-pin-input`, pin);
      const repeat = page.locator(`${body} .settings-pin-repeat`);
      if (await repeat.count()) {
        await repeat.fill(pin);
        await repeat.press('Enter');
      } else {
        await page.press(`${body} .settings-pin-input`, 'Enter');
      }
    },
    /** Waits until the dialog shows `view`. */
    waitView: (view) => page.waitForFunction((v) => {
      const open = document.getElementById('settings').open;
      const q = document.querySelector('#settings-body .settings-question');
      const l = document.querySelector('#settings-body .settings-locked');
      const o = document.querySelector('#settings-body [data-focus="parent-mail"]');
      const now = !open ? 'closed' : q ? 'question' : l ? 'locked' : o ? 'open' : 'other';
      return now === v;
    }, view),
    focused: () => page.evaluate(() => {
      const a = document.activeElement;
      return a ? (a.dataset.focus || a.id || a.className) : null;
    }),
    switchOf: (kind) => page.locator(`${body} [data-focus="parent-${kind}"]`),
    modeButton: (mode) => page.locator(`${body} [data-focus="mode-${mode}"]`),
    parentChanges: () => page.evaluate(() => window.__parentChanges),
  };
  return p;
}

describe('settings dialog without a PIN', () => {
  test('opens fully; the switches save, hide the quick buttons and raise parentchange; the logo answers that the browser is off', async () => {
    const p = await settingsPage();
    const { page } = p;
    await p.open();
    assert.equal(await p.view(), 'open');
    assert.equal(await page.getAttribute('#settings', 'aria-labelledby'), 'settings-title');
    const labels = await page.$$eval('#settings-body .settings-label', (els) => els.map((e) => e.textContent));
    assert.deepEqual(labels, ["Who's with you?", "RIVORI's colour", 'Colour background and buttons too', 'Speech pack',
      'Mail', 'Browser', 'Internet widgets', 'Book Rire in Rire mode', 'Lock mode', 'PIN']);
    const sections = await page.$$eval('#settings-body .settings-section', (els) => els.map((e) => e.textContent));
    assert.deepEqual(sections, ['Mode', 'For parents']);
    assert.equal(await page.textContent('#settings-body .stacked .settings-hint'), 'No PIN yet (4 to 8 digits): anyone can change this');
    assert.equal(await page.getAttribute('#settings-body .settings-pin-input', 'placeholder'), 'New PIN');
    assert.equal(await page.locator('#settings-body .settings-pin-remove').count(), 0);

    const browserSwitch = p.switchOf('browser');
    assert.equal(await browserSwitch.textContent(), 'On');
    await browserSwitch.click();
    assert.equal((await p.parent()).browser, false);
    assert.equal(await p.switchOf('browser').textContent(), 'Off');
    assert.equal(await p.switchOf('browser').getAttribute('aria-checked'), 'false');
    assert.equal(await page.isVisible('#btn-browser'), false, 'the Browser button hides at once');
    assert.equal(await page.isVisible('#btn-mail'), true);
    await p.switchOf('mail').click();
    assert.equal(await page.isVisible('#btn-mail'), false);
    await p.switchOf('internet').click();
    await p.switchOf('bookRire').click();
    assert.deepEqual(await p.parent(),
      { mail: false, browser: false, internet: false, bookRire: true, lockMode: false, pinHash: '' });
    assert.equal(await p.parentChanges(), 4);

    await page.click('#settings-close');
    assert.equal(await p.view(), 'closed');
    // The answer goes under the eye, where a spoken line (the greeting, a notice) may
    // replace it at any moment: what was shown is recorded as it is shown.
    await page.evaluate(() => {
      window.__shown = [];
      const show = Rivori.show;
      Rivori.show = (text) => {
        show(text);
        window.__shown.push(document.getElementById('rivori-detail').textContent);
      };
    });
    await page.click('#harbor-logo');
    await page.waitForFunction(() => window.__shown.length > 0, null, { timeout: 5000 });
    assert.deepEqual(await page.evaluate(() => window.__shown), ['The browser is switched off.']);
    assert.equal(p.context.pages().length, 1, 'nothing opened');

    // Saved: a new start keeps the switches.
    await page.waitForFunction(() => JSON.parse(localStorage.getItem('rivori.data')).settings.parent?.browser === false);
    await page.reload();
    await page.waitForFunction(() => document.querySelector('.lang-opt.on'));
    assert.equal(await page.isVisible('#btn-browser'), false);
    assert.equal(await page.isVisible('#btn-mail'), false);
    assert.deepEqual(p.errors, []);
    await p.context.close();
  });

  test('the PIN rules: three or nine digits or a letter are refused; a first PIN locks the section at once with "PIN saved."', async () => {
    const p = await settingsPage();
    const { page } = p;
    await p.open();
    for (const pin of ['123', '12a4', '', '12 34']) {
      await p.enterPin(pin);
      assert.equal(await p.message(), 'Use 4 to 8 digits.', JSON.stringify(pin));
    }
    // The field takes at most 8 characters; nine digits put in by other means are refused too.
    await page.fill('#settings-body .settings-pin-input', '');
    await page.type('#settings-body .settings-pin-input', '123456789');
    assert.equal(await page.inputValue('#settings-body .settings-pin-input'), '12345678');
    await page.evaluate(() => {
      const input = document.querySelector('#settings-body .settings-pin-input');
      input.value = '123456789';
      input.form.requestSubmit();
    });
    assert.equal(await p.message(), 'Use 4 to 8 digits.');
    assert.equal((await p.parent()).pinHash, '', 'nothing stored');
    assert.equal(await page.getAttribute('#settings-body .settings-pin-input', 'type'), 'password');
    assert.equal(await page.getAttribute('#settings-body .settings-pin-input', 'inputmode'), 'numeric');

    await p.enterPin('0042');
    await p.waitView('locked');
    assert.equal(await p.message(), 'PIN saved.');
    assert.equal((await p.parent()).pinHash, hashOf('0042'));
    assert.equal(await p.focused(), 'pin-input', 'the unlock field has the keyboard');
    assert.equal(await page.getAttribute('#settings-body .settings-pin-input', 'placeholder'), 'PIN');
    assert.equal(await page.textContent('#settings-body .settings-pin-submit'), 'Open');
    assert.equal(await page.textContent('#settings-body .settings-intro'), 'These settings are for parents. Enter the PIN.');
    // The locked view keeps the mode and colour rows and nothing of the parents' section.
    assert.equal(await page.locator('#settings-body .settings-swatch').count(), 10);
    assert.equal(await p.switchOf('mail').count(), 0);

    await page.keyboard.press('Escape');
    assert.equal(await p.view(), 'closed');
    await p.open();
    assert.equal(await p.view(), 'locked', 'the next opening asks for the PIN');
    assert.equal(await p.message(), '');
    await p.context.close();
  });

  test('with the mode locked and no PIN the other mode is disabled, and anyone can switch the lock off', async () => {
    const p = await settingsPage({ parent: { lockMode: true } });
    const { page } = p;
    assert.equal(await page.isDisabled('.mode-opt[data-mode="rire"]'), true, 'title bar');
    await p.open();
    assert.equal(await p.view(), 'open');
    assert.equal(await p.modeButton('rire').isDisabled(), true);
    assert.equal(await p.modeButton('rivori').isDisabled(), false);
    assert.equal(await page.textContent('#settings-body .settings-row .settings-hint'), 'Locked by a parent');
    await p.switchOf('lockMode').click();
    assert.equal((await p.parent()).lockMode, false);
    assert.equal(await p.modeButton('rire').isDisabled(), false);
    assert.equal(await page.isDisabled('.mode-opt[data-mode="rire"]'), false, 'the title bar follows at once');
    await p.context.close();
  });
});

describe('settings dialog with a PIN', () => {
  test('a few wrong PINs are each refused at once; the right one opens everything; changing it keeps the section open; removing it leaves the rest', async () => {
    const p = await settingsPage({ parent: { pinHash: hashOf('2468'), browser: false } });
    const { page } = p;
    await p.open();
    assert.equal(await p.view(), 'locked');
    for (const wrong of ['1111', '24680', '']) {
      await p.enterPin(wrong);
      await page.waitForFunction(() => document.querySelector('#settings-body .settings-msg').textContent !== '');
      assert.equal(await p.message(), 'That PIN is not right.');
      assert.equal(await page.inputValue('#settings-body .settings-pin-input'), '', 'the field is emptied');
      assert.equal(await p.focused(), 'pin-input');
      await page.type('#settings-body .settings-pin-input', '9');
      assert.equal(await p.message(), '', 'typing clears the message');
    }
    await p.enterPin('2468');
    await p.waitView('open');
    assert.equal(await p.focused(), 'parent-mail');
    assert.equal(await page.textContent('#settings-body .stacked .settings-hint'), 'These settings are behind a PIN');
    assert.equal(await page.getAttribute('#settings-body .settings-pin-input', 'placeholder'), 'Different PIN');

    await p.enterPin('13579');
    await page.waitForFunction((h) => Store.data.settings.parent.pinHash === h, hashOf('13579'));
    assert.equal(await p.view(), 'open', 'changing the PIN while unlocked keeps the section open');
    assert.equal(await p.message(), 'PIN saved.');

    await page.click('#settings-body .settings-pin-remove');
    assert.deepEqual(await p.parent(),
      { pinHash: '', browser: false, mail: true, internet: true, bookRire: false, lockMode: false });
    assert.equal(await p.view(), 'open');
    assert.equal(await page.textContent('#settings-body .stacked .settings-hint'), 'No PIN yet (4 to 8 digits): anyone can change this');
    await p.context.close();
  });

  test('every way of closing forgets the unlocked state: ×, Escape and a click on the backdrop', async () => {
    const p = await settingsPage({ parent: { pinHash: hashOf('1234') } });
    const { page } = p;
    const ways = {
      '×': () => page.click('#settings-close'),
      Escape: () => page.keyboard.press('Escape'),
      backdrop: () => page.mouse.click(20, 400),
    };
    for (const [name, close] of Object.entries(ways)) {
      await p.open();
      assert.equal(await p.view(), 'locked', name);
      await p.enterPin('1234');
      await p.waitView('open');
      // A click inside the dialog box does not close it.
      await page.click('#settings-body .settings-section');
      assert.equal(await p.view(), 'open', name);
      await close();
      assert.equal(await p.view(), 'closed', name);
      // Escape closes natively; the dialog's close event, a task later, clears the section.
      await page.waitForFunction(() => !document.querySelector('#settings-body *'), null, { timeout: 2000 }).catch(() => {});
      assert.equal(await page.locator('#settings-body *').count(), 0, `${name}: nothing of the open section is left`);
    }
    await p.open();
    assert.equal(await p.view(), 'locked');
    await p.context.close();
  });

  test('Rire with a PIN: RIVORI stays disabled until the PIN is entered; then the way back works even with the mode locked', async () => {
    const p = await settingsPage({ mode: 'rire', parent: { pinHash: hashOf('8080'), lockMode: true, rireAsked: true } });
    const { page } = p;
    assert.equal(await page.isDisabled('.mode-opt[data-mode="rivori"]'), true, 'title bar');
    await page.evaluate(() => Persona.setMode('rivori'));
    assert.equal(await p.mode(), 'rire');
    await p.open();
    assert.equal(await p.modeButton('rivori').isDisabled(), true);
    assert.equal(await page.textContent('#settings-body .settings-row .settings-hint'), "Only a parent's PIN leads back to RIVORI");
    assert.equal(await page.textContent('#settings-body .settings-row:nth-of-type(2) .settings-label'), "Rire's colour");
    await p.enterPin('8080');
    await p.waitView('open');
    assert.equal(await p.modeButton('rivori').isDisabled(), false);
    assert.equal(await page.textContent('#settings-body .settings-row .settings-hint'), 'Locked by a parent');
    await p.modeButton('rivori').click();
    assert.equal(await p.mode(), 'rivori');
    assert.equal(await page.textContent('#brand-name'), 'RIVORI');
    assert.equal(await p.view(), 'open', 'redrawn, still unlocked');
    assert.equal(await page.textContent('#settings-body .settings-row:nth-of-type(2) .settings-label'), "RIVORI's colour");
    assert.equal(await p.modeButton('rivori').getAttribute('aria-pressed'), 'true');
    await p.context.close();
  });
});

describe('the first switch to Rire', () => {
  test('asks for a PIN; Escape keeps RIVORI and the next click asks again; "Without PIN" switches and the question never returns', async () => {
    const p = await settingsPage();
    const { page } = p;
    await page.click('.mode-opt[data-mode="rire"]');
    await p.waitView('question');
    assert.equal(await page.textContent('#settings-body .settings-question-title'), 'Switch on Rire mode');
    assert.equal(await page.getAttribute('#settings-body .settings-pin-input', 'placeholder'), 'New PIN');
    assert.equal(await p.focused(), 'pin-input');
    assert.equal(await page.textContent('#settings-body .settings-skip'), 'Without PIN');
    await page.keyboard.press('Escape');
    assert.equal(await p.view(), 'closed');
    assert.equal(await p.mode(), 'rivori');
    assert.equal('rireAsked' in (await p.parent()), false);

    await page.click('.mode-opt[data-mode="rire"]');
    await p.waitView('question');
    await p.enterPin('12');
    assert.equal(await p.message(), 'Use 4 to 8 digits.');
    assert.equal(await p.view(), 'question');
    await page.click('#settings-body .settings-skip');
    assert.equal(await p.view(), 'closed');
    assert.equal(await p.mode(), 'rire');
    assert.equal((await p.parent()).rireAsked, true);
    assert.equal((await p.parent()).pinHash, '');

    // Back and forth freely; then a PIN set and removed does not bring the question back.
    await page.click('.mode-opt[data-mode="rivori"]');
    assert.equal(await p.mode(), 'rivori');
    await p.open();
    await p.enterPin('4321');
    await p.waitView('locked');
    await p.enterPin('4321');
    await p.waitView('open');
    await page.click('#settings-body .settings-pin-remove');
    await page.click('#settings-close');
    await page.click('.mode-opt[data-mode="rire"]');
    assert.equal(await p.mode(), 'rire');
    assert.equal(await p.view(), 'closed');
    await p.context.close();
  });

  test('the question with a valid PIN stores it, switches to Rire and closes; RIVORI is then behind the PIN', async () => {
    const p = await settingsPage();
    const { page } = p;
    await page.click('.mode-opt[data-mode="rire"]');
    await p.waitView('question');
    await p.enterPin('5678');
    await p.waitView('closed');
    assert.equal(await p.mode(), 'rire');
    const parent = await p.parent();
    assert.equal(parent.pinHash, hashOf('5678'));
    assert.equal(parent.rireAsked, true);
    assert.equal(await page.isDisabled('.mode-opt[data-mode="rivori"]'), true);
    await p.open();
    assert.equal(await p.view(), 'locked', 'the ordinary opening shows the normal view');
    await p.context.close();
  });

  test('inside the dialog, Rire is asked about too when there is no PIN and no answer yet', async () => {
    const p = await settingsPage();
    const { page } = p;
    await p.open();
    await p.modeButton('rire').click();
    await p.waitView('question');
    assert.equal(await p.mode(), 'rivori');
    await page.click('#settings-close');
    await p.context.close();
  });
});

describe('colours, language and keyboard', () => {
  test('swatches in their order with their names; a click colours the current mode; colour everywhere colours the page', async () => {
    const p = await settingsPage({ rivoriColor: 'ice' });
    const { page } = p;
    await p.open();
    const swatches = await page.$$eval('#settings-body .settings-swatch', (els) => els.map((e) => [e.dataset.theme, e.title, e.getAttribute('aria-label')]));
    assert.deepEqual(swatches.map((s) => s[0]), ['ice', 'blue', 'turquoise', 'green', 'yellow', 'orange', 'red', 'pink', 'purple', 'mono']);
    assert.deepEqual(swatches.map((s) => s[1]), ['Ice blue', 'Blue', 'Turquoise', 'Green', 'Yellow', 'Orange', 'Red', 'Pink', 'Purple', 'Black and white']);
    assert.ok(swatches.every((s) => s[1] === s[2]));
    assert.deepEqual(await page.$$eval('#settings-body .settings-swatch.on', (els) => els.map((e) => e.dataset.theme)), ['ice']);

    await page.click('#settings-body .settings-swatch[data-theme="red"]');
    assert.equal(await page.evaluate(() => Store.data.settings.rivoriColor), 'red');
    assert.equal(await page.getAttribute('#ring', 'data-theme'), 'red');
    assert.equal(await page.getAttribute('body', 'data-theme'), null);
    assert.deepEqual(await page.$$eval('#settings-body .settings-swatch.on', (els) => els.map((e) => e.dataset.theme)), ['red']);
    assert.equal(await p.focused(), 'color-red', 'the keyboard stays on the chosen swatch');

    const all = page.locator('#settings-body [data-focus="color-all"]');
    assert.equal(await all.textContent(), 'Off');
    await all.click();
    assert.equal(await page.getAttribute('body', 'data-theme'), 'red');
    assert.equal(await page.locator('#settings-body [data-focus="color-all"]').textContent(), 'On');
    assert.equal(await page.evaluate(() => Store.data.settings.colorAll), true);
    assert.equal(await p.parentChanges(), 0, 'colours are no parental change');
    await p.context.close();
  });

  test('an open dialog is redrawn in the new language and keeps its view', async () => {
    const p = await settingsPage({ parent: { pinHash: hashOf('1234') } });
    const { page } = p;
    await p.open();
    await page.evaluate(() => I18n.set('nl'));
    await page.waitForFunction(() => document.documentElement.lang === 'nl-NL');
    assert.equal(await p.view(), 'locked');
    assert.equal(await page.textContent('.settings-title'), 'Instellingen');
    assert.equal(await page.textContent('#settings-body .settings-pin-submit'), 'Openen');
    assert.equal(await page.textContent('#settings-body .settings-intro'), 'Deze instellingen zijn voor ouders. Vul de pincode in.');
    await p.enterPin('1234');
    await p.waitView('open');
    await page.evaluate(() => I18n.set('en'));
    await page.waitForFunction(() => document.documentElement.lang === 'en-GB');
    assert.equal(await p.view(), 'open', 'still unlocked after the redraw');
    assert.equal(await page.textContent('#settings-body .settings-section:last-of-type'), 'For parents');
    await p.context.close();
  });

  test('keyboard only: Enter on the gear, Tab to a switch, Space flips it and keeps the focus, Escape closes back to the gear', async () => {
    const p = await settingsPage();
    const { page } = p;
    await page.focus('#btn-settings');
    await page.keyboard.press('Enter');
    await page.waitForSelector('#settings[open]');
    assert.equal(await p.focused(), 'mode-rivori', 'the dialog starts on the current mode');
    let steps = 0;
    while ((await p.focused()) !== 'parent-mail' && steps++ < 30) await page.keyboard.press('Tab');
    assert.equal(await p.focused(), 'parent-mail');
    await page.keyboard.press('Space');
    assert.equal((await p.parent()).mail, false);
    assert.equal(await p.focused(), 'parent-mail');
    await page.keyboard.press('Enter');
    assert.equal((await p.parent()).mail, true);
    await page.keyboard.press('Escape');
    assert.equal(await p.view(), 'closed');
    assert.equal(await p.focused(), 'btn-settings');
    await p.context.close();
  });
});
