// The catching game: the helper robot drives along the bottom of a canvas field and
// catches bottle caps, nuts and lids, dodging water drops. Rules are a pure step
// over plain data; drawing is a function of that data; the frame loop runs only
// while playing and the game pauses by itself when hidden, folded or unfocused.
(() => {
  const FIELD_H = 200;
  const BIG_MIN_H = 200;
  const BIG_MAX_H = 460;
  const BIG_SHARE = 0.55;
  const RUDU_H = 56;
  const RUDU_W = 48;
  const LIVES = 3;
  const KINDS = ['crown', 'nut', 'lid'];
  const KEY_SPEED = 380;
  const POINTER_SPEED = 600;
  const MARGIN = 26;
  const RESIZE_MARGIN = 30;
  const MAX_DT = 0.05;
  const START_COUNTDOWN = 0.6;
  const ALERT_S = 0.7;
  const HAPPY_S = 0.45;
  // The robot's faces: pictures among the page's files, loaded once for every game.
  const POSES = { calm: 'stil', happy: 'blij', alert: 'alert' };

  const defaultState = () => ({ best: 0 });

  const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));

  const logic = {
    RUDU_H,
    RUDU_W,
    LIVES,
    KINDS,
    MAX_DT,

    /** Fall speed in px/s after `time` seconds of play. */
    fallSpeed: (time) => Math.min(260, 70 + 1.6 * time),
    /** Base of the wait between two items, in s. */
    spawnBase: (time) => Math.max(0.42, 1.1 - 0.008 * time),
    /** Chance that a new item is a drop. */
    dropChance: (time) => Math.min(0.38, 0.2 + 0.002 * time),
    /** The y of the catch line in a field of height h. */
    catchTop: (h) => h - RUDU_H + 10,
    /** The robot's drawn width for a picture of w × h px; RUDU_W while there is none. */
    robotWidth: (w, h) => (w > 0 && h > 0 ? (RUDU_H * w) / h : RUDU_W),

    /** A fresh game in a field of w × h px, with a robot `rw` px wide. */
    newGame(w, h, rw = RUDU_W) {
      return {
        w, h, rw, items: [], score: 0, lives: LIVES, time: 0, countdown: START_COUNTDOWN,
        x: w / 2, target: null, face: 'calm', faceLeft: 0, over: false,
      };
    },

    /** Keeps the robot's centre `margin` px from both sides. */
    clampX(game, margin = MARGIN) {
      game.x = game.w > 2 * margin ? clamp(game.x, margin, game.w - margin) : game.w / 2;
    },

    /**
     * One frame of play: `dt` seconds (capped), `dir` the held arrow keys (−1, 0, 1),
     * `rnd()` uniform in [0, 1). Changes the game; answers the events [{ kind, caught }].
     */
    step(game, dt, dir, rnd) {
      const events = [];
      if (game.over) return events;
      dt = clamp(dt, 0, MAX_DT);
      game.time += dt;

      if (dir) {
        game.x += KEY_SPEED * dt * dir;
        game.target = null;
      } else if (game.target !== null) {
        const gap = game.target - game.x;
        const most = POINTER_SPEED * dt;
        game.x = Math.abs(gap) < most ? game.target : game.x + Math.sign(gap) * most;
      }
      logic.clampX(game);

      game.countdown -= dt;
      if (game.countdown <= 0) {
        game.countdown = logic.spawnBase(game.time) * (0.7 + rnd() * 0.6);
        const bad = rnd() < logic.dropChance(game.time);
        const kind = bad ? 'drop' : KINDS[Math.floor(rnd() * KINDS.length)];
        game.items.push({
          kind,
          x: 14 + rnd() * (game.w - 28),
          y: -12,
          v: logic.fallSpeed(game.time) * (0.85 + rnd() * 0.3),
          rot: rnd() * Math.PI,
          spin: (rnd() - 0.5) * 3,
          done: false,
        });
      }

      const top = logic.catchTop(game.h);
      const reach = (game.rw || RUDU_W) / 2 - 4;
      for (const item of game.items) {
        item.y += item.v * dt;
        item.rot += item.spin * dt;
        if (item.done || item.y + 8 < top || item.y - 8 > top + 18 || Math.abs(item.x - game.x) > reach) continue;
        item.done = true;
        if (item.kind === 'drop') {
          game.lives -= 1;
          game.face = 'alert';
          game.faceLeft = ALERT_S;
        } else {
          game.score += 1;
          game.face = 'happy';
          game.faceLeft = HAPPY_S;
        }
        events.push({ kind: item.kind });
      }

      game.items = game.items.filter((item) => !item.done && item.y <= game.h + 16);
      if (game.faceLeft > 0) {
        game.faceLeft -= dt;
        if (game.faceLeft <= 0) game.face = 'calm';
      }
      if (game.lives <= 0) {
        game.lives = 0;
        game.over = true;
        game.face = 'alert';
      }
      return events;
    },
  };

  // ---- drawing ----

  function colours(node) {
    const css = getComputedStyle(node);
    const v = (name, fallback) => css.getPropertyValue(name).trim() || fallback;
    return {
      accent: v('--accent-rgb', '80, 168, 222'),
      ice: v('--ice', '#50a8de'),
      iceLight: v('--ice-light', '#bfe8ff'),
      cream: v('--cream', '#f8dec4'),
      muted: v('--muted', '#7d8b99'),
      text: v('--text', '#e9ddd0'),
      rudu: v('--rudu', '#e8862a'),
      bg: v('--bg', '#03060c'),
    };
  }

  const rgba = (rgb, a) => `rgba(${rgb}, ${a})`;

  function roundRect(g, x, y, w, h, r) {
    g.beginPath();
    g.moveTo(x + r, y);
    g.arcTo(x + w, y, x + w, y + h, r);
    g.arcTo(x + w, y + h, x, y + h, r);
    g.arcTo(x, y + h, x, y, r);
    g.arcTo(x, y, x + w, y, r);
    g.closePath();
  }

  function drawItem(g, item, c) {
    g.save();
    g.translate(item.x, item.y);
    if (item.kind === 'drop') {
      g.fillStyle = c.ice;
      g.beginPath();
      g.moveTo(0, -9);
      g.bezierCurveTo(3, -4, 8, 0, 8, 3.5);
      g.arc(0, 3.5, 8, 0, Math.PI, false);
      g.bezierCurveTo(-8, 0, -3, -4, 0, -9);
      g.fill();
      g.globalAlpha = 0.7;
      g.fillStyle = c.iceLight;
      g.beginPath();
      g.ellipse(-2.8, 3, 1.6, 3, -0.4, 0, 2 * Math.PI);
      g.fill();
    } else if (item.kind === 'crown') {
      g.rotate(item.rot);
      g.fillStyle = c.cream;
      g.beginPath();
      for (let k = 0; k < 42; k += 1) {
        const r = k % 2 ? 7.6 : 9.5;
        const a = (k / 42) * 2 * Math.PI;
        if (k) g.lineTo(r * Math.cos(a), r * Math.sin(a));
        else g.moveTo(r, 0);
      }
      g.closePath();
      g.fill();
      g.strokeStyle = c.muted;
      g.lineWidth = 1.2;
      g.beginPath();
      g.arc(0, 0, 5, 0, 2 * Math.PI);
      g.stroke();
    } else if (item.kind === 'nut') {
      g.rotate(item.rot);
      g.beginPath();
      for (let k = 0; k < 6; k += 1) {
        const a = (k / 6) * 2 * Math.PI;
        if (k) g.lineTo(9 * Math.cos(a), 9 * Math.sin(a));
        else g.moveTo(9, 0);
      }
      g.closePath();
      g.arc(0, 0, 3.6, 0, 2 * Math.PI, true);
      g.fillStyle = c.muted;
      g.fill('evenodd');
      g.globalAlpha = 0.5;
      g.strokeStyle = c.text;
      g.lineWidth = 1;
      g.stroke();
    } else {
      g.rotate(0.4 * Math.sin(item.rot));
      g.fillStyle = c.text;
      roundRect(g, -8, -6, 16, 12, 3);
      g.fill();
      g.strokeStyle = c.bg;
      g.globalAlpha = 0.45;
      g.lineWidth = 1;
      for (const rx of [-4, 0, 4]) {
        g.beginPath();
        g.moveTo(rx, -3.5);
        g.lineTo(rx, 3.5);
        g.stroke();
      }
    }
    g.restore();
  }

  let pictures = null;
  const onPictures = new Set(); // redraws of the mounted games, called as pictures arrive

  /** The three face pictures, started loading on first use and shared by every game. */
  function facePictures() {
    if (pictures) return pictures;
    pictures = {};
    for (const [face, name] of Object.entries(POSES)) {
      const img = new Image();
      img.decoding = 'async';
      img.addEventListener('load', () => {
        for (const fn of [...onPictures]) fn();
      });
      img.src = `rudu/${name}.webp`;
      pictures[face] = img;
    }
    return pictures;
  }

  const loaded = (img) => !!img && img.complete && img.naturalWidth > 0;

  /** The robot for `face`, centred on x with its bottom at y: its picture, or a plain block until that has loaded. */
  function drawRobot(g, game, y, pics, c) {
    const img = [pics && pics[game.face], pics && pics.calm].find(loaded);
    if (img) {
      g.drawImage(img, game.x - game.rw / 2, y - RUDU_H, game.rw, RUDU_H);
      return;
    }
    g.fillStyle = c.rudu;
    roundRect(g, game.x - 22, y - 42, 44, 42, 10);
    g.fill();
  }

  /** Draws the whole field for a game at scale `dpr`. */
  function drawField(g, game, c, dpr, showScore, pics) {
    const { w, h } = game;
    g.setTransform(dpr, 0, 0, dpr, 0, 0);
    g.clearRect(0, 0, w, h);
    const sky = g.createLinearGradient(0, 0, 0, h);
    sky.addColorStop(0, rgba(c.accent, 0.02));
    sky.addColorStop(1, rgba(c.accent, 0.12));
    g.fillStyle = sky;
    g.fillRect(0, 0, w, h);
    g.fillStyle = rgba(c.accent, 0.25);
    g.fillRect(0, h - 2, w, 1);
    for (const item of game.items) drawItem(g, item, c);
    drawRobot(g, game, h - 2, pics, c);
    if (!showScore) return;
    g.font = '14px Georgia, "DejaVu Serif", serif';
    g.textAlign = 'right';
    g.textBaseline = 'top';
    g.fillStyle = c.cream;
    g.fillText(String(game.score), w - 10, 8);
    for (let k = 0; k < LIVES; k += 1) {
      g.fillStyle = k < game.lives ? c.rudu : rgba(c.accent, 0.18);
      g.beginPath();
      g.arc(14 + 16 * k, 15, 5, 0, 2 * Math.PI);
      g.fill();
    }
  }

  // ---- the widget ----

  function mount(body, ctx) {
    const { el } = WidgetUtil;
    const { state, t, life } = ctx;
    if (!Number.isInteger(state.best) || state.best < 0) state.best = 0;

    const root = el('div', 'catch');
    const field = el('div', 'catch-field');
    const canvas = el('canvas', 'catch-canvas');
    canvas.setAttribute('aria-hidden', 'true');
    const overlay = el('div', 'catch-overlay');
    field.append(canvas, overlay);
    root.append(field);
    body.append(root);
    WidgetUtil.gameArea(body, life, t('widget.catch'), t('catch.keys'));

    const fieldHeight = () => (ctx.big ? clamp(Math.round(BIG_SHARE * window.innerHeight), BIG_MIN_H, BIG_MAX_H) : FIELD_H);
    field.style.height = `${fieldHeight()}px`;

    const g = canvas.getContext('2d');
    const pics = facePictures();
    const robotWidth = () => (loaded(pics.calm) ? logic.robotWidth(pics.calm.naturalWidth, pics.calm.naturalHeight) : RUDU_W);
    let c = colours(body);
    let mode = 'start';
    let record = false;
    let game = logic.newGame(Math.max(1, field.clientWidth || 300), fieldHeight(), robotWidth());
    let dpr = 1;
    let sized = ''; // the canvas's present size, "WxH@ratio"
    let last = null;
    let stopLoop = () => {};
    const held = { left: false, right: false };

    function draw() {
      if (g) drawField(g, game, c, dpr, mode !== 'start', pics);
    }

    function resize() {
      const w = Math.round(field.clientWidth);
      const h = fieldHeight();
      if (!w) {
        // Folded or hidden: nothing to draw, nothing to run.
        if (mode === 'play') pause();
        return;
      }
      const ratio = window.devicePixelRatio || 1;
      const size = `${w}x${h}@${ratio}`;
      if (size === sized) return;
      sized = size;
      dpr = ratio;
      field.style.height = `${h}px`;
      canvas.width = Math.round(w * dpr);
      canvas.height = Math.round(h * dpr);
      canvas.style.width = `${w}px`;
      canvas.style.height = `${h}px`;
      game.w = w;
      game.h = h;
      logic.clampX(game, RESIZE_MARGIN);
      draw();
    }

    function line(cls, text) {
      return el('div', cls, text);
    }

    function showOverlay() {
      overlay.replaceChildren();
      overlay.hidden = mode === 'play';
      field.classList.toggle('playing', mode === 'play');
      // The keys tooltip steps aside during play, so it never covers the field under a resting pointer.
      if (mode === 'play') {
        body.removeAttribute('title');
        return;
      }
      body.title = t('catch.keys');
      const act = WidgetUtil.el('button', 'btn-accent catch-act');
      act.type = 'button';
      if (mode === 'start') {
        overlay.append(line('catch-intro', t('catch.intro')), line('catch-controls', t('catch.controls')));
        act.textContent = t('catch.start');
      } else if (mode === 'pause') {
        overlay.append(line('catch-title', t('catch.paused')));
        act.textContent = t('catch.resume');
      } else {
        overlay.append(line('catch-title', t('catch.gameOver')), line('catch-score', t('catch.result', { n: game.score })));
        if (record) overlay.append(line('catch-record', t('catch.newRecord')));
        act.textContent = t('catch.again');
      }
      act.addEventListener('click', () => (mode === 'pause' ? resume() : start()));
      overlay.append(act, line('catch-best', t('catch.best', { n: state.best })));
    }

    function frame(now) {
      if (mode !== 'play') return false;
      const dt = last === null ? 0 : (now - last) / 1000;
      last = now;
      const dir = (held.right ? 1 : 0) - (held.left ? 1 : 0);
      logic.step(game, dt, dir, Math.random);
      draw();
      if (game.over) {
        end();
        return false;
      }
      return true;
    }

    function run() {
      stopLoop();
      last = null;
      stopLoop = life.loop(frame);
    }

    function release() {
      held.left = false;
      held.right = false;
    }

    function start() {
      c = colours(body);
      resize();
      game = logic.newGame(game.w, game.h, robotWidth());
      record = false;
      mode = 'play';
      showOverlay();
      body.focus({ preventScroll: true });
      draw();
      run();
    }

    function pause() {
      if (mode !== 'play') return;
      stopLoop();
      release();
      mode = 'pause';
      showOverlay();
      draw();
    }

    function resume() {
      if (mode !== 'pause') return;
      c = colours(body);
      mode = 'play';
      showOverlay();
      body.focus({ preventScroll: true });
      run();
    }

    function end() {
      stopLoop();
      release();
      mode = 'over';
      game.face = 'alert';
      record = game.score > state.best;
      if (record) {
        state.best = game.score;
        ctx.save();
        Rivori.sayLater('game.record', t('catch.result', { n: game.score }));
      }
      showOverlay();
      draw();
    }

    life.listen(body, 'keydown', (e) => {
      if (e.key === ' ' || e.key === 'Enter') {
        if (e.target !== body && e.target.closest('button')) return; // the overlay's own button
        e.preventDefault();
        if (e.repeat) return;
        if (mode === 'play') pause();
        else if (mode === 'pause') resume();
        else start();
        return;
      }
      if (e.target !== body) return;
      if (e.key === 'ArrowLeft' || e.key === 'ArrowRight') {
        e.preventDefault();
        if (mode === 'play') held[e.key === 'ArrowLeft' ? 'left' : 'right'] = true;
      } else if ((e.key === 'Escape' || e.key === 'p' || e.key === 'P') && mode === 'play') {
        e.preventDefault();
        e.stopPropagation();
        pause();
      }
    });
    life.listen(body, 'keyup', (e) => {
      if (e.key === 'ArrowLeft') held.left = false;
      if (e.key === 'ArrowRight') held.right = false;
    });
    life.listen(body, 'focusout', (e) => {
      if (e.target === body) release();
    });
    life.listen(canvas, 'pointermove', (e) => {
      if (mode !== 'play') return;
      const rect = canvas.getBoundingClientRect();
      if (!rect.width) return;
      game.target = ((e.clientX - rect.left) * game.w) / rect.width;
    });
    life.listen(window, 'blur', pause);
    life.listen(document, 'visibilitychange', () => {
      if (document.visibilityState === 'hidden') pause();
    });
    if (typeof ResizeObserver === 'function') life.observe(new ResizeObserver(resize), field);
    // A picture that arrives later: the calm one sets the robot's width; redrawn unless playing (the next frame draws it).
    const pictureArrived = () => {
      game.rw = robotWidth();
      if (mode !== 'play') draw();
    };
    onPictures.add(pictureArrived);
    life.add(() => onPictures.delete(pictureArrived));

    resize();
    showOverlay();
    draw();
    return {
      unmount() {
        stopLoop();
        release();
      },
    };
  }

  Widgets.register({
    type: 'catch',
    titleKey: 'widget.catch',
    single: true,
    wide: true,
    defaultState,
    mount,
    logic,
  });
})();
