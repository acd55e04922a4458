// The eye: an SVG drawing built once, then animated by changing only
// transforms, two opacities and the seven iris blade outlines. Where the
// browser has a 2D canvas, the canvas paints that drawing and the SVG stays
// hidden as its description (geometry here, look in the ring styles).
// Frames are paced to the motion, and the loop sleeps while the page is
// hidden or the window is minimised.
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
  // rendering, where every repaint of the page costs a few milliseconds. The
  // speaking pulse runs every frame. After a planned wait the motion catches up
  // in steps of one display frame, so it runs as if every frame had been drawn.
  const STEP_PX = 1;
  // While the window is in the background nobody is watching closely: the eye
  // keeps turning at the same speeds, painted in coarser steps and speech at half
  // the display rate, which costs a third as much.
  const CALM_STEP_PX = 3;
  const CALM_SPEAK_INTERVAL = 1 / 30;
  // Once nobody has touched the window for a minute the turning eye is painted once
  // a second, like a clock's second hand, each paint at the right angle for its
  // moment: under software rendering every paint costs the engine several
  // milliseconds across its processes, and this is most of what an untouched window
  // costs. Speech still runs every frame, and a glide back from it takes coarse
  // steps rather than one jump. The first key, click, wheel or mouse movement, or
  // the window getting the focus back, makes the motion smooth again at once.
  const IDLE_AFTER_MS = 60000;
  const IDLE_STEP_PX = 6;
  const IDLE_INTERVAL = 1;
  const MAX_INTERVAL = 0.5;
  const FRAME = 1 / 60;

  const fixed = (v, n) => {
    const s = v.toFixed(n);
    return /^-0(\.0+)?$/.test(s) ? s.slice(1) : s;
  };
  const f1 = (v) => fixed(v, 1);

  /**
   * The vein tree: 44 roots, each a branch of depth 5 with forks.
   * Returns [{ d, w, o }] in drawing order (path data, stroke width, stroke opacity).
   */
  function veins() {
    const draw = Random.minStd(7);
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

  /**
   * Moves the motion on after a wait that was planned to last `planned` seconds:
   * the wait counts in full, in display-frame steps, and any delay beyond it as
   * one more capped step (a stalled page resumes as after a pause). Without a
   * planned wait this is advance().
   */
  function catchUp(m, seconds, planned, f) {
    if (!(planned > 0)) return advance(m, seconds, f);
    let rest = Math.max(0, Math.min(seconds, planned + MAX_STEP));
    for (; rest > FRAME; rest -= FRAME) step(m, FRAME, f);
    return step(m, rest, f);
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
   * pixels per drawing unit; 0 (every display frame) while speaking. `calm` (the
   * window in the background) takes CALM_STEP_PX steps and paints speech at most 30
   * times a second; `idle` (no input for a minute) paints the steady turning once
   * a second and a glide in IDLE_STEP_PX steps.
   */
  function paintInterval(m, unitPx, calm = false, idle = false) {
    if (m.state === 'speak') return calm ? CALM_SPEAK_INTERVAL : 0;
    const t = targets(m);
    let v = 0;
    for (const r of RINGS) v = Math.max(v, Math.abs(m.speed[r]) * (Math.PI / 180) * RADII[r] * m.scale);
    const glide = Math.max(4 * Math.abs(t.scale - m.scale) * 190, 5 * Math.abs(t.open - m.open) * 22) * unitPx;
    if (idle && glide < 1) return IDLE_INTERVAL;
    v = Math.max(v * unitPx, glide);
    const step = idle ? Math.max(IDLE_STEP_PX, calm ? CALM_STEP_PX : 0) : calm ? CALM_STEP_PX : STEP_PX;
    return v > 0 ? Math.min(MAX_INTERVAL, step / v) : MAX_INTERVAL;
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

  // ---- the canvas painter ----
  //
  // Under software rendering each repaint costs in proportion to the area it
  // covers. A turning SVG group repaints its rotated bounding box (up to 1.4
  // times the eye's width each way) and lays the SVG out again; the canvas
  // repaints at most its own box, at rest only the square the rings turn in,
  // and keeps the layers that do not move (halo and veins; the core) as
  // bitmaps. The rings are drawn as lines on every paint, so they stay as
  // sharp as the SVG's. Shapes, colours, widths, dashes and visibility are read
  // from the SVG's computed styles, so themes and reduced motion reach the
  // canvas as they reach the SVG.

  // Outer edge of everything that turns: the major ticks end at 182 and 1.6 wide.
  const RING_REACH = 184;
  // Outer edge of the core: the lens (62) and half its rim.
  const CORE_REACH = 63;

  const canvasSupported = () => typeof window.CanvasRenderingContext2D === 'function'
    && typeof window.Path2D === 'function';

  const num = (v, d) => {
    const x = parseFloat(v);
    return Number.isFinite(x) ? x : d;
  };

  /** A CSS colour with its alpha multiplied by `alpha`, as the canvas reads it. */
  function withAlpha(ctx, color, alpha) {
    ctx.fillStyle = '#000';
    ctx.fillStyle = color;
    const c = String(ctx.fillStyle);
    let rgb;
    let a = 1;
    if (c[0] === '#') {
      rgb = [1, 3, 5].map((i) => parseInt(c.slice(i, i + 2), 16));
    } else {
      const v = (c.match(/[\d.]+/g) ?? []).map(Number);
      rgb = v.slice(0, 3);
      if (v.length > 3) a = v[3];
    }
    return `rgba(${rgb.join(', ')}, ${a * alpha})`;
  }

  /** The fill or stroke of a computed style: a colour, a gradient, or null for none. */
  function paintOf(ctx, value, svgRoot) {
    if (!value || value === 'none') return null;
    const ref = /url\(\s*["']?[^"')]*#([\w-]+)/.exec(value);
    if (!ref) return value;
    const g = svgRoot.querySelector(`#${ref[1]}`);
    if (!g || g.tagName.toLowerCase() !== 'radialgradient') return null;
    const cx = num(g.getAttribute('cx'), 0);
    const cy = num(g.getAttribute('cy'), 0);
    const gradient = ctx.createRadialGradient(cx, cy, 0, cx, cy, num(g.getAttribute('r'), 0));
    for (const stop of g.querySelectorAll('stop')) {
      const cs = getComputedStyle(stop);
      const at = String(stop.getAttribute('offset') ?? '0');
      const offset = at.endsWith('%') ? num(at, 0) / 100 : num(at, 0);
      gradient.addColorStop(Math.min(1, Math.max(0, offset)), withAlpha(ctx, cs.stopColor, num(cs.stopOpacity, 1)));
    }
    return gradient;
  }

  /** One circle or path of the drawing, as the canvas paints it; null when not shown. */
  function readShape(ctx, n, svgRoot, isLayer) {
    const cs = getComputedStyle(n);
    if (cs.display === 'none' || cs.visibility === 'hidden') return null;
    const tag = n.tagName.toLowerCase();
    const shape = {
      node: n,
      d: null,
      path: null,
      circle: null,
      lines: null,
      steps: null,
      // A layer's own opacity moves with the eye and is applied per frame.
      opacity: isLayer ? 1 : num(cs.opacity, 1),
      fill: paintOf(ctx, cs.fill, svgRoot),
      fillOpacity: num(cs.fillOpacity, 1),
      fillRule: cs.fillRule === 'evenodd' ? 'evenodd' : 'nonzero',
      stroke: paintOf(ctx, cs.stroke, svgRoot),
      strokeOpacity: num(cs.strokeOpacity, 1),
      width: num(cs.strokeWidth, 1),
      dash: cs.strokeDasharray && cs.strokeDasharray !== 'none'
        ? (cs.strokeDasharray.match(/[\d.]+/g) ?? []).map(Number) : [],
      cap: ['round', 'square'].includes(cs.strokeLinecap) ? cs.strokeLinecap : 'butt',
      join: ['round', 'bevel'].includes(cs.strokeLinejoin) ? cs.strokeLinejoin : 'miter',
      miter: num(cs.strokeMiterlimit, 4),
    };
    if (tag === 'circle') {
      shape.circle = { x: num(n.getAttribute('cx'), 0), y: num(n.getAttribute('cy'), 0), r: num(n.getAttribute('r'), 0) };
      shape.path = circlePath(shape.circle, 0);
    } else if (tag === 'path') {
      shape.d = n.getAttribute('d') ?? '';
      shape.steps = pathSteps(shape.d);
      shape.path = new Path2D(shape.d);
      shape.lines = straightLines(shape.d);
    } else {
      return null;
    }
    return shape;
  }

  // The canvas repaints the bounding box of what it draws, worked out from the
  // path's points and control points and then through the current transform.
  // A rotated transform would turn that box and make it up to 1.4 times wider,
  // so the turning shapes are turned point by point instead, and circles are
  // made of short arcs whose control points lie close to the line.
  const ARCS = 16;

  /** Traces a circle turned by `a` radians onto p (a Path2D or a context): it starts there, as a turned SVG circle does. */
  function traceCircle(p, c, a) {
    if (!a) p.arc(c.x, c.y, c.r, 0, TAU);
    else for (let i = 0; i < ARCS; i++) p.arc(c.x, c.y, c.r, a + (i * TAU) / ARCS, a + ((i + 1) * TAU) / ARCS);
  }

  function circlePath(c, a) {
    const p = new Path2D();
    traceCircle(p, c, a);
    return p;
  }

  /** [[x1, y1, x2, y2], …] for path data made only of straight segments (M and L), else null. */
  function straightLines(d) {
    const out = [];
    const re = /([ML])\s*(-?[\d.]+)[\s,]+(-?[\d.]+)/gy;
    const text = d.replace(/\s+$/, '');
    let at = [0, 0];
    let m;
    re.lastIndex = 0;
    while (re.lastIndex < text.length && (m = re.exec(text))) {
      const pt = [Number(m[2]), Number(m[3])];
      if (m[1] === 'L') out.push([...at, ...pt]);
      at = pt;
    }
    return re.lastIndex === text.length && out.length ? out : null;
  }

  /**
   * The steps of path data made of M, L, Z and arcs about the centre (the iris blades):
   * ['M', x, y], ['L', x, y], ['A', r, from, to, anticlockwise], ['Z'] — or null for any
   * other path data. Traced on the context, such a path needs no path object per change.
   */
  function pathSteps(d) {
    const steps = [];
    const re = /\s*([MLAZ])([^MLAZ]*)/gy;
    let at = null;
    let m;
    re.lastIndex = 0;
    const text = d.trim();
    while (re.lastIndex < text.length && (m = re.exec(text))) {
      const n = m[2].trim() ? m[2].trim().split(/[\s,]+/).map(Number) : [];
      if (n.some((v) => !Number.isFinite(v))) return null;
      if ((m[1] === 'M' || m[1] === 'L') && n.length === 2) {
        steps.push([m[1], n[0], n[1]]);
        at = [n[0], n[1]];
      } else if (m[1] === 'A' && n.length === 7 && at && n[0] === n[1] && n[2] === 0 && n[3] === 0) {
        // Only an arc whose ends both lie on a circle about the centre.
        const r = n[0];
        const onCircle = ([x, y]) => Math.abs(Math.hypot(x, y) - r) < 0.5;
        if (!onCircle(at) || !onCircle([n[5], n[6]])) return null;
        steps.push(['A', r, Math.atan2(at[1], at[0]), Math.atan2(n[6], n[5]), n[4] === 0]);
        at = [n[5], n[6]];
      } else if (m[1] === 'Z' && !n.length) {
        steps.push(['Z']);
      } else {
        return null;
      }
    }
    return re.lastIndex === text.length && steps.length ? steps : null;
  }

  function traceSteps(p, steps) {
    for (const [op, a, b, c, e] of steps) {
      if (op === 'M') p.moveTo(a, b);
      else if (op === 'L') p.lineTo(a, b);
      else if (op === 'A') p.arc(0, 0, a, b, c, e);
      else p.closePath();
    }
  }

  /** Traces the shape's outline turned by `a` radians about the centre onto p; false when it cannot be. */
  function traceTurned(p, shape, a) {
    if (shape.circle) {
      if (shape.circle.x !== 0 || shape.circle.y !== 0) return false;
      traceCircle(p, shape.circle, a);
      return true;
    }
    if (!shape.lines) return false;
    const cos = Math.cos(a);
    const sin = Math.sin(a);
    for (const [x1, y1, x2, y2] of shape.lines) {
      p.moveTo(x1 * cos - y1 * sin, x1 * sin + y1 * cos);
      p.lineTo(x2 * cos - y2 * sin, x2 * sin + y2 * cos);
    }
    return true;
  }

  /** The shapes of one layer (a shape or a group), in drawing order. */
  function readLayer(ctx, layer, svgRoot) {
    if (getComputedStyle(layer).display === 'none') return [];
    if (layer.tagName.toLowerCase() !== 'g') {
      const s = readShape(ctx, layer, svgRoot, true);
      return s ? [s] : [];
    }
    const shapes = [];
    for (const n of layer.querySelectorAll('circle, path')) {
      let hidden = false;
      for (let p = n.parentNode; p && p !== layer; p = p.parentNode) {
        if (getComputedStyle(p).display === 'none') hidden = true;
      }
      const s = hidden ? null : readShape(ctx, n, svgRoot, false);
      if (s) shapes.push(s);
    }
    return shapes;
  }

  function drawShapes(ctx, shapes, alpha, turn = 0) {
    for (const s of shapes) {
      let path = s.path;
      if (turn) {
        // Traced on the context's own path: a new path object for every ring in every
        // frame would leave thousands a minute for the engine to collect, which it does
        // late, and the page's memory creeps up meanwhile.
        path = null;
        ctx.beginPath();
        if (!traceTurned(ctx, s, turn)) {
          // Not a circle or straight lines: turn the drawing instead (a wider repaint).
          ctx.save();
          ctx.rotate(turn);
          drawShapes(ctx, [s], alpha);
          ctx.restore();
          continue;
        }
      } else if (s.d !== null) {
        // The iris blades change their outlines in the drawing itself, every frame while
        // the eye speaks: traced on the context, not made into a new path object each time.
        const d = s.node.getAttribute('d') ?? '';
        if (d !== s.d) {
          s.d = d;
          s.steps = pathSteps(d);
          s.path = s.steps ? null : new Path2D(d);
          s.lines = straightLines(d);
        }
        path = s.steps ? null : s.path;
        if (s.steps) {
          ctx.beginPath();
          traceSteps(ctx, s.steps);
        }
      }
      if (s.fill) {
        ctx.globalAlpha = alpha * s.opacity * s.fillOpacity;
        ctx.fillStyle = s.fill;
        if (path) ctx.fill(path, s.fillRule);
        else ctx.fill(s.fillRule);
      }
      if (s.stroke && s.width > 0) {
        ctx.globalAlpha = alpha * s.opacity * s.strokeOpacity;
        ctx.strokeStyle = s.stroke;
        ctx.lineWidth = s.width;
        ctx.setLineDash(s.dash);
        ctx.lineCap = s.cap;
        ctx.lineJoin = s.join;
        ctx.miterLimit = s.miter;
        if (path) ctx.stroke(path);
        else ctx.stroke();
      }
    }
    ctx.globalAlpha = 1;
    ctx.setLineDash([]);
  }

  /**
   * Paints the SVG drawing `svgRoot` (with its layers in `layers`) on `canvas`.
   * draw(m) paints the motion's frame; resize(cssWidth) follows the box;
   * restyle() rereads the look before the next frame.
   */
  function createPainter(canvas, svgRoot, layers) {
    const ctx = canvas.getContext('2d');
    if (!ctx) return null;
    const sheet = () => {
      const c = document.createElement('canvas');
      return { canvas: c, ctx: c.getContext('2d') };
    };
    const back = sheet();
    const veinSheet = sheet();
    const core = sheet();
    if (!back.ctx || !veinSheet.ctx || !core.ctx) return null;
    let size = 0;
    let shapes = null;
    let backKey = '';
    let coreKey = '';
    let whole = true;

    function restyle() {
      shapes = null;
      whole = true;
    }

    function resize(cssWidth) {
      const ratio = window.devicePixelRatio || 1;
      const px = Math.max(0, Math.round(cssWidth * ratio));
      if (px === size) return false;
      size = px;
      for (const c of [canvas, back.canvas, veinSheet.canvas, core.canvas]) {
        c.width = px;
        c.height = px;
      }
      // Shown at exactly its pixel size, so the page never resamples it.
      canvas.style.width = `${px / ratio}px`;
      canvas.style.height = `${px / ratio}px`;
      backKey = '';
      coreKey = '';
      whole = true;
      return true;
    }

    function readStyles() {
      shapes = {};
      for (const [name, node] of Object.entries(layers)) shapes[name] = readLayer(ctx, node, svgRoot);
      backKey = '';
      coreKey = '';
    }

    function draw(m) {
      if (!size) return;
      if (!shapes) readStyles();
      const k = size / 400;
      const c = size / 2;
      const sKey = fixed(m.scale, 3);
      const s = Number(sKey);
      const coreScale = Number(fixed(0.35 + 0.65 * m.scale, 3));

      if (sKey !== backKey) {
        backKey = sKey;
        whole = true;
        const b = back.ctx;
        b.setTransform(1, 0, 0, 1, 0, 0);
        b.clearRect(0, 0, size, size);
        b.setTransform(k, 0, 0, k, c, c);
        drawShapes(b, shapes.halo, Number(fixed(0.5 + 0.5 * m.scale, 3)));
        // The veins fade as one group: drawn apart at full strength, then laid on.
        const v = veinSheet.ctx;
        v.setTransform(1, 0, 0, 1, 0, 0);
        v.clearRect(0, 0, size, size);
        v.setTransform(k * s, 0, 0, k * s, c, c);
        drawShapes(v, shapes.veins, 1);
        b.setTransform(1, 0, 0, 1, 0, 0);
        b.globalAlpha = Number(fixed(0.35 + 0.65 * m.scale, 3));
        b.drawImage(veinSheet.canvas, 0, 0);
        b.globalAlpha = 1;
      }
      const key = `${coreScale}|${shapes.core.map((sh) => (sh.d === null ? '' : sh.node.getAttribute('d'))).join('|')}`;
      if (key !== coreKey) {
        coreKey = key;
        whole = true;
        const o = core.ctx;
        o.setTransform(1, 0, 0, 1, 0, 0);
        o.clearRect(0, 0, size, size);
        o.setTransform(k * coreScale, 0, 0, k * coreScale, c, c);
        drawShapes(o, shapes.core, 1);
      }

      // At rest only the square the rings turn in changes: repaint just that.
      const reach = whole ? c : Math.min(c, Math.ceil(Math.max(s * RING_REACH, coreScale * CORE_REACH) * k) + 2);
      const x0 = Math.max(0, Math.floor(c - reach));
      const w = Math.min(size, Math.ceil(c + reach)) - x0;
      whole = false;
      ctx.setTransform(1, 0, 0, 1, 0, 0);
      ctx.save();
      ctx.beginPath();
      ctx.rect(x0, x0, w, w);
      ctx.clip();
      ctx.clearRect(x0, x0, w, w);
      ctx.drawImage(back.canvas, x0, x0, w, w, x0, x0, w, w);
      ctx.setTransform(k * s, 0, 0, k * s, c, c);
      for (const r of RINGS) drawShapes(ctx, shapes[r], 1, (Number(fixed(m.angle[r], 2)) * Math.PI) / 180);
      ctx.setTransform(1, 0, 0, 1, 0, 0);
      ctx.drawImage(core.canvas, x0, x0, w, w, x0, x0, w, w);
      ctx.restore();
    }

    return { draw, resize, restyle };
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
  let inBackground = false;
  let idle = false;
  let lastInput = 0;
  let idleTimer = 0;
  let planned = 0;
  let unitPx = 270 / 400;
  let canvas = null;
  let painter = null;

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

    if (!canvasSupported()) return;
    canvas = document.createElement('canvas');
    canvas.className = 'eye-canvas';
    canvas.setAttribute('aria-hidden', 'true');
    const layers = {};
    for (const name of ['halo', 'veins', ...RINGS, 'core']) layers[name] = parts[name];
    painter = createPainter(canvas, svg, layers);
    if (!painter) {
      canvas = null;
      return;
    }
    svg.classList.add('eye-model');
    host.appendChild(canvas);
  }

  /** Paints the current frame on the canvas right away (after a resize or a new look). */
  function redraw() {
    if (painter) painter.draw(motion);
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
    catchUp(motion, seconds, planned, reduced ? 0.2 : 1);
    paint(frameView(motion));
    if (painter) painter.draw(motion);
    schedule(paintInterval(motion, unitPx, inBackground, idle));
  }

  const running = () => svg !== null && !hostHidden && document.visibilityState !== 'hidden';

  // Waits with a timer, not with idle display frames, until the next paint is due.
  function schedule(seconds) {
    if (rafId || timer || !running()) return;
    const ms = seconds * 1000;
    if (ms < 12) {
      planned = 0;
      rafId = requestAnimationFrame(frame);
      return;
    }
    planned = seconds;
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

  /** Follows the eye's box: the pace of the paints and the canvas's size. */
  function measure() {
    const w = el ? el.getBoundingClientRect().width : 0;
    if (w > 0) unitPx = w / 400;
    if (painter && painter.resize(w)) redraw();
  }

  /** The look changed (theme colours, reduced motion): the canvas reads it again. */
  function restyle() {
    if (!painter) return;
    painter.restyle();
    redraw();
  }

  function setReduced(on) {
    reduced = !!on;
    if (svg) svg.classList.toggle('reduced', reduced);
    restyle();
  }

  function watchBox() {
    window.addEventListener('resize', measure);
    if (typeof ResizeObserver === 'function') new ResizeObserver(measure).observe(el);
    if (!painter) return;
    // Theme colours arrive as data-theme on the eye or on the page.
    const themes = new MutationObserver(restyle);
    for (const n of [document.documentElement, document.body, el]) {
      if (n) themes.observe(n, { attributes: true, attributeFilter: ['data-theme', 'class', 'style'] });
    }
    // A new pixel density (another monitor) needs a new canvas size.
    const density = () => {
      if (typeof matchMedia !== 'function') return;
      const mq = matchMedia(`(resolution: ${window.devicePixelRatio || 1}dppx)`);
      if (!mq.addEventListener) return;
      mq.addEventListener('change', () => {
        measure();
        density();
      }, { once: true });
    };
    density();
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
    watchBox();
    watchInput();
    measure();
    document.addEventListener('visibilitychange', wake);
    const host = window.rivoriHost;
    if (host && typeof host.on === 'function') {
      host.on('window-state', (s) => {
        hostHidden = !!(s && (s.minimized || s.visible === false));
        const back = inBackground && !!(s && s.focused);
        inBackground = !!(s && s.focused === false);
        if (back) onInput();
        wake();
      });
    }
    schedule(0);
  }

  /** Paints at the next display frame instead of at a pending slow paint, still counting the time waited so far. */
  function hurry() {
    const waited = timer ? planned : 0;
    if (timer) {
      clearTimeout(timer);
      timer = 0;
    }
    schedule(0);
    if (waited) planned = waited;
  }

  /** Sets the eye's state; other values than idle, think and speak are ignored. */
  function setState(s) {
    if (!enter(motion, s)) return;
    hurry();
  }

  // ---- nobody looking: a minute without input ----

  function armIdle(ms) {
    clearTimeout(idleTimer);
    idleTimer = setTimeout(() => {
      const left = lastInput + IDLE_AFTER_MS - Date.now();
      if (left > 0) armIdle(left);
      else idle = true;
    }, ms);
  }

  function onInput() {
    lastInput = Date.now();
    if (!idle) return;
    idle = false;
    armIdle(IDLE_AFTER_MS);
    hurry();
  }

  function watchInput() {
    const options = { capture: true, passive: true };
    for (const type of ['keydown', 'pointerdown', 'pointermove', 'wheel', 'touchstart']) {
      window.addEventListener(type, onInput, options);
    }
    lastInput = Date.now();
    armIdle(IDLE_AFTER_MS);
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
    veins, ticks, blade, createMotion, advance, catchUp, enter, frameView, paintInterval,
    get reduced() { return reduced; },
    /** True once nobody has touched the window for a minute: the eye paints in coarse steps. */
    get idle() { return idle; },
    /** What paints the eye: 'canvas', or 'svg' where the browser has no 2D canvas. */
    get painter() { return painter ? 'canvas' : 'svg'; },
    get running() { return rafId !== 0 || timer !== 0; },
    /** Seconds the loop last chose to wait before painting again (0: the next display frame). */
    get interval() { return planned; },
  };
})();
