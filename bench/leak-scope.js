'use strict';
// The page's own leaks, per kind of action, in Chromium (the page is the same as in the
// program; Chromium's DevTools protocol counts what the program cannot show).
//
//   node bench/leak-scope.js [mode] [types…]
//     mode render   full board redraws with every type on it (default)
//          remount  per type: a board of that one type, redrawn ROUNDS times
//          big      per type: its big window opened and closed ROUNDS times
//          idle     every type on the board, left alone for IDLE_S seconds
//
// Each line: JS heap, DOM nodes, documents, JS listeners after a forced collection,
// before and after the action, and the difference.
const { startServer, launchBrowser } = require('../tests/e2e/preview.js');
const { everyTypeBoard, inPage } = require('../tests/e2e/every-type');

const ROUNDS = Number(process.env.ROUNDS || 40);
const IDLE_S = Number(process.env.IDLE_S || 120);

const QUIET = {
  version: 1, events: [], tasks: [], layout: 2,
  settings: { browserUrl: 'https://example.org/', sound: false, rudu: { often: 0, follow: false, paused: true, hidden: true } },
};

async function open(browser, server) {
  const context = await browser.newContext({ viewport: { width: 1600, height: 1000 }, locale: 'en-GB' });
  // Offline, like the soak: every request off this machine fails.
  await context.route(/^(?!http:\/\/127\.0\.0\.1)/, (route) => route.abort());
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.addInitScript((model) => {
    if (sessionStorage.getItem('seeded')) return;
    sessionStorage.setItem('seeded', '1');
    localStorage.setItem('rivori.lang', 'en');
    localStorage.setItem('rivori.data', JSON.stringify(model));
  }, { ...QUIET, widgets: [] });
  await page.goto(server.url);
  await page.waitForFunction(() => typeof Widgets !== 'undefined' && document.getElementById('widgets-edit'));
  const cdp = await context.newCDPSession(page);
  await cdp.send('Performance.enable');
  return { context, page, cdp, errors };
}

async function measure(cdp) {
  for (let i = 0; i < 3; i++) await cdp.send('HeapProfiler.collectGarbage');
  const { usedSize } = await cdp.send('Runtime.getHeapUsage');
  const { metrics } = await cdp.send('Performance.getMetrics');
  const m = (name) => (metrics.find((x) => x.name === name) || {}).value;
  return { heap: usedSize, nodes: m('Nodes'), docs: m('Documents'), listeners: m('JSEventListeners'), lives: 0 };
}

function board(page, types) {
  return page.evaluate(inPage(everyTypeBoard({ id: 'soak', only: types })));
}

const fmt = (label, a, b) => {
  const d = (k) => b[k] - a[k];
  return `${label.padEnd(14)} heap ${(a.heap / 1048576).toFixed(1)}→${(b.heap / 1048576).toFixed(1)} MB (${(d('heap') / 1024).toFixed(0).padStart(6)} KiB)  nodes ${String(d('nodes')).padStart(6)}  docs ${d('docs')}  listeners ${String(d('listeners')).padStart(5)}  lives ${JSON.stringify(b.stats)}`;
};

async function stats(page) {
  return page.evaluate(() => WidgetUtil.lifeStats());
}

async function main() {
  const [mode = 'render', ...only] = process.argv.slice(2);
  const server = await startServer();
  const browser = await launchBrowser();
  try {
    if (mode === 'render' || mode === 'idle') {
      const { page, cdp, errors, context } = await open(browser, server);
      await board(page, only);
      await page.waitForTimeout(3000);
      if (mode === 'render') {
        await page.evaluate(() => { for (let i = 0; i < 5; i++) Widgets.render(); });
        await page.waitForTimeout(1000);
      }
      const a = await measure(cdp);
      if (mode === 'render') {
        for (let i = 0; i < ROUNDS; i++) {
          await page.evaluate(() => Widgets.render());
          await page.waitForTimeout(100);
        }
        await page.waitForTimeout(2000);
      } else {
        await page.waitForTimeout(IDLE_S * 1000);
      }
      const b = await measure(cdp);
      b.stats = await stats(page);
      console.log(fmt(mode, a, b));
      if (errors.length) console.log('errors:', errors.slice(0, 5));
      await context.close();
      return;
    }
    const { page, cdp, context } = await open(browser, server);
    const names = await page.evaluate(() => Object.keys(Widgets.types));
    for (const type of only.length ? only : names) {
      await board(page, [type]);
      await page.waitForTimeout(500);
      const act = mode === 'big'
        ? async () => {
          const ok = await page.evaluate((t) => {
            const e = document.querySelector(`.widget.w-${t} .widget-enlarge`);
            if (!e) return false;
            e.click();
            return true;
          }, type);
          if (!ok) return false;
          await page.waitForTimeout(150);
          await page.evaluate(() => Widgets.closeBig());
          await page.waitForTimeout(50);
          return true;
        }
        : async () => {
          await page.evaluate(() => Widgets.render());
          await page.waitForTimeout(50);
          return true;
        };
      if (!(await act())) continue;
      await act();
      const a = await measure(cdp);
      for (let i = 0; i < ROUNDS; i++) await act();
      await page.waitForTimeout(500);
      const b = await measure(cdp);
      b.stats = await stats(page);
      console.log(fmt(type, a, b));
    }
    await context.close();
  } finally {
    await browser.close();
    await server.close();
  }
}

main().catch((err) => {
  console.error(err);
  process.exit(1);
});
