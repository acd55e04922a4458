// The page's view of the host, injected before any page script runs.
// Every call is one JSON message { token, cmd, args } to the host's "rivori"
// handler; answers come back as JSON text. Host events arrive through
// __rivoriHostEmit. The token is this run's secret: the host fills it in and
// answers no message without it, so no other document or frame can call it.
(() => {
  'use strict';
  if (window !== window.top || !location.href.startsWith('rivori://app/') || location.pathname.startsWith('/picked/')) return;
  if (window.rivoriHost || !window.webkit?.messageHandlers?.rivori) return;
  const channel = window.webkit.messageHandlers.rivori;
  const token = '@RIVORI_BRIDGE_TOKEN@';
  const listeners = new Map();
  const requests = new Map();

  const invoke = async (cmd, args = {}) => {
    let text;
    try {
      text = await channel.postMessage(JSON.stringify({ token, cmd, args }));
    } catch (e) {
      throw new Error(typeof e === 'string' ? e : (e && e.message) || String(e));
    }
    return JSON.parse(text);
  };

  const on = (event, handler) => {
    if (!listeners.has(event)) listeners.set(event, new Set());
    listeners.get(event).add(handler);
    return () => listeners.get(event)?.delete(handler);
  };

  // Answers true when a handler took the event (the host then waits for the page).
  const emit = (event, detail) => {
    if (event === 'http') return routeHttp(detail);
    const set = listeners.get(event);
    if (!set || set.size === 0) return false;
    for (const handler of [...set]) {
      try { handler(detail); } catch (e) { console.error(e); }
    }
    return true;
  };
  Object.defineProperty(window, '__rivoriHostEmit', { value: emit, writable: false, configurable: false });

  // ---- HTTP through the host: a real Response whose body streams as pieces arrive.
  let nextId = 1;
  const decode = (base64) => {
    const raw = atob(base64);
    const bytes = new Uint8Array(raw.length);
    for (let i = 0; i < raw.length; i++) bytes[i] = raw.charCodeAt(i);
    return bytes;
  };
  function routeHttp(detail) {
    const request = detail && requests.get(detail.id);
    if (!request) return false;
    if (detail.kind === 'chunk') request.push(decode(detail.data));
    else if (detail.kind === 'end') request.finish();
    else if (detail.kind === 'error') request.fail(new Error(detail.message || 'request failed'));
    return true;
  }

  const fetchViaHost = (url, init = {}) => new Promise((resolve, reject) => {
    const id = `r${Date.now().toString(36)}${nextId++}`;
    // Pieces wait here until the reader takes them; each one taken is acknowledged,
    // and the host holds the transfer back while too much is unacknowledged, so a
    // large body never piles up in the page faster than it is read.
    const pending = [];
    let ended = false;
    let failure = null;
    let wake = null;
    const request = {
      push(bytes) { pending.push(bytes); if (wake) wake(); },
      finish() { ended = true; requests.delete(id); if (wake) wake(); },
      fail(error) { failure = error; requests.delete(id); if (wake) wake(); },
    };
    requests.set(id, request);
    const body = new ReadableStream({
      async pull(c) {
        while (!pending.length && !ended && !failure) await new Promise((resolve) => { wake = resolve; });
        wake = null;
        if (pending.length) {
          const bytes = pending.shift();
          c.enqueue(bytes);
          if (!ended && !failure) invoke('http_ack', { id, bytes: bytes.length }).catch(() => {});
          return;
        }
        if (failure) c.error(failure);
        else c.close();
      },
      cancel() { requests.delete(id); invoke('http_cancel', { id }).catch(() => {}); },
    });
    const signal = init.signal;
    const abort = () => {
      requests.delete(id);
      invoke('http_cancel', { id }).catch(() => {});
      const error = new DOMException('The request was aborted.', 'AbortError');
      failure = error;
      if (wake) wake();
      reject(error);
    };
    if (signal) {
      if (signal.aborted) { abort(); return; }
      signal.addEventListener('abort', abort, { once: true });
    }
    const headers = {};
    new Headers(init.headers || {}).forEach((value, name) => { headers[name] = value; });
    const args = { id, url: String(url), method: (init.method || 'GET').toUpperCase(), headers };
    if (init.body != null) args.body = String(init.body);
    invoke('http_fetch', args).then((head) => {
      const status = head.status;
      const nullBody = status === 204 || status === 205 || status === 304 || args.method === 'HEAD';
      let response;
      try {
        response = new Response(nullBody ? null : body, { status, headers: head.headers || {} });
      } catch (e) {
        // A head no Response can carry: the request fails and the transfer stops.
        requests.delete(id);
        invoke('http_cancel', { id }).catch(() => {});
        reject(new TypeError(`invalid response: ${e && e.message}`));
        return;
      }
      resolve(response);
    }, (error) => { requests.delete(id); reject(error); });
  });

  const host = {
    invoke,
    on,
    window: Object.freeze({
      minimize: () => invoke('window_minimize'),
      toggleMaximize: () => invoke('window_toggle_maximize'),
      close: () => invoke('window_close'),
      focus: () => invoke('window_focus'),
      restore: () => invoke('window_restore'),
      requestAttention: () => invoke('window_request_attention'),
      state: () => invoke('window_state'),
    }),
    openUrl: (url) => invoke('open_url', { url: String(url) }),
    openPath: (path) => invoke('open_path', { path: String(path) }),
    pickFile: ({ filterName, extensions, allFiles = false, read = false, title }) =>
      invoke('pick_file', { filterName, extensions, allFiles, read, ...(title == null ? {} : { title }) }),
    fetch: fetchViaHost,
    app: Object.freeze({ name: 'RIVORI', version: '@RIVORI_VERSION@' }),
  };
  Object.defineProperty(window, 'rivoriHost', { value: Object.freeze(host), writable: false, configurable: false });

  // ---- Drag areas: a primary press on the marked element itself moves the window.
  let maximized = false;
  on('window-state', (state) => {
    maximized = !!state.maximized;
    document.documentElement.classList.toggle('host-maximized', maximized);
  });
  // The move starts once the pointer travels a little, so a double click still
  // reaches the page instead of the window manager's grab.
  let press = null;
  window.addEventListener('mousedown', (e) => {
    if (e.button !== 0 || !(e.target instanceof Element) || !e.target.hasAttribute('data-drag-area')) return;
    e.preventDefault();
    e.stopImmediatePropagation();
    press = null;
    // Quick clicks keep counting up (3, 4, …): every second one is a double click.
    if (e.detail >= 2 && e.detail % 2 === 0) invoke('window_toggle_maximize').catch(() => {});
    else if (e.detail === 1) press = { x: e.screenX, y: e.screenY };
  }, true);
  window.addEventListener('mousemove', (e) => {
    if (!press) return;
    if (!(e.buttons & 1)) { press = null; return; }
    if (Math.abs(e.screenX - press.x) + Math.abs(e.screenY - press.y) < 4) return;
    press = null;
    invoke('window_begin_move').catch(() => {});
  }, true);
  window.addEventListener('mouseup', () => { press = null; }, true);

  // ---- Edges: a frameless window still resizes from thin zones along its border.
  const EDGE = 5;
  const CORNER = 12;
  const addEdges = () => {
    const layer = document.createElement('div');
    layer.setAttribute('aria-hidden', 'true');
    layer.className = 'host-edges';
    const zones = {
      n: `top:0;left:${CORNER}px;right:${CORNER}px;height:${EDGE}px;cursor:ns-resize`,
      s: `bottom:0;left:${CORNER}px;right:${CORNER}px;height:${EDGE}px;cursor:ns-resize`,
      w: `left:0;top:${CORNER}px;bottom:${CORNER}px;width:${EDGE}px;cursor:ew-resize`,
      e: `right:0;top:${CORNER}px;bottom:${CORNER}px;width:${EDGE}px;cursor:ew-resize`,
      nw: `top:0;left:0;width:${CORNER}px;height:${EDGE}px;cursor:nwse-resize`,
      ne: `top:0;right:0;width:${CORNER}px;height:${EDGE}px;cursor:nesw-resize`,
      sw: `bottom:0;left:0;width:${CORNER}px;height:${CORNER}px;cursor:nesw-resize`,
      se: `bottom:0;right:0;width:${CORNER}px;height:${CORNER}px;cursor:nwse-resize`,
    };
    for (const [edge, css] of Object.entries(zones)) {
      const zone = document.createElement('div');
      zone.style.cssText = `position:fixed;z-index:2147483647;${css}`;
      zone.addEventListener('mousedown', (e) => {
        if (e.button !== 0 || maximized) return;
        e.preventDefault();
        e.stopImmediatePropagation();
        invoke('window_begin_resize', { edge }).catch(() => {});
      });
      layer.appendChild(zone);
    }
    const style = document.createElement('style');
    style.textContent = 'html.host-maximized .host-edges{display:none}';
    document.documentElement.append(style, layer);
  };
  // The moment the first frame with the page's content is shown (start-up benchmark).
  const markFirstFrame = () => requestAnimationFrame(() => requestAnimationFrame(() => {
    Object.defineProperty(window, '__rivoriFirstFrame', { value: performance.timeOrigin + performance.now() });
  }));
  let readyDone = false;
  const onReady = () => {
    if (readyDone || !document.documentElement) return;
    readyDone = true;
    addEdges();
    markFirstFrame();
  };
  if (document.readyState === 'loading') {
    window.addEventListener('DOMContentLoaded', onReady, { once: true });
    window.addEventListener('load', onReady, { once: true });
  } else {
    onReady();
  }
})();
