// Word of the day: guess the day's five-letter word in six tries, with coloured
// letter feedback. The word follows from the local date; progress is kept per language.
(() => {
  const LEN = 5;
  const TRIES = 6;
  const FIRST_STEP = 37;
  const CHECK_MS = 60000;
  const SHAKE_MS = 320;
  const DAY_MS = 86400000;
  const ROWS = ['qwertyuiop', 'asdfghjkl', 'zxcvbnm'];
  const WORD = /^[a-z]{5}$/;

  const gcd = (a, b) => (b ? gcd(b, a % b) : a);
  const count = (v) => (Number.isInteger(v) && v >= 0 ? v : 0);
  const pad = (n) => String(n).padStart(2, '0');

  const logic = {
    LEN,
    TRIES,

    /** The usable words of a pack list: lower-cased, trimmed, first of duplicates, exactly five letters a–z. */
    prepare(list) {
      const seen = new Set();
      for (const entry of Array.isArray(list) ? list : []) {
        const word = String(entry).trim().toLowerCase();
        if (WORD.test(word)) seen.add(word);
      }
      return [...seen];
    },

    /** Whole days from 1970-01-01 to the calendar date of a "YYYY-MM-DD" key, counted in UTC. */
    dayNumber(key) {
      const [y, m, d] = String(key).split('-').map(Number);
      const date = new Date(Date.UTC(2000, m - 1, d));
      date.setUTCFullYear(y);
      return Math.round(date.getTime() / DAY_MS);
    },

    /** The date key of the day before a date key. */
    prevDay(key) {
      const d = new Date((logic.dayNumber(key) - 1) * DAY_MS);
      return `${String(d.getUTCFullYear()).padStart(4, '0')}-${pad(d.getUTCMonth() + 1)}-${pad(d.getUTCDate())}`;
    },

    /** The step through a list of n words: from 37 up, the first that shares no divisor with n. */
    step(n) {
      let s = FIRST_STEP;
      while (gcd(s, n) !== 1) s += 1;
      return s;
    },

    /** The index of day `day` in a list of n words; consecutive days visit every word once before any returns. */
    pickIndex(day, n) {
      if (!(n > 0)) return -1;
      return (((day * logic.step(n)) % n) + n) % n;
    },

    /** Per position 2 (right place), 1 (elsewhere, as often as the word has it to spare) or 0. */
    scoreGuess(guess, word) {
      const out = new Array(word.length).fill(0);
      const left = new Map();
      for (let i = 0; i < word.length; i += 1) {
        if (guess[i] === word[i]) out[i] = 2;
        else left.set(word[i], (left.get(word[i]) || 0) + 1);
      }
      for (let i = 0; i < word.length; i += 1) {
        if (out[i] === 2) continue;
        const n = left.get(guess[i]) || 0;
        if (n > 0) {
          out[i] = 1;
          left.set(guess[i], n - 1);
        }
      }
      return out;
    },

    /** Each letter's best result over the guesses: 2 above 1 above 0; untried letters are absent. */
    keyStates(guesses, word) {
      const best = {};
      for (const g of guesses) {
        logic.scoreGuess(g, word).forEach((s, i) => {
          if (!(g[i] in best) || s > best[g[i]]) best[g[i]] = s;
        });
      }
      return best;
    },

    /** "win", "lose" or "play" for a day's guesses. */
    outcome(guesses, word) {
      if (guesses.includes(word)) return 'win';
      return guesses.length >= TRIES ? 'lose' : 'play';
    },

    /** The streak shown: the stored one while the last solved day is today or yesterday, else 0. */
    liveStreak(rec, today) {
      return rec.lastWin === today || rec.lastWin === logic.prevDay(today) ? rec.streak : 0;
    },

    /**
     * Counts a finished day into the progress record (changed in place) and answers
     * what the voice says: { situation, key, vars }.
     */
    finishDay(rec, today, won, tries, word) {
      rec.played += 1;
      if (!won) {
        rec.streak = 0;
        return { situation: 'game.lose', key: 'wordday.lose', vars: { w: word.toUpperCase() } };
      }
      rec.won += 1;
      rec.streak = rec.lastWin === logic.prevDay(today) ? rec.streak + 1 : 1;
      rec.lastWin = today;
      if (rec.streak >= 2 && rec.streak > rec.bestStreak) {
        rec.bestStreak = rec.streak;
        return { situation: 'game.record', key: 'wordday.streakInfo', vars: { n: rec.streak } };
      }
      rec.bestStreak = Math.max(rec.bestStreak, rec.streak);
      return { situation: 'game.win', key: 'wordday.win', vars: { n: tries } };
    },

    /** A stored progress record made sound in place (a fresh one when it is not an object). */
    repair(rec) {
      const r = rec !== null && typeof rec === 'object' && !Array.isArray(rec) ? rec : {};
      if (typeof r.day !== 'string') r.day = '';
      r.guesses = Array.isArray(r.guesses) ? r.guesses.filter((g) => typeof g === 'string' && WORD.test(g)).slice(0, TRIES) : [];
      for (const k of ['streak', 'bestStreak', 'played', 'won']) r[k] = count(r[k]);
      if (typeof r.lastWin !== 'string') r.lastWin = '';
      return r;
    },
  };

  function currentLang() {
    return I18n.current === 'nl' ? 'nl' : 'en';
  }

  function speak(situation, info) {
    Rivori.sayLater(situation, info);
  }

  function mount(body, ctx) {
    const { el } = WidgetUtil;
    const { state, t, life } = ctx;
    const lang = currentLang();
    const words = logic.prepare(I18n.list('wordday.words'));
    if (!words.length) {
      body.append(el('p', 'widget-empty empty', t('wordday.noWords')));
      return null;
    }
    const rec = logic.repair(state[lang]);
    state[lang] = rec;

    let today = '';
    let word = '';
    let typed = '';
    let warning = '';

    function sync() {
      today = DateUtil.today();
      word = words[logic.pickIndex(logic.dayNumber(today), words.length)];
      if (rec.day !== today) {
        rec.day = today;
        rec.guesses = [];
        typed = '';
        warning = '';
        ctx.save();
      }
    }

    const root = el('div', 'wordday');
    const grid = el('div', 'wordday-grid');
    grid.setAttribute('role', 'grid');
    const rows = [];
    for (let r = 0; r < TRIES; r += 1) {
      const row = el('div', 'wordday-row');
      row.setAttribute('role', 'row');
      const tiles = [];
      for (let c = 0; c < LEN; c += 1) {
        const tile = el('span', 'wordday-tile');
        tile.setAttribute('role', 'gridcell');
        row.append(tile);
        tiles.push(tile);
      }
      grid.append(row);
      rows.push({ row, tiles });
    }
    const message = el('p', 'wordday-msg');
    message.setAttribute('aria-live', 'polite');
    const keyboard = el('div', 'wordday-keys');
    const keys = {};
    const keyButton = (cls, text, value) => {
      const b = el('button', `wordday-key ${cls}`, text);
      b.type = 'button';
      b.tabIndex = -1;
      b.dataset.key = value;
      return b;
    };
    const named = (b, name) => {
      b.title = name;
      b.setAttribute('aria-label', name);
      return b;
    };
    ROWS.forEach((letters, i) => {
      const line = el('div', 'wordday-keyrow');
      if (i === 2) line.append(named(keyButton('wide', '↵', 'Enter'), t('wordday.enterKey')));
      for (const ch of letters) {
        keys[ch] = keyButton('', ch.toUpperCase(), ch);
        line.append(keys[ch]);
      }
      if (i === 2) line.append(named(keyButton('wide', '⌫', 'Backspace'), t('wordday.backKey')));
      keyboard.append(line);
    });
    const stats = el('p', 'wordday-stats');
    root.append(grid, message, keyboard, stats);
    body.append(root);
    WidgetUtil.gameArea(body, life, t('widget.wordday'), t('wordday.keys'));

    function draw() {
      const status = logic.outcome(rec.guesses, word);
      rows.forEach(({ tiles }, r) => {
        const guess = rec.guesses[r];
        const scores = guess ? logic.scoreGuess(guess, word) : null;
        const text = guess || (r === rec.guesses.length && status === 'play' ? typed : '');
        tiles.forEach((tile, c) => {
          tile.textContent = (text[c] || '').toUpperCase();
          tile.className = 'wordday-tile';
          if (scores) tile.classList.add(`s${scores[c]}`);
          else if (text[c]) tile.classList.add('typed');
        });
      });
      const best = logic.keyStates(rec.guesses, word);
      for (const [ch, b] of Object.entries(keys)) {
        b.className = 'wordday-key';
        if (ch in best) b.classList.add(`s${best[ch]}`);
      }
      message.classList.toggle('warn', status === 'play' && !!warning);
      message.classList.toggle('won', status === 'win');
      if (status === 'win') message.textContent = `${t('wordday.win', { n: rec.guesses.length })} ${t('wordday.tomorrow')}`;
      else if (status === 'lose') message.textContent = `${t('wordday.lose', { w: word.toUpperCase() })} ${t('wordday.tomorrow')}`;
      else message.textContent = warning || t('wordday.hint');
      stats.textContent = t('wordday.stats', { p: rec.played, w: rec.won, s: logic.liveStreak(rec, today) });
      root.classList.toggle('over', status !== 'play');
    }

    function shake(row) {
      row.classList.remove('shake');
      void row.offsetWidth;
      row.classList.add('shake');
      life.timeout(() => row.classList.remove('shake'), SHAKE_MS);
    }

    function submit() {
      if (typed.length < LEN) {
        warning = t('wordday.short');
        draw();
        shake(rows[rec.guesses.length].row);
        return;
      }
      rec.guesses.push(typed);
      typed = '';
      const status = logic.outcome(rec.guesses, word);
      if (status !== 'play') {
        const said = logic.finishDay(rec, today, status === 'win', rec.guesses.length, word);
        speak(said.situation, t(said.key, said.vars));
      }
      ctx.save();
      draw();
    }

    function press(key) {
      if (DateUtil.today() !== today) {
        sync();
        draw();
      }
      if (logic.outcome(rec.guesses, word) !== 'play') return;
      if (key !== 'Enter') warning = '';
      if (key === 'Enter') submit();
      else if (key === 'Backspace') typed = typed.slice(0, -1);
      else if (typed.length < LEN) typed += key;
      if (key !== 'Enter') draw();
    }

    life.listen(body, 'keydown', (e) => {
      if (e.target !== body || e.ctrlKey || e.altKey || e.metaKey) return;
      const key = e.key.length === 1 ? e.key.toLowerCase() : e.key;
      if (!/^[a-z]$/.test(key) && key !== 'Enter' && key !== 'Backspace') return;
      e.preventDefault();
      press(key);
    });
    // The on-screen keys leave the focus where it is, on the widget.
    life.listen(keyboard, 'pointerdown', (e) => {
      if (!e.target.closest('.wordday-key')) return;
      e.preventDefault();
      body.focus({ preventScroll: true });
    });
    life.listen(keyboard, 'click', (e) => {
      const b = e.target.closest('.wordday-key');
      if (b) press(b.dataset.key);
    });
    life.interval(() => {
      if (DateUtil.today() !== today) {
        sync();
        draw();
      }
    }, CHECK_MS);

    sync();
    draw();
    return null;
  }

  Widgets.register({
    type: 'wordday',
    titleKey: 'widget.wordday',
    single: true,
    defaultState: () => ({}),
    mount,
    logic,
  });
})();
