// Notifications: one banner at a time from a queue, a soft three-tone signal,
// the window's attention request, then the assistant reads it out or the eye pulses.
const Notify = (() => {
  const SAY_DELAY_MS = 900;
  const PULSE_MS = 2400;
  const TONES = [
    { at: 0, freq: 440 },
    { at: 0.32, freq: 440 },
    { at: 0.64, freq: 523 },
  ];

  // Raised when a reminder shown in the banner is confirmed anywhere (its OK, the robot's
  // OK): the banner, the robot's balloon and the line under the eye all let it go.
  const SETTLED = 'reminder-settled';

  const queue = [];
  let current = null;
  let visible = false;
  let bound = false;
  let speakTimer = null;
  let settling = false;

  const $ = (id) => document.getElementById(id);

  function soundOn() {
    return Store.data?.settings?.sound !== false;
  }

  /** Plays the signal: three short sine tones, 440, 440 and 523 Hz. Failures stay silent. */
  function beep() {
    if (typeof Sound !== 'undefined') Sound.tones(TONES);
  }

  function requestAttention() {
    try {
      const p = window.rivoriHost?.window?.requestAttention?.();
      if (p && typeof p.catch === 'function') p.catch(() => {});
    } catch {
      // Outside the host, or refused: nothing to do.
    }
  }

  function speak(item) {
    try {
      if (typeof Rivori === 'undefined') return;
      Promise.resolve(Rivori.say(item.say, item.text)).catch((err) => console.error(err));
    } catch (err) {
      console.error(err);
    }
  }

  function pulseEye() {
    if (typeof Ring === 'undefined') return;
    Ring.setState('speak');
    setTimeout(() => {
      if (Ring.state === 'speak') Ring.setState('idle');
    }, PULSE_MS);
  }

  function hideBanner() {
    const banner = $('reminder-banner');
    visible = false;
    current = null;
    clearTimeout(speakTimer);
    speakTimer = null;
    if (banner) banner.hidden = true;
  }

  function showNext() {
    const item = queue.shift();
    if (!item) {
      hideBanner();
      return;
    }
    bind();
    visible = true;
    current = item;
    const banner = $('reminder-banner');
    if (banner) {
      render(item);
      // A style pass while hidden lets the slide-in run again for an item that follows directly.
      banner.hidden = true;
      void banner.offsetWidth;
      banner.hidden = false;
    }
    if (item.signal) document.dispatchEvent(new CustomEvent(item.signal, { detail: item.text }));
    if (item.say) {
      if (soundOn()) beep();
      speakTimer = setTimeout(() => {
        speakTimer = null;
        speak(item);
      }, SAY_DELAY_MS);
    } else {
      if (soundOn() && item.sound !== false) beep();
      pulseEye();
    }
    requestAttention();
  }

  /**
   * Fills the banner. An item given by language keys (labelKey, textKey with vars) is
   * drawn in the current language and again on a language switch; a plain label or text
   * stays as given.
   */
  function render(item) {
    const label = document.querySelector('#reminder-banner .reminder-label');
    if (label) {
      if (item.labelKey) label.dataset.i18n = item.labelKey;
      else delete label.dataset.i18n;
      label.textContent = item.labelKey ? I18n.t(item.labelKey) : String(item.label ?? '');
    }
    const text = $('reminder-text');
    if (text) text.textContent = item.textKey ? I18n.t(item.textKey, item.vars) : String(item.text ?? '');
  }

  document.addEventListener('langchange', () => {
    if (visible && current) render(current);
  });

  /**
   * Queues a notification { label or labelKey, text or textKey (+ vars), say?, sound?,
   * signal? }; shows it at once when the banner is free. `signal` names a page event raised,
   * with the text as detail, when the item reaches the banner (a reminder: the robot brings
   * it then); such an item is settled everywhere when it is confirmed.
   */
  function show(item) {
    if (!item || typeof item !== 'object') return;
    queue.push(item);
    if (!visible) showNext();
  }

  /** The OK button: hides the banner and brings the next item, if any. */
  function dismiss() {
    const ok = $('reminder-ok');
    const hadFocus = !!ok && document.activeElement === ok;
    const item = current;
    hideBanner();
    if (item && item.signal) {
      settling = true;
      try {
        document.dispatchEvent(new CustomEvent(SETTLED, { detail: item.text }));
      } finally {
        settling = false;
      }
    }
    showNext();
    // Keyboard users keep their place on OK while more items wait.
    if (hadFocus && visible) ok.focus();
  }

  function bind() {
    if (bound) return;
    const ok = $('reminder-ok');
    if (!ok) return;
    bound = true;
    ok.addEventListener('click', dismiss);
    // Escape closes the banner as OK does, unless a dialog is open: Escape is then the dialog's.
    document.addEventListener('keydown', (e) => {
      if (e.key !== 'Escape' || e.defaultPrevented) return;
      const banner = $('reminder-banner');
      if (!banner || banner.hidden) return;
      if (document.querySelector('dialog[open]')) return;
      e.preventDefault();
      // A banner shown by other code than the queue (a start-up notice) only hides.
      if (visible) dismiss();
      else banner.hidden = true;
    });
  }

  // Confirmed elsewhere (the robot's OK): the banner goes when it shows that reminder.
  document.addEventListener(SETTLED, (e) => {
    if (settling || !visible || !current || !current.signal || current.text !== e.detail) return;
    dismiss();
  });

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', bind);
  else bind();

  return { show, beep, dismiss, pending: () => queue.length, SETTLED };
})();
