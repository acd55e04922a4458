// Typed commands: the field under the eye. The command words come from the
// language packs (cmd.words.*), so every language has its own; spoken commands
// arrive here as text too. The module keeps no memory of its own.

const Commands = (() => {
  // Matching tries the commands in this order; the first one that acts ends the run.
  const ORDER = ['time', 'date', 'weather', 'mail', 'browser', 'timer', 'task', 'help'];
  const WAKE = /^rivori[,:]?\s*/;
  const WAKE_ANY_CASE = /^rivori[,:]?\s*/i;
  const TIMER_MIN = 1;
  const TIMER_MAX = 999;

  const t = (key, vars) => I18n.t(key, vars);

  function say(situation, info, pieces) {
    Promise.resolve(Rivori.say(situation, info, pieces)).catch((err) => console.error(err));
  }

  function show(text) {
    Rivori.show(text);
  }

  /** The command text of a raw input: trimmed, lower-cased, without a leading "rivori" (",", ":" and spaces after it). */
  function normalise(raw) {
    return String(raw ?? '').trim().toLowerCase().replace(WAKE, '');
  }

  /**
   * Whether `text` (normalised) starts with one of the words of cmd.words.<key>, as a whole
   * word: answers the remainder after it (trimmed, "" when the text is only the word), or
   * null when none of the words match. The first word in list order decides.
   */
  function match(text, key) {
    for (const entry of I18n.list(`cmd.words.${key}`)) {
      const word = String(entry).toLowerCase();
      if (!word) continue;
      if (text === word) return '';
      if (text.startsWith(`${word} `)) return text.slice(word.length + 1).trim();
    }
    return null;
  }

  /** The minutes of a timer command: the whole number at the start of the remainder, when 1 to 999; else null. */
  function timerMinutes(rest) {
    const found = /^[+-]?\d+/.exec(rest);
    if (!found) return null;
    const n = Number(found[0]);
    return n >= TIMER_MIN && n <= TIMER_MAX ? n : null;
  }

  /**
   * The task title as typed: the part of the raw text that the lower-cased remainder came
   * from, with its capitals. Located by walking the original text, so letters whose lower
   * case is longer or shorter than themselves cannot shift the cut.
   */
  function typedTitle(raw, rest) {
    const original = String(raw ?? '').trim().replace(WAKE_ANY_CASE, '');
    const lowered = original.toLowerCase();
    const from = lowered.length - rest.length;
    let seen = 0;
    let index = 0;
    for (const ch of original) {
      if (seen >= from) break;
      seen += ch.toLowerCase().length;
      index += ch.length;
    }
    return original.slice(index).trim();
  }

  function clockText(now) {
    return now.toLocaleTimeString(DateUtil.locale(), { hour: '2-digit', minute: '2-digit', hourCycle: 'h23' });
  }

  function longDate(now) {
    return now.toLocaleDateString(DateUtil.locale(), { weekday: 'long', day: 'numeric', month: 'long', year: 'numeric' });
  }

  // The talking clock answers a list for a time and one piece for a weekday;
  // the voice always takes a list of pieces.
  function spoken(fn, now) {
    const pieces = SpokenClock[fn](now);
    return Array.isArray(pieces) ? pieces : [pieces];
  }

  function widgetList() {
    return Widgets.list();
  }

  const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);

  /** The weather summary of the first weather widget with a report, or null. */
  function weatherSummary() {
    const list = Array.isArray(Store.data.widgets) ? Store.data.widgets : [];
    for (const record of list) {
      if (!isObject(record) || record.type !== 'weather' || !isObject(record.state)) continue;
      try {
        const summary = Weather.summary(record.state);
        if (summary) return String(summary);
      } catch (err) {
        console.error(err);
      }
    }
    return null;
  }

  function timerDefaults() {
    const desc = Widgets.types.timer;
    const state = desc && typeof desc.defaultState === 'function' ? desc.defaultState() : null;
    return isObject(state) ? state : {};
  }

  /**
   * Starts the timer for n minutes in the first timer widget, adding one (without a zone,
   * so the board shows it in the centre) when there is none; saves and redraws the board.
   */
  function startTimer(n) {
    const list = widgetList();
    let record = list.find((r) => isObject(r) && r.type === 'timer');
    if (!record) {
      record = { id: Store.uid(), type: 'timer', state: timerDefaults() };
      list.push(record);
    }
    if (!isObject(record.state)) record.state = timerDefaults();
    record.state.mode = 'timer';
    record.state.minutes = n;
    record.state.end = Date.now() + n * 60000;
    Store.persist();
    Widgets.render();
  }

  function addTask(title) {
    Store.data.tasks.push({ id: Store.uid(), title, due: '', done: false, doneAt: null });
    Store.changed();
  }

  function open(url) {
    if (typeof openExternal === 'function') openExternal(url);
  }

  // Each action answers false when it does not act, so the later commands are tried.
  const ACTIONS = {
    time() {
      const now = new Date();
      say('time', clockText(now), spoken('time', now));
    },
    date() {
      const now = new Date();
      say('date', longDate(now), spoken('weekday', now));
    },
    weather() {
      const summary = weatherSummary();
      if (summary) say('weather', summary);
      else show(t('cmd.noWeather'));
    },
    mail() {
      open('mailto:');
    },
    browser() {
      open(Store.data.settings.browserUrl);
    },
    timer(rest) {
      const n = timerMinutes(rest);
      if (n === null) return false;
      startTimer(n);
      show(t('cmd.timerSet', { n }));
      return true;
    },
    task(rest, raw) {
      if (!rest) return false;
      const title = typedTitle(raw, rest) || rest;
      addTask(title);
      show(t('cmd.taskAdded', { title }));
      return true;
    },
    help() {
      show(helpText());
    },
  };

  /**
   * The help line without the commands a parent switched off: "mail" and "browser" are left
   * out of the list while their switch is off, so the help offers only what works.
   */
  function helpText() {
    const text = t('cmd.help');
    const off = ['mail', 'browser'].filter((kind) => !Parent.allows(kind));
    if (!off.length) return text;
    const words = new Set(off.flatMap((kind) => I18n.list(`cmd.words.${kind}`).map((w) => String(w).toLowerCase())));
    const colon = text.indexOf(': ');
    const head = colon === -1 ? '' : text.slice(0, colon + 2);
    const items = text.slice(head.length).split(' · ');
    return head + items.filter((item) => !words.has(item.trim().toLowerCase())).join(' · ');
  }

  /**
   * Runs one command given as text (typed, or recognised speech with its numbers as digits).
   * Answers the name of the command that acted, "notUnderstood", or null for an empty text.
   */
  function run(raw) {
    const text = normalise(raw);
    if (!text) return null;
    for (const key of ORDER) {
      const rest = match(text, key);
      if (rest === null) continue;
      if (ACTIONS[key](rest, raw) === false) continue;
      return key;
    }
    say('notUnderstood', helpText());
    return 'notUnderstood';
  }

  function bind() {
    const form = document.getElementById('cmd-form');
    const input = document.getElementById('cmd-input');
    if (!form || !input) return;
    form.addEventListener('submit', (e) => {
      e.preventDefault();
      const text = input.value;
      input.value = '';
      run(text);
    });
  }

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', bind);
  else bind();

  return { run, match, normalise, startTimer, ORDER };
})();
