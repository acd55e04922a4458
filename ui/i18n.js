// Language packs: text lookup with "{name}" placeholders, the page's fixed texts,
// and the "langchange" event after every switch.

const I18n = (() => {
  const LANGS = ['en', 'nl'];
  const FALLBACK = 'en';
  const PACKS = ['rivori', 'rire', 'rudu', 'games', 'puzzles', 'study', 'bookgames', 'arcade', 'classic'];
  const STORAGE_KEY = 'rivori.lang';

  let current = FALLBACK;
  let table = {};
  let english = null;

  const has = (obj, key) => obj != null && Object.prototype.hasOwnProperty.call(obj, key) && obj[key] != null;

  function lookup(key) {
    if (has(table, key)) return table[key];
    if (has(english, key)) return english[key];
    return undefined;
  }

  /**
   * Fills each placeholder once, in the order of `vars`, at its place in the original text,
   * so that inserted values are never read as placeholders or replacement patterns.
   */
  function fill(text, vars) {
    const cuts = [];
    for (const [name, value] of Object.entries(vars)) {
      const mark = `{${name}}`;
      const at = text.indexOf(mark);
      if (at !== -1) cuts.push({ start: at, end: at + mark.length, value: String(value) });
    }
    if (!cuts.length) return text;
    cuts.sort((a, b) => a.start - b.start);
    let out = '';
    let pos = 0;
    for (const c of cuts) {
      out += text.slice(pos, c.start) + c.value;
      pos = c.end;
    }
    return out + text.slice(pos);
  }

  /** The text of `key` with its placeholders filled; English, then the key itself, when missing. */
  function t(key, vars = {}) {
    const value = lookup(key);
    if (typeof value !== 'string') return String(key);
    return vars ? fill(value, vars) : value;
  }

  /** The list of texts under `key`; empty when there is none or the value is a single text. */
  function list(key) {
    const value = lookup(key);
    return Array.isArray(value) ? value.slice() : [];
  }

  async function readJson(path) {
    const res = await fetch(path);
    if (!res.ok) throw new Error(`${path}: ${res.status}`);
    const value = await res.json();
    if (value === null || typeof value !== 'object' || Array.isArray(value)) throw new Error(`${path}: not an object`);
    return value;
  }

  // The screen-text file must load; a missing or broken pack counts as empty.
  async function load(lang) {
    const files = [`lang/${lang}.json`, ...PACKS.map((p) => `lang/${p}.${lang}.json`)];
    const results = await Promise.all(files.map((f, i) => (i === 0 ? readJson(f) : readJson(f).catch(() => ({})))));
    return Object.assign({}, ...results);
  }

  function translate(root) {
    for (const el of root.querySelectorAll('[data-i18n]')) el.textContent = t(el.dataset.i18n);
    for (const el of root.querySelectorAll('[data-i18n-title]')) {
      const text = t(el.dataset.i18nTitle);
      el.title = text;
      // Icon-only controls carry an aria-label that follows their tooltip.
      if (el.hasAttribute('aria-label')) el.setAttribute('aria-label', text);
    }
    for (const el of root.querySelectorAll('[data-i18n-placeholder]')) el.placeholder = t(el.dataset.i18nPlaceholder);
  }

  /** Switches the language; resolves after the texts are applied and "langchange" is dispatched. */
  async function set(lang) {
    const code = LANGS.includes(lang) ? lang : FALLBACK;
    if (!english) english = await load(FALLBACK);
    const next = code === FALLBACK ? english : await load(code);
    table = next;
    current = code;
    try {
      window.localStorage.setItem(STORAGE_KEY, code);
    } catch {
      // Without storage the choice is simply not remembered.
    }
    translate(document);
    // The region matters to the engine's own controls (date fields follow it).
    document.documentElement.lang = code === 'nl' ? 'nl-NL' : code === 'en' ? 'en-GB' : code;
    document.dispatchEvent(new CustomEvent('langchange', { detail: code }));
  }

  /** The stored choice, else Dutch for a Dutch system language, else English. */
  function initial() {
    try {
      const stored = window.localStorage.getItem(STORAGE_KEY);
      if (stored) return stored;
    } catch {
      // Unreadable storage counts as empty.
    }
    const tag = String((typeof navigator !== 'undefined' && navigator.language) || '').toLowerCase();
    return tag.startsWith('nl') ? 'nl' : 'en';
  }

  return {
    t,
    list,
    set,
    initial,
    translate,
    LANGS,
    PACKS,
    FALLBACK,
    get current() { return current; },
  };
})();
