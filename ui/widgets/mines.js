// Minesweeper with hidden cameras: three board sizes, a safe first square (and,
// where the board allows, safe neighbours), flood-opening, flags and best times.
(() => {
  const SIZES = {
    s: { w: 8, h: 8, count: 10 },
    m: { w: 10, h: 10, count: 15 },
    l: { w: 12, h: 12, count: 25 },
  };
  const CAMERA = -1;

  /** The up to eight squares around a square: the row above, left and right, the row below. */
  function neighbours(w, h, sq) {
    const r = Math.floor(sq / w);
    const c = sq % w;
    const out = [];
    for (let dr = -1; dr <= 1; dr += 1) {
      for (let dc = -1; dc <= 1; dc += 1) {
        if (!dr && !dc) continue;
        const rr = r + dr;
        const cc = c + dc;
        if (rr >= 0 && rr < h && cc >= 0 && cc < w) out.push(rr * w + cc);
      }
    }
    return out;
  }

  /** The grid of a camera layout (a list of booleans): -1 on a camera, else the cameras around. */
  function countAll(w, h, cameras) {
    return cameras.map((cam, sq) => (cam ? CAMERA : neighbours(w, h, sq).filter((n) => cameras[n]).length));
  }

  /** Lays `count` cameras away from the safe square and, when there is room, its neighbours; answers the grid. */
  function layMines(w, h, count, safe, random = Math.random) {
    const total = w * h;
    const guarded = new Set([safe, ...neighbours(w, h, safe)]);
    let pool = [];
    for (let sq = 0; sq < total; sq += 1) if (!guarded.has(sq)) pool.push(sq);
    if (pool.length < count) pool = [...Array(total).keys()].filter((sq) => sq !== safe);
    for (let i = pool.length - 1; i > 0; i -= 1) {
      const j = Math.floor(random() * (i + 1));
      [pool[i], pool[j]] = [pool[j], pool[i]];
    }
    const cameras = new Array(total).fill(false);
    for (let k = 0; k < Math.min(count, pool.length); k += 1) cameras[pool[k]] = true;
    return countAll(w, h, cameras);
  }

  /** A game before its first opening. */
  function newGame(size) {
    const { w, h, count } = SIZES[size] || SIZES.s;
    const total = w * h;
    return { w, h, count, grid: null, open: new Array(total).fill(false), flags: new Array(total).fill(false), hit: -1 };
  }

  /**
   * Opens a square of a game whose cameras are laid: "camera" when it hid one, "open" when it
   * opened (a 0 opens its unflagged neighbours, and so on), "none" for a flagged or open square.
   */
  function reveal(game, sq) {
    const { w, h, grid, open, flags } = game;
    if (open[sq] || flags[sq]) return 'none';
    if (grid[sq] === CAMERA) {
      open[sq] = true;
      game.hit = sq;
      return 'camera';
    }
    const stack = [sq];
    open[sq] = true;
    while (stack.length) {
      const at = stack.pop();
      if (grid[at] !== 0) continue;
      for (const n of neighbours(w, h, at)) {
        if (open[n] || flags[n]) continue;
        open[n] = true;
        stack.push(n);
      }
    }
    return 'open';
  }

  /** Whether every square without a camera is open. */
  function isWon(game) {
    return !!game.grid && game.grid.every((v, sq) => v === CAMERA || game.open[sq]);
  }

  /** A time in seconds as text with at most one decimal and a point: 12, 12.3. */
  const seconds = (s) => String(Math.round(s * 10) / 10);

  /** The stored state made sound in place. */
  function repair(state) {
    if (!SIZES[state.size]) state.size = 's';
    const best = state.best && typeof state.best === 'object' && !Array.isArray(state.best) ? state.best : {};
    for (const k of Object.keys(SIZES)) {
      const v = best[k];
      best[k] = typeof v === 'number' && Number.isFinite(v) && v > 0 ? v : null;
    }
    state.best = best;
    return state;
  }

  const logic = { SIZES, CAMERA, neighbours, countAll, layMines, newGame, reveal, isWon, seconds, repair };

  function mount(body, ctx) {
    const { el } = WidgetUtil;
    const { state, t } = ctx;
    const { life } = ctx;
    repair(state);
    let game = newGame(state.size);
    let phase = 'ready';
    let started = 0;
    let finalTime = 0;
    let record = false;
    let cursor = 0;
    let stopClock = null;

    const root = el('div', 'mines');
    const sizes = el('div', 'cl-seg mines-sizes');
    sizes.setAttribute('role', 'group');
    const sizeButtons = Object.entries(SIZES).map(([key, { w, h }]) => {
      const b = el('button', 'cl-seg-btn', t('mines.size', { w, h }));
      b.type = 'button';
      b.dataset.size = key;
      sizes.append(b);
      return b;
    });
    const top = el('div', 'mines-top');
    const left = el('span', 'mines-left');
    const clock = el('span', 'mines-clock');
    clock.setAttribute('role', 'timer');
    top.append(left, clock);
    const grid = el('div', 'mines-grid cl-grid-focus');
    grid.tabIndex = 0;
    grid.setAttribute('role', 'grid');
    grid.setAttribute('aria-label', t('widget.mines'));
    grid.title = t('mines.keys');
    const status = el('div', 'mines-status');
    status.setAttribute('aria-live', 'polite');
    const foot = el('div', 'cl-foot mines-foot');
    const again = el('button', 'btn-plain mines-new', t('mines.newGame'));
    again.type = 'button';
    const best = el('span', 'mines-best');
    foot.append(again, best);
    root.append(sizes, top, grid, status, foot);
    body.append(root);
    let squares = [];

    const now = () => performance.now();
    const elapsed = () => (phase === 'play' ? (now() - started) / 1000 : phase === 'ready' ? 0 : finalTime);

    function build() {
      grid.replaceChildren();
      grid.dataset.size = state.size;
      grid.style.setProperty('--cols', String(game.w));
      squares = game.open.map((_, sq) => {
        const b = el('button', 'mines-sq');
        b.type = 'button';
        b.tabIndex = -1;
        b.dataset.sq = String(sq);
        grid.append(b);
        return b;
      });
    }

    /** A square's accessible name: its row and column, then what it shows. */
    const squareName = (sq, what) => t('mines.square', { r: Math.floor(sq / game.w) + 1, c: (sq % game.w) + 1, what });

    function drawClock() {
      clock.textContent = t('mines.seconds', { n: phase === 'play' ? Math.floor(elapsed()) : phase === 'ready' ? 0 : seconds(finalTime) });
    }

    function draw() {
      const over = phase === 'won' || phase === 'lost';
      sizeButtons.forEach((b) => {
        const on = b.dataset.size === state.size;
        b.classList.toggle('active', on);
        b.setAttribute('aria-pressed', String(on));
      });
      const flagged = game.flags.filter(Boolean).length;
      left.textContent = t('mines.left', { n: game.count - flagged });
      drawClock();
      squares.forEach((b, sq) => {
        const open = game.open[sq];
        const flag = game.flags[sq];
        const v = game.grid ? game.grid[sq] : 0;
        let text = '';
        let cls = 'mines-sq';
        let what = 'mines.closed'; // the key of what a screen reader hears the square show; '' for its number
        if (open && v !== CAMERA) {
          cls += ' open';
          what = v > 0 ? '' : 'mines.empty';
          if (v > 0) { text = String(v); cls += ` n${Math.min(v, 5)}`; }
        } else if (phase === 'lost' && v === CAMERA) {
          text = flag ? '⚑' : '◉';
          what = flag ? 'mines.flag' : 'mines.camera';
          cls += sq === game.hit ? ' camera hit' : ' camera';
        } else if (phase === 'won' && v === CAMERA) {
          text = '⚑';
          what = 'mines.flag';
          cls += ' flag';
        } else if (flag) {
          text = '⚑';
          what = 'mines.flag';
          cls += phase === 'lost' ? ' flag wrong' : ' flag';
        }
        if (sq === cursor) cls += ' cursor';
        if (b.className !== cls) b.className = cls;
        if (b.textContent !== text) b.textContent = text;
        const name = squareName(sq, what ? t(what) : text);
        if (b.getAttribute('aria-label') !== name) b.setAttribute('aria-label', name);
        b.disabled = over;
      });
      if (phase === 'won') status.textContent = t(record ? 'mines.newRecord' : 'mines.won', { t: t('mines.seconds', { n: seconds(finalTime) }) });
      else if (phase === 'lost') status.textContent = t('mines.lost');
      else status.textContent = t(phase === 'play' ? 'mines.playing' : 'mines.hint');
      status.classList.toggle('lost', phase === 'lost');
      const b = state.best[state.size];
      best.textContent = t('mines.best', { t: b == null ? '–' : t('mines.seconds', { n: seconds(b) }) });
    }

    function halt() {
      if (stopClock) stopClock();
      stopClock = null;
    }

    function start(size) {
      halt();
      if (size && size !== state.size) {
        state.size = size;
        ctx.save();
      }
      game = newGame(state.size);
      phase = 'ready';
      record = false;
      cursor = Math.min(cursor, game.open.length - 1);
      build();
      draw();
    }

    function finish(won) {
      finalTime = Math.round((now() - started) / 100) / 10;
      halt();
      phase = won ? 'won' : 'lost';
      const say = (s, info) => {
        if (typeof Rivori !== 'undefined') Rivori.sayLater(s, info);
      };
      if (won) {
        const prev = state.best[state.size];
        record = prev == null || finalTime < prev;
        if (record) {
          state.best[state.size] = finalTime;
          ctx.save();
        }
        say(record ? 'game.record' : 'game.win', t('mines.seconds', { n: seconds(finalTime) }));
      } else {
        say('game.lose');
      }
    }

    function open(sq) {
      if (phase === 'won' || phase === 'lost' || game.flags[sq] || game.open[sq]) return;
      if (phase === 'ready') {
        game.grid = layMines(game.w, game.h, game.count, sq);
        phase = 'play';
        started = now();
        stopClock = life.interval(drawClock, 250);
      }
      const res = reveal(game, sq);
      if (res === 'camera') finish(false);
      else if (isWon(game)) finish(true);
      draw();
    }

    function flag(sq) {
      if (phase === 'won' || phase === 'lost' || game.open[sq]) return;
      game.flags[sq] = !game.flags[sq];
      draw();
    }

    life.listen(sizes, 'click', (e) => {
      const b = e.target.closest('.cl-seg-btn');
      if (b) start(b.dataset.size);
    });
    life.listen(again, 'click', () => start());
    life.listen(grid, 'click', (e) => {
      const b = e.target.closest('.mines-sq');
      if (!b) return;
      cursor = Number(b.dataset.sq);
      open(cursor);
    });
    life.listen(grid, 'contextmenu', (e) => {
      e.preventDefault();
      const b = e.target.closest('.mines-sq');
      if (!b || b.disabled) return;
      cursor = Number(b.dataset.sq);
      flag(cursor);
    });
    const onKey = (e) => {
      if (e.ctrlKey || e.altKey || e.metaKey) return;
      const r = Math.floor(cursor / game.w);
      const c = cursor % game.w;
      if (e.key === 'ArrowLeft') cursor = r * game.w + Math.max(0, c - 1);
      else if (e.key === 'ArrowRight') cursor = r * game.w + Math.min(game.w - 1, c + 1);
      else if (e.key === 'ArrowUp') cursor = Math.max(0, r - 1) * game.w + c;
      else if (e.key === 'ArrowDown') cursor = Math.min(game.h - 1, r + 1) * game.w + c;
      else if (e.key === 'Enter' || e.key === ' ') open(cursor);
      else if (e.key === 'f' || e.key === 'F') flag(cursor);
      else return;
      e.preventDefault();
      draw();
    };
    life.listen(grid, 'keydown', onKey);
    // In the big window the body holds the focus first: the keys go to the grid from there.
    life.listen(body, 'keydown', (e) => {
      if (e.target !== body) return;
      grid.focus({ preventScroll: true });
      onKey(e);
    });

    build();
    draw();
    return { unmount() { halt(); life.stop(); } };
  }

  Widgets.register({
    type: 'mines',
    titleKey: 'widget.mines',
    single: true,
    defaultState: () => ({ size: 's', best: { s: null, m: null, l: null } }),
    logic,
    mount,
  });
})();
