// Internet access for the widgets and background services: one road to the
// public services, under the parental internet switch, with a small in-memory
// cache per address so a board redraw does not ask a service again.

const Net = (() => {
  const USER_AGENT = 'Mozilla/5.0 (Windows NT 10.0) RIVORI-dashboard';
  const EARTH_RADIUS_KM = 6371;
  // However the transport behaves, every get settles within this time: a caller that
  // joined a request still under way (Services.get) is free to ask again afterwards.
  const TIMEOUT_MS = 60 * 1000;

  // Full address → { time, answer }; only successful answers, never evicted.
  const cache = new Map();

  /** True unless the parental switch "internet" is off. */
  function allowed() {
    return Parent.allows('internet');
  }

  // Inside the host the request goes through its allow-listed fetch with the
  // program's user agent; a preview in a plain browser uses its own fetch.
  function send(url, signal) {
    const host = typeof window !== 'undefined' ? window.rivoriHost : undefined;
    if (host && typeof host.fetch === 'function') {
      return host.fetch(url, { method: 'GET', headers: { 'User-Agent': USER_AGENT }, signal });
    }
    return fetch(url, { method: 'GET', signal });
  }

  // A body that does not fit is not read to its end: its transfer is stopped.
  async function boundedText(res, maxBytes) {
    const reader = res.body && typeof res.body.getReader === 'function' ? res.body.getReader() : null;
    if (!reader) {
      const text = await res.text();
      if (text.length > maxBytes) throw new Error('answer too large');
      return text;
    }
    const decoder = new TextDecoder();
    const parts = [];
    let size = 0;
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      size += value.byteLength;
      if (size > maxBytes) {
        reader.cancel().catch(() => {});
        throw new Error('answer too large');
      }
      parts.push(decoder.decode(value, { stream: true }));
    }
    parts.push(decoder.decode());
    return parts.join('');
  }

  async function fetchAnswer(address, { type, maxBytes, signal }) {
    const res = await send(address, signal);
    if (!(res.status >= 200 && res.status <= 299)) {
      // A body nobody reads would keep its transfer running to the end.
      if (res.body && !res.bodyUsed && typeof res.body.cancel === 'function') res.body.cancel().catch(() => {});
      throw new Error(`http ${res.status}`);
    }
    if (Number.isFinite(maxBytes)) {
      const text = await boundedText(res, maxBytes);
      return type === 'text' ? text : JSON.parse(text);
    }
    return type === 'text' ? res.text() : res.json();
  }

  /**
   * The parsed answer of a GET request: the JSON value, or the text with type "text".
   * An answer younger than maxAge ms comes from the cache. Fails with "internet-off"
   * (nothing sent), "http <status>" (status outside 200–299), "timeout" (no whole
   * answer within `timeout` ms; the request is then stopped), "answer too large" (a
   * body of more than `maxBytes`) or the transport's error.
   */
  async function get(url, { type = 'json', maxAge = 0, signal, timeout = TIMEOUT_MS, maxBytes = Infinity } = {}) {
    if (!allowed()) throw new Error('internet-off');
    const address = String(url);
    const entry = cache.get(address);
    if (entry && maxAge > 0 && Date.now() - entry.time < maxAge) return entry.answer;

    const controller = new AbortController();
    const stop = () => controller.abort();
    if (signal) {
      if (signal.aborted) stop();
      else signal.addEventListener('abort', stop, { once: true });
    }
    let timer = null;
    // Settles at the time-out even when the transport does not heed the abort.
    const late = new Promise((resolve, reject) => {
      timer = setTimeout(() => {
        reject(new Error('timeout'));
        stop();
      }, timeout);
    });
    try {
      const answer = await Promise.race([fetchAnswer(address, { type, maxBytes, signal: controller.signal }), late]);
      cache.set(address, { time: Date.now(), answer });
      return answer;
    } finally {
      clearTimeout(timer);
      if (signal) signal.removeEventListener('abort', stop);
    }
  }

  /** The text a widget shows in place of its content after a failed get. */
  function failText(err) {
    const off = err && err.message === 'internet-off';
    return I18n.t(off ? 'parent.internetOff' : 'net.offline');
  }

  /** Great-circle distance in km between two { lat, lon } points in degrees (haversine). */
  function distanceKm(a, b) {
    const rad = (deg) => (Number(deg) * Math.PI) / 180;
    const dLat = rad(b.lat - a.lat);
    const dLon = rad(b.lon - a.lon);
    const h = Math.sin(dLat / 2) ** 2 + Math.cos(rad(a.lat)) * Math.cos(rad(b.lat)) * Math.sin(dLon / 2) ** 2;
    return 2 * EARTH_RADIUS_KM * Math.asin(Math.min(1, Math.sqrt(h)));
  }

  // A stored place as { lat, lon, name }; older records spell the coordinates out.
  function placeOf(place) {
    if (place === null || typeof place !== 'object') return null;
    const coord = (value) => (typeof value === 'number' || (typeof value === 'string' && value.trim() !== '') ? Number(value) : NaN);
    const lat = coord(place.lat ?? place.latitude);
    const lon = coord(place.lon ?? place.longitude);
    if (!Number.isFinite(lat) || !Number.isFinite(lon)) return null;
    return { lat, lon, name: place.name == null ? '' : String(place.name) };
  }

  /** The user's home: the place of the first weather widget that has one, or null. */
  function home() {
    const list = Array.isArray(Store.data.widgets) ? Store.data.widgets : [];
    for (const record of list) {
      if (!record || record.type !== 'weather' || !record.state) continue;
      const place = placeOf(record.state.place);
      if (place) return place;
    }
    return null;
  }

  return { get, allowed, failText, distanceKm, home, placeOf, USER_AGENT, TIMEOUT_MS };
})();
