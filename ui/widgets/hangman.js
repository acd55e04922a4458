// Hangman: guess a word letter by letter. Every wrong letter takes a piece off a
// little scrap robot; at the seventh its lamp goes out.
(() => {
  const MAX = 7;
  const LETTERS = 'ABCDEFGHIJKLMNOPQRSTUVWXYZ';
  // The order in which the robot loses its pieces; the lamp goes dark instead of falling.
  const PARTS = ['armL', 'armR', 'wheelL', 'wheelR', 'eyes', 'antenna', 'lamp'];

  const WORDS = {
    en: {
      book: ['RIRE', 'RIVORI', 'ROBOT', 'CAMERA', 'DOORBELL', 'CHALKBOARD', 'SCREWS', 'CABLE', 'MOTOR', 'SCREEN',
        'BATTERY', 'WIRES', 'SIGNAL', 'DRONE', 'SENSOR', 'ANTENNA', 'MACHINE', 'SECRET', 'WORKSHOP', 'CIRCUIT'],
      general: ['APPLE', 'PIANO', 'LIGHTHOUSE', 'BICYCLE', 'GIRAFFE', 'PENCIL', 'BLANKET', 'KITCHEN', 'RAINBOW', 'VOLCANO',
        'DINOSAUR', 'SANDWICH', 'UMBRELLA', 'PENGUIN', 'BACKPACK', 'LIBRARY', 'TEACHER', 'FOOTBALL', 'HOLIDAY', 'MOUNTAIN',
        'BUTTERFLY', 'CHOCOLATE', 'ELEPHANT', 'TELESCOPE', 'SNOWMAN', 'PUMPKIN', 'TREASURE', 'HAMSTER', 'JUNGLE', 'CASTLE'],
    },
    nl: {
      book: ['RIRE', 'RIVORI', 'ROBOT', 'CAMERA', 'DEURBEL', 'KRIJTBORD', 'SCHROEVEN', 'KABEL', 'MOTOR', 'SCHERM',
        'BATTERIJ', 'DRADEN', 'SIGNAAL', 'DRONE', 'SENSOR', 'ANTENNE', 'MACHINE', 'GEHEIM', 'SCHROOT', 'STEKKER'],
      general: ['APPEL', 'PIANO', 'BIBLIOTHEEK', 'FIETS', 'GIRAF', 'POTLOOD', 'DEKEN', 'KEUKEN', 'REGENBOOG', 'VULKAAN',
        'DINOSAURUS', 'BOTERHAM', 'PARAPLU', 'SCHILDPAD', 'RUGZAK', 'LERAAR', 'VOETBAL', 'VAKANTIE', 'WATERVAL', 'VLINDER',
        'CHOCOLADE', 'OLIFANT', 'TELESCOOP', 'SNEEUWPOP', 'POMPOEN', 'SCHATKIST', 'HAMSTER', 'JUNGLE', 'KASTEEL', 'BERGTOP'],
    },
  };

  const count = (v) => (Number.isInteger(v) && v >= 0 ? v : 0);

  const logic = {
    MAX,
    PARTS,
    WORDS,
    LETTERS,

    /** A new word for a language (English for any other): { word, cat }, never `last`. */
    pickWord(lang, random, last = '') {
      const lists = WORDS[lang] || WORDS.en;
      const cat = random() < 0.5 ? 'book' : 'general';
      const pool = lists[cat].filter((w) => w !== last);
      return { word: pool[Math.floor(random() * pool.length)], cat };
    },

    /** The tried letters that are not in the word. */
    wrongCount(word, guessed) {
      return guessed.filter((l) => !word.includes(l)).length;
    },

    /** Whether every letter of the word has been tried. */
    isSolved(word, guessed) {
      return [...word].every((l) => guessed.includes(l));
    },

    /** "win" when solved, else "lose" at seven wrong letters, else "play". */
    status(word, guessed) {
      if (logic.isSolved(word, guessed)) return 'win';
      return logic.wrongCount(word, guessed) >= MAX ? 'lose' : 'play';
    },

    /**
     * Trying `letter` in a game { word, guessed, over, win, lose, streak, bestStreak }:
     * null when it cannot be tried (the word is over, or the letter was tried), else
     * { game, status, record }: the game after it, "play", "win" or "lose", and whether
     * the win streak went beyond the best.
     */
    guess(game, letter) {
      if (game.over || game.guessed.includes(letter) || logic.status(game.word, game.guessed) !== 'play') return null;
      const next = { ...game, guessed: [...game.guessed, letter] };
      const status = logic.status(next.word, next.guessed);
      let record = false;
      if (status === 'win') {
        next.over = true;
        next.win += 1;
        next.streak += 1;
        record = next.streak > next.bestStreak;
        if (record) next.bestStreak = next.streak;
      } else if (status === 'lose') {
        next.over = true;
        next.lose += 1;
        next.streak = 0;
      }
      return { game: next, status, record };
    },

    /** The streak after leaving a game for a new word: a started, unfinished word breaks it. */
    streakAfterLeaving(game) {
      return !game.over && game.guessed.length > 0 ? 0 : game.streak;
    },

    /** A stored state made sound in place; answers whether its word can be played. */
    repair(state) {
      const fine = typeof state.word === 'string' && /^[A-Z]+$/.test(state.word);
      if (!fine) state.word = '';
      if (state.cat !== 'book' && state.cat !== 'general') state.cat = 'general';
      if (state.lang !== 'nl' && state.lang !== 'en') state.lang = '';
      const letters = Array.isArray(state.guessed) ? state.guessed.filter((l) => typeof l === 'string' && /^[A-Z]$/.test(l)) : [];
      state.guessed = [...new Set(letters)];
      state.over = state.over === true || (fine && logic.status(state.word, state.guessed) !== 'play');
      for (const k of ['win', 'lose', 'streak', 'bestStreak']) state[k] = count(state[k]);
      return fine;
    },
  };

  const SVG = 'http://www.w3.org/2000/svg';
  function shape(tag, attrs, cls) {
    const node = document.createElementNS(SVG, tag);
    for (const [k, v] of Object.entries(attrs)) node.setAttribute(k, String(v));
    if (cls) node.setAttribute('class', cls);
    return node;
  }
  function group(cls, ...children) {
    const g = shape('g', {}, cls);
    g.append(...children);
    return g;
  }

  /** The scrap robot in a 120 × 130 box; answers { svg, parts } with one group per piece. */
  function drawRobot() {
    const svg = shape('svg', { viewBox: '0 0 120 130', width: 92, height: 100, 'aria-hidden': 'true' }, 'hangman-robot');
    const body = group('hm-body',
      shape('path', { d: 'M32 38 H70 Q77.5 56 85 38 H88 Q92 38 92 42 V99 Q92 103 88 103 H32 Q28 103 28 99 V42 Q28 38 32 38 Z' }, 'hm-box'),
      shape('path', { d: 'M70 38 Q77.5 56 85 38 Z' }, 'hm-dent'),
      shape('rect', { x: 38, y: 50, width: 44, height: 26, rx: 3 }, 'hm-screen'),
      shape('line', { x1: 44, y1: 90, x2: 76, y2: 90 }, 'hm-line'));
    const parts = {
      antenna: group('hm-part', shape('line', { x1: 60, y1: 38, x2: 60, y2: 18 }, 'hm-line')),
      lamp: group('hm-part hm-lamp', shape('circle', { cx: 60, cy: 13, r: 11 }, 'hm-glow'), shape('circle', { cx: 60, cy: 13, r: 6 }, 'hm-bulb')),
      armL: group('hm-part', shape('polyline', { points: '28,62 14,70 14,86' }, 'hm-line'), shape('circle', { cx: 14, cy: 89, r: 3 }, 'hm-hand')),
      armR: group('hm-part', shape('polyline', { points: '92,62 106,70 106,86' }, 'hm-line'), shape('circle', { cx: 106, cy: 89, r: 3 }, 'hm-hand')),
      wheelL: group('hm-part', shape('circle', { cx: 40, cy: 113, r: 10 }, 'hm-wheel'), shape('circle', { cx: 40, cy: 113, r: 3 }, 'hm-hub')),
      wheelR: group('hm-part', shape('circle', { cx: 80, cy: 113, r: 10 }, 'hm-wheel'), shape('circle', { cx: 80, cy: 113, r: 3 }, 'hm-hub')),
      eyes: group('hm-part', shape('circle', { cx: 52, cy: 63, r: 3.5 }, 'hm-eye'), shape('circle', { cx: 68, cy: 63, r: 3.5 }, 'hm-eye')),
    };
    svg.append(parts.wheelL, parts.wheelR, parts.armL, parts.armR, body, parts.eyes, parts.antenna, parts.lamp);
    return { svg, parts };
  }

  function speak(situation, info) {
    Rivori.sayLater(situation, info);
  }

  function currentLang() {
    return I18n.current === 'nl' ? 'nl' : 'en';
  }

  function mount(body, ctx) {
    const { el } = WidgetUtil;
    const { state, t, life } = ctx;
    const lang = currentLang();

    function newWord() {
      const { word, cat } = logic.pickWord(lang, Math.random, state.word);
      Object.assign(state, { word, cat, lang, guessed: [], over: false });
      ctx.save();
    }

    const playable = logic.repair(state);
    if (!playable || (state.lang !== lang && state.guessed.length === 0)) newWord();

    const root = el('div', 'hangman');
    const { svg, parts } = drawRobot();
    const side = el('div', 'hangman-side');
    const category = el('p', 'hangman-cat');
    const slots = el('div', 'hangman-word');
    const info = el('p', 'hangman-info');
    info.setAttribute('aria-live', 'polite');
    const letters = el('div', 'hangman-letters');
    const buttons = {};
    for (const l of LETTERS) {
      const b = el('button', 'hangman-letter', l);
      b.type = 'button';
      b.tabIndex = -1;
      b.dataset.letter = l;
      buttons[l] = b;
      letters.append(b);
    }
    side.append(category, slots, info, letters);
    const foot = el('div', 'hangman-foot');
    const stats = el('span', 'hangman-stats');
    const again = el('button', 'btn-plain hangman-new', t('hangman.new'));
    again.type = 'button';
    foot.append(stats, again);
    const top = el('div', 'hangman-top');
    top.append(svg, side);
    root.append(top, foot);
    body.append(root);
    WidgetUtil.gameArea(body, life, t('widget.hangman'), t('hangman.keys'));

    function draw() {
      const { word, guessed } = state;
      const status = logic.status(word, guessed);
      const wrong = logic.wrongCount(word, guessed);
      category.textContent = t(state.cat === 'book' ? 'hangman.cat.book' : 'hangman.cat.general');
      slots.replaceChildren();
      slots.setAttribute('aria-label', [...word].map((l) => (guessed.includes(l) || state.over ? l : '_')).join(' '));
      for (const l of word) {
        const known = guessed.includes(l);
        const slot = el('span', 'hangman-slot', known || state.over ? l : '');
        if (!known && state.over) slot.classList.add('missed');
        slot.setAttribute('aria-hidden', 'true');
        slots.append(slot);
      }
      info.className = 'hangman-info';
      if (status === 'win') {
        info.textContent = t('hangman.win');
        info.classList.add('won');
      } else if (status === 'lose') {
        info.textContent = t('hangman.lose', { w: word });
        info.classList.add('lost');
      } else {
        info.textContent = t('hangman.left', { n: MAX - wrong });
      }
      for (const [l, b] of Object.entries(buttons)) {
        const used = guessed.includes(l);
        b.disabled = used || state.over;
        b.classList.toggle('hit', used && word.includes(l));
        b.classList.toggle('miss', used && !word.includes(l));
      }
      PARTS.forEach((name, i) => {
        if (name !== 'lamp') parts[name].classList.toggle('gone', wrong > i);
      });
      svg.classList.toggle('dark', status === 'lose');
      svg.classList.toggle('won', status === 'win');
      stats.textContent = t('hangman.stats', { w: state.win, s: state.streak, b: state.bestStreak });
    }

    function tryLetter(letter) {
      const move = logic.guess(state, letter);
      if (!move) return;
      Object.assign(state, move.game);
      if (move.status === 'win') {
        if (move.record && state.streak > 1) speak('game.record', t('hangman.streak', { n: state.streak }));
        else speak('game.win', state.word);
      } else if (move.status === 'lose') {
        speak('game.lose', t('hangman.lose', { w: state.word }));
      }
      ctx.save();
      draw();
    }

    function next() {
      state.streak = logic.streakAfterLeaving(state);
      newWord();
      draw();
      body.focus({ preventScroll: true });
    }

    life.listen(body, 'keydown', (e) => {
      if (e.target !== body || e.ctrlKey || e.altKey || e.metaKey) return;
      if (e.key === 'Enter' && state.over) {
        e.preventDefault();
        next();
      } else if (/^[a-z]$/i.test(e.key)) {
        e.preventDefault();
        tryLetter(e.key.toUpperCase());
      }
    });
    life.listen(letters, 'pointerdown', (e) => {
      if (!e.target.closest('.hangman-letter')) return;
      e.preventDefault();
      body.focus({ preventScroll: true });
    });
    life.listen(letters, 'click', (e) => {
      const b = e.target.closest('.hangman-letter');
      if (b && !b.disabled) tryLetter(b.dataset.letter);
    });
    life.listen(again, 'click', next);

    draw();
    return null;
  }

  Widgets.register({
    type: 'hangman',
    titleKey: 'widget.hangman',
    single: true,
    defaultState: () => ({ word: '', cat: '', lang: '', guessed: [], over: false, win: 0, lose: 0, streak: 0, bestStreak: 0 }),
    mount,
    logic,
  });
})();
