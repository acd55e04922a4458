'use strict';
// The page shell in Chromium (preview path): start-up, language switch, frame controls,
// the close sequence under a fake clock, and the data-recovery notice.

const { test, describe } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { usePreview, openPreview, UI } = require('../preview.js');

const preview = usePreview();

/**
 * A fake host bridge (test double of window.rivoriHost), installed before the page's scripts.
 * cfg: { candidates: [texts answered by load_store, then by each reject_store], setAside, saveDelay }.
 */
function installFakeHost(cfg) {
  const handlers = {};
  const queue = (cfg.candidates ?? ['']).slice();
  const host = { calls: [], handlers, closedAt: null, closeCount: 0, saved: null };
  window.__host = host;
  const log = (entry) => (window.__log = window.__log || []).push(entry);
  const wait = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const invoke = async (cmd, args = {}) => {
    host.calls.push([cmd, args]);
    log(`host.${cmd}`);
    switch (cmd) {
      case 'load_store': return queue.shift() ?? '';
      case 'reject_store': return queue.shift() ?? '';
      case 'store_status': return { set_aside: cfg.setAside ?? [] };
      case 'page_recovery': return null;
      case 'save_store':
        if (cfg.saveDelay) await wait(cfg.saveDelay);
        host.saved = args.data;
        return null;
      default: throw new Error(`unknown command: ${cmd}`);
    }
  };
  const win = {};
  for (const name of ['minimize', 'toggleMaximize', 'focus', 'restore', 'requestAttention']) {
    win[name] = async () => { host.calls.push([`window.${name}`]); return null; };
  }
  win.close = async () => {
    host.calls.push(['window.close']);
    host.closeCount += 1;
    if (host.closedAt === null) host.closedAt = Date.now();
    return null;
  };
  win.state = async () => ({ maximized: false, minimized: false, focused: true, width: innerWidth, height: innerHeight });
  window.rivoriHost = Object.freeze({
    invoke,
    window: Object.freeze(win),
    openUrl: async (url) => { host.calls.push(['openUrl', url]); return null; },
    openPath: async () => null,
    pickFile: async () => null,
    fetch: (...args) => fetch(...args),
    on: (event, fn) => { (handlers[event] = handlers[event] || []).push(fn); return () => {}; },
    app: Object.freeze({ name: 'RIVORI', version: '0.13.0' }),
  });
}

// Stand-ins for the other engineers' modules: they record what the shell calls, in order.
const STAND_INS = {
  'persona.js': `const Persona = { mode: 'rivori', apply() { __log.push('Persona.apply browser-hidden=' + document.getElementById('btn-browser').hidden); } };`,
  'ring.js': '',
  'rivori.js': `
    const Rivori = {
      say(situation, info, pieces) {
        __log.push(['Rivori.say', situation, info ?? null, pieces ?? null]);
        const ms = (window.__sayMs || {})[situation];
        return ms === undefined ? Promise.resolve() : new Promise((resolve) => setTimeout(resolve, ms));
      },
      show(text) { __log.push(['Rivori.show', text]); },
      greeting() { __log.push('Rivori.greeting@' + Date.now()); },
    };
    const SpokenClock = { time: () => ['h9', 'm5'] };`,
  'clock.js': `const Clock = { start() { __log.push('Clock.start@' + Date.now()); }, tick() { __log.push('Clock.tick'); }, onNewDay(fn) { window.__newDay = fn; } };`,
  'calendar.js': `const Calendar = { render() { __log.push('Calendar.render'); } };`,
  'tasks.js': `const Tasks = { render() { __log.push('Tasks.render'); } };`,
  'notify.js': '',
  'reminders.js': `const Reminders = { start() { __log.push('Reminders.start'); } };`,
  'widgets.js': `const Widgets = { render() { __log.push('Widgets.render'); }, register() {}, types: {}, list: () => [] };`,
  'widgets/core.js': '',
};

const REAL = new Set(['app.js', 'store.js', 'dateutil.js', 'i18n.js', 'parent.js']);

/** A page whose other modules are stand-ins, with the fake host; time is faked from the start. */
async function shellPage(hostCfg = {}, { sayMs = {} } = {}) {
  const context = await preview.browser.newContext({ viewport: { width: 1280, height: 780 }, locale: 'en-GB' });
  // The shell's own modules run for real; every other script is a stand-in or left out,
  // so modules that later join the page cannot change what this test watches.
  await context.route(/\.js$/, (route) => {
    const file = new URL(route.request().url()).pathname.slice(1);
    if (REAL.has(file)) return route.continue();
    return route.fulfill({ contentType: 'text/javascript', body: STAND_INS[file] ?? '' });
  });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.clock.install({ time: new Date(2025, 2, 5, 9, 5, 0) });
  await page.addInitScript((ms) => { window.__log = []; window.__sayMs = ms; }, sayMs);
  await page.addInitScript(installFakeHost, hostCfg);
  await page.goto(preview.server.url);
  await page.waitForFunction(() => window.__log.some((e) => e === 'Reminders.start'));
  return { page, context, errors, log: () => page.evaluate(() => window.__log) };
}

const data = (obj) => JSON.stringify(obj);

/** Stops the page's fake clock a little ahead of now; answers the stopped time. */
async function pause(page) {
  await page.clock.pauseAt(await page.evaluate(() => Date.now()) + 500);
  return page.evaluate(() => Date.now());
}

describe('start-up and the frame (stand-in modules, fake host)', () => {
  test('start-up runs strictly in order and greets 1200 ms after the last step', async () => {
    const { page, context, errors, log } = await shellPage({ candidates: [data({ settings: { parent: { browser: false } } })] });
    await page.clock.runFor(1500);
    const entries = await log();
    const names = entries.filter((e) => typeof e === 'string').map((e) => e.replace(/@\d+$/, ''));
    assert.deepEqual(names, [
      'host.load_store', 'host.store_status',
      'Persona.apply browser-hidden=true',
      'Clock.tick', 'Calendar.render', 'Tasks.render', 'Widgets.render',
      'Clock.start', 'Reminders.start',
      'host.page_recovery',
      'Rivori.greeting',
    ]);
    const at = (name) => Number(entries.find((e) => typeof e === 'string' && e.startsWith(`${name}@`)).split('@')[1]);
    const delay = at('Rivori.greeting') - at('Clock.start');
    assert.ok(delay >= 1200 && delay < 1250, `greeting ${delay} ms after start-up`);
    assert.equal(await page.textContent('#version'), 'Version 0.13.0');
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('language buttons switch the texts, the version line and the marked button', async () => {
    const { page, context, log } = await shellPage();
    await page.clock.runFor(1300);
    const marked = () => page.$$eval('.lang-opt.on', (els) => els.map((e) => e.dataset.lang));
    assert.deepEqual(await marked(), ['en']);
    const before = (await log()).length;
    await page.click('.lang-opt[data-lang="nl"]');
    await page.waitForFunction(() => document.documentElement.lang === 'nl-NL');
    assert.equal(await page.textContent('#version'), 'Versie 0.13.0');
    assert.deepEqual(await marked(), ['nl']);
    assert.equal(await page.getAttribute('#btn-close', 'title'), 'Sluiten');
    assert.equal(await page.getAttribute('#cmd-input', 'placeholder'), 'Typ een opdracht…');
    assert.deepEqual((await log()).slice(before), ['Clock.tick', 'Calendar.render', 'Tasks.render', 'Widgets.render']);
    assert.equal(await page.evaluate(() => localStorage.getItem('rivori.lang')), 'nl');
    await page.click('.lang-opt[data-lang="en"]');
    await page.waitForFunction(() => document.documentElement.lang === 'en-GB');
    assert.equal(await page.textContent('#version'), 'Version 0.13.0');
    assert.deepEqual(await marked(), ['en']);
    await context.close();
  });

  test('the eye tells the time on click, Enter and Space; Space does not scroll', async () => {
    const { page, context, log } = await shellPage();
    const before = (await log()).length;
    await page.click('#ring');
    await page.focus('#ring');
    await page.evaluate(() => document.addEventListener('keydown', (e) => { window.__spacePrevented = e.defaultPrevented; }));
    await page.keyboard.press('Enter');
    await page.keyboard.press(' ');
    const says = (await log()).slice(before).filter((e) => Array.isArray(e));
    assert.deepEqual(says, Array(3).fill(['Rivori.say', 'time', '09:05', ['h9', 'm5']]));
    assert.equal(await page.evaluate(() => window.__spacePrevented), true);
    await context.close();
  });

  test('a finished task is praised; a mode switch redraws the board and greets 300 ms later; a new day redraws the organiser', async () => {
    const { page, context, log } = await shellPage();
    await page.clock.runFor(1300);
    await pause(page);
    const before = (await log()).length;
    await page.evaluate(() => document.dispatchEvent(new CustomEvent('task-done', { detail: { id: 'x', title: 'Buy bread', done: true } })));
    await page.evaluate(() => document.dispatchEvent(new CustomEvent('modechange', { detail: 'rire' })));
    const afterSwitch = (await log()).slice(before);
    assert.deepEqual(afterSwitch, [['Rivori.say', 'task.done', 'Buy bread', null], 'Widgets.render']);
    await page.clock.runFor(299);
    assert.equal((await log()).slice(before).length, 2);
    await page.clock.runFor(1);
    assert.match((await log()).at(-1), /^Rivori\.greeting@/);
    const mark = (await log()).length;
    await page.evaluate(() => window.__newDay('2025-03-06'));
    assert.deepEqual((await log()).slice(mark), ['Calendar.render', 'Tasks.render']);
    await context.close();
  });

  test('the logo and the quick buttons open addresses through the host, within the parental switches', async () => {
    const { page, context, log } = await shellPage({ candidates: [data({ settings: { browserUrl: 'https://example.org/', parent: { browser: false } } })] });
    assert.equal(await page.isVisible('#btn-browser'), false);
    assert.equal(await page.isVisible('#btn-mail'), true);
    await page.click('#harbor-logo');
    await page.click('#btn-mail');
    await page.click('#btn-min');
    await page.click('#btn-max');
    const calls = await page.evaluate(() => window.__host.calls.map((c) => c.join(' ')));
    assert.deepEqual(calls.filter((c) => !/_store|store_status|page_recovery/.test(c)), ['openUrl mailto:', 'window.minimize', 'window.toggleMaximize']);
    assert.deepEqual((await log()).filter((e) => Array.isArray(e) && e[0] === 'Rivori.show'), [['Rivori.show', 'The browser is switched off.']]);
    assert.equal(page.url(), preview.server.url, 'the view never navigated');
    await context.close();
  });
});

describe('the close sequence (fake clock, fake host)', () => {
  /** Starts a page, pauses time, clicks close; answers the fake time at the click. */
  async function closing(hostCfg, sayMs) {
    const shell = await shellPage(hostCfg, { sayMs });
    await shell.page.clock.runFor(2000);
    const t0 = await pause(shell.page);
    await shell.page.click('#btn-close');
    const closedAfter = () => shell.page.evaluate((start) => (window.__host.closedAt === null ? null : window.__host.closedAt - start), t0);
    return { ...shell, closedAfter };
  }

  test('a long goodbye holds the window open for at most 4500 ms', async () => {
    const { page, context, closedAfter } = await closing({}, { goodbye: 6500 });
    await page.clock.runFor(4499);
    assert.equal(await closedAfter(), null);
    await page.clock.runFor(1);
    assert.equal(await closedAfter(), 4500);
    assert.ok(await page.evaluate(() => window.__host.saved !== null), 'the data was saved before closing');
    await context.close();
  });

  test('the window closes only after the save has finished', async () => {
    const { page, context, closedAfter } = await closing({ saveDelay: 6000 }, { goodbye: 800 });
    await page.clock.runFor(5999);
    assert.equal(await closedAfter(), null);
    await page.clock.runFor(1);
    assert.equal(await closedAfter(), 6000);
    await context.close();
  });

  test('without a goodbye line the window closes as soon as the save is done', async () => {
    const { page, context, closedAfter } = await closing({ saveDelay: 200 }, {});
    await page.clock.runFor(200);
    assert.equal(await closedAfter(), 200);
    await context.close();
  });

  test('a second click closes at once, even while the goodbye plays', async () => {
    const { page, context, closedAfter, log } = await closing({}, { goodbye: 6500 });
    await page.clock.runFor(300);
    await page.click('#btn-close');
    assert.equal(await closedAfter(), 300);
    assert.deepEqual((await log()).filter((e) => Array.isArray(e) && e[1] === 'goodbye').length, 1);
    await page.clock.runFor(6000);
    assert.equal(await page.evaluate(() => window.__host.closeCount), 1);
    await context.close();
  });

  test('a close request from the window manager runs the same sequence and saves the latest change', async () => {
    const { page, context, log } = await shellPage({ candidates: [''] }, { sayMs: { goodbye: 1000 } });
    await page.clock.runFor(2000);
    const t0 = await pause(page);
    await page.evaluate(() => {
      Store.data.tasks.push({ id: 'late', title: 'typed just now', due: '', done: false, doneAt: null });
      Store.persist();
      window.__host.handlers['close-requested'].forEach((fn) => fn());
    });
    await page.clock.runFor(999);
    assert.equal(await page.evaluate(() => window.__host.closedAt), null);
    await page.clock.runFor(1);
    assert.equal(await page.evaluate((start) => window.__host.closedAt - start, t0), 1000);
    const saved = JSON.parse(await page.evaluate(() => window.__host.saved));
    assert.equal(saved.tasks[0].id, 'late');
    assert.ok((await log()).some((e) => Array.isArray(e) && e[1] === 'goodbye'));
    await context.close();
  });
});

describe('the real page', () => {
  /** Starts the real page; answers its console errors, leaving out 404s of page files not written yet. */
  async function cleanStart(viewport) {
    const errors = [];
    const { page, context } = await openPreview(preview.browser, preview.server, {
      viewport,
      beforeLoad: (p) => {
        p.on('pageerror', (e) => errors.push(String(e)));
        p.on('console', (m) => {
          if (m.type() !== 'error') return;
          const where = m.location().url ? new URL(m.location().url).pathname.slice(1) : '';
          const notYetWritten = /status of 404/.test(m.text()) && where && !fs.existsSync(path.join(UI, where));
          if (!notYetWritten) errors.push(`${m.text()} ${where}`);
        });
      },
    });
    await page.waitForFunction(() => document.getElementById('version').textContent === 'Version 0.13.0');
    await page.waitForTimeout(1600);
    return { page, context, errors };
  }

  test('a clean start logs no error; the frame fits 1280×780 and 1040×620 without scrollbars or overlaps', async () => {
    for (const viewport of [{ width: 1280, height: 780 }, { width: 1040, height: 620 }]) {
      const { page, context, errors } = await cleanStart(viewport);
      await page.click('#btn-min');
      await page.click('#btn-max');
      const frame = await page.evaluate(() => {
        const box = (sel) => document.querySelector(sel).getBoundingClientRect().toJSON();
        const zones = [...document.querySelectorAll('.zone')].map((z) => getComputedStyle(z).overflowY);
        return {
          doc: [document.documentElement.scrollWidth, document.documentElement.scrollHeight],
          win: [innerWidth, innerHeight],
          titlebar: box('.titlebar'), layout: box('.layout'), footer: box('.footer'),
          cols: [box('.col-left'), box('.col-center'), box('.col-right')],
          ring: box('#ring'), quick: box('.quick'), board: box('.board'), buttons: box('.window-buttons'), brand: box('.brand'),
          zones,
          centerScroll: getComputedStyle(document.querySelector('.col-center')).overflowY,
        };
      });
      const label = `${viewport.width}×${viewport.height}`;
      assert.deepEqual(frame.doc, frame.win, `${label}: no scrolling frame`);
      assert.equal(frame.titlebar.height, 40);
      assert.equal(frame.footer.height, 28);
      assert.equal(frame.footer.bottom, viewport.height, `${label}: footer at the bottom`);
      assert.ok(frame.layout.top >= frame.titlebar.bottom && frame.layout.bottom <= frame.footer.top, label);
      const [left, center, right] = frame.cols;
      assert.ok(left.width >= 270 && left.width <= 300, `${label}: left ${left.width}`);
      assert.ok(right.width >= 300 && right.width <= 340, `${label}: right ${right.width}`);
      assert.ok(left.right + 22 <= center.left + 0.5 && center.right + 22 <= right.left + 0.5, `${label}: columns apart`);
      assert.ok(frame.ring.width <= Math.min(0.3 * viewport.height, 270) + 0.5 && frame.ring.width === frame.ring.height, `${label}: eye size`);
      assert.ok(frame.quick.right <= center.right + 0.5 && frame.quick.left >= center.left - 0.5, `${label}: quick row inside the column`);
      // The centre column scrolls as a whole (eye, then board), so no card is cut off in a short strip.
      assert.ok(frame.board.top >= frame.quick.bottom, `${label}: board below the eye`);
      assert.ok(center.bottom <= frame.footer.top + 0.5, `${label}: the centre column ends above the footer`);
      assert.ok(frame.brand.right <= frame.buttons.left, `${label}: title bar`);
      assert.deepEqual(frame.zones, ['auto', 'visible', 'auto']);
      assert.equal(frame.centerScroll, 'auto', `${label}: the centre column scrolls`);
      assert.deepEqual(errors, [], label);
      await context.close();
    }
  });

  test('the first paint is dark', async () => {
    const html = fs.readFileSync(path.join(UI, 'index.html'), 'utf8');
    assert.match(html, /<html[^>]*style="background:#03060c"/);
  });

  test('before any script runs, the window already shows the title bar and the eye where the live eye will be', async () => {
    const context = await preview.browser.newContext({ viewport: { width: 1280, height: 780 } });
    const page = await context.newPage();
    await page.route('**/*.js', (route) => route.abort());
    await page.goto(preview.server.url);
    const look = await page.evaluate(() => {
      const box = (sel) => { const r = document.querySelector(sel)?.getBoundingClientRect(); return r ? { x: r.x, y: r.y, w: r.width, h: r.height } : null; };
      return { ring: box('#ring'), eye: box('#ring > svg.eye'), brand: box('#brand-name'), close: box('#btn-close'), ran: typeof Ring !== 'undefined' };
    });
    assert.equal(look.ran, false, 'the scripts were blocked');
    assert.ok(look.brand.w > 0 && look.close.w > 0, 'title bar');
    assert.ok(look.eye.w > 100 && Math.abs(look.eye.w - look.ring.w) < 1 && Math.abs(look.eye.x - look.ring.x) < 1, 'the eye fills its place');
    const still = await page.screenshot({ clip: { x: look.ring.x, y: look.ring.y, width: look.ring.w, height: look.ring.h } });

    // The same place once the scripts ran: the live eye sits where the picture was.
    const live = await context.newPage();
    await live.goto(preview.server.url);
    await live.waitForFunction(() => typeof Ring !== 'undefined' && Ring.painter === 'canvas');
    const liveRing = await live.evaluate(() => { const r = document.getElementById('ring').getBoundingClientRect(); return { x: r.x, y: r.y, w: r.width }; });
    assert.deepEqual(liveRing, { x: look.ring.x, y: look.ring.y, w: look.ring.w });
    await live.evaluate(() => Ring.setState('think'));
    const moving = await live.screenshot({ clip: { x: look.ring.x, y: look.ring.y, width: look.ring.w, height: look.ring.h } });

    // Bright pixels of both pictures: the still eye glows about as much as the live one.
    const bright = (png) => page.evaluate(async (b64) => {
      const img = new Image();
      img.src = `data:image/png;base64,${b64}`;
      await img.decode();
      const c = new OffscreenCanvas(img.width, img.height);
      const g = c.getContext('2d');
      g.drawImage(img, 0, 0);
      const d = g.getImageData(0, 0, img.width, img.height).data;
      let n = 0;
      for (let i = 0; i < d.length; i += 4) if (d[i] + d[i + 1] + d[i + 2] > 240) n++;
      return n;
    }, png.toString('base64'));
    const [a, b] = [await bright(still), await bright(moving)];
    assert.ok(a > 1000, `the still eye shows (${a} bright pixels)`);
    assert.ok(Math.abs(a - b) / b < 0.25, `still ${a} and live ${b} bright pixels are alike`);
    await context.close();
  });

  test('unreadable saved data: the backup is used and a notice names the copy that was kept (fake host)', async () => {
    const context = await preview.browser.newContext({ viewport: { width: 1280, height: 780 }, locale: 'en-GB' });
    const page = await context.newPage();
    await page.addInitScript(installFakeHost, {
      candidates: ['{"tasks": [', data({ tasks: [{ id: 't1', title: 'Rescued task', due: '', done: false, doneAt: null }] })],
      setAside: ['rivori-data.json.unreadable-1'],
    });
    await page.goto(preview.server.url);
    await page.waitForSelector('#reminder-banner:not([hidden])');
    const text = await page.textContent('#reminder-text');
    assert.match(text, /could not be read/);
    assert.match(text, /rivori-data\.json\.unreadable-1/);
    assert.match(text, /last good copy/);
    assert.equal(await page.evaluate(() => Store.data.tasks[0].title), 'Rescued task');
    const cmds = await page.evaluate(() => window.__host.calls.map((c) => c[0]));
    assert.deepEqual(cmds.slice(0, 3), ['load_store', 'reject_store', 'store_status']);
    await context.close();
  });
});
