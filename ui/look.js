// Puts the look the page last applied (the mode and its theme colour, kept by Persona in
// the web view's own storage) onto the page before its first frame, so that the eye does
// not show the default colours and then change once the data file is read. Loaded in
// <head>: the body does not exist yet, so each element gets its attributes as soon as the
// parser adds it (mutation records are delivered before the next frame is drawn).
// Persona.apply later puts the same look, or the data file's if that changed elsewhere.
'use strict';

(() => {
  const THEMES = ['ice', 'blue', 'turquoise', 'green', 'yellow', 'orange', 'red', 'pink', 'purple', 'mono'];
  let look = null;
  try {
    look = JSON.parse(window.localStorage.getItem('rivori.look') || 'null');
  } catch {
    return; // no storage, or not ours: the page's defaults
  }
  if (!look || typeof look !== 'object' || !THEMES.includes(look.theme)) return;
  const mode = look.mode === 'rire' ? 'rire' : 'rivori';
  const brand = mode === 'rire' ? 'RIRE' : 'RIVORI';
  const all = look.all === true;
  document.title = brand;

  let body = null;
  let ring = null;
  let name = null;
  // Answers whether every element has had its look.
  function put() {
    if (!body && document.body) {
      body = document.body;
      body.dataset.mode = mode;
      if (all) body.dataset.theme = look.theme;
    }
    if (!ring) {
      ring = document.getElementById('ring');
      if (ring && !all) ring.dataset.theme = look.theme;
      // The title bar, with the mode buttons, comes before the eye.
      if (ring) {
        for (const b of document.querySelectorAll('.mode-opt[data-mode]')) {
          b.classList.toggle('on', b.dataset.mode === mode);
          b.setAttribute('aria-pressed', String(b.dataset.mode === mode));
        }
      }
    }
    if (!name) {
      name = document.getElementById('brand-name');
      if (name) name.textContent = brand;
    }
    return !!(body && ring && name);
  }

  if (put()) return;
  const watch = new MutationObserver(() => {
    if (put()) watch.disconnect();
  });
  watch.observe(document.documentElement, { childList: true, subtree: true });
  document.addEventListener('DOMContentLoaded', () => {
    put();
    watch.disconnect();
  }, { once: true });
})();
