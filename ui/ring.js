// The eye: an SVG drawing built once, then animated by changing only
// transforms, two opacities and the seven iris blade outlines. Frames are
// paced to the motion, and the loop sleeps while the page is hidden or the
// window is minimised.
'use strict';

const Ring = (() => {
  const NS = 'http://www.w3.org/2000/svg';
  const TAU = Math.PI * 2;

  /** Target speeds in degrees per second; positive turns clockwise on screen. */
  const SPEEDS = {
    idle: { outer: 6, middle: -10, inner: 18 },
    think: { outer: 1.5, middle: -2.5, inner: 4 },
    speak: { outer: 9, middle: -14, inner: 26 },
  };
  const RINGS = ['outer', 'middle', 'inner'];
  const MAX_STEP = 0.1;
  // Outer edge of each turning layer (the outer ring's ticks reach 182).
  const RADII = { outer: 182, middle: 138, inner: 104 };
  // Outside speech the eye moves slowly: it is painted again only once some part
  // has moved about one pixel, which still looks continuous (anti-aliased lines
  // shift by fractions of a pixel) and spares most frames under software
  // rendering. The speaking pulse runs every frame. The longest wait stays well
  // under MAX_STEP, or the capped frame step would slow the rings down.
  const STEP_PX = 1;
  const MAX_INTERVAL = 0.08;

  const fixed = (v, n) => {
    const s = v.toFixed(n);
    return /^-0(\.0+)?$/.test(s) ? s.slice(1) : s;
  };
  const f1 = (v) => fixed(v, 1);

  /** The minimal standard generator, seed 7: the same numbers on every machine. */
  function lcg(seed = 7) {
    return () => {
      seed = (seed * 16807) % 2147483647;
      return seed / 2147483647;
    };
  }

  /**
   * The vein tree: 44 roots, each a branch of depth 5 with forks.
   * Returns [{ d, w, o }] in drawing order (path data, stroke width, stroke opacity).
   */
  function veins() {
    const draw = lcg(7);
    const out = [];
    const branch = (x, y, a, len, w, depth) => {
      if (depth === 0 || len < 4) return;
      const ex = x + Math.cos(a) * len;
      const ey = y + Math.sin(a) * len;
      const cx = x + Math.cos(a + (draw() - 0.5)) * len * 0.5;
      const cy = y + Math.sin(a + (draw() - 0.5)) * len * 0.5;
      out.push({
        d: `M${f1(x)} ${f1(y)}Q${f1(cx)} ${f1(cy)} ${f1(ex)} ${f1(ey)}`,
        w: fixed(w, 2),
        o: fixed(0.25 + depth * 0.08, 2),
      });
      branch(ex, ey, a + (draw() - 0.5) * 0.7, len * 0.78, w * 0.7, depth - 1);
      if (draw() < 0.55) {
        const s = draw() < 0.5 ? -1 : 1;
        branch(ex, ey, a + s * (0.4 + draw() * 0.5), len * 0.6, w * 0.6, depth - 1);
      }
    };
    for (let i = 0; i < 44; i++) {
      const a = (i / 44) * TAU + draw() * 0.12;
      branch(Math.cos(a) * 64, Math.sin(a) * 64, a, 22 + draw() * 10, 1.4, 5);
    }
    return out;
  }

  /** The 72 ticks of the outer ring: [{ x1, y1, x2, y2, major }]. */
  function ticks() {
    const out = [];
    for (let i = 0; i < 72; i++) {
      const a = (i / 72) * TAU;
      const major = i % 6 === 0;
      const r2 = major ? 182 : 176;
      out.push({
        x1: f1(Math.cos(a) * 170), y1: f1(Math.sin(a) * 170),
        x2: f1(Math.cos(a) * r2), y2: f1(Math.sin(a) * r2), major,
      });
    }
    return out;
  }

  /** Outline of iris blade i for openness o (0 closed, 1 open). */
  function blade(i, o) {
    const R = 58;
    const ri = 12 + o * 22;
    const a = (i / 7) * TAU + (1 - o) * 0.5;
    const b = a + TAU / 7;
    const c = b + 0.25;
    return `M${f1(Math.cos(a) * ri)} ${f1(Math.sin(a) * ri)}`
      + `L${f1(Math.cos(a) * R)} ${f1(Math.sin(a) * R)}`
      + `A${R} ${R} 0 0 1 ${f1(Math.cos(b) * R)} ${f1(Math.sin(b) * R)}`
      + `L${f1(Math.cos(c) * ri)} ${f1(Math.sin(c) * ri)}Z`;
  }

  const ease = (current, target, k, dt) => current + (target - current) * (1 - Math.exp(-k * dt));

  // ---- animation state (pure: no DOM) ----

  function createMotion() {
    return {
      state: 'idle',
      angle: { outer: 0, middle: 0, inner: 0 },
      speed: { ...SPEEDS.idle },
      scale: 1,
      open: 1,
      speakTime: 0,
    };
  }

  /** Advances the motion by dt seconds (already capped); f slows the turning. */
  function step(m, dt, f) {
    const target = SPEEDS[m.state];
    for (const r of RINGS) {
      m.speed[r] = ease(m.speed[r], target[r] * f, 2.5, dt);
      m.angle[r] = (m.angle[r] + m.speed[r] * dt) % 360;
    }
    if (m.state === 'speak') m.speakTime += dt;
    const t = targets(m);
    m.scale = ease(m.scale, t.scale, m.state === 'speak' ? 9 : 4, dt);
    m.open = ease(m.open, t.open, 5, dt);
    return m;
  }

  /** Moves the motion on by the time since the previous frame, counted as at most 0.1 s. */
  function advance(m, seconds, f) {
    return step(m, Math.min(MAX_STEP, Math.max(0, seconds)), f);
  }

  /** Puts the motion into state s; entering speak starts the pulse fully open. */
  function enter(m, s) {
    if (!Object.hasOwn(SPEEDS, s)) return false;
    if (s === 'speak' && m.state !== 'speak') m.speakTime = 0;
    m.state = s;
    return true;
  }

  function targets(m) {
    if (m.state === 'think') return { scale: 0.97, open: 0.45 };
    if (m.state === 'speak') {
      const pulse = (Math.cos(m.speakTime * TAU * 0.8) + 1) / 2;
      return { scale: 0.12 + pulse * 0.88, open: 0.2 + pulse * 0.8 };
    }
    return { scale: 1, open: 1 };
  }

  /**
   * Seconds until the drawing will have moved about STEP_PX pixels at `unitPx`
   * pixels per drawing unit; 0 (every display frame) while speaking.
   */
  function paintInterval(m, unitPx) {
    if (m.state === 'speak') return 0;
    const t = targets(m);
    let v = 0;
    for (const r of RINGS) v = Math.max(v, Math.abs(m.speed[r]) * (Math.PI / 180) * RADII[r] * m.scale);
    v = Math.max(v, 4 * Math.abs(t.scale - m.scale) * 190, 5 * Math.abs(t.open - m.open) * 22);
    v *= unitPx;
    return v > 0 ? Math.min(MAX_INTERVAL, STEP_PX / v) : MAX_INTERVAL;
  }

  let bladeCache = { open: '', blades: [] };

  /** The attribute values of one frame, as the drawing receives them. */
  function frameView(m) {
    const s = fixed(m.scale, 3);
    const view = {
      veins: `scale(${s})`,
      veinOpacity: fixed(0.35 + 0.65 * m.scale, 3),
      haloOpacity: fixed(0.5 + 0.5 * m.scale, 3),
      core: `scale(${fixed(0.35 + 0.65 * m.scale, 3)})`,
    };
    for (const r of RINGS) view[r] = `scale(${s}) rotate(${fixed(m.angle[r], 2)})`;
    // At rest the iris does not move: its outlines are worked out only when it does.
    const key = fixed(m.open, 4);
    if (key !== bladeCache.open) {
      const blades = [];
      for (let i = 0; i < 7; i++) blades.push(blade(i, m.open));
      bladeCache = { open: key, blades };
    }
    view.blades = bladeCache.blades;
    return view;
  }

  // ---- drawing ----

  const motion = createMotion();
  let el = null;
  let svg = null;
  const parts = {};
  const shown = {};
  let reduced = false;
  let rafId = 0;
  let timer = 0;
  let lastFrame = null;
  let hostHidden = false;
  let unitPx = 270 / 400;

  function node(name, attrs = {}, parent = null) {
    const n = document.createElementNS(NS, name);
    for (const [k, v] of Object.entries(attrs)) n.setAttribute(k, v);
    if (parent) parent.appendChild(n);
    return n;
  }

  function gradient(defs, id, stops, attrs = {}) {
    const g = node('radialGradient', { id, cx: '0', cy: '0', r: '1', ...attrs }, defs);
    for (const [offset, cls] of stops) node('stop', { offset, class: cls }, g);
    return g;
  }

  function build(host) {
    svg = node('svg', {
      viewBox: '-200 -200 400 400', class: 'eye', 'aria-hidden': 'true', focusable: 'false',
    });
    const defs = node('defs', {}, svg);
    // Unit radius with userSpaceOnUse keeps the gradients centred on the eye's origin.
    gradient(defs, 'glow', [
      ['0', 'eye-glow-0'], ['0.35', 'eye-glow-35'], ['0.7', 'eye-glow-70'], ['1', 'eye-glow-100'],
    ], { gradientUnits: 'userSpaceOnUse', r: '190' });
    gradient(defs, 'lens', [['0', 'eye-lens-0'], ['0.7', 'eye-lens-70'], ['1', 'eye-lens-100']],
      { gradientUnits: 'userSpaceOnUse', r: '62' });
    // The pupil's glow as a gradient halo: no filter to re-run on every frame.
    gradient(defs, 'pupil-glow', [['0.6', 'eye-pglow-in'], ['1', 'eye-pglow-out']],
      { gradientUnits: 'userSpaceOnUse', r: '15' });

    parts.halo = node('circle', { r: '190', class: 'eye-halo', fill: 'url(#glow)' }, svg);

    // Curves of the same width and opacity share one path: far fewer nodes to paint.
    parts.veins = node('g', { class: 'eye-veins' }, svg);
    const groups = new Map();
    for (const v of veins()) {
      const key = `${v.w}|${v.o}`;
      if (!groups.has(key)) groups.set(key, { w: v.w, o: v.o, d: [] });
      groups.get(key).d.push(v.d);
    }
    for (const g of groups.values()) {
      node('path', { d: g.d.join(''), 'stroke-width': g.w, 'stroke-opacity': g.o }, parts.veins);
    }

    parts.outer = node('g', { class: 'eye-outer' }, svg);
    node('circle', { r: '170', class: 'eye-outer-line' }, parts.outer);
    const minor = [];
    const major = [];
    for (const t of ticks()) (t.major ? major : minor).push(`M${t.x1} ${t.y1}L${t.x2} ${t.y2}`);
    node('path', { d: minor.join(''), class: 'eye-tick' }, parts.outer);
    node('path', { d: major.join(''), class: 'eye-tick-major' }, parts.outer);

    parts.middle = node('g', { class: 'eye-middle' }, svg);
    node('circle', { r: '138', class: 'eye-middle-line' }, parts.middle);

    // The inner ring's glow: two soft, wider copies of the dashed line beneath it.
    parts.inner = node('g', { class: 'eye-inner' }, svg);
    node('circle', { r: '104', class: 'eye-inner-glow eye-inner-glow-wide' }, parts.inner);
    node('circle', { r: '104', class: 'eye-inner-glow' }, parts.inner);
    node('circle', { r: '104', class: 'eye-inner-line' }, parts.inner);

    parts.core = node('g', { class: 'eye-core' }, svg);
    node('circle', { r: '62', class: 'eye-lens', fill: 'url(#lens)' }, parts.core);
    const iris = node('g', { class: 'eye-iris' }, parts.core);
    parts.blades = [];
    for (let i = 0; i < 7; i++) parts.blades.push(node('path', { d: blade(i, 1) }, iris));
    node('circle', { r: '15', class: 'eye-pupil-glow', fill: 'url(#pupil-glow)' }, parts.core);
    node('circle', { r: '9', class: 'eye-pupil' }, parts.core);

    host.replaceChildren(svg);
    paint(frameView(motion));
  }

  function set(key, n, attr, value) {
    if (shown[key] === value) return;
    shown[key] = value;
    n.setAttribute(attr, value);
  }

  function paint(view) {
    for (const r of RINGS) set(r, parts[r], 'transform', view[r]);
    set('veins', parts.veins, 'transform', view.veins);
    set('veinOpacity', parts.veins, 'opacity', view.veinOpacity);
    set('haloOpacity', parts.halo, 'opacity', view.haloOpacity);
    set('core', parts.core, 'transform', view.core);
    view.blades.forEach((d, i) => set(`blade${i}`, parts.blades[i], 'd', d));
  }

  function frame(now) {
    rafId = 0;
    if (!running()) return;
    if (lastFrame === null) {
      lastFrame = now;
      measure();
      schedule(0);
      return;
    }
    const seconds = (now - lastFrame) / 1000;
    lastFrame = now;
    advance(motion, seconds, reduced ? 0.2 : 1);
    paint(frameView(motion));
    schedule(paintInterval(motion, unitPx));
  }

  const running = () => svg !== null && !hostHidden && document.visibilityState !== 'hidden';

  // Waits with a timer, not with idle display frames, until the next paint is due.
  function schedule(seconds) {
    if (rafId || timer || !running()) return;
    const ms = seconds * 1000;
    if (ms < 12) {
      rafId = requestAnimationFrame(frame);
      return;
    }
    timer = setTimeout(() => {
      timer = 0;
      if (running()) rafId = requestAnimationFrame(frame);
    }, ms - 8);
  }

  function pause() {
    if (rafId) cancelAnimationFrame(rafId);
    clearTimeout(timer);
    rafId = 0;
    timer = 0;
    lastFrame = null;
  }

  function wake() {
    if (running()) schedule(0);
    else pause();
  }

  function measure() {
    const w = svg ? svg.getBoundingClientRect().width : 0;
    if (w > 0) unitPx = w / 400;
  }

  function setReduced(on) {
    reduced = !!on;
    if (svg) svg.classList.toggle('reduced', reduced);
  }

  /** Builds the drawing into #ring and starts the loop; runs once. */
  function start() {
    if (svg) return;
    el = document.getElementById('ring');
    if (!el) return;
    const mq = typeof matchMedia === 'function' ? matchMedia('(prefers-reduced-motion: reduce)') : null;
    build(el);
    if (mq) {
      setReduced(mq.matches);
      if (mq.addEventListener) mq.addEventListener('change', (e) => setReduced(e.matches));
    }
    window.addEventListener('resize', measure);
    document.addEventListener('visibilitychange', wake);
    const host = window.rivoriHost;
    if (host && typeof host.on === 'function') {
      host.on('window-state', (s) => {
        hostHidden = !!(s && (s.minimized || s.visible === false));
        wake();
      });
    }
    schedule(0);
  }

  /** Sets the eye's state; other values than idle, think and speak are ignored. */
  function setState(s) {
    if (!enter(motion, s)) return;
    // A pending slow paint would delay the change: paint at the next frame instead.
    if (timer) {
      clearTimeout(timer);
      timer = 0;
    }
    schedule(0);
  }

  // The page's scripts run after its body, so the eye is normally there already.
  if (document.getElementById('ring')) start();
  else document.addEventListener('DOMContentLoaded', start);

  return {
    get el() { return el; },
    get state() { return motion.state; },
    setState,
    SPEEDS,
    // Pure parts, for tests and tools.
    veins, ticks, blade, createMotion, advance, enter, frameView, paintInterval, lcg,
    get reduced() { return reduced; },
    get running() { return rafId !== 0 || timer !== 0; },
  };
})();
