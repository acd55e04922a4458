'use strict';
// The timer and alarm in the preview page with fake time: started by a typed command,
// announced after a restart, and the alarm's once-a-day rule.
const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { usePreview, openPreview, UI } = require('../preview.js');

const pack = (file) => JSON.parse(fs.readFileSync(path.join(UI, 'lang', file), 'utf8'));
const EN = pack('en.json');
const LINES = pack('rivori.en.json');

/** Opens the page with the clock paused at `time` and the given data file; the internet answers nothing. */
async function open(preview, { time, data = {} }) {
  const { page, context, errors } = await openPreview(preview.browser, preview.server, {
    beforeLoad: async (p) => {
      await p.route(/^https?:\/\/(?!127\.0\.0\.1)/, (route) => route.abort());
      // Time stands still from the start and moves only by runFor.
      // Installed a little before the pause, so a slow machine never has to go back in time.
      await p.clock.install({ time: new Date(time.getTime() - 5000) });
      await p.clock.pauseAt(time);
      await p.addInitScript((model) => {
        localStorage.setItem('rivori.lang', 'en');
        localStorage.setItem('rivori.data', JSON.stringify(model));
      }, {
        version: 1, events: [], tasks: [], layout: 2,
        settings: { browserUrl: 'https://example.org/', sound: false },
        widgets: [{ id: 'n1', type: 'notes', zone: 'center', state: { text: '' } }],
        ...data,
      });
    },
  });
  await page.locator('.w-notes, .w-timer').first().waitFor();
  return { page, context, errors };
}

const stored = (page) => page.evaluate(() => JSON.parse(localStorage.getItem('rivori.data')));

describe('timer and alarm in the preview page', () => {
  const preview = usePreview();

  test('"timer 10" without a timer widget adds one to the centre zone, running from 10:00', async () => {
    const { page, context, errors } = await open(preview, { time: new Date(2025, 3, 7, 15, 0) });
    await page.clock.runFor(2000); // past the greeting
    assert.equal(await page.locator('.w-timer').count(), 0);
    await page.fill('#cmd-input', 'timer 10');
    await page.press('#cmd-input', 'Enter');
    const display = page.locator('#widget-board > .w-timer .util-timer-display');
    assert.equal(await display.textContent(), '10:00');
    assert.equal(await page.inputValue('#cmd-input'), '');
    assert.equal(await page.textContent('#rivori-detail'), 'Timer: 10 min');
    await page.clock.runFor(60000);
    assert.equal(await display.textContent(), '09:00');
    const timer = (await stored(page)).widgets.find((r) => r.type === 'timer');
    assert.equal(timer.zone, undefined);
    assert.equal(timer.state.minutes, 10);
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('a timer that ended while the program was closed is announced at the next start', async () => {
    const time = new Date(2025, 3, 7, 8, 0);
    const { page, context, errors } = await open(preview, {
      time,
      data: { widgets: [{ id: 't1', type: 'timer', zone: 'left', state: { mode: 'timer', minutes: 15, end: time.getTime() - 6 * 3600 * 1000 } }] },
    });
    await page.clock.runFor(400);
    assert.equal(await page.isVisible('#reminder-banner'), true);
    assert.equal(await page.textContent('#reminder-text'), EN['timer.done']);
    assert.equal(await page.textContent('#reminder-banner .reminder-label'), EN['widget.timer']);
    assert.equal(await page.textContent('.w-timer .util-timer-display'), '15:00');
    await page.clock.runFor(600); // 900 ms after the banner, before the start-up greeting
    assert.ok(LINES['rivori.timer'].includes(await page.textContent('#rivori-line')), 'the assistant reads it out');
    assert.equal(await page.textContent('#rivori-detail'), EN['timer.done']);
    assert.equal((await stored(page)).widgets[0].state.end, null);
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('the alarm rings once within half a second of 07:00, and again after off and on', async () => {
    const at = (h, m, s = 0) => new Date(2025, 3, 7, h, m, s).getTime();
    const { page, context, errors } = await open(preview, {
      time: new Date(at(6, 59, 57)),
      data: { widgets: [{ id: 't1', type: 'timer', zone: 'center', state: { mode: 'alarm', alarm: '07:00', alarmOn: true } }] },
    });
    await page.clock.runFor(at(7, 0) - at(6, 59, 57) - 1);
    assert.equal(await page.isVisible('#reminder-banner'), false);
    await page.clock.runFor(501);
    assert.equal(await page.isVisible('#reminder-banner'), true);
    assert.equal(await page.textContent('#reminder-banner .reminder-label'), EN['timer.alarm']);
    assert.equal(await page.textContent('#reminder-text'), '07:00');
    await page.click('#reminder-ok');
    await page.clock.runFor(25000);
    assert.equal(await page.isVisible('#reminder-banner'), false, 'once a day');

    const flip = page.locator('.w-timer .util-timer-go');
    assert.equal(await flip.textContent(), EN['timer.alarmOff']);
    await flip.click();
    assert.equal(await flip.textContent(), EN['timer.alarmOn']);
    await flip.click();
    await page.clock.runFor(500);
    assert.equal(await page.isVisible('#reminder-banner'), true);
    assert.equal(await page.textContent('#reminder-text'), '07:00');
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('the book: its cover loads; in Rire mode it waits for the parent switch; the browser switch disables its link', async () => {
    const widgets = [
      { id: 'b1', type: 'book', zone: 'center', state: {} },
      { id: 'n1', type: 'notes', zone: 'center', state: { text: '' } },
    ];
    const settings = (mode, parent) => ({ browserUrl: 'https://example.org/', sound: false, mode, parent });
    let { page, context } = await open(preview, { time: new Date(2025, 3, 7, 12, 0), data: { widgets, settings: settings('rivori', {}) } });
    const cover = page.locator('.w-book img');
    await page.waitForFunction(() => document.querySelector('.w-book img').complete);
    assert.equal(await cover.getAttribute('src'), 'img/cover-rire-en.webp');
    assert.equal(await cover.getAttribute('alt'), 'RIRE');
    assert.ok(await cover.evaluate((img) => img.naturalWidth > 0 && img.naturalHeight > img.naturalWidth), 'a portrait picture');
    assert.equal(await page.textContent('.w-book .util-book-meta'), EN['book.meta']);
    assert.equal(await page.isEnabled('.w-book .util-book-page'), true);
    await context.close();

    ({ page, context } = await open(preview, { time: new Date(2025, 3, 7, 12, 0), data: { widgets, settings: settings('rire', {}) } }));
    assert.equal(await page.locator('.w-book').count(), 0);
    assert.deepEqual((await page.evaluate(() => Store.data.widgets.map((r) => r.type))), ['book', 'notes'], 'its place stays');
    await context.close();

    ({ page, context } = await open(preview, {
      time: new Date(2025, 3, 7, 12, 0), data: { widgets, settings: settings('rire', { bookRire: true, browser: false }) },
    }));
    const link = page.locator('.w-book .util-book-page');
    assert.equal(await link.isDisabled(), true);
    assert.equal(await link.getAttribute('title'), EN['parent.browserOff']);
    await context.close();
  });

  test('a note is saved as you type, each note on its own', async () => {
    const widgets = [
      { id: 'n1', type: 'notes', zone: 'center', state: { text: 'first' } },
      { id: 'n2', type: 'notes', zone: 'right', state: { text: '' } },
    ];
    const { page, context, errors } = await open(preview, { time: new Date(2025, 3, 7, 12, 0), data: { widgets } });
    const second = page.locator('[data-zone="right"] .util-notes');
    assert.equal(await second.getAttribute('placeholder'), EN['notes.placeholder']);
    await second.fill('Bring gym clothes');
    await page.clock.runFor(600);
    const saved = (await stored(page)).widgets.map((r) => r.state.text);
    assert.deepEqual(saved, ['first', 'Bring gym clothes']);
    assert.deepEqual(errors, []);
    await context.close();
  });
});
