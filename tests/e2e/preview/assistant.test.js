'use strict';
// The assistant in Chromium (preview path): colour scopes, the mode switch with
// its greeting, the eye's click and a message during a spoken line.

const { test, describe } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { usePreview, openPreview, UI } = require('../preview.js');

const preview = usePreview();

const pack = (name) => JSON.parse(fs.readFileSync(path.join(UI, 'lang', name), 'utf8'));
const RIVORI = pack('rivori.en.json');
const RIRE = pack('rire.en.json');
const situationOf = (table, prefix, line) => {
  const hit = Object.entries(table).find(([k, v]) => Array.isArray(v) && v.includes(line));
  return hit ? hit[0].slice(prefix.length + 1) : null;
};

/**
 * The real page started from the given settings (the preview keeps its data in
 * local storage), with a fake clock. Console errors are collected, except the
 * 404s of recordings and other files that do not exist: a missing clip is the
 * ordinary case and the browser itself logs its failed request.
 */
async function start(settings = {}, { time = new Date(2025, 2, 10, 9, 0) } = {}) {
  const errors = [];
  const { page, context } = await openPreview(preview.browser, preview.server, {
    beforeLoad: async (p) => {
      p.on('pageerror', (e) => errors.push(String(e)));
      p.on('console', (m) => {
        if (m.type() !== 'error') return;
        const where = m.location().url ? new URL(m.location().url).pathname.slice(1) : '';
        if (/status of 404/.test(m.text()) && where && !fs.existsSync(path.join(UI, where))) return;
        errors.push(`${m.text()} ${where}`);
      });
      await p.addInitScript((data) => {
        localStorage.setItem('rivori.lang', 'en');
        localStorage.setItem('rivori.data', data);
      }, JSON.stringify({ version: 1, events: [], tasks: [], settings }));
      await p.clock.install({ time });
    },
  });
  await page.clock.runFor(300);
  await page.waitForFunction(() => typeof Persona !== 'undefined' && document.body.dataset.mode);
  const look = () => page.evaluate(() => {
    const body = getComputedStyle(document.body);
    const eye = getComputedStyle(document.querySelector('.eye-outer-line'));
    const speech = document.getElementById('speech');
    return {
      pageIce: body.getPropertyValue('--ice').trim(),
      pageCream: body.getPropertyValue('--cream').trim(),
      pageBg: body.backgroundColor,
      eyeStroke: eye.stroke,
      pupil: getComputedStyle(document.querySelector('.eye-pupil')).fill,
      brand: document.querySelector('.brand-name').textContent,
      line: document.getElementById('rivori-line').textContent,
      detail: document.getElementById('rivori-detail').textContent,
      speaking: speech.classList.contains('speaking'),
      eyeState: Ring.state,
    };
  });
  return { page, context, errors, look };
}

describe('colours', () => {
  test('a red RIVORI colours only the eye, until colour everywhere makes the page red too', async () => {
    const { page, context, errors, look } = await start({ rivoriColor: 'red' });
    let v = await look();
    assert.equal(v.eyeStroke, 'rgb(255, 99, 99)');
    assert.equal(v.pupil, 'rgb(255, 212, 212)');
    assert.equal(v.pageIce, '#50a8de', 'the page keeps ice blue');
    assert.equal(v.pageBg, 'rgb(3, 6, 12)');
    await page.evaluate(() => Persona.setColorAll(true));
    v = await look();
    assert.equal(v.pageIce, '#ff6363');
    const glide = await page.evaluate(() => {
      const s = getComputedStyle(document.body);
      return s.transitionProperty.split(', ').map((p, i) => `${p} ${s.transitionDuration.split(', ')[i]}`);
    });
    assert.ok(glide.includes('--bg 0.4s') && glide.includes('--bg-2 0.4s'), glide.join());
    // Style transitions run on the browser's own clock.
    await page.waitForFunction(() => getComputedStyle(document.body).backgroundColor === 'rgb(16, 3, 4)', null, { timeout: 2000 });
    v = await look();
    assert.equal(v.eyeStroke, 'rgb(255, 99, 99)');
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('black and white in Rire mode keeps Rire\'s warm cream on the page', async () => {
    const { context, errors, look } = await start({ mode: 'rire', rireColor: 'mono', colorAll: true });
    const v = await look();
    assert.equal(v.pageIce, '#d6d6d6');
    assert.equal(v.pageCream, '#fff0e2');
    assert.equal(v.eyeStroke, 'rgb(214, 214, 214)');
    assert.equal(v.brand, 'RIRE');
    assert.deepEqual(errors, []);
    await context.close();
  });
});

describe('voice and eye', () => {
  test('after start-up the assistant greets; a mode switch clears the line, and 300 ms later Rire greets', async () => {
    const { page, context, errors, look } = await start({ parent: { rireAsked: true } });
    await page.clock.runFor(1200);
    let v = await look();
    assert.equal(situationOf(RIVORI, 'rivori', v.line), 'greeting.morning');
    assert.equal(v.eyeState, 'speak');
    assert.equal(await page.evaluate(() => Persona.setMode('rire')), true);
    v = await look();
    assert.equal(v.brand, 'RIRE');
    assert.equal(v.line, '', 'the other persona\'s line is gone at once');
    assert.equal(v.eyeStroke, 'rgb(244, 130, 182)', 'Rire is pink');
    await page.clock.runFor(300);
    v = await look();
    assert.equal(situationOf(RIRE, 'rire', v.line), 'greeting.morning');
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('a click on the eye tells the time; a message during the line replaces it', async () => {
    const { page, context, errors, look } = await start({}, { time: new Date(2025, 2, 10, 13, 45) });
    await page.clock.runFor(1200);
    await page.click('#ring');
    let v = await look();
    assert.equal(situationOf(RIVORI, 'rivori', v.line), 'time');
    assert.equal(v.detail, '13:45');
    assert.equal(v.speaking, true);
    await page.evaluate(() => Rivori.show('Saved.'));
    v = await look();
    assert.equal(v.line, '');
    assert.equal(v.detail, 'Saved.');
    assert.equal(v.speaking, false);
    assert.equal(v.eyeState, 'idle');
    await page.clock.runFor(10000);
    v = await look();
    assert.equal(v.detail, '');
    assert.equal(await page.isVisible('#status'), true);
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('the eye is a keyboard control: Enter tells the time too', async () => {
    const { page, context, look } = await start({}, { time: new Date(2025, 2, 10, 20, 5) });
    await page.clock.runFor(1200);
    await page.evaluate(() => Rivori.clearLine());
    await page.focus('#ring');
    await page.keyboard.press('Enter');
    const v = await look();
    assert.equal(situationOf(RIVORI, 'rivori', v.line), 'time');
    assert.equal(v.detail, '20:05');
    await context.close();
  });
});
