// Speech models: where the recogniser's model archives come from, the download with
// its progress, turning the public zip archives into the gzip-compressed tar form
// the recogniser reads, and the page's own cache of them.
const SpeechModels = (() => {
  /**
   * The archive source, fixed when the program is built. `base` empty: no download
   * (speech reports that its pack is unavailable). `zip`: the base is the public model
   * site and each language names its zip archive; otherwise the base holds ready
   * "vosk-<lang>.tar.gz" archives (a mirror).
   */
  const SOURCE = {
    base: 'https://alphacephei.com/vosk/models/',
    zip: { nl: 'vosk-model-small-nl-0.22.zip', en: 'vosk-model-small-en-us-0.15.zip' },
  };
  const PREVIEW_BASE = 'models/';
  const DB = 'rivori-modellen';
  const STORE = 'modellen';
  const TYPE = 'application/gzip';
  /** Files every model folder holds; an archive without them is no model. */
  const MODEL_MARKERS = ['am/final.mdl', 'conf/model.conf'];

  /** A failure with a kind: 'unavailable' (no source, or an error status) or 'failed'. */
  class ModelError extends Error {
    constructor(kind, message) {
      super(message);
      this.kind = kind;
    }
  }

  const hosted = () => !!(window.rivoriHost && typeof window.rivoriHost.fetch === 'function');
  const archiveName = (lang) => `vosk-${lang}.tar.gz`;

  /** The address to download `lang` from, and whether it is a zip: null when there is no source. */
  function sourceFor(lang, source = SOURCE, inHost = hosted()) {
    if (!inHost) return { url: PREVIEW_BASE + archiveName(lang), zip: false };
    if (!source.base) return null;
    const zipName = source.zip && source.zip[lang];
    if (zipName) return { url: source.base + zipName, zip: true };
    return { url: source.base + archiveName(lang), zip: false };
  }

  /**
   * The percentages to show while `received` of `total` bytes have arrived, given the
   * last one shown: a new multiple of 5, or null. Without a length it stays at 0.
   */
  function progressStep(received, total, lastShown) {
    const pct = total > 0 ? Math.min(100, Math.floor((received / total) * 100)) : 0;
    if (pct === lastShown || pct % 5 !== 0) return null;
    return pct;
  }

  /** Downloads `lang`'s archive; onProgress(pct or '…'). Resolves { bytes, zip }. */
  async function download(lang, onProgress, { source = SOURCE } = {}) {
    const from = sourceFor(lang, source);
    if (!from) throw new ModelError('unavailable', 'no download base');
    let response;
    try {
      response = hosted()
        ? await window.rivoriHost.fetch(from.url, { method: 'GET' })
        : await fetch(from.url);
    } catch (e) {
      throw new ModelError('failed', String(e && e.message || e));
    }
    if (!response.ok) {
      if (response.body && response.body.cancel) response.body.cancel().catch(() => {});
      throw new ModelError('unavailable', `status ${response.status}`);
    }
    const total = Number(response.headers.get('content-length')) || 0;
    if (!response.body || typeof response.body.getReader !== 'function') {
      onProgress('…');
      return { bytes: new Uint8Array(await response.arrayBuffer()), zip: from.zip };
    }
    const reader = response.body.getReader();
    const pieces = [];
    let received = 0;
    let last = null;
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      pieces.push(value);
      received += value.length;
      const pct = progressStep(received, total, last);
      if (pct !== null) {
        last = pct;
        onProgress(pct);
      }
    }
    return { bytes: join(pieces, received), zip: from.zip };
  }

  function join(pieces, length) {
    const out = new Uint8Array(length);
    let at = 0;
    for (const p of pieces) {
      out.set(p, at);
      at += p.length;
    }
    return out;
  }

  // ---- tar (ustar) for plain files and folders ----

  const encoder = new TextEncoder();

  function octal(value, width) {
    return value.toString(8).padStart(width - 1, '0') + '\0';
  }

  /** Splits a path into the header's name (100 bytes) and prefix (155 bytes) fields; null if it cannot fit. */
  function splitName(path) {
    const bytes = encoder.encode(path);
    if (bytes.length <= 100) return { name: path, prefix: '' };
    for (let i = path.length - 1; i > 0; i -= 1) {
      if (path[i] !== '/') continue;
      const prefix = path.slice(0, i);
      const name = path.slice(i + 1);
      if (encoder.encode(prefix).length <= 155 && encoder.encode(name).length <= 100 && name) return { name, prefix };
    }
    return null;
  }

  function tarHeader(path, size, folder) {
    const split = splitName(path);
    if (!split) throw new ModelError('failed', `name too long: ${path}`);
    const h = new Uint8Array(512);
    const put = (text, at) => h.set(encoder.encode(text), at);
    put(split.name, 0);
    put(octal(folder ? 0o755 : 0o644, 8), 100);
    put(octal(0, 8), 108);
    put(octal(0, 8), 116);
    put(octal(size, 12), 124);
    put(octal(0, 12), 136);
    put('        ', 148);
    h[156] = folder ? 0x35 : 0x30;
    put('ustar\0', 257);
    put('00', 263);
    put(split.prefix, 345);
    let sum = 0;
    for (const b of h) sum += b;
    put(octal(sum, 7) + ' ', 148);
    return h;
  }

  /** A tar archive of entries [{ path, data (Uint8Array) | null for a folder }]. */
  function tar(entries) {
    const parts = [];
    let length = 0;
    for (const e of entries) {
      const folder = e.data == null;
      const path = folder && !e.path.endsWith('/') ? `${e.path}/` : e.path;
      const header = tarHeader(path, folder ? 0 : e.data.length, folder);
      parts.push(header);
      length += 512;
      if (!folder) {
        parts.push(e.data);
        const pad = (512 - (e.data.length % 512)) % 512;
        if (pad) parts.push(new Uint8Array(pad));
        length += e.data.length + pad;
      }
    }
    parts.push(new Uint8Array(1024));
    length += 1024;
    return join(parts, length);
  }

  /** The folder within `paths` that holds a model (ends in '/' or is ''), or null. */
  function modelFolder(paths) {
    const set = new Set(paths);
    for (const p of paths) {
      for (const marker of MODEL_MARKERS) {
        if (!p.endsWith(marker)) continue;
        const folder = p.slice(0, p.length - marker.length);
        if (MODEL_MARKERS.every((m) => set.has(folder + m))) return folder;
      }
    }
    return null;
  }

  /**
   * Turns a zip archive of a model into the gzip-compressed tar the recogniser reads,
   * with the same paths. `zip` is fflate (its unzip and gzip run in workers, so the page
   * stays free). Rejects with a 'failed' ModelError for a broken zip or one without a model.
   */
  function zipToTarGz(bytes, zip = window.fflate) {
    return new Promise((resolve, reject) => {
      zip.unzip(bytes, (err, files) => {
        if (err) {
          reject(new ModelError('failed', `not a zip archive: ${err.message || err}`));
          return;
        }
        const paths = Object.keys(files);
        if (modelFolder(paths.filter((p) => !p.endsWith('/'))) === null) {
          reject(new ModelError('failed', 'no model in the archive'));
          return;
        }
        const entries = paths.sort().map((p) => ({ path: p, data: p.endsWith('/') ? null : files[p] }));
        let archive;
        try {
          archive = tar(entries);
        } catch (e) {
          reject(e);
          return;
        }
        zip.gzip(archive, { level: 1 }, (gzErr, gz) => {
          if (gzErr) reject(new ModelError('failed', String(gzErr.message || gzErr)));
          else resolve(gz);
        });
      });
    });
  }

  /** Whether bytes start like a zip archive (rather than a gzip stream). */
  const isZip = (bytes) => bytes.length > 4 && bytes[0] === 0x50 && bytes[1] === 0x4b;
  const isGzip = (bytes) => bytes.length > 2 && bytes[0] === 0x1f && bytes[1] === 0x8b;

  // ---- cache: one block of bytes per language ----

  function openDb() {
    return new Promise((resolve, reject) => {
      const req = indexedDB.open(DB, 1);
      req.onupgradeneeded = () => {
        if (!req.result.objectStoreNames.contains(STORE)) req.result.createObjectStore(STORE);
      };
      req.onsuccess = () => resolve(req.result);
      req.onerror = () => reject(req.error);
    });
  }

  /** The cached archive of `lang` as a Blob, or null. Rejects when the cache cannot be read. */
  async function cached(lang) {
    const db = await openDb();
    try {
      return await new Promise((resolve, reject) => {
        const req = db.transaction(STORE, 'readonly').objectStore(STORE).get(lang);
        req.onsuccess = () => resolve(req.result instanceof Blob ? req.result : null);
        req.onerror = () => reject(req.error);
      });
    } finally {
      db.close();
    }
  }

  /** Keeps `blob` as `lang`'s archive unless one is there already. Never rejects. */
  async function keep(lang, blob) {
    try {
      const db = await openDb();
      try {
        await new Promise((resolve, reject) => {
          const tx = db.transaction(STORE, 'readwrite');
          const store = tx.objectStore(STORE);
          const req = store.get(lang);
          req.onsuccess = () => {
            if (!req.result) store.put(blob, lang);
          };
          tx.oncomplete = resolve;
          tx.onerror = () => reject(tx.error);
          tx.onabort = () => reject(tx.error);
        });
        return true;
      } finally {
        db.close();
      }
    } catch {
      return false;
    }
  }

  /** Loads fflate once, on demand. */
  let fflateLoad = null;
  function loadZipLibrary() {
    if (window.fflate) return Promise.resolve(window.fflate);
    if (!fflateLoad) {
      fflateLoad = new Promise((resolve, reject) => {
        const s = document.createElement('script');
        s.src = 'vendor/fflate.js';
        s.onload = () => (window.fflate ? resolve(window.fflate) : reject(new ModelError('failed', 'zip library missing')));
        s.onerror = () => {
          fflateLoad = null;
          reject(new ModelError('failed', 'zip library not loadable'));
        };
        document.head.append(s);
      });
    }
    return fflateLoad;
  }

  /** Bytes of an archive (zip or tar.gz) as the Blob the recogniser reads; zips are converted. */
  async function asModelBlob(bytes) {
    if (isZip(bytes)) return new Blob([await zipToTarGz(bytes, await loadZipLibrary())], { type: TYPE });
    if (isGzip(bytes)) return new Blob([bytes], { type: TYPE });
    throw new ModelError('failed', 'not a model archive');
  }

  /**
   * The archive of `lang`: from the cache, else downloaded, converted and kept.
   * onProgress(pct or '…') follows the download.
   */
  async function archive(lang, onProgress) {
    let hit;
    try {
      hit = await cached(lang);
    } catch (e) {
      throw new ModelError('failed', `cache unreadable: ${e && e.message}`);
    }
    if (hit) return hit;
    const { bytes } = await download(lang, onProgress);
    const blob = await asModelBlob(bytes);
    await keep(lang, blob);
    return blob;
  }

  return {
    SOURCE, DB, STORE, TYPE, ModelError,
    sourceFor, progressStep, download, archive, cached, keep, asModelBlob, loadZipLibrary,
    // Pure parts, for tests.
    tar, splitName, modelFolder, zipToTarGz, isZip, isGzip,
  };
})();
