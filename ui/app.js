// Start-up and the frame's own controls: runs last, after every module has been defined.

const VERSION = '0.13.0';

/**
 * The address as the URL parser reads it ("MAILTO:", " Tel:" and the like spelled out in
 * full), with the parental kind its scheme falls under; null when it is no address the
 * opener takes (http, https, mailto, tel).
 */
function externalAddress(url) {
  let parsed;
  try {
    parsed = new URL(String(url ?? ''));
  } catch {
    return null;
  }
  if (!['http:', 'https:', 'mailto:', 'tel:'].includes(parsed.protocol)) return null;
  return { kind: parsed.protocol === 'mailto:' ? 'mail' : 'browser', href: parsed.href };
}

/** Opens an address in the user's default program, unless a parental switch forbids it. */
function openExternal(url) {
  const address = externalAddress(url);
  const kind = address ? address.kind : 'browser';
  if (!Parent.allows(kind)) {
    Rivori.show(I18n.t(kind === 'mail' ? 'parent.mailOff' : 'parent.browserOff'));
    return;
  }
  const fail = (err) => Rivori.openFailed(err);
  try {
    if (!address) throw new Error(`unsupported address: ${String(url ?? '')}`);
    // The host opens exactly the address that was classified above.
    const host = window.rivoriHost;
    if (host) Promise.resolve(host.openUrl(address.href)).catch(fail);
    else window.open(address.href, '_blank', 'noopener');
  } catch (err) {
    fail(err);
  }
}

// A link the host was asked to open (a click meant for a new window) goes through the same switches.
if (window.rivoriHost && typeof window.rivoriHost.on === 'function') {
  window.rivoriHost.on('open-link', (detail) => openExternal(detail && detail.url));
}

const App = (() => {
  const GREETING_DELAY = 1200;
  const MODE_GREETING_DELAY = 300;
  const GOODBYE_LIMIT = 4500;

  const $ = (id) => document.getElementById(id);
  const host = () => window.rivoriHost;

  // Modules from other files, looked up when used: one that is not there (a test page
  // without it) or whose script failed half-way counts as absent.
  const modules = {
    Parent: () => Parent,
    Persona: () => Persona,
    Ring: () => Ring,
    Rivori: () => Rivori,
    SpokenClock: () => SpokenClock,
    Clock: () => Clock,
    Calendar: () => Calendar,
    Tasks: () => Tasks,
    Notify: () => Notify,
    Reminders: () => Reminders,
    Widgets: () => Widgets,
    Watch: () => Watch,
    Speech: () => Speech,
    Rudu: () => Rudu,
    Updates: () => Updates,
    Rain: () => Rain,
  };

  function has(name, fn) {
    let m;
    try {
      m = modules[name]();
    } catch {
      // An absent name, or one a failed script left declared but unset.
      return false;
    }
    return Boolean(m && typeof m[fn] === 'function');
  }

  /** Calls `name.fn(...args)` when that module and operation exist; answers its result. */
  function call(name, fn, ...args) {
    return has(name, fn) ? modules[name]()[fn](...args) : undefined;
  }

  // Step 5 of start-up, in this order.
  const STARTERS = [
    ['Clock', 'start'], ['Reminders', 'start'], ['Watch', 'start'], ['Speech', 'init'],
    ['Rudu', 'init'], ['Updates', 'init'], ['Rain', 'init'],
  ];

  let closing = false;
  let closed = false;
  let recoveryShown = false;

  function redrawOrganiser() {
    call('Calendar', 'render');
    call('Tasks', 'render');
  }

  function markLanguage() {
    for (const btn of document.querySelectorAll('.lang-opt')) {
      btn.classList.toggle('on', btn.dataset.lang === I18n.current);
      btn.setAttribute('aria-pressed', String(btn.dataset.lang === I18n.current));
    }
  }

  function redrawTexts() {
    $('version').textContent = I18n.t('footer.version', { version: VERSION });
    call('Clock', 'tick');
    redrawOrganiser();
    call('Widgets', 'render');
  }

  function sayTime() {
    const time = new Date().toLocaleTimeString(DateUtil.locale(), { hour: '2-digit', minute: '2-digit', hourCycle: 'h23' });
    const pieces = has('SpokenClock', 'time') ? SpokenClock.time() : [];
    call('Rivori', 'say', 'time', time, pieces);
  }

  function finishClose() {
    if (closed) return;
    closed = true;
    const h = host();
    if (h && h.window) Promise.resolve(h.window.close()).catch((err) => console.error(err));
    else window.close();
  }

  /**
   * The close sequence: save and say goodbye side by side; a second request closes at once.
   * When the save fails the window stays open and says so: the second click is then the
   * user's own choice to close without the latest changes. After a failed load nothing is
   * written, so the window stays open only when something was changed.
   * A close while the data is still being read waits for the load (within its limit): nothing
   * may be saved before it, and the start-up stops there, so with nothing changed the window
   * then closes at once and the files stay exactly as they were.
   */
  async function requestClose() {
    if (closing) {
      finishClose();
      return;
    }
    closing = true;
    if (Store.state === 'loading') {
      await Store.whenLoaded();
      if (closed) return;
      if (!Store.unsaved) {
        finishClose();
        return;
      }
    }
    const saved = Store.flush();
    const goodbye = Promise.resolve()
      .then(() => call('Rivori', 'say', 'goodbye'))
      .catch((err) => console.error(err));
    let limit;
    await Promise.race([goodbye, new Promise((resolve) => { limit = setTimeout(resolve, GOODBYE_LIMIT); })]);
    clearTimeout(limit);
    if (await saved || (Store.state === 'unread' && !Store.unsaved)) {
      finishClose();
      return;
    }
    const text = I18n.t('store.closeUnsaved');
    if (has('Rivori', 'show')) Rivori.show(text);
    else $('rivori-detail').textContent = text;
    // The host waits for the page to close; it must hand the next close request to the page again.
    const h = host();
    if (h && typeof h.invoke === 'function') h.invoke('window_close_cancel').catch((err) => console.error(err));
  }

  function windowControl(action) {
    const h = host();
    if (h && h.window && typeof h.window[action] === 'function') {
      Promise.resolve(h.window[action]()).catch((err) => console.error(err));
    }
  }

  /** A notice about the user's data in the banner (through Notify when it is there). */
  function showDataNotice(textKey, vars) {
    if (has('Notify', 'show')) {
      Notify.show({ labelKey: 'store.label', textKey, vars });
      return;
    }
    const banner = $('reminder-banner');
    banner.querySelector('.reminder-label').textContent = I18n.t('store.label');
    $('reminder-text').textContent = I18n.t(textKey, vars);
    banner.hidden = false;
    $('reminder-ok').addEventListener('click', () => { banner.hidden = true; }, { once: true });
  }

  function showRecoveryNotice() {
    const recovery = Store.recovery;
    if (!recovery || recoveryShown) return;
    recoveryShown = true;
    showDataNotice(recovery.recovered ? 'store.recovered' : 'store.recoveredEmpty', { file: recovery.setAside.join(', ') });
  }

  /** After a failed load nothing is saved: the user hears it once, at start. */
  function showUnreadNotice() {
    if (Store.state === 'unread') showDataNotice('store.unread');
  }

  /** The host reloaded the page after it crashed or stopped answering: said once. */
  async function showRestartNotice() {
    const h = host();
    if (!h || typeof h.invoke !== 'function') return;
    try {
      const recovered = await h.invoke('page_recovery');
      if (recovered && recovered.reason) showDataNotice('store.restarted');
    } catch (err) {
      console.error(err);
    }
  }

  // A quiet line in the footer while saves fail (it goes when a save succeeds again), and a
  // lasting sign after a failed load, when nothing is written at all (it stays after the notice).
  const SAVE_SIGNS = { failing: 'store.unsaved', unread: 'store.unreadSign' };
  function showSaveState() {
    const line = $('save-state');
    if (!line) return;
    const key = SAVE_SIGNS[Store.state];
    line.hidden = !key;
    line.textContent = key ? I18n.t(key) : '';
    line.classList.toggle('save-state-unread', Store.state === 'unread');
    if (Store.state === 'unread') line.title = I18n.t('store.unread');
    else line.removeAttribute('title');
  }

  function wire() {
    // Every form of the page is handled in place; none may navigate the view away.
    document.addEventListener('submit', (e) => e.preventDefault());

    Store.onChange(redrawOrganiser);
    call('Clock', 'onNewDay', redrawOrganiser);

    document.addEventListener('langchange', markLanguage);
    document.addEventListener('langchange', redrawTexts);
    document.addEventListener('langchange', showSaveState);
    Store.onState(showSaveState);
    document.addEventListener('modechange', () => {
      call('Widgets', 'render');
      setTimeout(() => call('Rivori', 'greeting'), MODE_GREETING_DELAY);
    });
    document.addEventListener('task-done', (e) => {
      call('Rivori', 'say', 'task.done', e.detail && e.detail.title != null ? String(e.detail.title) : '');
    });

    const eye = (has('Ring', 'setState') && Ring.el) || $('ring');
    eye.addEventListener('click', sayTime);
    eye.addEventListener('keydown', (e) => {
      if (e.key !== 'Enter' && e.key !== ' ') return;
      e.preventDefault();
      sayTime();
    });

    for (const btn of document.querySelectorAll('.lang-opt')) {
      btn.addEventListener('click', () => {
        I18n.set(btn.dataset.lang).catch((err) => console.error('Laden mislukt', err));
      });
    }

    $('btn-min').addEventListener('click', () => windowControl('minimize'));
    $('btn-max').addEventListener('click', () => windowControl('toggleMaximize'));
    $('btn-close').addEventListener('click', () => { requestClose(); });

    $('btn-mail').addEventListener('click', () => openExternal('mailto:'));
    $('btn-browser').addEventListener('click', () => openExternal(Store.data.settings.browserUrl));
    const logo = $('harbor-logo');
    logo.addEventListener('click', (e) => {
      e.preventDefault();
      openExternal(logo.href);
    });

    const h = host();
    if (h && typeof h.on === 'function') {
      h.on('close-requested', () => { requestClose(); });
      h.on('window-state', (state) => {
        document.body.classList.toggle('maximized', Boolean(state && state.maximized));
      });
    }
  }

  /** The start-up sequence; each step finishes before the next. */
  async function start() {
    await Store.load();
    // Closed while the data was being read: nothing has been shown, and nothing is started.
    if (closing) return;
    call('Parent', 'init');
    call('Persona', 'apply');
    await I18n.set(I18n.initial());
    for (const [name, fn] of STARTERS) {
      const result = call(name, fn);
      if (result && typeof result.then === 'function') result.then(null, (err) => console.error(err));
    }
    showRecoveryNotice();
    showUnreadNotice();
    setTimeout(() => call('Rivori', 'greeting'), GREETING_DELAY);
    // The board is mounted and the greeting is on its way (start-up benchmark).
    if (typeof performance.mark === 'function') performance.mark('rivori-board-ready');
    // Its answer waits for the page's first full layout; the notice is a banner, apart from the greeting.
    await showRestartNotice();
  }

  wire();
  start().catch((err) => console.error(err));

  return {
    requestClose,
    get closing() { return closing; },
  };
})();
