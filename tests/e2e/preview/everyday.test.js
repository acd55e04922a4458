'use strict';
// Everyday use in the preview page: at the default and the minimum window size a
// running timer and a note are never cut off inside a scroll strip; removing a card
// offers an undo in the user's language and nothing slides under the pointer.
const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const { usePreview, openPreview } = require('../preview.js');

const TIME = new Date(2026, 11, 13, 15, 0);

async function open(preview, { lang = 'en', viewport = { width: 1280, height: 780 }, settings = {} } = {}) {
  const { page, context, errors } = await openPreview(preview.browser, preview.server, {
    viewport,
    beforeLoad: async (p) => {
      await p.route(/^https?:\/\/(?!127\.0\.0\.1)/, (route) => route.abort());
      await p.clock.install({ time: TIME });
      await p.addInitScript(({ model, language }) => {
        localStorage.setItem('rivori.lang', language);
        localStorage.setItem('rivori.data', JSON.stringify(model));
      }, {
        language: lang,
        // The default board, with the timer running and a note written.
        model: { version: 1, events: [], tasks: [], settings: { sound: false, ...settings }, widgets: null },
      });
    },
  });
  await page.locator('#widget-board > .w-notes').first().waitFor();
  await page.evaluate((end) => {
    const timer = Store.data.widgets.find((r) => r.type === 'timer');
    Object.assign(timer.state, { mode: 'timer', minutes: 25, end });
    Store.data.widgets.find((r) => r.type === 'notes').state.text = 'Bring the library book';
    Widgets.render();
  }, TIME.getTime() + 25 * 60000);
  return { page, context, errors };
}

/** The element's and its card's box against the box of the nearest ancestor that scrolls, once scrolled into view. */
function visibility(page, selector) {
  return page.evaluate((sel) => {
    const node = document.querySelector(sel);
    const card = node.closest('.widget');
    let box = node.parentElement;
    while (box && !(['auto', 'scroll'].includes(getComputedStyle(box).overflowY) && box.scrollHeight > box.clientHeight)) box = box.parentElement;
    const inside = (r, p) => r.top >= p.top - 0.5 && r.bottom <= p.bottom + 0.5 && r.left >= p.left - 0.5 && r.right <= p.right + 0.5;
    const view = box ? box.getBoundingClientRect() : { top: 0, left: 0, bottom: innerHeight, right: innerWidth };
    const result = {};
    for (const [name, el] of [['element', node], ['card', card]]) {
      el.scrollIntoView({ block: 'nearest' });
      const r = el.getBoundingClientRect();
      result[name] = { fits: inside(r, view) && r.height > 0, height: Math.round(r.height), room: Math.round(view.bottom - view.top) };
    }
    return result;
  }, selector);
}

describe('everyday use in the preview page', () => {
  const preview = usePreview();

  for (const viewport of [{ width: 1280, height: 780 }, { width: 1040, height: 620 }]) {
    test(`at ${viewport.width}×${viewport.height} a running timer's digits and a note's text box are fully visible with their cards`, async () => {
      const { page, context, errors } = await open(preview, { viewport });
      for (const selector of ['#widget-board > .w-timer .util-timer-display', '#widget-board > .w-notes textarea']) {
        const seen = await visibility(page, selector);
        assert.ok(seen.element.fits, `${selector}: ${JSON.stringify(seen)}`);
        assert.ok(seen.card.fits, `${selector} card: ${JSON.stringify(seen)}`);
      }
      assert.match(await page.textContent('#widget-board > .w-timer .util-timer-display'), /^2[45]:\d\d$/);
      assert.deepEqual(errors.filter((e) => !e.includes('404')), []);
      await context.close();
    });
  }

  for (const [lang, removed, undo] of [['en', 'Timer & alarm removed.', 'Undo'], ['nl', 'Timer en wekker weggehaald.', 'Ongedaan maken']]) {
    test(`${lang}: removing a running timer offers "${undo}" in its place; the next card's × does not move; undo brings it back running`, async () => {
      const { page, context } = await open(preview, { lang });
      await page.click('#widgets-edit');
      const timerX = page.locator('#widget-board > .w-timer .widget-remove');
      await timerX.scrollIntoViewIfNeeded();
      const before = await page.locator('#widget-board > .w-timer + .w-notes .widget-remove').boundingBox();
      const x = await timerX.boundingBox();
      const point = { x: x.x + x.width / 2, y: x.y + x.height / 2 };
      await page.mouse.click(point.x, point.y);
      const holder = page.locator('#widget-board > .widget-removed');
      assert.equal(await holder.locator('.widget-removed-text').textContent(), removed);
      assert.equal(await holder.locator('.widget-undo').textContent(), undo);
      assert.deepEqual(await page.locator('#widget-board > .widget-removed + .w-notes .widget-remove').boundingBox(), before,
        'the next card stays where it was');
      assert.equal(await page.evaluate(({ x, y }) => !!document.elementFromPoint(x, y).closest('.widget-remove'), point), false,
        'no remove button under the pointer');
      await holder.locator('.widget-undo').click();
      assert.match(await page.textContent('#widget-board > .w-timer .util-timer-display'), /^2[45]:\d\d$/);
      assert.equal(await page.inputValue('#widget-board > .w-notes textarea'), 'Bring the library book');
      assert.equal(await page.locator('#widget-board > .widget-removed').count(), 0);
      await context.close();
    });
  }

  const cases = [
    ['en', { mode: 'rire', parent: { pinHash: 'a1b2', rireAsked: true } }, 'rivori', 'Only a parent can go back to RIVORI, with the gear and the PIN.'],
    ['nl', { mode: 'rire', parent: { pinHash: 'a1b2', rireAsked: true } }, 'rivori', 'Terug naar RIVORI kan alleen een ouder, via het tandwiel en de pincode.'],
    ['en', { parent: { lockMode: true } }, 'rire', 'The mode is locked.'],
  ];
  for (const [lang, settings, target, text] of cases) {
    test(`${lang}: a click on the greyed-out ${target} button says "${text}"`, async () => {
      const { page, context } = await open(preview, { lang, settings });
      const button = page.locator(`.mode-opt[data-mode="${target}"]`);
      assert.equal(await button.isDisabled(), true);
      const box = await button.boundingBox();
      await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
      await page.waitForFunction((t) => document.getElementById('rivori-detail').textContent === t, text, { timeout: 5000 });
      await context.close();
    });
  }
});
