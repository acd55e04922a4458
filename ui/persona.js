// The two personas (RIVORI and Rire) and their theme colours: which lines,
// voice and colours are in use, the mode switch with its parental rules, and
// the two mode buttons in the title bar.
'use strict';

const Persona = (() => {
  /** The ten theme colours, in the order of the settings swatches. */
  const COLORS = ['ice', 'blue', 'turquoise', 'green', 'yellow', 'orange', 'red', 'pink', 'purple', 'mono'];

  const PERSONAS = {
    rivori: { name: 'RIVORI', brand: 'RIVORI', colorKey: 'rivoriColor', defaultColor: 'ice', voice: (lang) => `voice/${lang}` },
    rire: { name: 'Rire', brand: 'RIRE', colorKey: 'rireColor', defaultColor: 'pink', voice: (lang) => `voice/rire-${lang}` },
  };

  let buttonsBound = false;

  function settings() {
    const data = Store.data;
    if (!data) return {};
    if (!data.settings || typeof data.settings !== 'object') data.settings = {};
    return data.settings;
  }

  // The parental fields are owned by the settings dialog; read here only.
  function parent() {
    const p = settings().parent;
    return p && typeof p === 'object' ? p : {};
  }

  const locked = () => parent().lockMode === true;
  const pinSet = () => typeof parent().pinHash === 'string' && parent().pinHash !== '';
  const currentMode = () => (settings().mode === 'rire' ? 'rire' : 'rivori');

  function colorOf(mode) {
    const p = PERSONAS[mode];
    const c = settings()[p.colorKey];
    return COLORS.includes(c) ? c : p.defaultColor;
  }

  function save() {
    Store.persist();
  }

  function showText(key) {
    Rivori.show(I18n.t(key));
  }

  function bindButtons() {
    if (buttonsBound) return;
    const buttons = document.querySelectorAll('.mode-opt[data-mode]');
    if (!buttons.length) return;
    buttonsBound = true;
    for (const b of buttons) b.addEventListener('click', () => setMode(b.dataset.mode));
  }

  function drawButtons(mode) {
    bindButtons();
    const rireLockedByPin = mode === 'rire' && pinSet();
    for (const b of document.querySelectorAll('.mode-opt[data-mode]')) {
      const own = b.dataset.mode === mode;
      b.classList.toggle('on', own);
      b.setAttribute('aria-pressed', own ? 'true' : 'false');
      b.disabled = (locked() && !own) || (rireLockedByPin && b.dataset.mode === 'rivori');
    }
  }

  /** Puts the mode, its colour, the brand name and the button states onto the page. */
  function apply() {
    const mode = currentMode();
    const color = colorOf(mode);
    const body = document.body;
    const eye = document.getElementById('ring');
    if (body) {
      body.dataset.mode = mode;
      if (settings().colorAll === true) {
        body.dataset.theme = color;
        if (eye) delete eye.dataset.theme;
      } else {
        delete body.dataset.theme;
        if (eye) eye.dataset.theme = color;
      }
    }
    const brand = PERSONAS[mode].brand;
    for (const el of document.querySelectorAll('.brand-name')) el.textContent = brand;
    document.title = brand;
    drawButtons(mode);
    keepLook(mode, color, settings().colorAll === true);
  }

  // The look just applied, for look.js to put on the page before its next first frame.
  const LOOK_KEY = 'rivori.look';
  function keepLook(mode, theme, all) {
    try {
      const text = JSON.stringify({ mode, theme, all });
      if (window.localStorage.getItem(LOOK_KEY) !== text) window.localStorage.setItem(LOOK_KEY, text);
    } catch {
      // no storage (a locked-down preview): the next start shows the defaults first
    }
  }

  /**
   * Switches to mode m; true when m is (now) the mode, false when refused or
   * deferred to the parent's PIN question. `force` skips the parental rules.
   */
  function setMode(m, { force = false } = {}) {
    const target = m === 'rire' ? 'rire' : 'rivori';
    if (target === currentMode()) return true;
    if (locked() && !force) {
      showText('parent.modeLocked');
      return false;
    }
    if (currentMode() === 'rire' && pinSet() && target === 'rivori' && !force) {
      showText('parent.rireOnlyParent');
      return false;
    }
    if (target === 'rire' && !force && !pinSet() && parent().rireAsked !== true) {
      // Until the settings dialog offers the question, switching goes straight through.
      if (typeof Parent !== 'undefined' && typeof Parent.askPinForRire === 'function') {
        Parent.askPinForRire();
        return false;
      }
    }
    settings().mode = target;
    save();
    apply();
    document.dispatchEvent(new CustomEvent('modechange', { detail: target }));
    return true;
  }

  /** Sets the current mode's colour; unknown names are ignored. */
  function setColor(c) {
    if (!COLORS.includes(c)) return;
    settings()[PERSONAS[currentMode()].colorKey] = c;
    save();
    apply();
  }

  /** Colours the whole page (true) or only the eye (false). */
  function setColorAll(on) {
    settings().colorAll = !!on;
    save();
    apply();
  }

  return {
    COLORS,
    get mode() { return currentMode(); },
    get prefix() { return currentMode(); },
    get name() { return PERSONAS[currentMode()].name; },
    get color() { return colorOf(currentMode()); },
    voiceDir: (lang) => PERSONAS[currentMode()].voice(lang),
    apply,
    setMode,
    setColor,
    setColorAll,
  };
})();
