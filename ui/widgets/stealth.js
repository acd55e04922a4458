// Dodge the cameras: lead a small light through a maze to the exit while wall cameras
// sweep back and forth. Each level comes from a seed, and is handed out only after a
// check has shown that its exit can be reached unseen.
(() => {
  const STEP = 0.15;
  const HOLD_FIRST = STEP + 0.08;
  const SOLVE_STEP = 0.16;
  const HORIZON = 90;
  const MAX_TICKS = Math.ceil(HORIZON / SOLVE_STEP);
  const MAX_H = 260;
  const GRACE = { rivori: 0.12, rire: 0.35 };
  const BRAID = 0.14;
  const HALF = 0.42;
  const TRIES = 30;
  const SAY_GAP_MS = 45000;
  const RETRY_MS = 1600;
  const RAYS = 29;
  const MAX_DT = 0.05;
  const TAU = Math.PI * 2;
  const DISTRICTS = ['Corktown', 'Mexicantown', 'Dearborn', 'Hamtramck', 'Midtown', 'Rouge', 'Greektown', 'Eastern Market',
    'New Center', 'Belle Isle', 'Southwest', 'Highland Park', 'Brush Park', 'Indian Village', 'Boston-Edison', 'Downtown'];
  const LAPS = ['', ' II', ' III', ' IV', ' V'];
  // Directions in the order every rule walks them: right, left, down, up.
  const DIRS = [[1, 0], [-1, 0], [0, 1], [0, -1]];

  /** The angle difference normalised to (−π, π]. */
  function turn(d) {
    let x = d;
    while (x <= -Math.PI) x += TAU;
    while (x > Math.PI) x -= TAU;
    return x;
  }

  const logic = {
    STEP,
    HOLD_FIRST,
    SOLVE_STEP,
    MAX_H,
    MAX_DT,
    GRACE,
    DISTRICTS,
    BRAID,

    /** The district name of a level: the sixteen names in turn, then with II, III, IV and V. */
    districtName(level) {
      const i = (level - 1) % 16;
      const lap = Math.floor((level - 1) / 16);
      return DISTRICTS[i] + LAPS[Math.min(lap, 4)];
    },

    /** The field of a level: { cols, rows }, both odd, growing to 29 × 15. */
    sizeFor(level) {
      return {
        cols: Math.min(29, 17 + 2 * Math.floor((level - 1) / 2)),
        rows: Math.min(15, 9 + 2 * Math.floor((level - 1) / 3)),
      };
    },

    /** Whether (x, y) is a wall: outside the grid or a wall square. */
    isWall(grid, x, y) {
      return y < 0 || y >= grid.length || x < 0 || x >= grid[0].length || grid[y][x] === 1;
    },

    /** A maze: depth-first carving from (1,1) over the odd squares, then a few walls opened (braiding). */
    makeMaze(cols, rows, random, braid = BRAID) {
      const grid = Array.from({ length: rows }, () => new Array(cols).fill(1));
      grid[1][1] = 0;
      const stack = [[1, 1]];
      while (stack.length) {
        const [x, y] = stack[stack.length - 1];
        const options = [];
        for (const [dx, dy] of DIRS) {
          const nx = x + 2 * dx;
          const ny = y + 2 * dy;
          if (nx > 0 && nx < cols - 1 && ny > 0 && ny < rows - 1 && grid[ny][nx] === 1) options.push([dx, dy]);
        }
        if (!options.length) {
          stack.pop();
          continue;
        }
        const [dx, dy] = options[Math.floor(random() * options.length)];
        grid[y + dy][x + dx] = 0;
        grid[y + 2 * dy][x + 2 * dx] = 0;
        stack.push([x + 2 * dx, y + 2 * dy]);
      }
      for (let y = 1; y < rows - 1; y += 1) {
        for (let x = 1; x < cols - 1; x += 1) {
          if (grid[y][x] === 0 || x % 2 === y % 2) continue;
          const across = grid[y][x - 1] === 0 && grid[y][x + 1] === 0;
          const along = grid[y - 1][x] === 0 && grid[y + 1][x] === 0;
          if ((across || along) && random() < braid) grid[y][x] = 0;
        }
      }
      return grid;
    },

    /** The fewest steps from a to b ({x, y}) over floor squares, or −1. */
    pathLength(grid, a, b) {
      if (logic.isWall(grid, a.x, a.y) || logic.isWall(grid, b.x, b.y)) return -1;
      const cols = grid[0].length;
      const dist = new Int32Array(grid.length * cols).fill(-1);
      const queue = [a.y * cols + a.x];
      dist[queue[0]] = 0;
      for (let head = 0; head < queue.length; head += 1) {
        const at = queue[head];
        const x = at % cols;
        const y = (at - x) / cols;
        if (x === b.x && y === b.y) return dist[at];
        for (const [dx, dy] of DIRS) {
          const nx = x + dx;
          const ny = y + dy;
          const next = ny * cols + nx;
          if (logic.isWall(grid, nx, ny) || dist[next] !== -1) continue;
          dist[next] = dist[at] + 1;
          queue.push(next);
        }
      }
      return -1;
    },

    /** The direction a camera looks at game time t. */
    angleAt(cam, t) {
      return cam.base + cam.amp * Math.sin(cam.phase + (t * TAU) / cam.period);
    },

    /** Whether a camera looking in direction a sees square (sx, sy): in reach, in its cone, no wall between. */
    seesTile(grid, cam, a, sx, sy) {
      const dx = sx + 0.5 - cam.x;
      const dy = sy + 0.5 - cam.y;
      const d = Math.hypot(dx, dy);
      if (d > cam.range) return false;
      if (Math.abs(turn(Math.atan2(dy, dx) - a)) > cam.half) return false;
      return logic.clearLine(grid, cam, dx, dy, d);
    },

    /** Whether the straight line from a camera's lens over (dx, dy) meets no wall but its own. */
    clearLine(grid, cam, dx, dy, d) {
      const n = Math.ceil(d / 0.05);
      for (let i = 1; i < n; i += 1) {
        const qx = Math.floor(cam.x + (dx * i) / n);
        const qy = Math.floor(cam.y + (dy * i) / n);
        if (qx === cam.tx && qy === cam.ty) continue;
        if (logic.isWall(grid, qx, qy)) return false;
      }
      return true;
    },

    /** How far a camera's ray in direction a reaches before a wall: for drawing its cone. */
    rayLength(grid, cam, a) {
      const cx = Math.cos(a);
      const cy = Math.sin(a);
      for (let k = 1; k * 0.04 < cam.range; k += 1) {
        const s = k * 0.04;
        const qx = Math.floor(cam.x + cx * s);
        const qy = Math.floor(cam.y + cy * s);
        if ((qx !== cam.tx || qy !== cam.ty) && logic.isWall(grid, qx, qy)) return s;
      }
      return cam.range;
    },

    /** Whether any camera sees square (sx, sy) at game time t. */
    seenAt(grid, cams, sx, sy, t) {
      return cams.some((cam) => logic.seesTile(grid, cam, logic.angleAt(cam, t), sx, sy));
    },

    /** Whether a camera sees square (sx, sy) anywhere in its sweep (33 directions). */
    everSees(grid, cam, sx, sy) {
      for (let k = 0; k <= 32; k += 1) {
        if (logic.seesTile(grid, cam, cam.base + cam.amp * Math.sin((k / 32) * TAU), sx, sy)) return true;
      }
      return false;
    },

    /** Up to `want` cameras on wall squares facing floor, never near the start or exit or each other, never seeing the start. */
    placeCameras(grid, start, exit, want, random, level) {
      const rows = grid.length;
      const cols = grid[0].length;
      const spots = [];
      for (let y = 0; y < rows; y += 1) {
        for (let x = 0; x < cols; x += 1) {
          if (grid[y][x] !== 1) continue;
          DIRS.forEach(([dx, dy], dir) => {
            const nx = x + dx;
            const ny = y + dy;
            if (nx >= 0 && nx < cols && ny >= 0 && ny < rows && grid[ny][nx] === 0) spots.push({ x, y, dir });
          });
        }
      }
      for (let i = spots.length - 1; i > 0; i -= 1) {
        const j = Math.floor(random() * (i + 1));
        [spots[i], spots[j]] = [spots[j], spots[i]];
      }
      const range = Math.min(6, 4 + 0.15 * level);
      const basePeriod = Math.max(3.4, 6 - 0.2 * level);
      const cams = [];
      for (const spot of spots) {
        if (cams.length >= want) break;
        if (Math.hypot(spot.x - start.x, spot.y - start.y) < 4.5) continue;
        if (Math.hypot(spot.x - exit.x, spot.y - exit.y) < 1.5) continue;
        if (cams.some((c) => Math.hypot(spot.x - c.tx, spot.y - c.ty) < 3)) continue;
        const [dx, dy] = DIRS[spot.dir];
        const cam = {
          tx: spot.x,
          ty: spot.y,
          x: spot.x + 0.5 + dx * 0.42,
          y: spot.y + 0.5 + dy * 0.42,
          base: Math.atan2(dy, dx),
          amp: 0.85 + random() * 0.2,
          half: HALF,
          range,
          period: basePeriod * (0.85 + random() * 0.3),
          phase: random() * TAU,
        };
        if (logic.everSees(grid, cam, start.x, start.y)) continue;
        cams.push(cam);
      }
      return cams;
    },

    /**
     * Whether a player who may wait can reach the exit unseen: a sweep over ticks of 0.16 s
     * up to 90 s. Answers the tick count of the first arrival, or −1.
     */
    solvable(grid, cams, start, exit) {
      const rows = grid.length;
      const cols = grid[0].length;
      const size = rows * cols;
      const exitAt = exit.y * cols + exit.x;
      // Reach and line of sight do not depend on time: for each floor square, once, the
      // cameras that could see it and the angle they would need; per tick only the angles.
      const coverFrom = new Int32Array(size + 1);
      const coverCam = [];
      const coverAngle = [];
      for (let at = 0; at < size; at += 1) {
        coverFrom[at] = coverCam.length;
        const x = at % cols;
        const y = (at - x) / cols;
        if (grid[y][x] === 1) continue;
        cams.forEach((cam, c) => {
          const dx = x + 0.5 - cam.x;
          const dy = y + 0.5 - cam.y;
          const d = Math.hypot(dx, dy);
          if (d <= cam.range && logic.clearLine(grid, cam, dx, dy, d)) {
            coverCam.push(c);
            coverAngle.push(Math.atan2(dy, dx));
          }
        });
      }
      coverFrom[size] = coverCam.length;
      const a1 = new Float64Array(cams.length);
      const a2 = new Float64Array(cams.length);
      const seen = (at) => {
        for (let j = coverFrom[at]; j < coverFrom[at + 1]; j += 1) {
          const c = coverCam[j];
          const half = cams[c].half;
          if (Math.abs(turn(coverAngle[j] - a1[c])) <= half || Math.abs(turn(coverAngle[j] - a2[c])) <= half) return true;
        }
        return false;
      };
      const mark = new Uint8Array(size); // 0 unmarked, 1 reachable, 2 seen; per tick
      let current = [start.y * cols + start.x];
      const steps = [0, 1, -1, cols, -cols];
      for (let k = 0; k < MAX_TICKS; k += 1) {
        const t1 = (k + 0.5) * SOLVE_STEP;
        const t2 = (k + 1) * SOLVE_STEP;
        cams.forEach((cam, c) => {
          a1[c] = logic.angleAt(cam, t1);
          a2[c] = logic.angleAt(cam, t2);
        });
        mark.fill(0);
        let any = false;
        for (const at of current) {
          const x = at % cols;
          for (let s = 0; s < 5; s += 1) {
            const next = at + steps[s];
            if (s === 1 && x === cols - 1) continue;
            if (s === 2 && x === 0) continue;
            if (next < 0 || next >= size) continue;
            const nx = next % cols;
            if (grid[(next - nx) / cols][nx] === 1 || mark[next]) continue;
            if (seen(next)) {
              mark[next] = 2;
              continue;
            }
            mark[next] = 1;
            any = true;
            if (next === exitAt) return k + 1;
          }
        }
        if (!any) return -1;
        current = [];
        for (let i = 0; i < size; i += 1) if (mark[i] === 1) current.push(i);
      }
      return -1;
    },

    /** Level `level` from `seed` for a mode: maze, cameras and name; the same input always gives the same level. */
    buildLevel(level, seed, mode) {
      const random = Random.seeded(seed);
      const { cols, rows } = logic.sizeFor(level);
      const grid = logic.makeMaze(cols, rows, random, BRAID);
      const start = { x: 1, y: 1 };
      const exit = { x: cols - 2, y: rows - 2 };
      let want = Math.min(12, mode === 'rire' ? level : level + 1);
      let cams = [];
      let found = false;
      for (let attempt = 1; attempt <= TRIES; attempt += 1) {
        cams = logic.placeCameras(grid, start, exit, want, random, level);
        if (logic.solvable(grid, cams, start, exit) >= 0) {
          found = true;
          break;
        }
        if (attempt % 3 === 0 && want > 0) want -= 1;
      }
      if (!found) cams = [];
      return { level, seed, grid, cols, rows, start, exit, cams, name: logic.districtName(level) };
    },

    /**
     * A run through a level: the light on the start square, nothing seen yet. `held` is
     * the held direction key { dir, left } (left: seconds to its next repeat) or null;
     * `over` becomes "clear" at the exit and "seen" once the cameras have caught the light.
     */
    newRun(level) {
      return { x: level.start.x, y: level.start.y, time: 0, exposure: 0, spotted: false, held: null, over: null };
    },

    /** Moves the light one square in direction `dir` (0–3) unless a wall is there; answers whether it moved. */
    move(level, run, dir) {
      if (run.over) return false;
      const [dx, dy] = DIRS[dir];
      const nx = run.x + dx;
      const ny = run.y + dy;
      if (logic.isWall(level.grid, nx, ny)) return false;
      run.x = nx;
      run.y = ny;
      if (nx === level.exit.x && ny === level.exit.y) run.over = 'clear';
      return true;
    },

    /**
     * One frame of `dt` seconds (capped): time runs, a held key repeats its move every
     * STEP, and the exposure grows while a camera sees the light and drains twice as
     * fast while none does; beyond `grace` seconds the run is seen. Answers `run.over`.
     */
    frame(level, run, dt, grace) {
      if (run.over) return run.over;
      dt = Math.min(MAX_DT, Math.max(0, dt));
      run.time += dt;
      const held = run.held;
      if (held) {
        held.left -= dt;
        if (held.left <= 0) {
          held.left += STEP;
          if (held.left <= 0) held.left = STEP;
          logic.move(level, run, held.dir);
          if (run.over) return run.over;
        }
      }
      run.spotted = logic.seenAt(level.grid, level.cams, run.x, run.y, run.time);
      run.exposure = run.spotted ? run.exposure + dt : Math.max(0, run.exposure - 2 * dt);
      if (run.exposure > grace) run.over = 'seen';
      return run.over;
    },

    /**
     * The progress for playing level `reached` from a stored `best` (the furthest level
     * reached): { level, best, record }, record when it goes beyond the best.
     */
    progress(best, reached) {
      return { level: reached, best: Math.max(best, reached), record: reached > best };
    },
  };

  // ---- the widget ----

  const KEYS = {
    ArrowRight: 0, ArrowLeft: 1, ArrowDown: 2, ArrowUp: 3, d: 0, a: 1, s: 2, w: 3,
  };

  const currentMode = () => (Persona.mode === 'rire' ? 'rire' : 'rivori');
  const newSeed = () => Math.floor(Math.random() * 2 ** 31);

  /** A colour from the style sheet with an alpha: "#rgb", "#rrggbb" or "rgb(…)". */
  function withAlpha(color, alpha) {
    const c = String(color).trim();
    let rgb = null;
    if (/^#[0-9a-f]{6}$/i.test(c)) rgb = [1, 3, 5].map((i) => parseInt(c.slice(i, i + 2), 16));
    else if (/^#[0-9a-f]{3}$/i.test(c)) rgb = [1, 2, 3].map((i) => parseInt(c[i] + c[i], 16));
    else {
      const m = c.match(/\d+(\.\d+)?/g);
      if (m && m.length >= 3) rgb = m.slice(0, 3).map(Number);
    }
    return rgb ? `rgba(${rgb[0]}, ${rgb[1]}, ${rgb[2]}, ${alpha})` : c;
  }

  function mount(body, ctx) {
    const { el } = WidgetUtil;
    const { state, t, life } = ctx;
    const whole = (v, min) => Number.isInteger(v) && v >= min;
    if (!whole(state.best, 0)) state.best = 0;
    if (!whole(state.level, 1)) state.level = 1;
    if (!whole(state.seed, 0) || state.seed >= 2 ** 32) state.seed = 0;
    const mode = currentMode();

    let level = logic.buildLevel(state.level, state.seed || 1, mode);
    let gmode = 'start';
    let run = logic.newRun(level);
    let drawn = { ...level.start };
    let lastFrame = null;
    let stopLoop = () => {};
    let cancelRetry = () => {};
    let recordTold = false;
    const lastSaid = {};
    let sq = 20;
    let ox = 0;

    const root = el('div', 'stealth');
    const head = el('div', 'st-head');
    const levelText = el('span', 'st-level');
    const bestText = el('span', 'st-best');
    head.append(levelText, bestText);
    const field = el('div', 'st-field');
    const canvas = el('canvas', 'st-canvas');
    const overlay = el('div', 'st-overlay');
    overlay.setAttribute('aria-live', 'polite');
    field.append(canvas, overlay);
    root.append(head, field);
    body.append(root);
    WidgetUtil.gameArea(body, life, t('widget.stealth'), t('stealth.keys'));
    const g = canvas.getContext('2d');

    function speak(situation, info, limited) {
      const now = Date.now();
      if (limited && lastSaid[situation] !== undefined && now - lastSaid[situation] < SAY_GAP_MS) return;
      lastSaid[situation] = now;
      Rivori.sayLater(situation, info);
    }

    function drawHead() {
      levelText.textContent = t('stealth.level', { n: level.level, name: level.name });
      bestText.textContent = t('stealth.best', { n: state.best });
    }

    function size() {
      const W = Math.max(200, field.clientWidth || 0);
      const limit = ctx.big ? 48 : 26;
      const maxH = ctx.big ? Math.max(MAX_H, 0.62 * (window.innerHeight || 0)) : MAX_H;
      sq = Math.max(8, Math.min(limit, Math.floor(Math.min(W / level.cols, maxH / level.rows))));
      const H = level.rows * sq;
      ox = Math.floor((W - level.cols * sq) / 2);
      const dpr = window.devicePixelRatio || 1;
      canvas.style.width = `${W}px`;
      canvas.style.height = `${H}px`;
      field.style.height = `${H}px`;
      canvas.width = Math.round(W * dpr);
      canvas.height = Math.round(H * dpr);
      if (g) g.setTransform(dpr, 0, 0, dpr, 0, 0);
      draw();
    }

    function draw() {
      if (!g) return;
      const css = getComputedStyle(body);
      const v = (name) => css.getPropertyValue(name).trim();
      const accent = `rgb(${v('--accent-rgb') || '80, 168, 222'})`;
      const cream = v('--cream') || '#f8dec4';
      const warn = v('--warn') || '#e0a0a0';
      const muted = v('--muted') || '#7d8b99';
      const iceLight = v('--ice-light') || '#bfe8ff';
      const alarm = gmode === 'seen';
      const W = canvas.width / (window.devicePixelRatio || 1);
      g.clearRect(0, 0, W, canvas.height);
      const { grid, cols, rows } = level;

      g.fillStyle = withAlpha(accent, 0.2);
      for (let y = 0; y < rows; y += 1) {
        for (let x = 0; x < cols; x += 1) if (grid[y][x] === 1) g.fillRect(ox + x * sq, y * sq, sq, sq);
      }
      g.strokeStyle = withAlpha(accent, 0.35);
      g.lineWidth = 1;
      g.strokeRect(ox + 0.5, 0.5, cols * sq - 1, rows * sq - 1);

      const ex = ox + level.exit.x * sq;
      const ey = level.exit.y * sq;
      g.strokeStyle = cream;
      g.lineWidth = 1.5;
      g.strokeRect(ex + 2.5, ey + 2.5, sq - 5, sq - 5);
      g.fillStyle = cream;
      g.beginPath();
      g.moveTo(ex + 0.32 * sq, ey + 0.3 * sq);
      g.lineTo(ex + 0.7 * sq, ey + 0.5 * sq);
      g.lineTo(ex + 0.32 * sq, ey + 0.7 * sq);
      g.closePath();
      g.fill();

      for (const cam of level.cams) {
        const a = logic.angleAt(cam, run.time);
        const lx = ox + cam.x * sq;
        const ly = cam.y * sq;
        const sees = alarm || (gmode !== 'start' && logic.seesTile(level.grid, cam, a, run.x, run.y));
        g.fillStyle = withAlpha(warn, sees ? 0.38 : 0.16);
        g.beginPath();
        g.moveTo(lx, ly);
        for (let i = 0; i < RAYS; i += 1) {
          const ra = a - cam.half + (2 * cam.half * i) / (RAYS - 1);
          const len = logic.rayLength(level.grid, cam, ra) * sq;
          g.lineTo(lx + Math.cos(ra) * len, ly + Math.sin(ra) * len);
        }
        g.closePath();
        g.fill();
        g.save();
        g.translate(lx, ly);
        g.rotate(a);
        g.fillStyle = muted;
        g.fillRect(-0.32 * sq, -0.18 * sq, 0.42 * sq, 0.36 * sq);
        g.fillStyle = warn;
        g.beginPath();
        g.arc(0.12 * sq, 0, Math.max(1.5, 0.09 * sq), 0, TAU);
        g.fill();
        g.restore();
      }

      const px = ox + (drawn.x + 0.5) * sq;
      const py = (drawn.y + 0.5) * sq;
      const pulse = 1 + 0.08 * Math.sin(4 * run.time);
      const r = 0.9 * sq * pulse;
      const glow = g.createRadialGradient(px, py, 0, px, py, r);
      glow.addColorStop(0, withAlpha(iceLight, 0.75));
      glow.addColorStop(1, withAlpha(iceLight, 0));
      g.fillStyle = glow;
      g.beginPath();
      g.arc(px, py, r, 0, TAU);
      g.fill();
      g.fillStyle = run.spotted || alarm ? warn : cream;
      g.beginPath();
      g.arc(px, py, Math.max(2.5, 0.2 * sq), 0, TAU);
      g.fill();
    }

    function button(cls, text, onClick) {
      const b = el('button', cls, text);
      b.type = 'button';
      b.addEventListener('click', onClick);
      return b;
    }

    function showOverlay(cls, parts) {
      overlay.className = `st-overlay ${cls}`;
      overlay.replaceChildren(...parts);
      overlay.hidden = false;
      body.title = t('stealth.keys');
    }

    function startScreen() {
      gmode = 'start';
      const parts = [
        el('p', 'st-intro', t(mode === 'rire' ? 'stealth.intro.rire' : 'stealth.intro.rivori')),
        el('p', 'st-controls', t('stealth.controls')),
      ];
      if (state.level > 1) {
        const row = el('div', 'st-actions');
        row.append(
          button('btn-accent st-go', t('stealth.continue', { n: state.level, name: logic.districtName(state.level) }), () => begin(false)),
          button('st-link', t('stealth.restart'), () => begin(true)),
        );
        parts.push(row);
      } else {
        parts.push(button('btn-accent st-go', t('stealth.start'), () => begin(true)));
      }
      showOverlay('start', parts);
    }

    function begin(fresh) {
      if (fresh || state.level <= 1) loadLevel(1, newSeed());
      else loadLevel(state.level, state.seed || newSeed());
    }

    function loadLevel(n, seed) {
      const { level: at, best } = logic.progress(state.best, n);
      Object.assign(state, { level: at, seed, best });
      ctx.save();
      level = logic.buildLevel(n, seed, mode);
      run = logic.newRun(level);
      drawn = { ...level.start };
      drawHead();
      size();
      play();
    }

    function play() {
      cancelRetry();
      gmode = 'play';
      // Focus first: the overlay's button that had it is about to go.
      body.focus({ preventScroll: true });
      // The keys tooltip steps aside during play, so it never covers the field under a resting pointer.
      body.removeAttribute('title');
      overlay.hidden = true;
      overlay.replaceChildren();
      lastFrame = null;
      stopLoop();
      stopLoop = life.loop(frame);
    }

    function halt() {
      stopLoop();
      run.held = null;
    }

    function frame(ts) {
      if (gmode !== 'play') return false;
      const dt = lastFrame === null ? 0 : Math.min(MAX_DT, Math.max(0, (ts - lastFrame) / 1000));
      lastFrame = ts;
      const end = logic.frame(level, run, dt, GRACE[mode]);
      if (end === 'clear') {
        cleared();
        return false;
      }
      const ease = Math.min(1, 18 * dt);
      drawn.x += (run.x - drawn.x) * ease;
      drawn.y += (run.y - drawn.y) * ease;
      if (end === 'seen') {
        caught();
        return false;
      }
      draw();
      return true;
    }

    function step(dir) {
      logic.move(level, run, dir);
      if (run.over === 'clear') cleared();
    }

    function caught() {
      gmode = 'seen';
      halt();
      speak('game.lose', t('stealth.level', { n: level.level, name: level.name }), true);
      showOverlay('alarm', [
        el('p', 'st-title', t('stealth.seen', { name: level.name })),
        button('btn-accent st-go', t('stealth.retry'), retry),
      ]);
      draw();
      cancelRetry = life.timeout(retry, RETRY_MS);
    }

    function retry() {
      if (gmode !== 'seen') return;
      run = logic.newRun(level);
      drawn = { ...level.start };
      play();
    }

    function cleared() {
      gmode = 'clear';
      halt();
      const { level: reached, best, record } = logic.progress(state.best, level.level + 1);
      Object.assign(state, { level: reached, seed: 0, best });
      ctx.save();
      if (record && !recordTold) {
        recordTold = true;
        speak('game.record', t('stealth.recordInfo', { n: reached, name: logic.districtName(reached) }), false);
      } else {
        speak('game.win', t('stealth.clear', { name: level.name }), true);
      }
      const parts = [el('p', 'st-title', t('stealth.clear', { name: level.name }))];
      if (record) parts.push(el('p', 'st-record', t('stealth.newRecord')));
      parts.push(button('btn-accent st-go', t('stealth.next', { name: logic.districtName(reached) }), next));
      showOverlay('clear', parts);
      drawHead();
      drawn = { x: run.x, y: run.y };
      draw();
    }

    function next() {
      if (gmode === 'clear') loadLevel(level.level + 1, newSeed());
    }

    function pause() {
      if (gmode !== 'play') return;
      gmode = 'pause';
      halt();
      showOverlay('pause', [el('p', 'st-title', t('stealth.paused')), button('btn-accent st-go', t('stealth.resume'), resume)]);
      draw();
    }

    function resume() {
      if (gmode === 'pause') play();
    }

    life.listen(body, 'keydown', (e) => {
      if (e.target !== body || e.ctrlKey || e.altKey || e.metaKey) return;
      const key = e.key.length === 1 ? e.key.toLowerCase() : e.key;
      if (key in KEYS) {
        e.preventDefault();
        if (e.repeat || gmode !== 'play') return;
        step(KEYS[key]);
        if (gmode === 'play') run.held = { dir: KEYS[key], left: HOLD_FIRST };
      } else if (key === ' ' || key === 'Enter') {
        e.preventDefault();
        if (e.repeat) return;
        if (gmode === 'play') pause();
        else if (gmode === 'pause') resume();
        else if (gmode === 'seen') retry();
        else if (gmode === 'clear') next();
        else begin(state.level <= 1);
      } else if (key === 'Escape' || key === 'p') {
        if (gmode === 'play') {
          e.preventDefault();
          pause();
        }
      }
    });
    life.listen(body, 'keyup', (e) => {
      const key = e.key.length === 1 ? e.key.toLowerCase() : e.key;
      if (run.held && key in KEYS && KEYS[key] === run.held.dir) run.held = null;
    });
    life.listen(canvas, 'pointerdown', (e) => {
      body.focus({ preventScroll: true });
      if (gmode !== 'play') return;
      const rect = canvas.getBoundingClientRect();
      const tx = Math.floor((e.clientX - rect.left - ox) / sq);
      const ty = Math.floor((e.clientY - rect.top) / sq);
      const dx = tx - run.x;
      const dy = ty - run.y;
      if (dx === 0 && dy === 0) return;
      if (Math.abs(dx) >= Math.abs(dy)) step(dx > 0 ? 0 : 1);
      else step(dy > 0 ? 2 : 3);
    });
    // Focus leaving the widget pauses; a button inside it that goes away does not count.
    life.listen(body, 'focusout', (e) => {
      if (e.relatedTarget && body.contains(e.relatedTarget)) return;
      life.timeout(() => {
        if (!body.contains(document.activeElement)) pause();
      }, 0);
    });
    life.listen(window, 'blur', pause);
    life.listen(document, 'visibilitychange', () => {
      if (document.hidden) pause();
    });
    if (typeof ResizeObserver !== 'undefined') {
      let width = -1;
      life.observe(new ResizeObserver(() => {
        if (field.clientWidth !== width) {
          width = field.clientWidth;
          size();
        }
      }), field);
    }

    drawHead();
    size();
    startScreen();
    return {
      unmount() {
        pause();
        halt();
        cancelRetry();
      },
    };
  }

  Widgets.register({
    type: 'stealth',
    titleKey: 'widget.stealth',
    wide: true,
    single: true,
    defaultState: () => ({ best: 0, level: 1, seed: 0 }),
    mount,
    logic,
  });
})();
