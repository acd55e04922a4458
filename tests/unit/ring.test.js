'use strict';

const { test, describe, after } = require('node:test');
const assert = require('node:assert/strict');
const { createHash } = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const { loadPage } = require('./harness.js');

const settle = () => new Promise((r) => setTimeout(r, 20));

// Every page is closed at the end even when a test failed half-way (an open page's
// animation would keep the run going).
const opened = [];
after(() => opened.forEach((p) => p.close()));

/** A page with the eye built; `host` stands in for the program's bridge events. */
async function eyePage({ host } = {}) {
  const p = loadPage(['random.js', 'ring.js'], {
    html: '<!doctype html><html><body><div id="ring" class="ring" tabindex="0"></div></body></html>',
    globals: host ? { rivoriHost: host } : {},
  });
  opened.push(p);
  await settle();
  return { ...p, Ring: p.get('Ring') };
}

describe('the drawing', () => {
  test('the vein tree is the same on every start, down to the byte', async () => {
    const a = await eyePage();
    const b = await eyePage();
    const pathsOf = (p) => [...p.document.querySelectorAll('.eye-veins path')].map((n) => [n.getAttribute('d'), n.getAttribute('stroke-width'), n.getAttribute('stroke-opacity')]);
    assert.deepEqual(pathsOf(a), pathsOf(b));
    const veins = JSON.stringify(a.Ring.veins());
    assert.equal(veins, JSON.stringify(b.Ring.veins()));
    // A fixed fingerprint: another engine or machine must draw exactly this tree.
    assert.equal(createHash('sha1').update(veins).digest('hex'), '0d18c31d91b16c5a2769acd8689060b5f3f7b9fb');
    // The first vein is a root: it leaves the lens at angle 0 and grows outwards.
    const first = a.Ring.veins()[0];
    const [x0, y0, , , x1, y1] = first.d.match(/-?\d+\.\d/g).map(Number);
    assert.deepEqual([first.w, first.o], ['1.40', '0.65']);
    assert.ok(Math.hypot(x0, y0) > 62 && Math.abs(y0) < 0.05, `starts just outside the lens, at angle 0: ${first.d}`);
    assert.ok(Math.hypot(x1, y1) > Math.hypot(x0, y0) + 10, `ends further out: ${first.d}`);
    a.close();
    b.close();
  });

  test('every curve keeps the width and opacity rules of its depth', async () => {
    const { Ring, close } = await eyePage();
    const veins = Ring.veins();
    const roots = veins.filter((v) => v.o === '0.65');
    assert.equal(roots.length, 44, 'one root of depth 5 per angle');
    for (const r of roots) assert.equal(r.w, '1.40');
    for (const v of veins) {
      assert.match(v.d, /^M-?\d+\.\d -?\d+\.\dQ-?\d+\.\d -?\d+\.\d -?\d+\.\d -?\d+\.\d$/);
      assert.ok(['0.65', '0.57', '0.49', '0.41', '0.33'].includes(v.o), v.o);
      assert.match(v.w, /^\d\.\d\d$/);
    }
    close();
  });

  test('the layers stand in order, with 72 ticks (12 major), 7 blades and both gradients', async () => {
    const { document, close } = await eyePage();
    const svg = document.querySelector('#ring > svg');
    assert.equal(svg.getAttribute('viewBox'), '-200 -200 400 400');
    const layers = [...svg.children].filter((n) => n.tagName !== 'defs').map((n) => n.getAttribute('class'));
    assert.deepEqual(layers, ['eye-halo', 'eye-veins', 'eye-outer', 'eye-middle', 'eye-inner', 'eye-core']);
    const count = (sel) => (document.querySelector(sel).getAttribute('d').match(/M/g) ?? []).length;
    assert.equal(count('.eye-tick'), 60);
    assert.equal(count('.eye-tick-major'), 12);
    assert.equal(document.querySelectorAll('.eye-iris path').length, 7);
    assert.ok(document.getElementById('glow'));
    assert.ok(document.getElementById('lens'));
    assert.equal(document.querySelector('.eye-halo').getAttribute('r'), '190');
    assert.equal(document.querySelector('.eye-lens').getAttribute('r'), '62');
    assert.equal(document.querySelector('.eye-pupil').getAttribute('r'), '9');
    close();
  });

  test('ticks run from 170 to 182 (major) or 176, and the iris opens with its blades', async () => {
    const { Ring, close } = await eyePage();
    const t = Ring.ticks();
    assert.equal(t.length, 72);
    assert.deepEqual({ ...t[0] }, { x1: '170.0', y1: '0.0', x2: '182.0', y2: '0.0', major: true });
    assert.deepEqual([t[1].x2, t[1].y2], [(176 * Math.cos(Math.PI / 36)).toFixed(1), (176 * Math.sin(Math.PI / 36)).toFixed(1)]);
    // A blade: from the inner radius (12, opening to 34) out to the lens edge at its angle,
    // clockwise along the edge for a seventh of a turn, back in a quarter radian further on.
    const turn = 2 * Math.PI;
    const polar = (x, y) => ({ r: Math.hypot(x, y), a: (Math.atan2(y, x) + 2 * turn) % turn });
    const near = (x, y, tol = 0.15) => Math.abs(x - y) < tol;
    for (const [i, open] of [[0, 1], [3, 0], [6, 0.5]]) {
      const d = Ring.blade(i, open);
      const m = /^M(\S+) (\S+)L(\S+) (\S+)A58 58 0 0 1 (\S+) (\S+)L(\S+) (\S+)Z$/.exec(d);
      assert.ok(m, d);
      const [inner, outer, edge, back] = [1, 3, 5, 7].map((k) => polar(Number(m[k]), Number(m[k + 1])));
      const ri = 12 + 22 * open;
      const a = ((i / 7) * turn + (1 - open) * 0.5) % turn;
      const b = a + turn / 7;
      const same = (x, y) => near(Math.cos(x), Math.cos(y), 0.01) && near(Math.sin(x), Math.sin(y), 0.01);
      assert.ok(near(inner.r, ri) && same(inner.a, a), `${d}: starts at the inner radius`);
      assert.ok(near(outer.r, 58) && same(outer.a, a), `${d}: out to the edge`);
      assert.ok(near(edge.r, 58) && same(edge.a, b), `${d}: a seventh of a turn along the edge`);
      assert.ok(near(back.r, ri) && same(back.a, b + 0.25), `${d}: back in`);
    }
    close();
  });

  test('the first frame of the page holds the resting eye the script builds, and the script replaces it', async () => {
    const { restingEye, BEGIN, END } = require('../../scripts/eye-frame.js');
    const html = fs.readFileSync(path.join(__dirname, '..', '..', 'ui', 'index.html'), 'utf8');
    const inline = html.slice(html.indexOf(BEGIN) + BEGIN.length, html.indexOf(END));
    assert.ok(inline.startsWith('<svg'), 'index.html carries the eye inside #ring');
    assert.equal(inline, restingEye(), 'index.html is out of date: run node scripts/eye-frame.js');
    const p = loadPage(['random.js', 'ring.js'], { useIndex: true });
    await settle();
    assert.equal(p.document.querySelectorAll('#ring svg.eye').length, 1, 'one eye once the script ran');
    p.close();
  });
});

describe('motion', () => {
  test('the rings glide to each state\'s speeds; reduced motion turns them at one fifth', async () => {
    const { Ring, close } = await eyePage();
    const cases = [['idle', 1], ['think', 1], ['speak', 1], ['idle', 0.2], ['think', 0.2]];
    for (const [state, f] of cases) {
      const m = Ring.createMotion();
      Ring.enter(m, state);
      for (let i = 0; i < 600; i++) Ring.advance(m, 1 / 60, f);
      for (const ring of ['outer', 'middle', 'inner']) {
        assert.ok(Math.abs(m.speed[ring] - Ring.SPEEDS[state][ring] * f) < 1e-3, `${state} × ${f}: ${ring}`);
      }
    }
    close();
  });

  test('a long pause counts as one tenth of a second', async () => {
    const { Ring, close } = await eyePage();
    const m = Ring.createMotion();
    Ring.advance(m, 30, 1);
    assert.ok(Math.abs(m.angle.inner - 18 * 0.1) < 1e-9);
    assert.ok(Math.abs(m.angle.middle + 10 * 0.1) < 1e-9, 'a negative angle stays negative');
    close();
  });

  test('think narrows the iris; speak contracts to a dot and opens again at 0.8 pulses a second', async () => {
    const { Ring, close } = await eyePage();
    const think = Ring.createMotion();
    Ring.enter(think, 'think');
    for (let i = 0; i < 300; i++) Ring.advance(think, 1 / 60, 1);
    assert.ok(Math.abs(think.open - 0.45) < 1e-3 && Math.abs(think.scale - 0.97) < 1e-3);

    const speak = Ring.createMotion();
    Ring.enter(speak, 'speak');
    let least = 1;
    for (let i = 0; i < 40; i++) {
      Ring.advance(speak, 1 / 60, 1);
      least = Math.min(least, speak.scale);
    }
    assert.ok(least < 0.3, `contracts (${least})`);
    for (let i = 0; i < 35; i++) Ring.advance(speak, 1 / 60, 1);
    assert.ok(speak.scale > 0.85, `opens again after one cycle (${speak.scale})`);
    close();
  });

  test('entering speak restarts the pulse, staying in speak does not; unknown states change nothing', async () => {
    const { Ring, close } = await eyePage();
    const m = Ring.createMotion();
    assert.equal(Ring.enter(m, 'speak'), true);
    Ring.advance(m, 0.05, 1);
    Ring.advance(m, 0.05, 1);
    Ring.enter(m, 'speak');
    assert.ok(m.speakTime > 0.09);
    Ring.enter(m, 'idle');
    Ring.enter(m, 'speak');
    assert.equal(m.speakTime, 0);
    assert.equal(Ring.enter(m, 'sleep'), false);
    assert.equal(m.state, 'speak');
    Ring.setState('sleep');
    assert.equal(Ring.state, 'idle');
    Ring.setState('think');
    assert.equal(Ring.state, 'think');
    close();
  });

  test('a frame writes transforms, two opacities and the blades, scaled about the centre', async () => {
    const { Ring, close } = await eyePage();
    const m = Ring.createMotion();
    m.scale = 0.5;
    m.angle = { outer: 12.345, middle: -3.5, inner: 0 };
    const v = Ring.frameView(m);
    assert.equal(v.outer, 'scale(0.500) rotate(12.35)');
    assert.equal(v.middle, 'scale(0.500) rotate(-3.50)');
    assert.equal(v.veins, 'scale(0.500)');
    assert.equal(v.veinOpacity, '0.675');
    assert.equal(v.haloOpacity, '0.750');
    assert.equal(v.core, 'scale(0.675)');
    assert.equal(v.blades.length, 7);
    close();
  });

  test('outside speech the eye is painted only as often as its motion shows', async () => {
    const { Ring, close } = await eyePage();
    const px = 270 / 400;
    const idle = Ring.createMotion();
    const fps = 1 / Ring.paintInterval(idle, px);
    assert.ok(fps > 20 && fps < 40, `idle ${fps}`);
    const speak = Ring.createMotion();
    Ring.enter(speak, 'speak');
    assert.equal(Ring.paintInterval(speak, px), 0, 'speech runs every display frame');
    const slow = Ring.createMotion();
    slow.speed = { outer: 1.2, middle: -2, inner: 3.6 };
    const slowFps = 1 / Ring.paintInterval(slow, px);
    assert.ok(slowFps > 3 && slowFps < 6, `reduced motion needs few paints (${slowFps})`);
    const still = Ring.createMotion();
    still.speed = { outer: 0, middle: 0, inner: 0 };
    const longest = Ring.paintInterval(still, px);
    assert.ok(longest >= 0.25 && longest <= 0.5, `a still eye is still painted now and then (${longest})`);
    const gliding = Ring.createMotion();
    gliding.scale = 0.4;
    assert.ok(1 / Ring.paintInterval(gliding, px) > 60, 'a glide back from speech is painted every frame');
    // In the background the same motion takes coarser steps, and speech half the frames.
    const calmFps = 1 / Ring.paintInterval(idle, px, true);
    assert.ok(Math.abs(calmFps - fps / 3) < 0.01, `background idle ${calmFps} vs ${fps}`);
    assert.equal(Ring.paintInterval(speak, px, true), 1 / 30);
    // A minute without input: the turning eye once a second, a glide back from
    // speech in coarse steps rather than one jump, speech at every display frame.
    assert.equal(Ring.paintInterval(idle, px, false, true), 1, 'idle after a minute');
    assert.equal(Ring.paintInterval(idle, px, true, true), 1, 'in the background as well');
    assert.equal(Ring.paintInterval(still, px, false, true), 1);
    const glideFps = 1 / Ring.paintInterval(gliding, px, false, true);
    assert.ok(glideFps > 10 && glideFps < 60, `a glide after a minute without input ${glideFps}`);
    assert.equal(Ring.paintInterval(speak, px, false, true), 0);
    assert.equal(Ring.paintInterval(still, px, true), longest, 'a still eye waits no longer in the background');
    close();
  });

  test('after a planned wait the motion runs as if every frame had been drawn; a stall counts one capped step more', async () => {
    const { Ring, close } = await eyePage();
    const everyFrame = Ring.createMotion();
    Ring.enter(everyFrame, 'think');
    for (let i = 0; i < 24; i++) Ring.advance(everyFrame, 1 / 60, 1);
    const waited = Ring.createMotion();
    Ring.enter(waited, 'think');
    Ring.catchUp(waited, 0.4, 0.4, 1);
    for (const ring of ['outer', 'middle', 'inner']) {
      assert.ok(Math.abs(waited.angle[ring] - everyFrame.angle[ring]) < 1e-9, ring);
      assert.ok(Math.abs(waited.speed[ring] - everyFrame.speed[ring]) < 1e-9, ring);
    }
    assert.ok(Math.abs(waited.scale - everyFrame.scale) < 1e-9 && Math.abs(waited.open - everyFrame.open) < 1e-9);

    const stalled = Ring.createMotion();
    Ring.catchUp(stalled, 5, 0.3, 1);
    assert.ok(Math.abs(stalled.angle.inner - 18 * 0.4) < 1e-9, `planned 0.3 s + one capped 0.1 s step (${stalled.angle.inner})`);
    const unplanned = Ring.createMotion();
    Ring.catchUp(unplanned, 5, 0, 1);
    assert.ok(Math.abs(unplanned.angle.inner - 18 * 0.1) < 1e-9, 'without a planned wait a long gap is one capped step');
    close();
  });
});

describe('the loop', () => {
  test('a minute without input makes the eye paint in coarse steps; a key, the mouse or the focus coming back ends it at once', async () => {
    const { fakeTime } = require('./fake-time.js');
    const clock = fakeTime(Date.UTC(2026, 11, 13, 9, 0));
    const handlers = {};
    const host = { on: (event, fn) => { handlers[event] = fn; return () => {}; } };
    const p = loadPage(['random.js', 'ring.js'], {
      html: '<!doctype html><html><body><div id="ring" class="ring" tabindex="0"></div></body></html>',
      globals: { ...clock.globals, rivoriHost: host },
    });
    const Ring = p.get('Ring');
    const input = (type) => p.window.dispatchEvent(new p.window.Event(type));
    clock.advance(59000);
    assert.equal(Ring.idle, false);
    input('pointermove');
    clock.advance(59000);
    assert.equal(Ring.idle, false, 'the minute counts from the last input');
    clock.advance(1500);
    assert.equal(Ring.idle, true);
    input('keydown');
    assert.equal(Ring.idle, false, 'a key ends it at once');
    clock.advance(61000);
    assert.equal(Ring.idle, true);
    handlers['window-state']({ minimized: false, visible: true, maximized: false, focused: false });
    assert.equal(Ring.idle, true, 'losing the focus is no input');
    handlers['window-state']({ minimized: false, visible: true, maximized: false, focused: true });
    assert.equal(Ring.idle, false, 'the focus coming back ends it');
    clock.advance(61000);
    input('wheel');
    assert.equal(Ring.idle, false);
    p.close();
  });

  test('it sleeps while the page is hidden or the window minimised, and wakes again', async () => {
    const handlers = {};
    const host = { on: (event, fn) => { handlers[event] = fn; return () => {}; } };
    const { Ring, document, window, close } = await eyePage({ host });
    assert.equal(Ring.running, true);
    Object.defineProperty(document, 'visibilityState', { value: 'hidden', configurable: true });
    document.dispatchEvent(new window.Event('visibilitychange'));
    assert.equal(Ring.running, false);
    Ring.setState('speak');
    assert.equal(Ring.running, false, 'a state change does not start a hidden loop');
    Object.defineProperty(document, 'visibilityState', { value: 'visible', configurable: true });
    document.dispatchEvent(new window.Event('visibilitychange'));
    assert.equal(Ring.running, true);
    handlers['window-state']({ minimized: true, visible: false, maximized: false, focused: false });
    assert.equal(Ring.running, false);
    handlers['window-state']({ minimized: false, visible: true, maximized: false, focused: true });
    assert.equal(Ring.running, true);
    close();
  });
});

describe('painted on a canvas, in a real browser', () => {
  const fs = require('node:fs');
  const { startServer, launchBrowser } = require('../e2e/preview.js');
  const chromium = process.env.CHROMIUM || '/usr/bin/chromium';

  // Only the eye, with the page's styles, at the size it has in the program.
  const EYE_PAGE = `<!doctype html><html><head><meta charset="utf-8"><link rel="stylesheet" href="style.css">
    <style>html, body { margin: 0; height: 100%; } body { display: grid; place-items: center; } .col { width: 420px; }</style>
    </head><body><div class="col"><div id="ring" class="ring" tabindex="0" role="button"></div></div>
    <script src="random.js"></script><script src="ring.js"></script></body></html>`;

  /** Pixels of the eye's box that differ by more than `tolerance` (0–255) in any channel, canvas against SVG. */
  async function canvasAgainstSvg(page, tolerance) {
    const box = page.locator('#ring');
    const canvasShot = await box.screenshot();
    await page.evaluate(() => {
      document.querySelector('#ring > svg').classList.remove('eye-model');
      document.querySelector('#ring > canvas').style.display = 'none';
    });
    const svgShot = await box.screenshot();
    await page.evaluate(() => {
      document.querySelector('#ring > svg').classList.add('eye-model');
      document.querySelector('#ring > canvas').style.display = '';
    });
    return page.evaluate(async ([a, b, tol]) => {
      const pixels = async (b64) => {
        const img = new Image();
        img.src = `data:image/png;base64,${b64}`;
        await img.decode();
        const c = document.createElement('canvas');
        c.width = img.width;
        c.height = img.height;
        const ctx = c.getContext('2d');
        ctx.drawImage(img, 0, 0);
        return ctx.getImageData(0, 0, c.width, c.height).data;
      };
      const [pa, pb] = [await pixels(a), await pixels(b)];
      let differ = 0;
      let lit = 0;
      for (let i = 0; i < pa.length; i += 4) {
        if (Math.max(pa[i], pa[i + 1], pa[i + 2]) > 40) lit++;
        if (Math.abs(pa[i] - pb[i]) > tol || Math.abs(pa[i + 1] - pb[i + 1]) > tol || Math.abs(pa[i + 2] - pb[i + 2]) > tol) differ++;
      }
      return { differ, lit, total: pa.length / 4 };
    }, [canvasShot.toString('base64'), svgShot.toString('base64'), tolerance]);
  }

  test('the canvas paints what the SVG describes: turned, themed and with reduced motion', { skip: !fs.existsSync(chromium) && 'no Chromium' }, async () => {
    const server = await startServer();
    const browser = await launchBrowser();
    try {
      const cases = [
        { name: 'turned', reducedMotion: 'no-preference' },
        { name: 'red theme on the eye', reducedMotion: 'no-preference', theme: 'red' },
        { name: 'reduced motion (no glow on the inner ring)', reducedMotion: 'reduce' },
        { name: 'speaking, contracted', reducedMotion: 'no-preference', speak: 700 },
      ];
      for (const c of cases) {
        const context = await browser.newContext({ viewport: { width: 800, height: 600 }, reducedMotion: c.reducedMotion });
        const page = await context.newPage();
        const errors = [];
        page.on('pageerror', (e) => errors.push(String(e)));
        await page.clock.install({ time: 0 });
        await page.route('**/eye.html', (route) => route.fulfill({ contentType: 'text/html', body: EYE_PAGE }));
        await page.goto(`${server.url}eye.html`);
        // Time stands still between the two pictures (a slow load may already be past 1 s). The
        // pause is well ahead of the page's clock, which runs on while a loaded machine answers.
        await page.clock.pauseAt(Math.max(1000, (await page.evaluate(() => Date.now())) + 5000));
        assert.equal(await page.evaluate(() => Ring.painter), 'canvas', c.name);
        await page.clock.runFor(2345);
        if (c.theme) await page.evaluate((t) => { document.getElementById('ring').dataset.theme = t; }, c.theme);
        if (c.speak) {
          await page.evaluate(() => Ring.setState('speak'));
          await page.clock.runFor(c.speak);
        }
        const before = await page.evaluate(() => document.querySelector('#ring .eye-outer').getAttribute('transform'));
        assert.match(before, /rotate\((?!0\.00\))/, `${c.name}: the rings have turned`);
        const r = await canvasAgainstSvg(page, 32);
        assert.ok(r.lit > 2000, `${c.name}: the eye is drawn (${r.lit} bright pixels)`);
        assert.ok(r.differ < r.total * 0.005, `${c.name}: ${r.differ} of ${r.total} pixels differ`);
        if (process.env.RING_TEST_VERBOSE) console.log(c.name, r);
        assert.deepEqual(errors, []);
        await context.close();
      }
    } finally {
      await browser.close();
      await server.close();
    }
  });
});
