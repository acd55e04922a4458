'use strict';
// A thousand board redraws leave nothing running and do not grow the page's memory.
// Timers, animation frames and listeners started from the board or the test widgets are
// counted twice: by the widgets' own lifetime helper, and by wrapping the page's timer and
// listener functions before any page script runs.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { usePreview, openPreview } = require('../preview.js');

const rec = (id, type, zone) => ({ id, type, zone, state: {} });
const WIDGETS = [
  rec('k', 'clock', 'left'), rec('c', 'calendar', 'left'), rec('g', 'agenda', 'right'), rec('t', 'tasks', 'right'),
  rec('l1', 'lklife', 'center'), rec('l2', 'lklife', 'center'), rec('o', 'lkown', 'right'), rec('v', 'lkcanvas', 'center'),
];

// Runs in the page before its scripts: counts what code from widgets.js or the test
// widgets (leakprobe.js) starts and has not ended yet.
function instrument() {
  const FROM = /widgets\.js|leakprobe\.js/;
  const mine = () => FROM.test(new Error().stack || '');
  const live = { timeout: new Set(), interval: new Set(), frame: new Set(), listen: new Map() };
  const w = window;
  const [st, ct, si, ci, raf, caf] = [w.setTimeout, w.clearTimeout, w.setInterval, w.clearInterval,
    w.requestAnimationFrame, w.cancelAnimationFrame].map((f) => f.bind(w));
  w.setTimeout = (fn, ms, ...args) => {
    if (!mine()) return st(fn, ms, ...args);
    const id = st((...a) => { live.timeout.delete(id); fn(...a); }, ms, ...args);
    live.timeout.add(id);
    return id;
  };
  w.clearTimeout = (id) => { live.timeout.delete(id); ct(id); };
  w.setInterval = (fn, ms, ...args) => {
    const id = si(fn, ms, ...args);
    if (mine()) live.interval.add(id);
    return id;
  };
  w.clearInterval = (id) => { live.interval.delete(id); ci(id); };
  w.requestAnimationFrame = (fn) => {
    if (!mine()) return raf(fn);
    const id = raf((t) => { live.frame.delete(id); fn(t); });
    live.frame.add(id);
    return id;
  };
  w.cancelAnimationFrame = (id) => { live.frame.delete(id); caf(id); };

  const proto = EventTarget.prototype;
  const add = proto.addEventListener;
  const remove = proto.removeEventListener;
  const byTarget = new WeakMap();
  let seq = 0;
  const slot = (target, type, options) => {
    const capture = typeof options === 'boolean' ? options : !!(options && options.capture);
    let map = byTarget.get(target);
    if (!map) byTarget.set(target, (map = new Map()));
    const key = `${type}|${capture}`;
    if (!map.has(key)) map.set(key, new Map());
    return map.get(key);
  };
  proto.addEventListener = function addEventListener(type, fn, options) {
    if (fn && mine()) {
      const fns = slot(this, type, options);
      if (!fns.has(fn)) {
        seq += 1;
        fns.set(fn, seq);
        live.listen.set(seq, { target: new WeakRef(this), type });
      }
    }
    return add.call(this, type, fn, options);
  };
  proto.removeEventListener = function removeEventListener(type, fn, options) {
    const fns = byTarget.has(this) ? slot(this, type, options) : null;
    if (fns && fns.has(fn)) {
      live.listen.delete(fns.get(fn));
      fns.delete(fn);
    }
    return remove.call(this, type, fn, options);
  };

  /** What is running now: listeners count only on the window, the document and attached nodes. */
  w.__running = () => {
    let listen = 0;
    for (const { target } of live.listen.values()) {
      const t = target.deref();
      if (t && (t === w || t === document || t.isConnected)) listen += 1;
    }
    return { timeout: live.timeout.size, interval: live.interval.size, frame: live.frame.size, listen };
  };
}

// Runs in the page: the test widget types, as the source "leakprobe.js".
const PROBES = `
window.__hideProbes = false;
const allowed = () => !window.__hideProbes;
Widgets.register({
  type: 'lklife', titleKey: 'widget.lklife', allowed,
  mount(body, ctx) {
    const { life } = ctx;
    const out = WidgetUtil.el('output', null, '0');
    body.append(out);
    let n = 0;
    life.interval(() => { out.textContent = String(++n); }, 20);
    life.timeout(() => { n += 1; }, 0);
    life.timeout(() => { n += 1; }, 60000);
    life.listen(document, 'keydown', () => { n += 1; });
    life.listen(window, 'resize', () => { n += 1; });
    life.loop(() => { n += 1; });
    life.frame(() => { n += 1; });
    life.observe(new ResizeObserver(() => { n += 1; }), body);
    // Starts after a wait, the way an answer from the network does: after unmount, nothing starts.
    Promise.resolve().then(() => life.interval(() => { n += 1; }, 25));
  },
});
Widgets.register({
  type: 'lkown', titleKey: 'widget.lkown', allowed,
  mount(body) {
    let frame = 0;
    const tick = setInterval(() => {}, 30);
    const onKey = () => {};
    document.addEventListener('keyup', onKey);
    const step = () => { frame = requestAnimationFrame(step); };
    step();
    return {
      unmount() {
        clearInterval(tick);
        document.removeEventListener('keyup', onKey);
        cancelAnimationFrame(frame);
      },
    };
  },
});
Widgets.register({
  type: 'lkcanvas', titleKey: 'widget.lkcanvas', allowed, wide: true,
  mount(body, ctx) {
    const canvas = WidgetUtil.el('canvas');
    canvas.width = 200;
    canvas.height = 60;
    body.append(canvas);
    const g = canvas.getContext('2d');
    let x = 0;
    ctx.life.loop(() => {
      g.clearRect(0, 0, 200, 60);
      g.fillRect((x = (x + 3) % 200), 20, 20, 20);
    });
    ctx.life.observe(new ResizeObserver(() => {}), canvas);
    ctx.life.listen(canvas, 'pointerdown', () => {});
  },
});
Widgets.render();
//# sourceURL=leakprobe.js
`;

const preview = usePreview();

test('a thousand redraws leave no timers, frames or listeners behind and no growing heap', async (t) => {
  const { page, context, errors } = await openPreview(preview.browser, preview.server, {
    beforeLoad: async (p) => {
      await p.addInitScript(instrument);
      await p.addInitScript((model) => {
        localStorage.setItem('rivori.lang', 'en');
        localStorage.setItem('rivori.data', JSON.stringify(model));
      }, {
        version: 1, events: [], tasks: [], widgets: WIDGETS, layout: 2,
        // A quiet page: no robot trips or sounds allocating memory while the heap is measured.
        settings: { browserUrl: 'https://example.org/', sound: false, rudu: { often: 0, follow: false, paused: true, hidden: true } },
      });
    },
  });
  await page.waitForFunction(() => document.getElementById('widgets-edit').textContent === 'Customize');
  const state = () => page.evaluate(() => ({ running: window.__running(), lives: WidgetUtil.lifeStats() }));
  // The board's own listeners on its zones, edit button and document, before any test widget.
  const base = (await state()).running;
  assert.deepEqual({ ...base, listen: 0 }, { timeout: 0, interval: 0, frame: 0, listen: 0 });
  const plus = (extra) => Object.fromEntries(Object.entries(base).map(([k, v]) => [k, v + extra[k]]));
  // eslint-disable-next-line no-eval
  await page.evaluate((code) => (0, eval)(code), PROBES);
  await page.waitForTimeout(300);

  const cdp = await context.newCDPSession(page);
  await cdp.send('Performance.enable');
  const measure = async () => {
    await cdp.send('HeapProfiler.collectGarbage');
    await cdp.send('HeapProfiler.collectGarbage');
    const { usedSize } = await cdp.send('Runtime.getHeapUsage');
    const { metrics } = await cdp.send('Performance.getMetrics');
    const metric = (name) => metrics.find((m) => m.name === name).value;
    return { heap: usedSize, nodes: metric('Nodes'), listeners: metric('JSEventListeners') };
  };

  const redraw = async (batches) => {
    for (let batch = 0; batch < batches; batch += 1) {
      await page.evaluate(() => { for (let i = 0; i < 50; i += 1) Widgets.render(); });
      await page.waitForTimeout(15); // the widgets run between the batches
    }
    await page.waitForTimeout(300);
  };
  // Warm up the same way, so that compiled code and caches are in place before the heap is
  // measured (the first few hundred redraws grow it once, by under a megabyte, then it stays).
  await redraw(6);
  const mounted = await state();
  const first = await measure();
  // (Plain evaluate, not a locator: Playwright's first locator call loads its own helper
  // script into the page, which would show up as heap growth.)
  assert.equal(await page.evaluate(() => document.querySelectorAll('.widget').length), 8);
  assert.equal(mounted.lives.lives, 8);
  // Two lklife widgets, each with two intervals (one started late), one timeout left, a loop,
  // two listeners and an observer; lkown's interval, loop and listener; lkcanvas's loop,
  // observer and listener.
  assert.deepEqual(mounted.running, plus({ timeout: 2, interval: 5, frame: 4, listen: 6 }));
  assert.deepEqual({ ...mounted.lives, lives: 0 }, { lives: 0, interval: 4, timeout: 2, frame: 3, listen: 5, observe: 3, cleanup: 0 });

  // A thousand redraws in batches, with the widgets running in between.
  await redraw(20);
  assert.deepEqual(await state(), mounted, 'each redraw replaces what the last one started');
  const last = await measure();
  assert.ok(last.nodes - first.nodes < 50, `DOM nodes grew from ${first.nodes} to ${last.nodes}`);
  assert.ok(last.listeners - first.listeners < 20, `listeners grew from ${first.listeners} to ${last.listeners}`);
  // Eight mounts per redraw: a widget left behind by each would add megabytes; the page's
  // own background work moves the figure by a hundred kilobytes or so.
  const grown = last.heap - first.heap;
  t.diagnostic(`heap ${Math.round(grown / 1024)} KiB, nodes ${last.nodes - first.nodes}, listeners ${last.listeners - first.listeners}`);
  assert.ok(grown < 512 * 1024, `heap grew by ${Math.round(grown / 1024)} KiB`);

  // With the test widgets hidden, the board holds only the four organiser panels, which start nothing.
  await page.evaluate(() => { window.__hideProbes = true; Widgets.render(); });
  await page.waitForTimeout(100);
  const hidden = await state();
  assert.deepEqual(hidden.running, base);
  assert.deepEqual(hidden.lives, { lives: 4, interval: 0, timeout: 0, frame: 0, listen: 0, observe: 0, cleanup: 0 });
  assert.deepEqual(errors.filter((e) => !/404/.test(e)), []);
  await context.close();
});
