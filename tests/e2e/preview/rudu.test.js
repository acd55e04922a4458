'use strict';
// The helper robot in the preview page (Chromium): carrying a finished task away, bringing
// a reminder, its menu choices across a restart, its sounds, and never blocking the page.
const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { usePreview, seedOnce, UI } = require('../preview.js');

const EN = JSON.parse(fs.readFileSync(path.join(UI, 'lang', 'rudu.en.json'), 'utf8'));
const shown = (key) => EN[key].replace(/\*/g, '');
const NOW = new Date(2025, 1, 5, 10, 0);

/**
 * The preview page on a data file with one open task, at a fixed time that only moves
 * when the test runs the clock; seeded once per tab, so a reload reads what was saved.
 * Records the robot's every move (left edge, pose, object in the gripper) and the tones
 * the page starts.
 */
async function open(preview, { settings = {}, events = [], reducedMotion = 'no-preference', time = NOW } = {}) {
  const context = await preview.browser.newContext({ viewport: { width: 1280, height: 780 }, locale: 'en-GB', reducedMotion });
  await context.clock.install({ time });
  const data = {
    version: 1, events, settings, widgets: null,
    tasks: [{ id: 't1', title: 'Feed the cat', due: '', done: false, doneAt: null }],
  };
  await seedOnce(context, JSON.stringify(data));
  await context.addInitScript(() => {
    window.__tones = [];
    const Real = window.AudioContext;
    window.AudioContext = class extends Real {
      createOscillator() {
        const osc = super.createOscillator();
        const setValue = osc.frequency.setValueAtTime.bind(osc.frequency);
        osc.frequency.setValueAtTime = (v, t) => { window.__tones.push(v); return setValue(v, t); };
        return osc;
      }
    };
    document.addEventListener('DOMContentLoaded', () => {
      window.__moves = [];
      new MutationObserver(() => {
        const robot = document.getElementById('rudu');
        if (!robot) return;
        const slot = robot.querySelector('.rudu-slot');
        const last = window.__moves[window.__moves.length - 1];
        const move = { left: parseFloat(robot.style.left), pose: robot.dataset.pose, holds: slot.getAttribute('class').replace('rudu-slot', '').trim() };
        if (!last || last.left !== move.left || last.pose !== move.pose || last.holds !== move.holds) window.__moves.push(move);
      }).observe(document.body, { attributes: true, subtree: true, childList: true });
    });
  });
  const page = await context.newPage();
  const pictures = [];
  page.on('request', (req) => { if (/\/rudu\/[^/]+\.webp$/.test(req.url())) pictures.push(req.url().replace(/.*\/rudu\//, '')); });
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  const load = async () => {
    await page.goto(preview.server.url);
    await page.waitForSelector('#rudu', { state: 'attached' });
    await page.waitForFunction(() => document.querySelector('.lang-opt.on'));
    // From here on time moves only when the test runs the clock, however slow the machine.
    await page.clock.pauseAt(await page.evaluate(() => Date.now() + 1000));
  };
  await load();
  return {
    page, context, errors, load, pictures,
    moves: () => page.evaluate(() => window.__moves),
    tones: () => page.evaluate(() => window.__tones.length),
    left: () => page.evaluate(() => parseFloat(document.getElementById('rudu').style.left)),
    pose: () => page.getAttribute('#rudu', 'data-pose'),
    saved: () => page.evaluate(() => JSON.parse(localStorage.getItem('rivori.data')).settings.rudu),
    run: (ms) => page.clock.runFor(ms),
    menu: async () => {
      await page.click('#rudu', { button: 'right' });
      await page.waitForSelector('#rudu-menu', { state: 'visible' });
    },
  };
}

/** The distinct steps of a list of moves: consecutive repeats of the same key folded. */
const steps = (moves, key) => moves.map(key).filter((v, i, all) => i === 0 || v !== all[i - 1]);

describe('the helper robot in the preview page', () => {
  const preview = usePreview();

  test('a ticked-off task is picked up, carried away, and the robot comes home happy', async () => {
    const r = await open(preview);
    await r.page.click('.task-check');
    await r.run(2000);
    assert.equal(await r.page.textContent('#rudu-balloon .rudu-text'), shown('rudu.act.pickup'));
    await r.run(8000);
    const moves = await r.moves();
    const at = (left) => moves.filter((m) => m.left === left);
    assert.deepEqual(steps(at(166), (m) => `${m.pose}/${m.holds}`).slice(-2), ['pakken/lowered', 'vasthouden/raised'], 'grabs the note at 166');
    assert.ok(at(326).some((m) => m.pose === 'vasthouden' && m.holds === 'raised'), 'carries it out to 326');
    assert.ok(at(326).some((m) => m.holds === ''), 'and drops it there');
    assert.deepEqual(steps(at(26), (m) => m.pose).slice(-2), ['blij', 'stil'], 'home, happy, then resting');
    assert.ok(Math.max(...moves.map((m) => m.left)) <= 326);
    // Driving bumps along in alternating poses, and no picture is fetched twice.
    assert.ok(moves.some((m) => m.pose === 'ingetrokken'));
    assert.deepEqual([...r.pictures].sort(), ['alert', 'blij', 'ingetrokken', 'kijkt-naar-jou', 'kijkt-omlaag', 'pakken', 'schuin', 'schuin-2', 'slapen', 'stil', 'vasthouden'].map((p) => `${p}.webp`).sort());
    assert.ok(await r.page.evaluate(() => [...document.querySelectorAll('#rudu img')].every((img) => img.complete && img.naturalWidth === 226 && img.naturalHeight === 300)));
    assert.deepEqual(r.errors, []);
    await r.context.close();
  });

  test('a due reminder is brought to the middle and taken home after OK', async () => {
    // Due at 10:00, found by the reminder check at 10:00:05.
    const r = await open(preview, {
      time: new Date(2025, 1, 5, 9, 59, 50),
      events: [{ id: 'e1', date: '2025-02-05', time: '10:10', title: 'Piano lesson', remind: 10, notified: false }],
    });
    for (let i = 0; i < 20 && (await r.left()) !== 446; i += 1) await r.run(1000);
    assert.equal(await r.left(), 446);
    assert.equal(await r.pose(), 'vasthouden');
    assert.equal(await r.page.textContent('#rudu-balloon .rudu-extra'), '10:10 · Piano lesson');
    assert.equal(await r.page.textContent('#rudu-balloon .rudu-beep'), 'Beep beep!');
    // The balloon's tail points down at the robot.
    const box = await r.page.locator('#rudu').boundingBox();
    const balloon = await r.page.locator('#rudu-balloon').boundingBox();
    assert.ok(balloon.y + balloon.height < box.y && balloon.x < box.x + 45 && balloon.x + balloon.width > box.x + 45);
    await r.page.click('#rudu-balloon [data-name="ok"]');
    assert.equal(await r.page.isHidden('#rudu-balloon'), true);
    await r.run(4000);
    assert.equal(await r.left(), 26);
    assert.equal(await r.pose(), 'stil');
    await r.context.close();
  });

  test('menu choices are saved and honoured after a restart; hidden comes back through the footer link', async () => {
    const r = await open(preview);
    await r.menu();
    await r.page.click('#rudu-menu [data-often="0"]');
    await r.page.uncheck('#rudu-menu input[type=checkbox]');
    await r.page.click('#rudu-menu [data-name="pause"]');
    assert.equal(await r.page.isHidden('#rudu-menu'), true);
    await r.run(1000);
    assert.deepEqual(await r.saved(), { often: 0, follow: false, paused: true, hidden: false });

    await r.load();
    assert.equal(await r.pose(), 'slapen');
    await r.page.mouse.move(600, 740);
    await r.page.click('.task-check');
    await r.run(4000);
    assert.equal(await r.left(), 26, 'asleep: no following, no carrying');
    await r.menu();
    assert.equal(await r.page.textContent('#rudu-menu .rudu-seg.on'), EN['rudu.menu.often.0']);
    assert.equal(await r.page.isChecked('#rudu-menu input[type=checkbox]'), false);
    await r.page.click('#rudu-menu [data-name="resume"]');
    assert.equal(await r.page.textContent('#rudu-balloon'), shown('rudu.act.wake'));
    await r.page.mouse.move(100, 740);
    await r.page.mouse.move(500, 740);
    await r.run(3000);
    assert.equal(await r.left(), 26, 'follow off: it stays home');

    await r.menu();
    await r.page.click('#rudu-menu [data-name="hide"]');
    await r.run(1000);
    await r.load();
    assert.equal(await r.page.isHidden('#rudu'), true);
    assert.equal(await r.page.textContent('#rudu-show'), EN['rudu.show']);
    await r.page.click('#rudu-show');
    assert.equal(await r.page.isVisible('#rudu'), true);
    assert.equal(await r.page.isHidden('#rudu-show'), true);
    await r.run(1000);
    assert.equal((await r.saved()).hidden, false);
    assert.deepEqual(r.errors, []);
    await r.context.close();
  });

  test('with sound off it beeps no tone; with sound on its help asks with a rising tone', async () => {
    const quiet = await open(preview, { settings: { sound: false } });
    await quiet.page.click('#rudu');
    await quiet.page.click('#rudu-balloon [data-name="tasks"]');
    await quiet.page.click('#rudu-balloon [data-name="close"]');
    await quiet.page.click('.task-check');
    await quiet.run(8000);
    assert.equal(await quiet.tones(), 0);
    assert.ok((await quiet.moves()).some((m) => m.left === 326), 'it still drives');
    await quiet.context.close();

    const loud = await open(preview);
    await loud.page.click('#rudu');
    assert.deepEqual(await loud.page.evaluate(() => window.__tones), [1200]);
    await loud.context.close();
  });

  test('it never blocks the page: clicks beside it reach the page, the menu closes by itself, reduced motion jumps', async () => {
    const r = await open(preview, { reducedMotion: 'reduce' });
    const hit = (x, y) => r.page.evaluate(([px, py]) => Boolean(document.elementFromPoint(px, py)?.closest('#rudu, #rudu-balloon, #rudu-menu')), [x, y]);
    const box = await r.page.locator('#rudu').boundingBox();
    assert.deepEqual({ x: box.x, y: box.y, width: box.width, height: box.height }, { x: 26, y: 780 - 30 - 120, width: 90, height: 120 });
    assert.equal(await hit(70, 700), true);
    for (const [x, y] of [[20, 700], [122, 700], [70, 620], [70, 760], [640, 700]]) assert.equal(await hit(x, y), false, `${x},${y}`);

    await r.menu();
    await r.page.keyboard.press('Escape');
    assert.equal(await r.page.isHidden('#rudu-menu'), true);
    await r.menu();
    await r.page.mouse.click(640, 200);
    assert.equal(await r.page.isHidden('#rudu-menu'), true);
    // The page's own context menu stays away from the robot only.
    assert.equal(await r.page.evaluate(() => {
      const e = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
      return document.querySelector('.footer').dispatchEvent(e);
    }), true);

    await r.page.click('.task-check');
    await r.run(8000);
    assert.deepEqual(steps(await r.moves(), (m) => m.left), [26, 166, 326, 26], 'every drive is a jump');
    assert.deepEqual(r.errors, []);
    await r.context.close();
  });
});
