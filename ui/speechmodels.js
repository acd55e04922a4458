// Speech models: where the recogniser's model archives come from, the download with
// its progress, turning the public zip archives into the gzip-compressed tar form
// the recogniser reads, and the page's own cache of them.
const SpeechModels = (() => {
  /**
   * The archive source. `base` empty: no download (speech reports that its pack is
   * unavailable). `zip`: the base is the public model site and each language names its
   * zip archive; otherwise the base holds ready "vosk-<lang>.tar.gz" archives (a mirror).
   * The program's build chooses the base and puts it in speech-source.json; this is the
   * default it chooses.
   */
  const SOURCE = {
    base: 'https://alphacephei.com/vosk/models/',
    zip: { nl: 'vosk-model-small-nl-0.22.zip', en: 'vosk-model-small-en-us-0.15.zip' },
  };
  const SOURCE_FILE = 'speech-source.json';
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

  /**
   * The source the program was built with: the base in speech-source.json, with the zip
   * names when it is the public site. A program without that file uses the default.
   */
  async function builtSource() {
    if (!hosted()) return SOURCE;
    try {
      const response = await fetch(SOURCE_FILE);
      const type = response.headers.get('content-type') || '';
      if (!response.ok || !/json/.test(type)) return SOURCE;
      const { base } = await response.json();
      if (typeof base !== 'string') return SOURCE;
      return base === SOURCE.base ? SOURCE : { base, zip: null };
    } catch {
      return SOURCE;
    }
  }

  /** Downloads `lang`'s archive; onProgress(pct or '…'). Resolves { bytes, zip }. */
  async function download(lang, onProgress, { source } = {}) {
    const from = sourceFor(lang, source || await builtSource());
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
    // With a length the body goes straight into one array of that size, so a model is
    // held once, not once in pieces and once joined. A body longer than its length falls
    // back to pieces.
    let whole = total > 0 ? new Uint8Array(total) : null;
    const pieces = [];
    let received = 0;
    let last = null;
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      if (whole && received + value.length > whole.length) {
        pieces.push(whole.subarray(0, received));
        whole = null;
      }
      if (whole) whole.set(value, received);
      else pieces.push(value);
      received += value.length;
      const pct = progressStep(received, total, last);
      if (pct !== null) {
        last = pct;
        onProgress(pct);
      }
    }
    const bytes = whole ? whole.subarray(0, received) : join(pieces, received);
    return { bytes, zip: from.zip };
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

  /**
   * The paths in a tar archive (ustar, GNU long names and pax path records).
   * Rejects a header whose size is not a number: that is no tar.
   */
  function tarPaths(bytes) {
    const decoder = new TextDecoder();
    const text = (from, length) => {
      const field = bytes.subarray(from, from + length);
      const end = field.indexOf(0);
      return decoder.decode(end < 0 ? field : field.subarray(0, end));
    };
    const paths = [];
    let longName = null;
    let at = 0;
    while (at + 512 <= bytes.length) {
      if (bytes[at] === 0) break; // the closing blocks
      const sizeField = text(at + 124, 12).trim();
      if (!/^[0-7]+$/.test(sizeField)) throw new ModelError('failed', 'not a tar archive');
      const size = parseInt(sizeField, 8);
      const type = String.fromCharCode(bytes[at + 156]);
      let name = text(at, 100);
      if (text(at + 257, 5) === 'ustar') {
        const prefix = text(at + 345, 155);
        if (prefix) name = `${prefix}/${name}`;
      }
      const body = at + 512;
      if (type === 'L') {
        longName = text(body, size);
      } else if (type === 'x') {
        const record = /(?:^|\n)\d+ path=([^\n]*)\n/.exec(text(body, size));
        if (record) longName = record[1];
      } else if (type !== 'g') {
        paths.push(longName !== null ? longName : name);
        longName = null;
      }
      at = body + Math.ceil(size / 512) * 512;
    }
    return paths;
  }

  /**
   * Checks a gzip-compressed tar: it must unpack (in fflate's worker) and hold a
   * model folder. Rejects with a 'failed' ModelError otherwise.
   */
  function checkTarGz(bytes, zip = window.fflate) {
    return new Promise((resolve, reject) => {
      zip.gunzip(bytes, (err, tarBytes) => {
        if (err) {
          reject(new ModelError('failed', `not a gzip stream: ${err.message || err}`));
          return;
        }
        let paths;
        try {
          paths = tarPaths(tarBytes);
        } catch (e) {
          reject(e);
          return;
        }
        if (modelFolder(paths.filter((p) => !p.endsWith('/'))) === null) reject(new ModelError('failed', 'no model in the archive'));
        else resolve();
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

  /** Keeps `blob` as `lang`'s archive unless one is there already (or always, with `replace`). Never rejects. */
  async function keep(lang, blob, { replace = false } = {}) {
    try {
      const db = await openDb();
      try {
        await new Promise((resolve, reject) => {
          const tx = db.transaction(STORE, 'readwrite');
          const store = tx.objectStore(STORE);
          const req = store.get(lang);
          req.onsuccess = () => {
            if (replace || !req.result) store.put(blob, lang);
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
   * Lets the user choose a model archive on disk: through the host's file dialog, or a
   * file field in a plain browser. Resolves its bytes, or null when nothing was chosen.
   */
  async function pickFile(filterName) {
    const host = window.rivoriHost;
    if (host && typeof host.pickFile === 'function') {
      const picked = await host.pickFile({ filterName, extensions: ['zip', 'gz', 'tgz'], read: true });
      if (!picked) return null;
      const response = await fetch(picked.url);
      if (!response.ok) throw new ModelError('failed', `file unreadable (status ${response.status})`);
      return new Uint8Array(await response.arrayBuffer());
    }
    return new Promise((resolve, reject) => {
      const input = document.createElement('input');
      input.type = 'file';
      input.accept = '.zip,.gz,.tgz';
      input.addEventListener('change', () => {
        const file = input.files && input.files[0];
        if (!file) {
          resolve(null);
          return;
        }
        file.arrayBuffer().then((buffer) => resolve(new Uint8Array(buffer)),
          (e) => reject(new ModelError('failed', `file unreadable: ${e && e.message}`)));
      });
      input.addEventListener('cancel', () => resolve(null));
      input.click();
    });
  }

  /** A model archive (zip or tar.gz) checked to hold a model, in the recogniser's form. Rejects with a 'failed' ModelError. */
  async function checkedModel(bytes) {
    if (isZip(bytes)) return asModelBlob(bytes);
    if (!isGzip(bytes)) throw new ModelError('failed', 'not a model archive');
    await checkTarGz(bytes, await loadZipLibrary());
    return new Blob([bytes], { type: TYPE });
  }

  /** A model archive the user chose, checked and kept as `lang`'s archive in place of any earlier one. */
  async function fromDisk(lang, bytes) {
    const blob = await checkedModel(bytes);
    if (!(await keep(lang, blob, { replace: true }))) throw new ModelError('failed', 'cache not writable');
    return blob;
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
    builtSource, sourceFor, progressStep, download, archive, cached, keep, asModelBlob, loadZipLibrary, pickFile, checkedModel, fromDisk,
    // Pure parts, for tests.
    tar, tarPaths, splitName, modelFolder, zipToTarGz, checkTarGz, isZip, isGzip,
  };
})();
