// The settings dialog and the parental controls: mode and colour of the
// persona, the parental switches (mail, browser, internet widgets, the book in
// Rire mode, the mode lock) behind an optional PIN, and the one-time PIN
// question before the first switch to Rire. Also the permission test the rest
// of the page asks.

const Parent = (() => {
  const DEFAULTS = { mail: true, browser: true, internet: true, bookRire: false, lockMode: false, pinHash: '' };
  // The PIN is only ever kept as the SHA-256 of this prefix followed by the digits.
  const PIN_PREFIX = 'zevazo-hsh:';
  const PIN_FORM = /^[0-9]{4,8}$/;
  const SWITCHES = [
    ['mail', null],
    ['browser', 'parent.browserHint'],
    ['internet', 'parent.internetHint'],
    ['bookRire', 'parent.bookRireHint'],
    ['lockMode', 'parent.lockModeHint'],
  ];

  // Wrong PINs: after FREE_TRIES in a row each further try waits, twice as long as the one
  // before, up to MAX_WAIT_MS. Kept in the web view's storage, so neither closing the dialog
  // nor restarting the program starts the count again.
  const FREE_TRIES = 5;
  const FIRST_WAIT_MS = 5000;
  const MAX_WAIT_MS = 5 * 60 * 1000;
  const MISSES_KEY = 'rivori.pinMisses';

  // Dialog state, for one opening of the dialog only.
  let unlocked = false;
  let pendingRire = false;
  // Counts draws and closes, so a PIN hash that finishes after either lands nowhere.
  let generation = 0;
  let bound = false;
  let ids = 0;

  const $ = (id) => document.getElementById(id);
  const t = (key, vars) => I18n.t(key, vars);
  const has = (obj, key) => Object.prototype.hasOwnProperty.call(obj, key);

  /** settings.parent, created on first use with its missing fields filled. */
  function cfg() {
    const settings = Store.data.settings;
    let p = settings.parent;
    if (p === null || typeof p !== 'object' || Array.isArray(p)) {
      p = {};
      settings.parent = p;
    }
    for (const [key, value] of Object.entries(DEFAULTS)) {
      if (!has(p, key)) p[key] = value;
    }
    return p;
  }

  /** True unless the parental switch named `kind` is off. */
  function allows(kind) {
    const p = Store.data.settings.parent;
    if (p === null || typeof p !== 'object') return true;
    return !(has(p, kind) && p[kind] === false);
  }

  const pinSet = () => typeof cfg().pinHash === 'string' && cfg().pinHash !== '';
  const locked = () => cfg().lockMode === true;
  const switchOn = (kind) => (kind === 'lockMode' ? locked() : allows(kind));
  const mode = () => (typeof Persona !== 'undefined' ? Persona.mode : 'rivori');

  /** Whether a new PIN has the allowed form: 4 to 8 digits 0-9. */
  function validPin(pin) {
    return typeof pin === 'string' && PIN_FORM.test(pin);
  }

  /** The stored form of a PIN: lowercase hex SHA-256 of the prefixed PIN (WebCrypto). */
  async function hashPin(pin) {
    const bytes = new TextEncoder().encode(PIN_PREFIX + String(pin));
    const digest = await crypto.subtle.digest('SHA-256', bytes);
    return Array.from(new Uint8Array(digest), (b) => b.toString(16).padStart(2, '0')).join('');
  }

  function showButtons() {
    const mail = $('btn-mail');
    const browser = $('btn-browser');
    if (mail) mail.hidden = !allows('mail');
    if (browser) browser.hidden = !allows('browser');
  }

  /** After every change in the dialog: save, the quick buttons, the title bar, and "parentchange". */
  function save() {
    Store.persist();
    showButtons();
    if (typeof Persona !== 'undefined') Persona.apply();
    document.dispatchEvent(new CustomEvent('parentchange'));
  }

  // ---- building blocks ----

  function el(tag, cls, text) {
    const node = document.createElement(tag);
    if (cls) node.className = cls;
    if (text !== undefined && text !== null) node.textContent = String(text);
    return node;
  }

  function button(cls, text, focusKey, onClick) {
    const b = el('button', cls, text);
    b.type = 'button';
    if (focusKey) b.dataset.focus = focusKey;
    b.addEventListener('click', onClick);
    return b;
  }

  const nextId = () => `settings-${++ids}`;

  function heading(key) {
    return el('h3', 'settings-section', t(key));
  }

  /** A row: label and hint on the left, the control on the right; the control is labelled by them. */
  function row(labelKey, hintKey, control, { stacked = false } = {}) {
    const r = el('div', stacked ? 'settings-row stacked' : 'settings-row');
    const text = el('div', 'settings-text');
    const label = el('div', 'settings-label', t(labelKey));
    label.id = nextId();
    text.append(label);
    let hintId = null;
    const hint = hintKey ? t(hintKey) : '';
    if (hint) {
      const h = el('div', 'settings-hint', hint);
      hintId = h.id = nextId();
      text.append(h);
    }
    const box = el('div', 'settings-control');
    box.append(control);
    r.append(text, box);
    const target = control.getAttribute('role') ? control : control.querySelector('input');
    if (target) {
      target.setAttribute('aria-labelledby', label.id);
      if (hintId) target.setAttribute('aria-describedby', hintId);
    }
    return r;
  }

  function toggle(on, focusKey, onClick) {
    const b = button(on ? 'settings-toggle on' : 'settings-toggle', t(on ? 'settings.on' : 'settings.off'), focusKey, onClick);
    b.setAttribute('role', 'switch');
    b.setAttribute('aria-checked', String(on));
    return b;
  }

  /**
   * A PIN form: masked numeric input (at most 8 characters), its buttons, and a message line.
   * With `repeat` a second field asks for the new PIN once more, so a typo cannot lock a parent out.
   * onSubmit(input, say, repeat) runs on Enter and on the first button; say(key) fills the message line.
   */
  function pinForm({ placeholder, submitKey, onSubmit, extra = [], repeat: withRepeat = false }) {
    const form = el('form', 'settings-pin');
    form.noValidate = true;
    const field = (cls) => {
      const f = el('input', cls);
      f.type = 'password';
      f.inputMode = 'numeric';
      f.maxLength = 8;
      f.autocomplete = 'off';
      f.spellcheck = false;
      f.setAttribute('autocapitalize', 'off');
      return f;
    };
    const input = field('settings-pin-input');
    input.setAttribute('enterkeyhint', 'done');
    input.placeholder = t(placeholder);
    input.setAttribute('aria-label', input.placeholder);
    input.dataset.focus = 'pin-input';
    const submit = el('button', 'btn-accent settings-pin-submit', t(submitKey));
    submit.type = 'submit';
    submit.dataset.focus = 'pin-submit';
    const line = el('div', 'settings-msg');
    line.setAttribute('role', 'status');
    line.setAttribute('aria-live', 'polite');
    let repeat = null;
    if (withRepeat) {
      repeat = field('settings-pin-repeat');
      repeat.setAttribute('enterkeyhint', 'done');
      repeat.placeholder = t('parent.pinRepeat');
      repeat.setAttribute('aria-label', repeat.placeholder);
      repeat.dataset.focus = 'pin-repeat';
      input.setAttribute('enterkeyhint', 'next');
    }
    const controls = el('div', 'settings-pin-row');
    controls.append(...(repeat ? [input, repeat] : [input]), submit, ...extra);
    form.append(controls, line);
    const say = (key) => { line.textContent = key ? t(key) : ''; };
    form.addEventListener('submit', (e) => {
      e.preventDefault();
      // Enter in the first field of a new PIN moves on to the second.
      if (repeat && document.activeElement === input && repeat.value === '' && validPin(input.value)) {
        repeat.focus();
        return;
      }
      onSubmit(input, say, repeat);
    });
    input.addEventListener('input', () => say(null));
    if (repeat) repeat.addEventListener('input', () => say(null));
    return { form, input };
  }

  // ---- actions ----

  function chooseMode(m) {
    const before = mode();
    const force = unlocked || (before === 'rire' && !pinSet());
    const done = Persona.setMode(m, { force });
    if (done && mode() !== before) render();
  }

  function flip(kind) {
    const p = cfg();
    p[kind] = !switchOn(kind);
    save();
    render();
  }

  /** Hashes a PIN and runs then(hash) unless the dialog was redrawn or closed in the meantime. */
  function withHash(pin, then) {
    const gen = generation;
    hashPin(pin).then((hash) => {
      if (gen === generation) then(hash);
    }, (err) => console.error('PIN not processed', err && err.name));
  }

  /** A new PIN must be 4 to 8 digits and typed the same twice; otherwise say why and refuse. */
  function newPinOk(input, repeat, say) {
    if (!validPin(input.value)) {
      say('parent.pinRule');
      return false;
    }
    if (repeat && repeat.value !== input.value) {
      say('parent.pinMismatch');
      repeat.value = '';
      repeat.focus();
      return false;
    }
    return true;
  }

  function setPin(input, say, repeat) {
    const pin = input.value;
    if (!newPinOk(input, repeat, say)) return;
    withHash(pin, (hash) => {
      cfg().pinHash = hash;
      save();
      // A first PIN locks the section: the unlock form's field takes the focus,
      // so the parent can type the PIN and press Enter.
      render({ message: 'parent.pinSaved', focus: '[data-focus="pin-input"]' });
    });
  }

  // ---- wrong PINs ----

  /** { count, until }: wrong PINs in a row and the time before which no try is taken. */
  function misses() {
    let stored;
    try {
      stored = JSON.parse(window.localStorage.getItem(MISSES_KEY) || 'null');
    } catch {
      stored = null;
    }
    const count = stored && Number.isInteger(stored.count) && stored.count > 0 ? stored.count : 0;
    // A wait never reaches further than the longest one, even after the clock was set back.
    const until = stored && Number.isFinite(stored.until) ? Math.min(stored.until, Date.now() + MAX_WAIT_MS) : 0;
    return { count, until };
  }

  function keepMisses(value) {
    try {
      if (value.count) window.localStorage.setItem(MISSES_KEY, JSON.stringify(value));
      else window.localStorage.removeItem(MISSES_KEY);
    } catch (err) {
      console.error('PIN tries not saved', err && err.name);
    }
  }

  /** Milliseconds before the next PIN is taken (0: now). */
  function pinWait() {
    return Math.max(0, misses().until - Date.now());
  }

  function missed() {
    const { count } = misses();
    const next = count + 1;
    const wait = next >= FREE_TRIES ? Math.min(MAX_WAIT_MS, FIRST_WAIT_MS * 2 ** (next - FREE_TRIES)) : 0;
    keepMisses({ count: next, until: wait ? Date.now() + wait : 0 });
  }

  /**
   * While a wait runs, the form's button is off and its message line (after `lead`) counts the seconds down;
   * the count stops when the dialog is redrawn or closed.
   */
  function holdOff(form, lead = '') {
    const gen = generation;
    const submit = form.querySelector('.settings-pin-submit');
    const line = form.querySelector('.settings-msg');
    const tick = () => {
      if (gen !== generation) return;
      const left = pinWait();
      if (submit) submit.disabled = left > 0;
      if (left <= 0) {
        if (line) line.textContent = t('parent.pinTryAgain');
        return;
      }
      if (line) line.textContent = [lead, t('parent.pinWait', { seconds: Math.ceil(left / 1000) })].filter(Boolean).join(' ');
      setTimeout(tick, (left % 1000) || 1000);
    };
    if (pinWait() > 0) tick();
  }

  function unlock(input, say) {
    if (pinWait() > 0) {
      holdOff(input.form);
      return;
    }
    withHash(input.value, (hash) => {
      if (hash === cfg().pinHash) {
        keepMisses({ count: 0, until: 0 });
        unlocked = true;
        render({ focus: '[data-focus="parent-mail"]' });
        return;
      }
      missed();
      say('parent.wrongPin');
      input.value = '';
      input.focus();
      if (pinWait() > 0) holdOff(input.form, t('parent.wrongPin'));
    });
  }

  function removePin() {
    cfg().pinHash = '';
    save();
    render();
  }

  function goRire(hash) {
    const p = cfg();
    if (hash) p.pinHash = hash;
    pendingRire = false;
    p.rireAsked = true;
    save();
    Persona.setMode('rire', { force: true });
    close();
  }

  // ---- views ----

  function modeRow() {
    const current = mode();
    const lockedOut = locked() && !unlocked;
    const pinHold = current === 'rire' && pinSet() && !unlocked;
    const seg = el('div', 'settings-seg');
    seg.setAttribute('role', 'group');
    for (const [m, label] of [['rivori', 'RIVORI'], ['rire', 'Rire']]) {
      const b = button(m === current ? 'settings-seg-btn on' : 'settings-seg-btn', label, `mode-${m}`, () => chooseMode(m));
      b.setAttribute('aria-pressed', String(m === current));
      b.disabled = (lockedOut && m !== current) || (m === 'rivori' && pinHold);
      seg.append(b);
    }
    let hint = null;
    if (pinHold) hint = 'settings.rireLockedHint';
    else if (locked()) hint = 'settings.modeLockedHint';
    return row('settings.modeLabel', hint, seg);
  }

  function colourRows() {
    const current = typeof Persona !== 'undefined' ? Persona.color : 'ice';
    const colours = typeof Persona !== 'undefined' ? Persona.COLORS : [];
    const swatches = el('div', 'settings-swatches');
    swatches.setAttribute('role', 'group');
    for (const name of colours) {
      const b = button(name === current ? 'settings-swatch on' : 'settings-swatch', null, `color-${name}`, () => {
        Persona.setColor(name);
        render();
      });
      b.dataset.theme = name;
      b.title = t(`color.${name}`);
      b.setAttribute('aria-label', b.title);
      b.setAttribute('aria-pressed', String(name === current));
      swatches.append(b);
    }
    const colourAll = Store.data.settings.colorAll === true;
    const all = toggle(colourAll, 'color-all', () => {
      Persona.setColorAll(!colourAll);
      render();
    });
    return [
      row(mode() === 'rire' ? 'settings.colorRire' : 'settings.colorRivori', 'settings.colorHint', swatches),
      row('settings.colorAll', 'settings.colorAllHint', all),
    ];
  }

  /** Loading a speech pack from disk, for speech commands without internet. */
  function speechRows() {
    const load = button('btn-plain settings-speech-file', t('voice.fromFile'), 'speech-file', () => {
      // The answer shows under the eye, so the dialog makes way for it.
      close();
      Speech.fromFile();
    });
    return [row('settings.speechPack', 'settings.speechPackHint', load)];
  }

  function lockedSection() {
    const { form, input } = pinForm({ placeholder: 'parent.pinPlaceholder', submitKey: 'parent.unlock', onSubmit: unlock });
    const block = el('div', 'settings-locked');
    const intro = t('parent.lockedIntro');
    if (intro) block.append(el('p', 'settings-intro', intro));
    block.append(form);
    holdOff(form);
    return { nodes: [block], focus: input };
  }

  function openSection() {
    const nodes = SWITCHES.map(([kind, hint]) => row(`parent.${kind}`, hint, toggle(switchOn(kind), `parent-${kind}`, () => flip(kind))));
    const extra = pinSet() ? [button('btn-plain settings-pin-remove', t('parent.pinRemove'), 'pin-remove', removePin)] : [];
    const { form } = pinForm({
      placeholder: pinSet() ? 'parent.pinNew' : 'parent.pinSet',
      submitKey: 'common.save',
      onSubmit: setPin,
      extra,
      repeat: true,
    });
    nodes.push(row('parent.pin', pinSet() ? 'parent.pinIsSet' : 'parent.pinNone', form, { stacked: true }));
    return { nodes, focus: null };
  }

  function normalView() {
    const nodes = [heading('settings.mode'), modeRow(), ...colourRows(), ...speechRows(), heading('parent.title')];
    const parent = pinSet() && !unlocked ? lockedSection() : openSection();
    return { nodes: [...nodes, ...parent.nodes], focus: parent.focus };
  }

  function questionView() {
    const skip = button('btn-plain settings-skip', t('parent.rireNoPin'), 'rire-skip', () => goRire(null));
    const { form, input } = pinForm({
      placeholder: 'parent.pinSet',
      submitKey: 'common.save',
      extra: [skip],
      repeat: true,
      onSubmit: (field, say, repeat) => {
        if (!newPinOk(field, repeat, say)) return;
        withHash(field.value, (hash) => goRire(hash));
      },
    });
    const box = el('div', 'settings-question');
    box.append(el('h3', 'settings-question-title', t('parent.rirePinTitle')));
    const intro = t('parent.rirePinIntro');
    if (intro) box.append(el('p', 'settings-intro', intro));
    box.append(form);
    return { nodes: [box], focus: input };
  }

  /**
   * Rebuilds the dialog body in its current view. Keyboard focus stays on the same
   * control when it is still there, else goes to `focus` (a selector) or the view's own choice.
   * `message` is shown in the first PIN form's message line.
   */
  function render({ focus = null, message = null } = {}) {
    const body = $('settings-body');
    if (!body) return;
    generation += 1;
    const active = document.activeElement;
    const kept = !focus && active && body.contains(active) ? active.dataset.focus : null;
    const view = pendingRire ? questionView() : normalView();
    body.replaceChildren(...view.nodes);
    body.classList.toggle('question', pendingRire);
    if (message) {
      const line = body.querySelector('.settings-msg');
      if (line) line.textContent = t(message);
    }
    let target = focus ? body.querySelector(focus) : null;
    if (!target && kept) target = body.querySelector(`[data-focus="${kept}"]`);
    if (!target || target.disabled) target = view.focus;
    if (target && isOpen()) target.focus({ preventScroll: true });
    return target;
  }

  // ---- opening and closing ----

  function dialog() {
    return $('settings');
  }

  function isOpen() {
    const d = dialog();
    return !!d && (d.open === true || d.hasAttribute('open'));
  }

  function show(target) {
    const d = dialog();
    if (!d) return;
    if (!isOpen()) {
      if (typeof d.showModal === 'function') d.showModal();
      else d.setAttribute('open', '');
    }
    // Start in the dialog's body rather than on its close button.
    const first = target || d.querySelector('#settings-body [data-focus].on:not(:disabled), #settings-body button:not(:disabled)');
    if (first) first.focus({ preventScroll: true });
  }

  /** Opens the dialog in its normal view (locked when a PIN is set). */
  function open() {
    unlocked = false;
    pendingRire = false;
    show(render());
  }

  /** Shows the one-time PIN question before the first switch to Rire, opening the dialog if needed. */
  function askPinForRire() {
    unlocked = false;
    pendingRire = true;
    show(render());
  }

  function closed() {
    unlocked = false;
    pendingRire = false;
    generation += 1;
    const body = $('settings-body');
    if (body) body.replaceChildren();
  }

  /** Closes the dialog; every close forgets the unlocked state and the PIN question. */
  function close() {
    const d = dialog();
    if (!d || !isOpen()) {
      closed();
      return;
    }
    if (typeof d.close === 'function') d.close();
    else d.removeAttribute('open');
    closed();
  }

  function bind() {
    if (bound) return;
    const d = dialog();
    if (!d) return;
    bound = true;
    const title = d.querySelector('.settings-title');
    if (title) {
      if (!title.id) title.id = 'settings-title';
      d.setAttribute('aria-labelledby', title.id);
    }
    const gear = $('btn-settings');
    if (gear) gear.addEventListener('click', () => open());
    const x = $('settings-close');
    if (x) x.addEventListener('click', () => close());
    // Escape closes a modal dialog natively; every way of closing ends here.
    d.addEventListener('close', () => {
      if (!isOpen()) closed();
    });
    // A click on the dimmed backdrop reaches the dialog element outside its box.
    const outside = (e) => {
      if (e.target !== d) return false;
      const r = d.getBoundingClientRect();
      return e.clientX < r.left || e.clientX > r.right || e.clientY < r.top || e.clientY > r.bottom;
    };
    let pressedOutside = false;
    d.addEventListener('pointerdown', (e) => { pressedOutside = outside(e); });
    d.addEventListener('click', (e) => {
      if (pressedOutside && outside(e)) close();
      pressedOutside = false;
    });
    document.addEventListener('langchange', () => {
      if (isOpen()) render();
    });
    explainDisabledModes();
  }

  // A disabled button gets no clicks, so a child who clicks the greyed-out
  // mode would get no answer. Disabled mode buttons let the pointer through
  // (style sheet), and the group finds the button under it and says why.
  function disabledUnder(group, e) {
    for (const b of group.querySelectorAll('button:disabled')) {
      const r = b.getBoundingClientRect();
      if (e.clientX >= r.left && e.clientX <= r.right && e.clientY >= r.top && e.clientY <= r.bottom) return b;
    }
    return null;
  }

  /** The text that explains why switching to `target` is refused. */
  function refusalKey(target) {
    if (target === 'rivori' && mode() === 'rire' && pinSet()) return 'parent.rireOnlyParent';
    return 'parent.modeLocked';
  }

  function explainDisabledModes() {
    const bar = document.querySelector('.mode-switch');
    if (bar) {
      bar.addEventListener('click', (e) => {
        const b = disabledUnder(bar, e);
        if (b) Rivori.show(t(refusalKey(b.dataset.mode)));
      });
    }
    const body = $('settings-body');
    if (body) {
      body.addEventListener('click', (e) => {
        const seg = e.target.closest && e.target.closest('.settings-seg');
        const b = seg && disabledUnder(seg, e);
        if (!b) return;
        const r = seg.closest('.settings-row');
        const key = refusalKey(b.dataset.focus === 'mode-rivori' ? 'rivori' : 'rire');
        let hint = r && r.querySelector('.settings-hint');
        if (r && !hint) {
          hint = el('div', 'settings-hint');
          r.querySelector('.settings-text').append(hint);
        }
        if (hint) {
          hint.textContent = t(key);
          hint.classList.remove('flash');
          void hint.offsetWidth;
          hint.classList.add('flash');
        }
      });
    }
  }

  /** Fills the defaults and shows or hides the Mail and Browser buttons. */
  function init() {
    cfg();
    showButtons();
    bind();
  }

  bind();

  return {
    init,
    allows,
    cfg,
    open,
    close,
    askPinForRire,
    render,
    hashPin,
    validPin,
    /** Whether the settings dialog is open. */
    get isOpen() { return isOpen(); },
  };
})();
