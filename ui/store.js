// The page's one data model and its saving.
// Every module changes Store.data in place and then calls changed() or persist().

const Store = (() => {
  const DEFAULT_BROWSER_URL = 'https://duckduckgo.com/';
  const LOCAL_KEY = 'rivori.data';
  const CHANGED_DELAY = 300;
  const PERSIST_DELAY = 500;
  // A host that keeps answering unreadable texts must not keep the page waiting.
  const MAX_REJECTS = 3;
  // A load that has not answered by then counts as failed.
  const LOAD_LIMIT = 20000;
  // Waits before trying a failed save again: doubling from 2 s up to one minute.
  const RETRY_FIRST = 2000;
  const RETRY_MAX = 60000;

  let data = fresh();
  let timer = null;
  const listeners = [];
  // Files the host set aside during this run, and whether a readable text was found after all.
  let recovery = null;
  // "loading": the stored data has not been read yet, and the model is a stand-in that nothing
  // may write over it; "saved": every save so far reached the disk; "failing": the last one did
  // not and is tried again; "unread": the stored data could not be read, so nothing is ever
  // written over it. In a preview without the host the data is read at once, so it starts "saved".
  let state = host() ? 'loading' : 'saved';
  let failures = 0;
  const stateListeners = [];
  // Changes asked for (changed, persist) since the load that have not reached the disk.
  let unsaved = false;
  // The host's number for this page, given once its load has answered; every save carries it,
  // so the host can refuse a save from a page that has not read the data.
  let generation = null;
  // Settles once the load has ended, whichever way.
  let loadEnded = null;
  const loadDone = new Promise((resolve) => { loadEnded = resolve; });

  function setState(next) {
    if (next === state) return;
    state = next;
    for (const fn of stateListeners.slice()) {
      try { fn(state); } catch (err) { console.error(err); }
    }
  }

  function fresh() {
    return {
      version: 1,
      events: [],
      tasks: [],
      settings: { browserUrl: DEFAULT_BROWSER_URL },
      widgets: null,
    };
  }

  function host() {
    return typeof window !== 'undefined' ? window.rivoriHost : undefined;
  }

  function isObject(v) {
    return v !== null && typeof v === 'object' && !Array.isArray(v);
  }

  // Copies own members as data properties, so a member named "__proto__" is kept and written back.
  function overlay(target, source) {
    for (const key of Object.keys(source)) {
      Object.defineProperty(target, key, { value: source[key], writable: true, enumerable: true, configurable: true });
    }
    return target;
  }

  /** The model built from a data text; null when the text is not a JSON object. */
  function build(text) {
    let parsed;
    try {
      parsed = JSON.parse(text);
    } catch (err) {
      console.error('Gegevensbestand onleesbaar', err);
      return null;
    }
    if (!isObject(parsed)) {
      console.error('Gegevensbestand onleesbaar', new TypeError('not a JSON object'));
      return null;
    }
    const model = fresh();
    const settings = overlay(model.settings, isObject(parsed.settings) ? parsed.settings : {});
    overlay(model, parsed);
    model.settings = settings;
    return model;
  }

  function readLocal() {
    try {
      return window.localStorage.getItem(LOCAL_KEY) ?? '';
    } catch {
      return '';
    }
  }

  /** The host's answer, or a failure when it has not come within LOAD_LIMIT. */
  function withinLimit(promise) {
    let limit;
    const late = new Promise((resolve, reject) => {
      limit = setTimeout(() => reject(new Error('no answer from the host')), LOAD_LIMIT);
    });
    return Promise.race([promise, late]).finally(() => clearTimeout(limit));
  }

  async function loadFromHost(h) {
    let text;
    try {
      text = await withinLimit(h.invoke('load_store'));
    } catch (err) {
      console.error('Laden mislukt', err);
      // The user's data is still on disk: an empty model must never be written over it.
      setState('unread');
      return fresh();
    }
    let model = null;
    let rejects = 0;
    while (typeof text === 'string' && text.trim() !== '') {
      model = build(text);
      if (model || rejects >= MAX_REJECTS) break;
      // The host sets the unreadable file aside and answers the next candidate (or "").
      rejects += 1;
      try {
        text = await h.invoke('reject_store');
      } catch (err) {
        console.error('Laden mislukt', err);
        break;
      }
    }
    let setAside = [];
    try {
      const status = await h.invoke('store_status');
      if (status && Array.isArray(status.set_aside)) setAside = status.set_aside.map(String);
      // The host's number for this page, known once its load has answered: every save names it.
      generation = status && Number.isSafeInteger(status.generation) ? status.generation : null;
    } catch (err) {
      console.error('Laden mislukt', err);
    }
    recovery = setAside.length ? { setAside, recovered: model !== null } : null;
    return model ?? fresh();
  }

  /** Reads the data text (host, or local storage in a preview) and builds the model from it. */
  async function load() {
    setState('loading');
    if (timer !== null) {
      clearTimeout(timer);
      timer = null;
    }
    const h = host();
    try {
      if (h) {
        data = await loadFromHost(h);
      } else {
        const text = readLocal();
        data = (text.trim() !== '' && build(text)) || fresh();
      }
    } finally {
      // Changes made while loading went to the stand-in model, which the load has replaced.
      unsaved = false;
      if (state === 'loading') setState('saved');
      loadEnded();
    }
    return data;
  }

  /** Settles when the load has ended, or after the load limit when none ends. */
  function whenLoaded() {
    if (state !== 'loading') return Promise.resolve();
    let limit;
    const late = new Promise((resolve) => { limit = setTimeout(resolve, LOAD_LIMIT); });
    return Promise.race([loadDone, late]).finally(() => clearTimeout(limit));
  }

  /** The whole model as the data file's text: one space of indentation per level. */
  function serialise() {
    return JSON.stringify(data, null, 1);
  }

  function schedule(delay) {
    if (timer !== null) clearTimeout(timer);
    timer = setTimeout(() => {
      timer = null;
      flush();
    }, delay);
  }

  /**
   * Saves now; resolves true once the host has stored the text, false on a failure (logged).
   * A failed save is tried again after 2 s, 4 s, 8 s … (at most a minute apart) until one succeeds.
   * While loading, nothing is sent: the flush waits for the load and then saves only what was
   * changed after it (true when nothing was: the file holds what was just read). After a failed
   * load nothing is sent and the answer is false.
   */
  async function flush() {
    if (timer !== null) {
      clearTimeout(timer);
      timer = null;
    }
    if (state === 'loading') {
      await whenLoaded();
      if (state === 'loading' || state === 'unread') return false;
      if (!unsaved) return true;
    }
    if (state === 'unread') return false;
    try {
      const text = serialise();
      const h = host();
      unsaved = false;
      if (h) await h.invoke('save_store', generation === null ? { data: text } : { data: text, generation });
      else window.localStorage.setItem(LOCAL_KEY, text);
      failures = 0;
      setState('saved');
      return true;
    } catch (err) {
      console.error('Opslaan mislukt', err);
      unsaved = true;
      failures += 1;
      setState('failing');
      // A change in the meantime saves sooner; otherwise the next try waits its turn.
      if (timer === null) schedule(Math.min(RETRY_MAX, RETRY_FIRST * 2 ** (failures - 1)));
      return false;
    }
  }

  /** Calls fn(state) whenever the saving state changes ("loading", "saved", "failing" or "unread"). */
  function onState(fn) {
    if (typeof fn === 'function' && !stateListeners.includes(fn)) stateListeners.push(fn);
  }

  /** After a change the organiser must show at once: listeners now, save 300 ms later. */
  function changed() {
    try {
      for (const fn of listeners.slice()) fn(data);
    } finally {
      // A failing redraw must not cost the change itself.
      note(CHANGED_DELAY);
    }
  }

  /** After a change that needs no redraw: save 500 ms later. */
  function persist() {
    note(PERSIST_DELAY);
  }

  // A change to the stand-in model of a page still loading is replaced by the load: nothing to save.
  function note(delay) {
    if (state === 'loading') return;
    unsaved = true;
    schedule(delay);
  }

  /** Adds a change listener (once per function). */
  function onChange(fn) {
    if (typeof fn === 'function' && !listeners.includes(fn)) listeners.push(fn);
  }

  /** A new identifier: the time in base 36 and up to five random base-36 digits. */
  function uid() {
    return Date.now().toString(36) + Math.random().toString(36).slice(2, 7);
  }

  return {
    load,
    flush,
    changed,
    persist,
    onChange,
    onState,
    uid,
    serialise,
    /**
     * "loading" (the stored data is being read; nothing is written), "saved", "failing" (the last
     * save failed and is tried again) or "unread" (nothing is written).
     */
    get state() { return state; },
    /** Whether changes were made since the load that are not on disk (yet). */
    get unsaved() { return unsaved; },
    whenLoaded,
    get data() { return data; },
    /** { setAside: [file names], recovered } when the host set unreadable files aside this run, else null. */
    get recovery() { return recovery; },
  };
})();
