// The live meters (processor, memory, internet speed, battery) on the shared
// Sampler, and the disk meter. Gauges and graphs are drawn on canvases at the
// screen's pixel density, in the colours of the page's style variables, and only
// when something changed: a new sample, a new size or a new theme.
'use strict';

const Meters = (() => {
  const { sampleOf, demoAnswer, TICK_MS, HISTORY } = Sampler.logic;
  const NET_FLOOR = 262144; // 256 kB/s: the network scale never drops below this
  const KiB = 1024;
  const GiB = 1024 ** 3;
  const DISK_MS = 60000;

  // ---- texts and figures ----

  const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));
  const num = (v) => (Number.isFinite(Number(v)) && v !== null ? Number(v) : 0);

  /** "34%": the value rounded. */
  function percentText(value) {
    return `${Math.round(num(value)) || 0}%`;
  }

  /** Bytes per second as "512 kB/s", "1.5 MB/s" (Dutch "1,5 MB/s") or "12 MB/s". */
  function rateText(perSecond) {
    const kB = Math.max(0, num(perSecond)) / KiB;
    if (kB < 1000) return `${Math.round(kB)} kB/s`;
    const MB = kB / 1024;
    return `${MB < 10 ? WidgetUtil.decimal(MB, 1) : String(Math.round(MB))} MB/s`;
  }

  /** The top of the network scale: 1.1 × the largest rate in the history, at least 1.1 × 256 kB/s. */
  function netTop(history) {
    let peak = NET_FLOOR;
    for (const s of history) peak = Math.max(peak, num(s.down), num(s.up));
    return peak * 1.1;
  }

  /** The preview's two drives. */
  const DEMO_DISKS = [
    { mount: 'C:\\', total: 512 * GiB, free: 140 * GiB },
    { mount: 'D:\\', total: 1024 * GiB, free: 90 * GiB },
  ];

  /** A drive as the disk meter shows it: used percentage and whether it is nearly full (90 % used or more). */
  function driveView(d) {
    const used = ((d.total - d.free) / d.total) * 100;
    return { name: SystemInfo.driveName(d.mount), used: clamp(used, 0, 100), full: (d.total - d.free) * 10 >= d.total * 9, free: d.free };
  }

  // ---- drawing ----

  const ARC_START = 0.75 * Math.PI;
  const ARC_SWEEP = 1.5 * Math.PI;

  /** The colours and type faces from the style variables of the element's place in the page. */
  function readPalette(node) {
    const cs = getComputedStyle(node);
    const v = (name, fallback) => cs.getPropertyValue(name).trim() || fallback;
    return {
      accent: v('--accent-rgb', '80, 168, 222'),
      warn: v('--meter-warn-rgb', '232, 134, 42'),
      cream: v('--cream', '#f8dec4'),
      serif: v('--meter-serif', 'serif'),
      sans: cs.fontFamily || 'sans-serif',
    };
  }

  const rgba = (triple, alpha) => `rgba(${triple}, ${alpha})`;

  /** Sizes the canvas's pixels to its CSS size times the pixel density; answers a cleared context in CSS pixels. */
  function prepare(canvas, width, height) {
    const dpr = window.devicePixelRatio || 1;
    const pw = Math.max(1, Math.round(width * dpr));
    const ph = Math.max(1, Math.round(height * dpr));
    if (canvas.width !== pw) canvas.width = pw;
    if (canvas.height !== ph) canvas.height = ph;
    canvas.style.width = `${width}px`;
    canvas.style.height = `${height}px`;
    const ctx = canvas.getContext('2d');
    if (!ctx) return null;
    ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
    ctx.clearRect(0, 0, width, height);
    return ctx;
  }

  /** Sets a font no wider than maxWidth for the text (down to 8 px); answers the size used. */
  function fitFont(ctx, text, size, face, maxWidth, weight = '') {
    let px = size;
    for (;;) {
      ctx.font = `${weight} ${px}px ${face}`.trim();
      if (px <= 8 || ctx.measureText(text).width <= maxWidth) return px;
      px = Math.max(8, px * 0.92);
    }
  }

  /** A 270° gauge: { value 0–100 or null, big, label, warn }. */
  function drawGauge(ctx, w, h, g, pal) {
    const cx = w / 2;
    const cy = h * 0.56;
    const R = Math.min(0.36 * w, 0.46 * h);
    const width = Math.max(6, 0.16 * R);
    ctx.lineCap = 'round';

    ctx.beginPath();
    ctx.arc(cx, cy, R, ARC_START, ARC_START + ARC_SWEEP);
    ctx.strokeStyle = rgba(pal.accent, 0.14);
    ctx.lineWidth = width;
    ctx.stroke();

    ctx.lineCap = 'butt';
    ctx.lineWidth = 1;
    ctx.strokeStyle = rgba(pal.accent, 0.35);
    ctx.beginPath();
    for (let i = 0; i <= 10; i += 1) {
      const a = ARC_START + (ARC_SWEEP * i) / 10;
      const inner = 1.14 * R;
      const outer = inner + (i % 5 === 0 ? 7 : 3);
      ctx.moveTo(cx + Math.cos(a) * inner, cy + Math.sin(a) * inner);
      ctx.lineTo(cx + Math.cos(a) * outer, cy + Math.sin(a) * outer);
    }
    ctx.stroke();

    if (g.value === null || g.value === undefined) return;
    const value = clamp(num(g.value), 0, 100);
    const colour = g.warn ? rgba(pal.warn, 1) : rgba(pal.accent, 1);
    if (value > 0) {
      ctx.save();
      ctx.lineCap = 'round';
      ctx.lineWidth = width;
      ctx.strokeStyle = colour;
      ctx.shadowColor = colour;
      ctx.shadowBlur = 10;
      ctx.beginPath();
      ctx.arc(cx, cy, R, ARC_START, ARC_START + (ARC_SWEEP * value) / 100);
      ctx.stroke();
      ctx.restore();
    }

    ctx.textAlign = 'center';
    ctx.textBaseline = 'middle';
    if (g.big) {
      fitFont(ctx, g.big, 0.42 * R, pal.serif, 1.55 * R);
      ctx.fillStyle = pal.cream;
      ctx.fillText(g.big, cx, cy);
    }
    if (g.label) {
      fitFont(ctx, g.label, Math.max(10, 0.16 * R), pal.serif, 1.7 * R);
      ctx.fillStyle = rgba(pal.accent, 0.9);
      ctx.fillText(g.label, cx, cy + 0.38 * R);
    }
  }

  /** A history graph: { top, left, right, lines: [{ values, filled, warn }] }. */
  function drawGraph(ctx, w, h, g, pal) {
    const x0 = 4;
    const x1 = w - 4;
    const y0 = 16;
    const y1 = h - 6;
    const pw = x1 - x0;
    const ph = y1 - y0;

    ctx.lineWidth = 1;
    ctx.strokeStyle = rgba(pal.accent, 0.12);
    ctx.beginPath();
    for (const f of [0, 0.25, 0.5, 0.75, 1]) {
      const y = Math.round(y0 + ph * f) + 0.5;
      ctx.moveTo(x0, y);
      ctx.lineTo(x1, y);
    }
    ctx.stroke();

    ctx.textBaseline = 'alphabetic';
    if (g.left) {
      ctx.font = `11px ${pal.sans}`;
      ctx.textAlign = 'left';
      ctx.fillStyle = rgba(pal.accent, 0.75);
      ctx.fillText(g.left, x0, 11);
    }
    if (g.right) {
      ctx.font = `600 12px ${pal.sans}`;
      ctx.textAlign = 'right';
      ctx.fillStyle = pal.cream;
      ctx.fillText(g.right, x1, 11);
    }

    const top = g.top > 0 ? g.top : 1;
    const step = pw / (HISTORY - 1);
    for (const line of g.lines) {
      const values = line.values.slice(-HISTORY);
      if (values.length < 2) continue;
      const n = values.length;
      const points = values.map((v, i) => [x1 - (n - 1 - i) * step, y1 - (clamp(num(v), 0, top) / top) * ph]);
      const colour = line.warn ? pal.warn : pal.accent;
      const trace = () => {
        ctx.beginPath();
        points.forEach(([x, y], i) => (i ? ctx.lineTo(x, y) : ctx.moveTo(x, y)));
      };
      if (line.filled) {
        trace();
        ctx.lineTo(points[n - 1][0], y1);
        ctx.lineTo(points[0][0], y1);
        ctx.closePath();
        const fill = ctx.createLinearGradient(0, y0, 0, y1);
        fill.addColorStop(0, rgba(colour, 0.35));
        fill.addColorStop(1, rgba(colour, 0.02));
        ctx.fillStyle = fill;
        ctx.fill();
      }
      trace();
      ctx.lineWidth = 1.6;
      ctx.lineJoin = 'round';
      ctx.lineCap = 'round';
      ctx.strokeStyle = rgba(colour, 1);
      ctx.stroke();
    }
  }

  // ---- shared widget parts ----

  /**
   * Keeps the canvases of one widget in step with the page: draw() is batched into one
   * display frame; a new size, pixel density or theme redraws with fresh colours.
   */
  function painter(life, node, drawNow) {
    let palette = null;
    let pending = false;
    function draw() {
      if (pending) return;
      pending = true;
      life.frame(() => {
        pending = false;
        if (!node.isConnected) return;
        if (!palette) palette = readPalette(node);
        drawNow(palette);
      });
    }
    const fresh = () => {
      palette = null;
      draw();
    };
    if (typeof ResizeObserver === 'function') life.observe(new ResizeObserver(() => draw()), node);
    if (typeof MutationObserver === 'function') {
      const themes = new MutationObserver(fresh);
      themes.observe(document.body, { attributes: true, attributeFilter: ['data-theme', 'data-mode'] });
      life.add(() => themes.disconnect());
    }
    life.listen(document, 'modechange', fresh);
    // The pixel density changes when the window moves to another screen or the zoom changes.
    const followDensity = () => {
      if (typeof matchMedia !== 'function') return;
      const query = matchMedia(`(resolution: ${window.devicePixelRatio || 1}dppx)`);
      const off = life.listen(query, 'change', () => {
        off();
        followDensity();
        draw();
      });
    };
    followDensity();
    return { draw, fresh };
  }

  /** The view switch: one button per view, the stored one pressed; onChange after a switch. */
  function viewSwitch(life, ctx, views, onChange) {
    const group = WidgetUtil.el('div', 'meter-views');
    group.setAttribute('role', 'group');
    const buttons = views.map((view) => {
      const b = WidgetUtil.el('button', 'meter-view', ctx.t(`meter.view.${view}`));
      b.type = 'button';
      b.dataset.view = view;
      return b;
    });
    const mark = () => {
      for (const b of buttons) {
        const on = b.dataset.view === ctx.state.view;
        b.classList.toggle('on', on);
        b.setAttribute('aria-pressed', String(on));
      }
    };
    group.append(...buttons);
    mark();
    life.listen(group, 'click', (e) => {
      const b = e.target.closest('.meter-view');
      if (!b || b.dataset.view === ctx.state.view) return;
      ctx.state.view = b.dataset.view;
      ctx.save();
      mark();
      onChange();
    });
    return group;
  }

  function demoLine(ctx) {
    return WidgetUtil.el('p', 'meter-demo', ctx.t('meter.demo'));
  }

  // ---- live meters ----

  const LIVE = {
    cpu: {
      gauge: (s, _h, t) => ({ value: s.cpu, big: percentText(s.cpu), label: t('meter.cpuLabel'), warn: s.cpu >= 85 }),
      graph: (s, h) => ({ top: 100, left: '100%', right: percentText(s.cpu), lines: [{ values: h.map((x) => x.cpu), filled: true }] }),
      note: (s, t) => {
        if (!s.cpuName) return '';
        return s.cores.length ? `${s.cpuName} · ${t('meter.cores', { n: s.cores.length })}` : s.cpuName;
      },
    },
    ram: {
      gauge: (s, _h, t) => ({ value: s.mem, big: percentText(s.mem), label: t('meter.ramLabel'), warn: s.mem >= 90 }),
      graph: (s, h) => ({ top: 100, left: '100%', right: percentText(s.mem), lines: [{ values: h.map((x) => x.mem), filled: true }] }),
      note: (s, t) => t('meter.ramUse', { used: WidgetUtil.bytes(s.memUsed), total: WidgetUtil.bytes(s.memTotal) }),
    },
    netspeed: {
      gauge: (s, h, t) => ({ value: (s.down / netTop(h)) * 100, big: rateText(s.down), label: t('meter.download'), warn: false }),
      graph: (s, h) => {
        const top = netTop(h);
        return {
          top,
          left: rateText(top),
          right: `↓ ${rateText(s.down)}`,
          lines: [{ values: h.map((x) => x.down), filled: true }, { values: h.map((x) => x.up), filled: false, warn: true }],
        };
      },
      note: (s) => `↓ ${rateText(s.down)}   ↑ ${rateText(s.up)}`,
    },
    battery: {
      gauge: (s, _h, t) => ({ value: s.bat, big: percentText(s.bat), label: t(s.charging ? 'meter.charging' : 'meter.batLabel'), warn: s.bat <= 15 }),
      graph: (s, h) => ({
        top: 100,
        left: '100%',
        right: percentText(s.bat),
        lines: [{ values: h.map((x) => x.bat).filter((v) => v !== null), filled: true }],
      }),
      note: (s, t) => {
        if (s.charging) return t('meter.charging');
        return s.bat <= 15 ? t('meter.batLow') : '';
      },
    },
  };

  const GAUGE_MIN = 120;

  function mountLive(type, body, ctx) {
    const { el } = WidgetUtil;
    const { life } = ctx;
    const kind = LIVE[type];
    if (ctx.state.view !== 'graph') ctx.state.view = 'meter';

    const stage = el('div', 'meter-stage');
    const canvas = el('canvas', 'meter-canvas');
    canvas.setAttribute('role', 'img');
    stage.append(canvas);
    const note = el('p', 'meter-note');
    let sample = null;
    let samples = [];

    const paint = painter(life, stage, (pal) => {
      const w = Math.max(GAUGE_MIN, stage.clientWidth);
      const h = stage.clientHeight || 150;
      if (!stage.clientWidth) return;
      const g = prepare(canvas, w, h);
      const empty = sample && type === 'battery' && sample.bat === null;
      if (!g || empty) return;
      const graph = ctx.state.view === 'graph';
      if (!sample) {
        if (graph) drawGraph(g, w, h, { top: 100, lines: [] }, pal);
        else drawGauge(g, w, h, { value: null }, pal);
        return;
      }
      if (graph) drawGraph(g, w, h, kind.graph(sample, samples, ctx.t), pal);
      else drawGauge(g, w, h, kind.gauge(sample, samples, ctx.t), pal);
    });

    function update() {
      if (sample && type === 'battery' && sample.bat === null) {
        note.textContent = ctx.t('meter.noBattery');
        canvas.setAttribute('aria-label', note.textContent);
        stage.classList.add('empty');
      } else if (sample) {
        note.textContent = kind.note(sample, ctx.t);
        note.classList.toggle('warn', type === 'battery' && !sample.charging && sample.bat <= 15);
        const g = kind.gauge(sample, samples, ctx.t);
        canvas.setAttribute('aria-label', `${g.big} ${g.label}`);
        stage.classList.remove('empty');
      }
      paint.draw();
    }

    const head = el('div', 'meter-head');
    head.append(viewSwitch(life, ctx, ['meter', 'graph'], update));
    body.append(head, stage, note);
    if (!SystemInfo.host()) body.append(demoLine(ctx));

    life.add(Sampler.subscribe((s, h) => {
      sample = s;
      samples = h;
      update();
    }));
    update();
    return { unmount: () => life.stop() };
  }

  // ---- disk meter ----

  const DISK_GAUGE_H = 110;

  function mountDisks(body, ctx) {
    const { el } = WidgetUtil;
    const { life } = ctx;
    if (ctx.state.view !== 'bars') ctx.state.view = 'meter';
    const demo = !SystemInfo.host();
    const area = el('div', 'disk-area');
    let drives = null;
    let shown = '';
    let gauges = [];

    const paint = painter(life, area, (pal) => {
      for (const { canvas, stage, drive } of gauges) {
        if (!stage.clientWidth) continue;
        const w = Math.max(GAUGE_MIN, stage.clientWidth);
        const g = prepare(canvas, w, DISK_GAUGE_H);
        if (g) drawGauge(g, w, DISK_GAUGE_H, { value: drive.used, big: percentText(drive.used), label: ctx.t('system.disk', { name: drive.name }), warn: drive.full }, pal);
      }
    });

    function freeText(d) {
      return ctx.t('meter.diskFree', { free: WidgetUtil.bytes(d.free) });
    }

    function render() {
      const key = `${ctx.state.view}|${JSON.stringify(drives)}`;
      if (key === shown) return;
      shown = key;
      gauges = [];
      const views = (drives || []).map(driveView);
      if (drives && !views.length) {
        area.replaceChildren(el('p', 'widget-empty empty meter-empty', ctx.t('system.onlyInApp')));
        return;
      }
      if (ctx.state.view === 'bars') {
        const list = el('ul', 'disk-bars');
        for (const d of views) {
          const row = el('li', 'disk-row');
          const bar = el('div', 'disk-bar');
          bar.setAttribute('role', 'meter');
          bar.setAttribute('aria-valuemin', '0');
          bar.setAttribute('aria-valuemax', '100');
          bar.setAttribute('aria-valuenow', d.used.toFixed(1));
          bar.setAttribute('aria-label', `${d.name}: ${percentText(d.used)}`);
          const fill = el('div', 'disk-fill');
          fill.style.width = `${d.used.toFixed(1)}%`;
          if (d.full) row.classList.add('warn');
          bar.append(fill);
          row.append(el('span', 'disk-name', d.name), bar, el('span', 'disk-free', freeText(d)));
          list.append(row);
        }
        area.replaceChildren(list);
        return;
      }
      const grid = el('div', 'disk-grid');
      for (const d of views) {
        const cell = el('div', 'disk-cell');
        const stage = el('div', 'disk-stage');
        const canvas = el('canvas', 'meter-canvas');
        canvas.setAttribute('role', 'img');
        canvas.setAttribute('aria-label', `${ctx.t('system.disk', { name: d.name })}: ${percentText(d.used)}`);
        stage.append(canvas);
        cell.append(stage, el('p', 'disk-free', freeText(d)));
        if (d.full) cell.classList.add('warn');
        grid.append(cell);
        gauges.push({ canvas, stage, drive: d });
      }
      area.replaceChildren(grid);
      paint.draw();
    }

    async function load() {
      if (demo) {
        drives = DEMO_DISKS;
      } else {
        try {
          const status = await SystemInfo.status();
          drives = status.disks;
        } catch (err) {
          console.error('Laden mislukt', 'system_status', err);
          if (!drives) drives = [];
        }
      }
      if (life.alive) render();
    }

    const head = el('div', 'meter-head');
    head.append(viewSwitch(life, ctx, ['meter', 'bars'], render));
    body.append(head, area);
    if (demo) body.append(demoLine(ctx));
    load();
    life.interval(load, DISK_MS);
    return { unmount: () => life.stop() };
  }

  const logic = { percentText, rateText, netTop, sampleOf, demoAnswer, driveView, DEMO_DISKS, TICK_MS, HISTORY, NET_FLOOR };

  return {
    subscribe: Sampler.subscribe,
    /** The kept samples, oldest first (a copy). */
    get history() { return Sampler.history; },
    /** Whether the sampling loop runs. */
    get running() { return Sampler.running; },
    logic,
    mountLive,
    mountDisks,
  };
})();

for (const type of ['cpu', 'ram', 'netspeed', 'battery']) {
  Widgets.register({
    type,
    titleKey: `widget.${type}`,
    single: true,
    defaultState: () => ({ view: 'meter' }),
    mount: (body, ctx) => Meters.mountLive(type, body, ctx),
  });
}

Widgets.register({
  type: 'disks',
  titleKey: 'widget.disks',
  single: true,
  defaultState: () => ({ view: 'meter' }),
  mount: (body, ctx) => Meters.mountDisks(body, ctx),
});
