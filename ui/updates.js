// The update notice: twice a day a look at the maker's version manifest; a newer
// version shows a link in the footer and the assistant mentions it once. Nothing
// is downloaded: the link opens the download page in the user's browser.

const Updates = (() => {
  const FIRST_CHECK_MS = 20 * 1000;
  const EVERY_MS = 12 * 60 * 60 * 1000;
  const HOUR_MS = 60 * 60 * 1000;
  const MANIFEST = `${Services.HOSTS.maker}/rivori-version.json`;
  // The link leads only to the maker's own site (this domain or a host below it).
  const MAKER_DOMAIN = 'vezodarevuv.com';
  // The manifest is a few lines: a larger answer is refused unread.
  const MAX_MANIFEST_BYTES = 16 * 1024;
  const MAX_VERSION = 32;
  const MAX_URL = 2000;
  const MAX_NOTES = 300;

  let offered = null; // the manifest of the newer version last seen: { version, url, notes }
  let started = false;

  /** The first three numbers of a version text ("0.13" → [0, 13, 0]); null when it is not numbers and points. */
  function parseVersion(text) {
    if (typeof text !== 'string' || text.length > MAX_VERSION || !/^\d+(\.\d+)*$/.test(text.trim())) return null;
    const parts = text.trim().split('.').slice(0, 3).map(Number);
    if (!parts.every(Number.isSafeInteger)) return null;
    while (parts.length < 3) parts.push(0);
    return parts;
  }

  /** Whether the offered version is newer than the running one; never for a malformed version. */
  function isNewer(offer, running) {
    const a = parseVersion(offer);
    const b = parseVersion(running);
    if (!a || !b) return false;
    const at = a.findIndex((n, i) => n !== b[i]);
    return at !== -1 && a[at] > b[at];
  }

  /** The address the link may open: an https address on the maker's site, else null. */
  function safeUrl(text) {
    if (typeof text !== 'string' || text.length > MAX_URL) return null;
    let url;
    try {
      url = new URL(text.trim());
    } catch {
      return null;
    }
    const host = url.hostname;
    const maker = host === MAKER_DOMAIN || host.endsWith(`.${MAKER_DOMAIN}`);
    return url.protocol === 'https:' && maker && !url.port && !url.username && !url.password ? url.href : null;
  }

  function link() {
    return document.getElementById('update-link');
  }

  function lang() {
    return typeof I18n !== 'undefined' && I18n.current === 'en' ? 'en' : 'nl';
  }

  function linkText() {
    return offered ? I18n.t('update.link', { version: offered.version }) : '';
  }

  /** Draws the footer link from the remembered manifest (hidden without one). */
  function draw() {
    const a = link();
    if (!a) return;
    if (!offered) {
      a.hidden = true;
      a.textContent = '';
      a.removeAttribute('title');
      return;
    }
    const notes = offered.notes && typeof offered.notes === 'object' ? offered.notes[lang()] : '';
    a.textContent = linkText();
    a.title = typeof notes === 'string' ? notes.trim().slice(0, MAX_NOTES) : '';
    a.hidden = false;
  }

  /**
   * One check of the manifest. A version that is not newer withdraws the link; a
   * failure, a manifest whose version is not three numbers, or a newer version whose
   * address is not on the maker's site, leaves everything as it is.
   */
  async function check() {
    let manifest;
    try {
      const hour = Math.floor(Date.now() / HOUR_MS);
      manifest = await Net.get(`${MANIFEST}?t=${hour}`, { maxAge: 0, maxBytes: MAX_MANIFEST_BYTES });
    } catch {
      return;
    }
    const version = manifest && typeof manifest === 'object' ? manifest.version : undefined;
    if (version === undefined || version === null || version === '') {
      offered = null;
      draw();
      return;
    }
    if (!parseVersion(version)) return;
    if (!isNewer(version, VERSION)) {
      offered = null;
      draw();
      return;
    }
    const url = safeUrl(manifest.url);
    if (!url) return;
    offered = { version: version.trim(), url, notes: manifest.notes };
    draw();
    const settings = Store.data.settings;
    if (settings.updateSaid !== offered.version) {
      settings.updateSaid = offered.version;
      Store.persist();
      Rivori.sayLater('update.available', linkText());
    }
  }

  function open(e) {
    e.preventDefault();
    if (offered) openExternal(offered.url);
  }

  /**
   * Starts the checks (20 s after start, then every 12 hours) and binds the footer link.
   * A preview without the host schedules no check: its content policy refuses the
   * manifest's address, so each check would only log a refused request.
   */
  function init() {
    if (started) return;
    started = true;
    const a = link();
    if (a) a.addEventListener('click', open);
    document.addEventListener('langchange', draw);
    const host = typeof window !== 'undefined' ? window.rivoriHost : undefined;
    if (!host || typeof host.fetch !== 'function') return;
    setTimeout(() => {
      check();
      setInterval(check, EVERY_MS);
    }, FIRST_CHECK_MS);
  }

  return {
    init,
    check,
    isNewer,
    parseVersion,
    safeUrl,
    MANIFEST,
    /** The version the footer link offers now, or null. */
    get offered() { return offered ? offered.version : null; },
  };
})();
