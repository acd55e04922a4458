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
  /**
   * Bounds on a speech pack. The public small models are about 40 MB packed, under
   * 100 MB unpacked and a few dozen files; anything far beyond that is refused before
   * it can fill the memory.
   */
  const LIMITS = Object.freeze({
    archiveBytes: 128 * 1024 * 1024,
    unpackedBytes: 256 * 1024 * 1024,
    entries: 1000,
  });
  /** Compressed bytes inflated at a time: at most ~1032 times that comes out of one piece. */
  const INFLATE_PIECE = 16 * 1024;
  /** Bytes handed to the compressor at a time. */
  const DEFLATE_PIECE = 64 * 1024;
  /** Work (bytes in and out) between two pauses that let the page draw and answer (some 20 ms). */
  const WORK_SLICE = 256 * 1024;

  /**
   * A failure with a kind: 'unavailable' (no source, or an error status) or 'failed';
   * `reason` says why in a way the user can be told: 'offline' (no connection),
   * 'notPack' (not a speech pack, or an unsafe one), 'tooBig', 'unreadable' (a file
   * that could not be read), or none.
   */
  class ModelError extends Error {
    constructor(kind, message, reason = '') {
      super(message);
      this.kind = kind;
      this.reason = reason;
    }
  }
  const notPack = (message) => new ModelError('failed', message, 'notPack');
  const tooBig = (message) => new ModelError('failed', message, 'tooBig');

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
      throw new ModelError('failed', String(e && e.message || e), 'offline');
    }
    if (!response.ok) {
      drop(response);
      throw new ModelError('unavailable', `status ${response.status}`);
    }
    const bytes = await readBounded(response, onProgress);
    return { bytes, zip: from.zip };
  }

  /** Lets go of a response's body unread. */
  function drop(response) {
    try {
      if (response.body && response.body.cancel) response.body.cancel().catch(() => {});
    } catch { /* nothing to let go */ }
  }

  /**
   * A response's body as one array, refused as 'tooBig' once it passes the archive
   * limit (by its length before any byte is read, else while reading).
   * onProgress(pct or '…') follows it.
   */
  async function readBounded(response, onProgress = () => {}, limit = LIMITS.archiveBytes) {
    const total = Number(response.headers.get('content-length')) || 0;
    if (total > limit) {
      drop(response);
      throw tooBig(`archive of ${total} bytes`);
    }
    if (!response.body || typeof response.body.getReader !== 'function') {
      onProgress('…');
      const whole = new Uint8Array(await response.arrayBuffer());
      if (whole.length > limit) throw tooBig(`archive of ${whole.length} bytes`);
      return whole;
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
      if (received + value.length > limit) {
        try { reader.cancel().catch(() => {}); } catch { /* already closed */ }
        throw tooBig(`archive over ${limit} bytes`);
      }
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
    return whole ? whole.subarray(0, received) : join(pieces, received);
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
   * Whether an entry's name could land outside the folder it is unpacked into: an
   * absolute name (also "C:" or a backslash), a ".." step, or a NUL.
   */
  function unsafeName(name) {
    if (!name || name.includes('\0')) return true;
    if (/^[/\\]/.test(name) || /^[A-Za-z]:/.test(name)) return true;
    return name.split(/[/\\]/).includes('..');
  }

  /** Lets the page draw and answer before the next slice of work. */
  function pause() {
    return new Promise((resolve) => {
      if (typeof MessageChannel === 'function') {
        const channel = new MessageChannel();
        channel.port1.onmessage = () => {
          channel.port1.close();
          resolve();
        };
        channel.port2.postMessage(0);
      } else {
        setTimeout(resolve, 0);
      }
    });
  }

  /** Counts work done; resolves after a pause once a slice is full. */
  function pacer() {
    let done = 0;
    return (bytes) => {
      done += bytes;
      if (done < WORK_SLICE) return null;
      done = 0;
      return pause();
    };
  }

  // ---- zip: the central directory, read without unpacking anything ----

  const u16 = (b, at) => b[at] | (b[at + 1] << 8);
  const u32 = (b, at) => (b[at] | (b[at + 1] << 8) | (b[at + 2] << 16)) + b[at + 3] * 0x1000000;
  const u64 = (b, at) => u32(b, at) + u32(b, at + 4) * 0x100000000;

  /**
   * The entries of a zip archive from its central directory: { name, method, flags,
   * packed, size (as declared), offset }. Refuses more than `limits.entries` entries
   * before reading them.
   */
  function zipEntries(bytes, limits) {
    let end = -1;
    for (let at = bytes.length - 22; at >= Math.max(0, bytes.length - 22 - 0xffff); at -= 1) {
      if (u32(bytes, at) === 0x06054b50) {
        end = at;
        break;
      }
    }
    if (end < 0) throw notPack('no zip directory');
    let count = u16(bytes, end + 10);
    let directory = u32(bytes, end + 16);
    if ((count === 0xffff || directory === 0xffffffff) && end >= 20 && u32(bytes, end - 20) === 0x07064b50) {
      const end64 = u64(bytes, end - 12);
      if (end64 + 56 > bytes.length || u32(bytes, end64) !== 0x06064b50) throw notPack('broken zip64 directory');
      count = u64(bytes, end64 + 32);
      directory = u64(bytes, end64 + 48);
    }
    if (count > limits.entries) throw tooBig(`${count} entries`);
    const decoder = new TextDecoder();
    const entries = [];
    let at = directory;
    for (let i = 0; i < count; i += 1) {
      if (at + 46 > bytes.length || u32(bytes, at) !== 0x02014b50) throw notPack('broken zip directory');
      const nameLength = u16(bytes, at + 28);
      const extraLength = u16(bytes, at + 30);
      const entry = {
        flags: u16(bytes, at + 8),
        method: u16(bytes, at + 10),
        packed: u32(bytes, at + 20),
        size: u32(bytes, at + 24),
        offset: u32(bytes, at + 42),
        name: decoder.decode(bytes.subarray(at + 46, at + 46 + nameLength)),
      };
      // Zip64: the sizes and offset that do not fit stand in extra field 1, in this order.
      let extra = at + 46 + nameLength;
      const extraEnd = extra + extraLength;
      while (extra + 4 <= extraEnd) {
        const id = u16(bytes, extra);
        const length = u16(bytes, extra + 2);
        if (id === 1) {
          let field = extra + 4;
          for (const key of ['size', 'packed', 'offset']) {
            if (entry[key] !== 0xffffffff || field + 8 > extra + 4 + length) continue;
            entry[key] = u64(bytes, field);
            field += 8;
          }
        }
        extra += 4 + length;
      }
      entries.push(entry);
      at = extraEnd + u16(bytes, at + 32);
    }
    return entries;
  }

  /** Where an entry's packed bytes lie, after its local header. */
  function packedBytes(bytes, entry) {
    const at = entry.offset;
    if (at + 30 > bytes.length || u32(bytes, at) !== 0x04034b50) throw notPack(`broken entry ${entry.name}`);
    const start = at + 30 + u16(bytes, at + 26) + u16(bytes, at + 28);
    if (start + entry.packed > bytes.length) throw notPack(`entry ${entry.name} runs past the end`);
    return bytes.subarray(start, start + entry.packed);
  }

  /**
   * Unpacks one entry piece by piece, counting against `budget.left` (bytes still allowed
   * unpacked), and resolves its pieces. Refuses an entry that unpacks to more than the
   * budget or to another size than it declares.
   */
  async function unpackEntry(zip, packed, entry, budget, pace) {
    if (entry.packed === 0 && entry.size === 0) return [];
    if (entry.method === 0) {
      if (packed.length !== entry.size) throw notPack(`entry ${entry.name}: ${packed.length} bytes, not ${entry.size}`);
      if (packed.length > budget.left) throw tooBig('unpacks over the limit');
      budget.left -= packed.length;
      return [packed];
    }
    if (entry.method !== 8) throw notPack(`entry ${entry.name}: compression ${entry.method}`);
    const out = [];
    let length = 0;
    let failure = null;
    const inflate = new zip.Inflate((data) => {
      if (failure) return;
      length += data.length;
      // Past its declared size an entry is refused at once: a bomb that lies stops early.
      if (length > budget.left || length > entry.size) failure = tooBig('unpacks over the limit or its declared size');
      else if (data.length) out.push(data);
    });
    for (let at = 0; at < packed.length; at += INFLATE_PIECE) {
      const before = length;
      try {
        inflate.push(packed.subarray(at, at + INFLATE_PIECE), at + INFLATE_PIECE >= packed.length);
      } catch (e) {
        throw notPack(`entry ${entry.name}: ${e && e.message}`);
      }
      if (failure) throw failure;
      const wait = pace(INFLATE_PIECE + length - before);
      if (wait) await wait;
    }
    if (length !== entry.size) throw notPack(`entry ${entry.name}: ${length} bytes, not ${entry.size}`);
    budget.left -= length;
    return out;
  }

  /**
   * Turns a zip archive of a model into the gzip-compressed tar the recogniser reads,
   * with the same paths, and resolves the pieces of that tar.gz. One entry is unpacked
   * at a time and goes straight into the compressor, so the unpacked model is never
   * held whole; the work pauses now and then so the page stays free. Rejects with a
   * 'failed' ModelError: 'notPack' for a broken zip, an unsafe name or no model,
   * 'tooBig' past the limits.
   */
  async function zipToTarGz(bytes, zip = window.fflate, limits = LIMITS) {
    if (bytes.length > limits.archiveBytes) throw tooBig(`archive of ${bytes.length} bytes`);
    const entries = zipEntries(bytes, limits);
    for (const e of entries) {
      if (unsafeName(e.name)) throw notPack(`unsafe name in the archive: ${JSON.stringify(e.name)}`);
      if (e.flags & 1) throw notPack(`encrypted entry ${e.name}`);
    }
    if (modelFolder(entries.map((e) => e.name).filter((p) => !p.endsWith('/'))) === null) throw notPack('no model in the archive');
    if (entries.reduce((sum, e) => sum + (e.name.endsWith('/') ? 0 : e.size), 0) > limits.unpackedBytes) {
      throw tooBig('declares more than the limit');
    }
    const out = [];
    // Stored, not compressed again: the model's files hardly shrink, and compressing them
    // took several times as long as unpacking.
    const gzip = new zip.Gzip({ level: 0 }, (data) => out.push(data));
    const pace = pacer();
    const write = async (data) => {
      for (let at = 0; at < data.length; at += DEFLATE_PIECE) {
        gzip.push(data.subarray(at, at + DEFLATE_PIECE), false);
        const wait = pace(Math.min(DEFLATE_PIECE, data.length - at));
        if (wait) await wait;
      }
    };
    const budget = { left: limits.unpackedBytes };
    const sorted = [...entries].sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
    for (const entry of sorted) {
      const folder = entry.name.endsWith('/');
      if (folder) {
        await write(tarHeader(entry.name, 0, true));
        continue;
      }
      const pieces = await unpackEntry(zip, packedBytes(bytes, entry), entry, budget, pace);
      const size = pieces.reduce((sum, p) => sum + p.length, 0);
      await write(tarHeader(entry.name, size, false));
      for (const piece of pieces) await write(piece);
      const pad = (512 - (size % 512)) % 512;
      if (pad) await write(new Uint8Array(pad));
    }
    gzip.push(new Uint8Array(1024), true);
    return out;
  }

  // ---- tar: read as a stream, keeping only the names ----

  /**
   * A reader of a tar stream fed in pieces: it keeps the entries' paths (ustar, GNU
   * long names and pax path records) and passes over their contents. Throws a
   * 'notPack' ModelError for a header that is no tar or an unsafe name, 'tooBig' past
   * the entry limit.
   */
  function tarReader(limits = LIMITS) {
    const decoder = new TextDecoder();
    const paths = [];
    const head = new Uint8Array(512);
    let headFill = 0;
    let skip = 0;
    let record = null;
    let recordFill = 0;
    let recordType = '';
    let longName = null;
    let ended = false;
    const text = (bytes, from, length) => {
      const field = bytes.subarray(from, from + length);
      const end = field.indexOf(0);
      return decoder.decode(end < 0 ? field : field.subarray(0, end));
    };

    function onHeader() {
      if (head[0] === 0) {
        ended = true;
        return;
      }
      const sizeField = text(head, 124, 12).trim();
      if (!/^[0-7]+$/.test(sizeField)) throw notPack('not a tar archive');
      const size = parseInt(sizeField, 8);
      const type = String.fromCharCode(head[156]);
      let name = text(head, 0, 100);
      if (text(head, 257, 5) === 'ustar') {
        const prefix = text(head, 345, 155);
        if (prefix) name = `${prefix}/${name}`;
      }
      skip = Math.ceil(size / 512) * 512;
      if (type === 'L' || type === 'x') {
        // A long name or a pax record for the next entry: small, kept to be read.
        if (size > 65536) throw notPack('oversized tar record');
        record = new Uint8Array(size);
        recordFill = 0;
        recordType = type;
        if (size === 0) endRecord();
        return;
      }
      if (type === 'g') return;
      const path = longName !== null ? longName : name;
      longName = null;
      if (unsafeName(path)) throw notPack(`unsafe name in the archive: ${JSON.stringify(path)}`);
      if ((type === '1' || type === '2') && unsafeName(text(head, 157, 100))) throw notPack(`unsafe link in the archive: ${path}`);
      if (paths.length >= limits.entries) throw tooBig('too many entries');
      paths.push(path);
    }

    function endRecord() {
      if (recordType === 'L') {
        longName = text(record, 0, record.length);
      } else {
        const found = /(?:^|\n)\d+ path=([^\n]*)\n/.exec(decoder.decode(record));
        if (found) longName = found[1];
      }
      record = null;
    }

    return {
      paths,
      get ended() { return ended; },
      /** Reads the next piece of the stream. */
      push(chunk) {
        let at = 0;
        while (at < chunk.length && !ended) {
          if (skip > 0) {
            const n = Math.min(skip, chunk.length - at);
            if (record && recordFill < record.length) {
              const take = Math.min(n, record.length - recordFill);
              record.set(chunk.subarray(at, at + take), recordFill);
              recordFill += take;
              if (recordFill === record.length) endRecord();
            }
            at += n;
            skip -= n;
            continue;
          }
          const n = Math.min(512 - headFill, chunk.length - at);
          head.set(chunk.subarray(at, at + n), headFill);
          headFill += n;
          at += n;
          if (headFill === 512) {
            headFill = 0;
            onHeader();
          }
        }
      },
    };
  }

  /** The paths in a whole tar archive in memory. */
  function tarPaths(bytes, limits = LIMITS) {
    const reader = tarReader(limits);
    reader.push(bytes);
    return reader.paths;
  }

  /**
   * Checks a gzip-compressed tar without keeping what it unpacks to: it must unpack
   * within the limits, have only safe names and hold a model folder. The stream is
   * unpacked a small piece at a time with pauses, so neither a bomb nor a big pack
   * stalls the page. Rejects with a 'failed' ModelError ('notPack' or 'tooBig').
   */
  async function checkTarGz(bytes, zip = window.fflate, limits = LIMITS) {
    if (bytes.length > limits.archiveBytes) throw tooBig(`archive of ${bytes.length} bytes`);
    if (bytes.length < 18) throw notPack('not a gzip stream');
    // The stream's last four bytes declare its unpacked size (modulo 4 GiB, which is far
    // past the limit): more than the limit is refused unread, more than declared at once.
    const declared = u32(bytes, bytes.length - 4);
    if (declared > limits.unpackedBytes) throw tooBig(`declares ${declared} bytes`);
    const reader = tarReader(limits);
    let unpacked = 0;
    let failure = null;
    const gunzip = new zip.Gunzip((data) => {
      if (failure || reader.ended) return;
      unpacked += data.length;
      if (unpacked > limits.unpackedBytes || unpacked > declared) {
        failure = tooBig('unpacks over the limit or its declared size');
        return;
      }
      try {
        reader.push(data);
      } catch (e) {
        failure = e;
      }
    });
    const pace = pacer();
    for (let at = 0; at < bytes.length && !failure && !reader.ended; at += INFLATE_PIECE) {
      const before = unpacked;
      try {
        gunzip.push(bytes.subarray(at, at + INFLATE_PIECE), at + INFLATE_PIECE >= bytes.length);
      } catch (e) {
        throw notPack(`not a gzip stream: ${e && e.message}`);
      }
      const wait = pace(INFLATE_PIECE + unpacked - before);
      if (wait) await wait;
    }
    if (failure) throw failure;
    if (modelFolder(reader.paths.filter((p) => !p.endsWith('/'))) === null) throw notPack('no model in the archive');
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

  /**
   * A model archive (zip or tar.gz) checked to hold a model within the limits, as the
   * Blob the recogniser reads; zips are converted. Rejects with a 'failed' ModelError.
   */
  async function checkedModel(bytes) {
    if (bytes.length > LIMITS.archiveBytes) throw tooBig(`archive of ${bytes.length} bytes`);
    if (isZip(bytes)) return new Blob(await zipToTarGz(bytes, await loadZipLibrary()), { type: TYPE });
    if (!isGzip(bytes)) throw notPack('not a model archive');
    await checkTarGz(bytes, await loadZipLibrary());
    return new Blob([bytes], { type: TYPE });
  }

  /**
   * Lets the user choose a model archive on disk: through the host's file dialog (titled
   * `title`), or a file field in a plain browser. Resolves its bytes, or null when
   * nothing was chosen. A file over the archive limit is refused ('tooBig') before it
   * is read; one that cannot be read is 'unreadable'.
   */
  async function pickFile(filterName, title) {
    const limit = LIMITS.archiveBytes;
    const host = window.rivoriHost;
    if (host && typeof host.pickFile === 'function') {
      let picked;
      try {
        picked = await host.pickFile({ filterName, title, extensions: ['zip', 'gz', 'tgz'], read: true });
      } catch (e) {
        const message = String((e && e.message) || e);
        throw new ModelError('failed', `file refused: ${message}`, /too (big|large)|size|limit/i.test(message) ? 'tooBig' : 'unreadable');
      }
      if (!picked) return null;
      if (typeof picked.size === 'number' && picked.size > limit) throw tooBig(`file of ${picked.size} bytes`);
      let response;
      try {
        response = await fetch(picked.url);
      } catch (e) {
        throw new ModelError('failed', `file unreadable: ${e && e.message}`, 'unreadable');
      }
      if (!response.ok) {
        drop(response);
        if (response.status === 413) throw tooBig('file over the limit');
        throw new ModelError('failed', `file unreadable (status ${response.status})`, 'unreadable');
      }
      return readBounded(response, undefined, limit);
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
        if (file.size > limit) {
          reject(tooBig(`file of ${file.size} bytes`));
          return;
        }
        file.arrayBuffer().then((buffer) => resolve(new Uint8Array(buffer)),
          (e) => reject(new ModelError('failed', `file unreadable: ${e && e.message}`, 'unreadable')));
      });
      input.addEventListener('cancel', () => resolve(null));
      input.click();
    });
  }

  /** A model archive the user chose, checked and kept as `lang`'s archive in place of any earlier one. */
  async function fromDisk(lang, bytes) {
    const blob = await checkedModel(bytes);
    if (!(await keep(lang, blob, { replace: true }))) throw new ModelError('failed', 'cache not writable', 'cache');
    return blob;
  }

  /**
   * The archive of `lang`: from the cache, else downloaded, converted and kept.
   * onProgress(pct or '…') follows the download; beforeDownload() is awaited before
   * a download begins.
   */
  async function archive(lang, onProgress, { beforeDownload } = {}) {
    let hit;
    try {
      hit = await cached(lang);
    } catch (e) {
      throw new ModelError('failed', `cache unreadable: ${e && e.message}`, 'cache');
    }
    if (hit) return hit;
    if (beforeDownload) await beforeDownload();
    const { bytes } = await download(lang, onProgress);
    const blob = await checkedModel(bytes);
    await keep(lang, blob);
    return blob;
  }

  return {
    SOURCE, DB, STORE, TYPE, LIMITS, ModelError,
    builtSource, sourceFor, progressStep, download, archive, cached, keep, loadZipLibrary, pickFile, checkedModel, fromDisk,
    // Pure parts, for tests.
    tar, tarPaths, splitName, modelFolder, unsafeName, zipToTarGz, checkTarGz, readBounded, isZip, isGzip,
  };
})();
