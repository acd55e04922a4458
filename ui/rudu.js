// The helper robot in the bottom-left corner (Rudu in Dutch, Didi in English): it beeps,
// drives a little, follows the mouse along the bottom edge, carries finished tasks away,
// brings due reminders, and now and then shows a tip, a gift or a glance.

const Rudu = (() => {
  const POSES = ['stil', 'ingetrokken', 'schuin', 'schuin-2', 'kijkt-omlaag', 'kijkt-naar-jou',
    'alert', 'blij', 'pakken', 'vasthouden', 'slapen'];
  const HEIGHT = 120;
  const WIDTH = Math.round((HEIGHT * 226) / 300);
  const HOME_X = 26;
  const EDGE = 8;
  const DEFAULTS = { often: 2, follow: true, paused: false, hidden: false };
  // Minutes between tips or gifts, per `often`; 0 never acts by itself.
  const EVERY_MIN = [Infinity, 40, 15, 5];
  const GLANCE_CHANCE = 0.12;
  const CHECK_MS = 20000;
  const DOZE_MS = 30 * 60000;
  const STEP_S = 0.18;
  const FOLLOW_BAND = 200;
  const TOPICS = ['agenda', 'tasks', 'widgets', 'commands', 'voice', 'rivori', 'rudu'];
  const GIFTS = ['cap', 'nut', 'top'];
  const GLANCES = ['kijkt-omlaag', 'kijkt-naar-jou', 'schuin-2', 'alert'];

  // Each tone: [start Hz, end Hz, offset s, duration s].
  const SOUNDS = {
    beep: { wave: 'square', level: 0.07, tones: [[1800, 1700, 0, 0.08]] },
    double: { wave: 'square', level: 0.07, tones: [[1800, 1700, 0, 0.07], [2100, 2000, 0.11, 0.07]] },
    question: { wave: 'square', level: 0.07, tones: [[1200, 2400, 0, 0.22]] },
    happy: { wave: 'square', level: 0.07, tones: [[1500, 1500, 0, 0.06], [1900, 1900, 0.08, 0.06], [2400, 2400, 0.16, 0.09]] },
    sleep: { wave: 'sine', level: 0.05, tones: [[900, 300, 0, 0.6]] },
    tick: { wave: 'square', level: 0.03, tones: [[3000, 2500, 0, 0.015]] },
  };
  const TONE_DELAY = 0.01;
  const RISE = 0.01;
  const TAIL = 0.02;
  const QUIET = 0.0001;

  // The carried objects, 24 x 24 drawings.
  const OBJECTS = {
    note: '<path d="M5 2.5h10l4.5 4.5v14.5h-14.5z" fill="#f2e6cf" stroke="#8a7a60" stroke-width="1.2" stroke-linejoin="round"/>'
      + '<path d="M15 2.5v4.5h4.5" fill="#e2d2b4" stroke="#8a7a60" stroke-width="1.2" stroke-linejoin="round"/>'
      + '<path d="M8 10.5h8M8 14h8M8 17.5h5.5" stroke="#8a7a60" stroke-width="1.3" stroke-linecap="round"/>',
    cap: '<circle cx="12" cy="12" r="9.5" fill="#d9a83a" stroke="#8c6a1c" stroke-width="2" stroke-dasharray="2.2 1.6"/>'
      + '<circle cx="12" cy="12" r="5.5" fill="#f0c860"/>',
    nut: '<path d="M12 2.5l8.2 4.75v9.5L12 21.5l-8.2-4.75v-9.5z" fill="#a8adb3" stroke="#5d6268" stroke-width="1.5" stroke-linejoin="round"/>'
      + '<circle cx="12" cy="12" r="3.8" fill="#2a2e33"/>',
    top: '<path d="M6 7v10a6 2.4 0 0 0 12 0V7z" fill="#2f7fbf"/>'
      + '<path d="M8 8v10.2" stroke="#6bb6ec" stroke-width="1.6" stroke-linecap="round"/>'
      + '<path d="M11 9v10.4M14 9v10.4" stroke="#3d93d6" stroke-width="1.2"/>'
      + '<ellipse cx="12" cy="7" rx="6" ry="2.4" fill="#6bb6ec" stroke="#2f7fbf" stroke-width="0.8"/>',
  };

  const $ = (id) => document.getElementById(id);
  const t = (key, vars) => I18n.t(key, vars);
  const clamp = (v, lo, hi) => Math.max(lo, Math.min(hi, v));

  // ---------------------------------------------------------------- rules without the page

  /** The robot's allowed left edge for a window `width` wide. */
  function bounds(width) {
    return { min: EDGE, max: Math.max(EDGE, width - WIDTH - EDGE) };
  }

  /** Where programme 1 drives for a pointer at `px`: at most 170 px from home. */
  function followTarget(px) {
    return clamp(px - WIDTH / 2, HOME_X, HOME_X + 170);
  }

  /**
   * One 20-second check for a robot that may act: 'doze' after 30 minutes without input,
   * else { wake, act } where act is 'tip', 'gift', 'glance' or null.
   */
  function decide({ now, lastInput, lastAction, often, pose }, random) {
    if (now - lastInput > DOZE_MS) return 'doze';
    const wake = pose === 'slapen';
    if (now - lastAction > EVERY_MIN[often] * 60000) return { wake, act: random() < 0.75 ? 'tip' : 'gift' };
    return { wake, act: random() < GLANCE_CHANCE * often ? 'glance' : null };
  }

  /** The tones of a sound started at audio time `now`: { wave, freq0, freq1, start, peak, end, stop, level }. */
  function schedule(name, now) {
    const sound = SOUNDS[name];
    if (!sound) return [];
    return sound.tones.map(([freq0, freq1, offset, duration]) => {
      const start = now + TONE_DELAY + offset;
      return { wave: sound.wave, level: sound.level, freq0, freq1, start, peak: start + RISE, end: start + duration, stop: start + duration + TAIL };
    });
  }

  /** Balloon placement for the robot at `x` in a `win` window: { left, top, tail }. */
  function balloonPlace(x, win, size) {
    const left = clamp(x + WIDTH / 2 - 40, EDGE, win.width - size.width - EDGE);
    const top = Math.max(48, win.height - 34 - HEIGHT - size.height - 10);
    return { left, top, tail: clamp(x + WIDTH / 2 - left, 16, size.width - 24) };
  }

  /** Menu placement for the robot at `x`: { left, top }. */
  function menuPlace(x, win, size) {
    return {
      left: clamp(x, EDGE, win.width - size.width - EDGE),
      top: Math.max(48, win.height - 34 - HEIGHT - size.height - 10),
    };
  }

  /** The settings object repaired in place: missing or damaged members take their defaults. */
  function repair(s) {
    if (!Number.isInteger(s.often) || s.often < 0 || s.often > 3) s.often = DEFAULTS.often;
    for (const key of ['follow', 'paused', 'hidden']) if (typeof s[key] !== 'boolean') s[key] = DEFAULTS[key];
    return s;
  }

  // ---------------------------------------------------------------- runtime state

  let els = null;
  let x = HOME_X;
  let facing = 1;
  let pose = 'stil';
  let busy = false;
  let lastAction = 0;
  let lastInput = 0;
  let helpOpen = false;
  let following = false;
  let returnTimer = null;
  let balloonTimer = null;
  let checkTimer = null;
  let motion = null;
  let lifted = false;
  let carried = null;
  let lastTip = -1;
  // Raised whenever running programmes must stop (pause, hide, a reminder taking over).
  let run = 0;
  const timers = new Set();
  let random = Math.random;

  function settings() {
    const all = Store.data.settings;
    if (!all.rudu || typeof all.rudu !== 'object' || Array.isArray(all.rudu)) all.rudu = { ...DEFAULTS };
    return repair(all.rudu);
  }

  function store(changes) {
    Object.assign(settings(), changes);
    Store.persist();
  }

  const soundOn = () => Store.data.settings.sound !== false;
  const reduced = () => typeof window.matchMedia === 'function' && window.matchMedia('(prefers-reduced-motion: reduce)').matches;
  const win = () => ({ width: window.innerWidth, height: window.innerHeight });
  const pick = (list) => list[Math.min(list.length - 1, Math.floor(random() * list.length))];

  /** A timer that hiding the robot cancels. */
  function later(fn, ms) {
    const id = setTimeout(() => {
      timers.delete(id);
      fn();
    }, ms);
    timers.add(id);
    return id;
  }
  function cancel(id) {
    if (id == null) return;
    clearTimeout(id);
    timers.delete(id);
  }

  /** Waits `ms`; resolves false when the programme it belongs to was stopped meanwhile. */
  function wait(ms, my) {
    return new Promise((resolve) => later(() => resolve(my === run), ms));
  }

  // ---------------------------------------------------------------- the picture

  function build() {
    const robot = document.createElement('div');
    robot.id = 'rudu';
    robot.className = 'rudu';
    robot.tabIndex = 0;
    robot.setAttribute('role', 'button');
    robot.setAttribute('aria-haspopup', 'dialog');
    const body = document.createElement('div');
    body.className = 'rudu-body';
    const imgs = {};
    for (const p of POSES) {
      const img = document.createElement('img');
      img.className = 'rudu-pose';
      img.alt = '';
      img.draggable = false;
      img.width = WIDTH;
      img.height = HEIGHT;
      img.dataset.pose = p;
      img.src = `rudu/${p}.webp`;
      img.hidden = true;
      imgs[p] = img;
      body.append(img);
    }
    const slot = document.createElementNS('http://www.w3.org/2000/svg', 'svg');
    slot.setAttribute('class', 'rudu-slot');
    slot.setAttribute('viewBox', '0 0 24 24');
    slot.setAttribute('aria-hidden', 'true');
    body.append(slot);
    robot.append(body);

    const balloon = document.createElement('div');
    balloon.id = 'rudu-balloon';
    balloon.className = 'rudu-balloon';
    balloon.hidden = true;
    balloon.setAttribute('role', 'status');

    const menu = document.createElement('div');
    menu.id = 'rudu-menu';
    menu.className = 'rudu-menu';
    menu.hidden = true;
    menu.setAttribute('role', 'dialog');

    document.body.append(robot, balloon, menu);
    return { robot, body, imgs, slot, balloon, menu, link: $('rudu-show') };
  }

  function setPose(p) {
    pose = p;
    if (!els) return;
    for (const [name, img] of Object.entries(els.imgs)) img.hidden = name !== p;
    els.robot.dataset.pose = p;
  }

  /** Shows an object in the gripper ('note', 'cap', 'nut', 'top'), raised or lowered; null empties it. */
  function hold(kind, raised = true) {
    carried = kind ? { kind, raised } : null;
    if (!els) return;
    els.slot.innerHTML = kind ? OBJECTS[kind] : '';
    els.slot.classList.toggle('raised', Boolean(kind) && raised);
    els.slot.classList.toggle('lowered', Boolean(kind) && !raised);
  }

  function place() {
    if (!els) return;
    els.robot.style.left = `${Math.round(x)}px`;
    els.body.style.transform = `${lifted ? 'translateY(-2px) ' : ''}scaleX(${facing})`;
    if (!els.balloon.hidden) placeBalloon();
  }

  function face(dir) {
    facing = dir < 0 ? -1 : 1;
    place();
  }

  // ---------------------------------------------------------------- sound

  /** The page's one audio context (sound.js), kept awake while a robot sound plays. */
  function audioContext() {
    return Sound.use(2);
  }

  /** Plays one of the robot's sounds, only while sound is on; any audio failure stays silent. */
  function beep(name = 'beep') {
    if (!soundOn()) return;
    try {
      const ctx = audioContext();
      if (!ctx) return;
      for (const tone of schedule(name, ctx.currentTime)) {
        Tones.tone(ctx, {
          type: tone.wave, freq: tone.freq0, glide: tone.freq1, start: tone.start,
          from: QUIET, peak: tone.level, rise: tone.peak, floor: QUIET, end: tone.end, stop: tone.stop,
        });
      }
    } catch {
      // No sound device: the robot carries on silently.
    }
  }

  // ---------------------------------------------------------------- driving

  function stopMotion() {
    if (!motion) return;
    const m = motion;
    motion = null;
    if (m.frame != null) window.cancelAnimationFrame(m.frame);
    lifted = false;
    m.resolve(false);
  }

  /** Drives to `target` (clamped to the window) at `speed` px/s; resolves true on arrival. */
  function driveTo(target, speed = 130, keep = null) {
    stopMotion();
    const { min, max } = bounds(win().width);
    const goal = clamp(target, min, max);
    if (reduced() || !els) {
      facing = goal < x ? -1 : 1;
      x = goal;
      if (keep) setPose(keep);
      place();
      return Promise.resolve(true);
    }
    if (keep) setPose(keep);
    const dir = goal === x ? facing : Math.sign(goal - x);
    face(dir);
    return new Promise((resolve) => {
      const m = { resolve, frame: null, last: null, stepTime: 0, step: 0 };
      motion = m;
      const frame = (now) => {
        if (motion !== m) return;
        const elapsed = m.last == null ? 0 : Math.min(0.25, Math.max(0, (now - m.last) / 1000));
        m.last = now;
        x += dir * speed * elapsed;
        m.stepTime += elapsed;
        if (m.stepTime > STEP_S) {
          m.stepTime = 0;
          m.step ^= 1;
          lifted = m.step === 1;
          if (!keep) setPose(m.step ? 'ingetrokken' : 'stil');
          beep('tick');
        }
        if ((dir > 0 && x >= goal) || (dir < 0 && x <= goal)) {
          x = goal;
          lifted = false;
          motion = null;
          place();
          setPose(keep || 'stil');
          resolve(true);
          return;
        }
        place();
        m.frame = window.requestAnimationFrame(frame);
      };
      m.frame = window.requestAnimationFrame(frame);
    });
  }

  // ---------------------------------------------------------------- balloon

  function fillText(parent, text) {
    const parts = String(text).split(/\*([^*]*)\*/);
    parts.forEach((part, i) => {
      if (!part) return;
      if (i % 2) {
        const em = document.createElement('em');
        em.className = 'rudu-beep';
        em.textContent = part;
        parent.append(em);
      } else {
        parent.append(document.createTextNode(part));
      }
    });
  }

  function placeBalloon() {
    const b = els.balloon;
    const size = { width: b.offsetWidth || 270, height: b.offsetHeight || 0 };
    const at = balloonPlace(x, win(), size);
    b.style.left = `${at.left}px`;
    b.style.top = `${at.top}px`;
    b.style.setProperty('--tail', `${at.tail}px`);
  }

  /**
   * Shows the balloon with `text` (beeps between asterisks in italics), an optional bold
   * `extra` line and a row of `buttons` ({ label, kind, act }); hides it after `ms` unless 0.
   */
  function say(text, buttons = [], ms = 9000, extra = null) {
    if (!els) return;
    cancel(balloonTimer);
    balloonTimer = null;
    const b = els.balloon;
    b.replaceChildren();
    const line = document.createElement('p');
    line.className = 'rudu-text';
    fillText(line, text);
    b.append(line);
    if (extra) {
      const strong = document.createElement('strong');
      strong.className = 'rudu-extra';
      strong.textContent = extra;
      b.append(strong);
    }
    if (buttons && buttons.length) {
      const row = document.createElement('div');
      row.className = 'rudu-buttons';
      for (const item of buttons) {
        const btn = document.createElement('button');
        btn.type = 'button';
        btn.className = item.kind === 'close' ? 'rudu-btn plain' : 'rudu-btn';
        btn.textContent = item.label;
        if (item.name) btn.dataset.name = item.name;
        btn.addEventListener('click', (e) => {
          e.stopPropagation();
          item.act();
        });
        row.append(btn);
      }
      b.append(row);
    }
    b.hidden = false;
    placeBalloon();
    if (ms) {
      balloonTimer = later(() => {
        balloonTimer = null;
        hideBalloon();
      }, ms);
    }
  }

  function hideBalloon() {
    if (!els) return;
    cancel(balloonTimer);
    balloonTimer = null;
    els.balloon.hidden = true;
    els.balloon.replaceChildren();
  }

  // ---------------------------------------------------------------- who may do what

  const mayAct = () => {
    const s = settings();
    return !s.hidden && !s.paused && !busy && s.often > 0;
  };

  function cancelReturn() {
    cancel(returnTimer);
    returnTimer = null;
  }

  function noteAction() {
    lastAction = Date.now();
  }

  // ---------------------------------------------------------------- programme 1: follow

  function onPointerMove(e) {
    lastInput = Date.now();
    const s = settings();
    if (!s.follow || s.paused || s.hidden || busy || following || !els) return;
    if (e.clientY < window.innerHeight - FOLLOW_BAND) return;
    const target = followTarget(e.clientX);
    if (Math.abs(target - x) < 50) return;
    following = true;
    cancelReturn();
    const my = run;
    driveTo(target, 110).then((arrived) => {
      following = false;
      if (!arrived || my !== run) return;
      face(1);
      returnTimer = later(() => {
        returnTimer = null;
        if (busy || following || settings().paused) return;
        driveTo(HOME_X, 90).then((arrived) => { if (arrived) face(1); });
      }, 5000);
    });
  }

  // ---------------------------------------------------------------- programme 2: carry a task away

  /** Carries a just-finished task away, when it may act. */
  async function pickUpTask() {
    if (!mayAct()) return;
    busy = true;
    noteAction();
    cancelReturn();
    const my = run;
    await driveTo(HOME_X + 140, 130);
    if (my !== run) return;
    setPose('pakken');
    hold('note', false);
    beep('beep');
    if (!(await wait(500, my))) return;
    setPose('vasthouden');
    hold('note', true);
    say(t('rudu.act.pickup'), [], 4000);
    if (!(await wait(700, my))) return;
    await driveTo(HOME_X + 300, 150, 'vasthouden');
    if (my !== run) return;
    hold(null);
    if (!(await wait(250, my))) return;
    await driveTo(HOME_X, 150);
    if (my !== run) return;
    face(1);
    setPose('blij');
    beep('happy');
    if (!(await wait(900, my))) return;
    setPose('stil');
    busy = false;
  }

  // ---------------------------------------------------------------- programme 3: bring a reminder

  // Reminders wait here while another one is being brought (or before the robot is
  // started); each is brought when the one before it is done.
  const reminders = [];
  let bringing = null; // { text, my, finish }

  const bringingNow = () => (bringing && bringing.my === run && busy ? bringing : null);

  /** Brings a due reminder towards the middle; a running programme gives way to it, another reminder does not. */
  function bringReminder(text) {
    const note = text == null ? '' : String(text);
    if (!els) {
      // The first reminder check runs before the robot is started: bring it once started.
      reminders.push(note);
      return;
    }
    const s = settings();
    if (s.hidden || s.paused) return;
    if (bringingNow()) {
      reminders.push(note);
      return;
    }
    bring(note);
  }

  async function bring(note) {
    run += 1;
    const my = run;
    helpOpen = false;
    following = false;
    busy = true;
    noteAction();
    cancelReturn();
    hideBalloon();
    setPose('vasthouden');
    hold('note', true);
    // finish(true) is the user's OK here: the banner and the line under the eye go with it.
    const finish = (confirmed) => {
      if (my !== run || !busy) return;
      bringing = null;
      run += 1;
      const mine = run;
      hideBalloon();
      hold(null);
      if (confirmed) document.dispatchEvent(new CustomEvent('reminder-settled', { detail: note }));
      if (mine !== run) return; // the next reminder is already on its way
      const next = nextReminder();
      if (next !== null) {
        bring(next);
        return;
      }
      driveTo(HOME_X, 150).then(() => {
        if (mine !== run) return;
        face(1);
        setPose('stil');
        busy = false;
      });
    };
    bringing = { text: note, my, finish };
    await driveTo(Math.min(win().width / 2 - WIDTH, HOME_X + 420), 170, 'vasthouden');
    if (my !== run) return;
    face(1);
    beep('double');
    say(t('rudu.act.bring'), [{ label: t('reminder.dismiss'), name: 'ok', act: () => finish(true) }], 0, note);
    // Ends by itself even when the menu has hidden the balloon meanwhile.
    later(() => finish(false), 15000);
  }

  /** The next waiting reminder that may be brought now, or null. */
  function nextReminder() {
    const s = settings();
    if (s.hidden || s.paused) {
      reminders.length = 0;
      return null;
    }
    return reminders.length ? reminders.shift() : null;
  }

  // Confirmed elsewhere (the banner's OK): the robot lets that reminder go.
  function onSettled(e) {
    const note = e.detail == null ? '' : String(e.detail);
    const now = bringingNow();
    if (now && now.text === note) {
      now.finish(false);
      return;
    }
    const at = reminders.indexOf(note);
    if (at !== -1) reminders.splice(at, 1);
  }

  // ---------------------------------------------------------------- acting by itself

  /** Shows a random tip, never the same one twice in a row. */
  function tip() {
    const tips = I18n.list('rudu.tips');
    if (!tips.length) return;
    let i = Math.min(tips.length - 1, Math.floor(random() * tips.length));
    if (tips.length > 1 && i === lastTip) i = (i + 1) % tips.length;
    lastTip = i;
    noteAction();
    setPose(random() < 0.5 ? 'schuin' : 'schuin-2');
    beep('question');
    say(tips[i], [], 10000);
    later(() => { if (!busy && pose.startsWith('schuin')) setPose('stil'); }, 4000);
  }

  /** Brings a cap, a nut or a bottle top and puts it down. */
  async function gift() {
    busy = true;
    noteAction();
    const my = run;
    const i = Math.min(GIFTS.length - 1, Math.floor(random() * GIFTS.length));
    setPose('vasthouden');
    hold(GIFTS[i], true);
    await driveTo(HOME_X + 160, 130, 'vasthouden');
    if (my !== run) return;
    setPose('pakken');
    hold(GIFTS[i], false);
    beep('double');
    const texts = I18n.list('rudu.act.gift');
    if (texts[i]) say(texts[i], [], 6000);
    if (!(await wait(1600, my))) return;
    setPose('blij');
    hold(null);
    if (!(await wait(1200, my))) return;
    await driveTo(HOME_X, 130);
    if (my !== run) return;
    face(1);
    setPose('stil');
    busy = false;
  }

  function glance() {
    const look = pick(GLANCES);
    setPose(look);
    later(() => {
      if (!busy && !settings().paused && pose === look) setPose('stil');
    }, 1800 + random() * 1500);
  }

  function check() {
    if (!mayAct()) return;
    const what = decide({ now: Date.now(), lastInput, lastAction, often: settings().often, pose }, random);
    if (what === 'doze') {
      setPose('slapen');
      return;
    }
    if (what.wake) setPose('stil');
    if (what.act === 'tip') tip();
    else if (what.act === 'gift') gift();
    else if (what.act === 'glance') glance();
  }

  function startChecks() {
    if (checkTimer == null) checkTimer = setInterval(check, CHECK_MS);
  }
  function stopChecks() {
    if (checkTimer != null) clearInterval(checkTimer);
    checkTimer = null;
  }

  // ---------------------------------------------------------------- help

  function helpList() {
    setPose('schuin');
    const buttons = TOPICS.map((topic) => ({ label: t(`rudu.help.${topic}`), name: topic, act: () => helpTopic(topic) }));
    buttons.push({ label: t('rudu.help.close'), name: 'close', kind: 'close', act: closeHelp });
    say(t('rudu.help.intro'), buttons, 0);
  }

  function openHelp() {
    busy = true;
    helpOpen = true;
    noteAction();
    cancelReturn();
    helpList();
    beep('question');
  }

  function helpTopic(topic) {
    setPose(topic === 'rudu' ? 'kijkt-naar-jou' : 'alert');
    beep('double');
    say(t(`rudu.help.${topic}.text`), [
      { label: '‹', name: 'back', act: () => { helpList(); beep('question'); } },
      { label: t('rudu.help.close'), name: 'close', kind: 'close', act: closeHelp },
    ], 0);
  }

  function closeHelp() {
    hideBalloon();
    setPose('stil');
    busy = false;
    helpOpen = false;
  }

  function onClick(e) {
    e.preventDefault();
    closeMenu();
    if (helpOpen) closeHelp();
    else if (busy) return;
    else if (settings().paused) resume();
    else openHelp();
  }

  // ---------------------------------------------------------------- menu

  function openMenu() {
    hideBalloon();
    if (helpOpen) {
      helpOpen = false;
      busy = false;
      setPose('stil');
    }
    const s = settings();
    const m = els.menu;
    m.replaceChildren();
    const title = document.createElement('div');
    title.className = 'rudu-menu-title';
    title.textContent = t('rudu.menu.title');
    const question = document.createElement('div');
    question.className = 'rudu-menu-question';
    question.textContent = t('rudu.menu.often');
    const segment = document.createElement('div');
    segment.className = 'rudu-segment';
    segment.setAttribute('role', 'radiogroup');
    segment.setAttribute('aria-label', t('rudu.menu.often'));
    for (let v = 0; v <= 3; v += 1) {
      const btn = document.createElement('button');
      btn.type = 'button';
      btn.className = 'rudu-seg';
      btn.dataset.often = String(v);
      btn.setAttribute('role', 'radio');
      btn.setAttribute('aria-checked', String(s.often === v));
      btn.classList.toggle('on', s.often === v);
      btn.textContent = t(`rudu.menu.often.${v}`);
      btn.addEventListener('click', () => {
        store({ often: v });
        openMenu();
        m.querySelector(`[data-often="${v}"]`)?.focus();
      });
      segment.append(btn);
    }
    const label = document.createElement('label');
    label.className = 'rudu-follow';
    const box = document.createElement('input');
    box.type = 'checkbox';
    box.id = 'rudu-follow';
    box.checked = s.follow;
    box.addEventListener('change', () => store({ follow: box.checked }));
    label.append(box, document.createTextNode(t('rudu.menu.follow')));
    const row = document.createElement('div');
    row.className = 'rudu-menu-row';
    const pauseBtn = document.createElement('button');
    pauseBtn.type = 'button';
    pauseBtn.className = 'rudu-btn';
    pauseBtn.dataset.name = s.paused ? 'resume' : 'pause';
    pauseBtn.textContent = t(s.paused ? 'rudu.menu.resume' : 'rudu.menu.pause');
    pauseBtn.addEventListener('click', () => {
      closeMenu();
      if (settings().paused) resume();
      else pause();
    });
    const hideBtn = document.createElement('button');
    hideBtn.type = 'button';
    hideBtn.className = 'rudu-btn plain';
    hideBtn.dataset.name = 'hide';
    hideBtn.textContent = t('rudu.menu.hide');
    hideBtn.addEventListener('click', () => {
      closeMenu();
      hide();
    });
    row.append(pauseBtn, hideBtn);
    m.append(title, question, segment, label, row);
    m.setAttribute('aria-label', title.textContent);
    m.hidden = false;
    const at = menuPlace(x, win(), { width: m.offsetWidth || 290, height: m.offsetHeight || 0 });
    m.style.left = `${at.left}px`;
    m.style.top = `${at.top}px`;
  }

  function closeMenu() {
    if (!els || els.menu.hidden) return;
    const hadFocus = els.menu.contains(document.activeElement);
    els.menu.hidden = true;
    els.menu.replaceChildren();
    if (hadFocus && !settings().hidden) els.robot.focus();
  }

  function onContextMenu(e) {
    e.preventDefault();
    openMenu();
    els.menu.querySelector('.rudu-seg.on')?.focus();
  }

  // ---------------------------------------------------------------- pause, wake, hide, show

  /** Sends the robot to sleep at home until woken. */
  function pause() {
    store({ paused: true });
    run += 1;
    busy = false;
    helpOpen = false;
    following = false;
    cancelReturn();
    hold(null);
    const asleep = () => {
      face(1);
      setPose('slapen');
    };
    if (Math.round(x) === HOME_X) asleep();
    else driveTo(HOME_X, 130).then((arrived) => { if (arrived && settings().paused) asleep(); });
    beep('sleep');
    say(t('rudu.act.sleep'), [], 3500);
  }

  /** Wakes the robot. */
  function resume() {
    store({ paused: false });
    setPose('schuin');
    beep('question');
    say(t('rudu.act.wake'), [], 3000);
    later(() => { if (!busy && !settings().paused) setPose('stil'); }, 2500);
    noteAction();
  }

  /** Stops everything and puts the robot back at home, as at start-up. */
  function reset() {
    run += 1;
    stopMotion();
    for (const id of timers) clearTimeout(id);
    timers.clear();
    returnTimer = null;
    balloonTimer = null;
    busy = false;
    helpOpen = false;
    following = false;
    hold(null);
    x = HOME_X;
    facing = 1;
    setPose(settings().paused ? 'slapen' : 'stil');
  }

  function applyHidden() {
    const hidden = settings().hidden;
    if (els) {
      els.robot.hidden = hidden;
      if (els.link) els.link.hidden = !hidden;
    }
    if (hidden) stopChecks();
    else startChecks();
  }

  function hide() {
    store({ hidden: true });
    hideBalloon();
    closeMenu();
    reset();
    applyHidden();
    place();
  }

  function show() {
    store({ hidden: false });
    hideBalloon();
    closeMenu();
    lastInput = Date.now();
    applyHidden();
    place();
  }

  // ---------------------------------------------------------------- language and window

  function applyLanguage() {
    if (!els) return;
    const title = `${t('rudu.name')} · ${t('rudu.title')}`;
    els.robot.title = title;
    els.robot.setAttribute('aria-label', title);
    if (els.link) els.link.textContent = t('rudu.show');
    if (!els.menu.hidden) openMenu();
    if (helpOpen) helpList();
    else if (!els.balloon.hidden && !busy) hideBalloon();
  }

  function onResize() {
    x = Math.min(x, bounds(win().width).max);
    place();
    if (els && !els.menu.hidden) openMenu();
  }

  function onPointerDownAnywhere(e) {
    lastInput = Date.now();
    if (!els || els.menu.hidden) return;
    if (els.menu.contains(e.target) || els.robot.contains(e.target)) return;
    closeMenu();
  }

  function onKeyDownAnywhere(e) {
    lastInput = Date.now();
    if (e.key === 'Escape' && els && !els.menu.hidden) {
      e.preventDefault();
      closeMenu();
    }
  }

  function onRobotKey(e) {
    if (e.key === 'Enter' || e.key === ' ') {
      e.preventDefault();
      onClick(e);
    } else if (e.key === 'ContextMenu' || (e.key === 'F10' && e.shiftKey)) {
      onContextMenu(e);
    }
  }

  /** Start-up: builds the robot at home (asleep when paused), requests all poses, applies hidden. */
  function init() {
    if (els) return;
    els = build();
    const now = Date.now();
    lastAction = now;
    lastInput = now;
    x = HOME_X;
    facing = 1;
    setPose(settings().paused ? 'slapen' : 'stil');
    place();
    applyLanguage();

    els.robot.addEventListener('click', onClick);
    els.robot.addEventListener('contextmenu', onContextMenu);
    els.robot.addEventListener('keydown', onRobotKey);
    if (els.link) {
      els.link.addEventListener('click', (e) => {
        e.preventDefault();
        show();
        els.robot.focus();
      });
    }
    window.addEventListener('pointermove', onPointerMove, { passive: true });
    window.addEventListener('pointerdown', onPointerDownAnywhere, { capture: true, passive: true });
    window.addEventListener('keydown', onKeyDownAnywhere, true);
    window.addEventListener('wheel', () => { lastInput = Date.now(); }, { passive: true });
    window.addEventListener('resize', onResize);
    document.addEventListener('langchange', applyLanguage);
    document.addEventListener('task-done', () => { pickUpTask(); });
    applyHidden();
    const waiting = reminders.splice(0);
    for (const text of waiting) bringReminder(text);
  }

  // Heard from the start, since reminders are checked before the robot is started.
  document.addEventListener('rivori-reminder', (e) => { bringReminder(e.detail); });
  document.addEventListener('reminder-settled', onSettled);

  return {
    init,
    say,
    beep,
    driveTo,
    pickUpTask,
    bringReminder,
    gift,
    tip,
    pause,
    resume,
    hide,
    show,
    POSES,
    HOME_X,
    /** The rules without the page, for tests. */
    logic: { bounds, followTarget, decide, schedule, balloonPlace, menuPlace, repair, EVERY_MIN, SOUNDS },
    /** The random source of every choice (tips, gifts, glances); tests put in a seeded one. */
    set random(fn) { random = typeof fn === 'function' ? fn : Math.random; },
    get x() { return x; },
    get facing() { return facing; },
    get pose() { return pose; },
    get busy() { return busy; },
    /** The reminder being brought, then those waiting for it (texts). */
    get reminders() { return [...(bringingNow() ? [bringing.text] : []), ...reminders]; },
    get carried() { return carried ? { ...carried } : null; },
    get checking() { return checkTimer != null; },
    get pending() { return timers.size + (motion ? 1 : 0); },
  };
})();
