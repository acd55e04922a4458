// Net: the internet switch, the per-address cache, failures, the host's fetch
// with the user agent, the home place and the great-circle distance.
'use strict';

const { test, describe } = require('node:test');
const assert = require('node:assert/strict');
const { loadPage, fetchUiFile } = require('./harness.js');
const { fakeDate, fakeTime } = require('./fake-time.js');

const START = Date.UTC(2025, 2, 5, 9, 0, 0);

/**
 * A page with Net on a fake internet. `answer(url)` gives { status, body } for
 * internet addresses; page files (lang/…) come from ui/ on disk. Time is a
 * hand-set clock. With `host`, the page runs inside a fake host bridge.
 */
async function netPage({ answer = () => ({ status: 200, body: { ok: true } }), host = false, parent } = {}) {
  let now = START;
  const FakeDate = fakeDate(() => now);
  const requests = [];
  const cancelled = [];
  const respond = (url, init = {}) => {
    const { status, body } = answer(url);
    const text = typeof body === 'string' ? body : JSON.stringify(body);
    return {
      status,
      ok: status >= 200 && status <= 299,
      bodyUsed: false,
      body: { cancel: async () => { cancelled.push(url); } },
      json: async () => JSON.parse(text),
      text: async () => text,
    };
  };
  const fetch = async (url, init) => {
    const address = String(url);
    if (address.startsWith('lang/')) return fetchUiFile(address);
    requests.push({ via: 'page', url: address, init });
    return respond(address, init);
  };
  const globals = { fetch, Date: FakeDate };
  if (host) {
    globals.rivoriHost = {
      fetch: async (url, init) => {
        requests.push({ via: 'host', url: String(url), init });
        return respond(String(url), init);
      },
    };
  }
  const page = loadPage(['i18n.js', 'store.js', 'dateutil.js', 'parent.js', 'net.js'], { useIndex: true, globals });
  await page.get('I18n').set('en');
  const Store = page.get('Store');
  if (parent) Store.data.settings.parent = parent;
  return {
    Net: page.get('Net'),
    Store,
    requests,
    cancelled,
    advance: (ms) => { now += ms; },
    close: () => page.close(),
  };
}

describe('Net.get', () => {
  test('a second request within maxAge is answered from the cache; after maxAge it is sent again', async () => {
    const p = await netPage();
    const url = 'https://api.example.test/a';
    const first = await p.Net.get(url, { maxAge: 60_000 });
    p.advance(59_999);
    const second = await p.Net.get(url, { maxAge: 60_000 });
    assert.equal(second, first, 'the same cached object');
    assert.equal(p.requests.length, 1);
    p.advance(1);
    await p.Net.get(url, { maxAge: 60_000 });
    assert.equal(p.requests.length, 2, 'an entry exactly maxAge old is not used');
    await p.Net.get(`${url}?b=1`, { maxAge: 60_000 });
    assert.equal(p.requests.length, 3, 'the cache is per full address');
    p.close();
  });

  test('maxAge 0 always sends a request, and the answer is still stored', async () => {
    const p = await netPage();
    const url = 'https://api.example.test/zero';
    await p.Net.get(url);
    await p.Net.get(url, { maxAge: 0 });
    assert.equal(p.requests.length, 2);
    await p.Net.get(url, { maxAge: 1000 });
    assert.equal(p.requests.length, 2, 'the answer of a maxAge-0 request serves a later caller');
    p.close();
  });

  test('with the internet switch off it fails with "internet-off" and sends nothing', async () => {
    const p = await netPage({ parent: { internet: false } });
    assert.equal(p.Net.allowed(), false);
    await assert.rejects(p.Net.get('https://api.example.test/off'), { message: 'internet-off' });
    assert.equal(p.requests.length, 0);
    p.close();
  });

  test('a status outside 200–299 fails with "http <status>" and is not cached; bad JSON fails too', async () => {
    let status = 404;
    const p = await netPage({ answer: () => ({ status, body: status === 200 ? '{not json' : 'gone' }) });
    const url = 'https://api.example.test/missing';
    await assert.rejects(p.Net.get(url, { maxAge: 60_000 }), { message: 'http 404' });
    status = 503;
    await assert.rejects(p.Net.get(url, { maxAge: 60_000 }), { message: 'http 503' });
    assert.equal(p.requests.length, 2, 'failures are never served from the cache');
    status = 200;
    await assert.rejects(p.Net.get(url), (err) => err instanceof Error && !/^http /.test(err.message));
    p.close();
  });

  test('the body of an answer that is not read is cancelled, so its transfer stops', async () => {
    const p = await netPage({ host: true, answer: (url) => ({ status: Number(new URL(url).pathname.slice(1)), body: { ok: true } }) });
    for (const status of [404, 500]) {
      await assert.rejects(p.Net.get(`https://api.example.test/${status}`), { message: `http ${status}` });
    }
    assert.equal((await p.Net.get('https://api.example.test/200')).ok, true);
    assert.deepEqual(p.cancelled, ['https://api.example.test/404', 'https://api.example.test/500']);
    p.close();
  });

  test('type "text" answers the body as text', async () => {
    const p = await netPage({ answer: () => ({ status: 200, body: '<rss>feed</rss>' }) });
    assert.equal(await p.Net.get('https://feeds.example.test/rss', { type: 'text' }), '<rss>feed</rss>');
    p.close();
  });

  test('inside the host the request goes through the host fetch with the program\'s user agent', async () => {
    const p = await netPage({ host: true });
    await p.Net.get('https://api.example.test/host');
    assert.equal(p.requests.length, 1);
    const [req] = p.requests;
    assert.equal(req.via, 'host');
    assert.equal(req.init.method, 'GET');
    assert.deepEqual({ ...req.init.headers }, { 'User-Agent': 'Mozilla/5.0 (Windows NT 10.0) RIVORI-dashboard' });
    p.close();
  });

  test('in a preview the page\'s own fetch is used, without the user agent', async () => {
    const p = await netPage();
    await p.Net.get('https://api.example.test/preview');
    assert.equal(p.requests[0].via, 'page');
    assert.equal(p.requests[0].init.headers, undefined);
    p.close();
  });
});

describe('Net.get ends', () => {
  /**
   * A page inside a stand-in host on a hand-driven clock. `respond(url, init)` gives the
   * host's answer: a response, or a promise that may never settle.
   */
  async function slowPage(respond, scripts = []) {
    const clock = fakeTime(START, { settle: 4 });
    const requests = [];
    const host = {
      fetch: (url, init) => {
        requests.push({ url: String(url), signal: init.signal });
        return respond(String(url), init);
      },
    };
    const page = loadPage(['i18n.js', 'store.js', 'dateutil.js', 'parent.js', 'net.js', 'servicehosts.js', 'services.js', ...scripts], {
      useIndex: true,
      globals: { ...clock.globals, fetch: fetchUiFile, rivoriHost: host, TextDecoder, Uint8Array },
    });
    return { page, Net: page.get('Net'), clock, requests, close: () => page.close() };
  }
  const never = () => new Promise(() => {});
  const answer = (text) => ({ status: 200, body: null, json: async () => JSON.parse(text), text: async () => text });

  test('a service that never answers, or never ends its body, fails with "timeout" after 60 s and its request is stopped', async () => {
    const cases = [
      ['no head', () => never()],
      ['a head, then a body without end', () => ({ status: 200, body: null, json: never, text: never })],
    ];
    for (const [name, respond] of cases) {
      const p = await slowPage(respond);
      assert.equal(p.Net.TIMEOUT_MS, 60_000);
      let outcome = null;
      p.Net.get('https://api.example.test/slow').then(() => { outcome = 'answered'; }, (err) => { outcome = err.message; });
      await p.clock.advance(59_999);
      assert.equal(outcome, null, name);
      assert.equal(p.requests[0].signal.aborted, false, name);
      await p.clock.advance(1);
      assert.equal(outcome, 'timeout', name);
      assert.equal(p.requests[0].signal.aborted, true, `${name}: the transfer is stopped`);
      p.close();
    }
  });

  test('an answer in time leaves no timer behind; a caller\'s abort stops the request at once', async () => {
    const p = await slowPage(() => answer('{"ok":true}'));
    assert.equal((await p.Net.get('https://api.example.test/fast')).ok, true);
    assert.equal(p.clock.timers.size, 0);
    p.close();

    const q = await slowPage(() => never());
    const controller = new q.page.window.AbortController();
    let outcome = null;
    q.Net.get('https://api.example.test/slow', { signal: controller.signal }).catch(() => { outcome = 'failed'; });
    controller.abort();
    await q.clock.advance(0);
    assert.equal(q.requests[0].signal.aborted, true);
    assert.equal(outcome, null, 'a transport that does not heed the abort still settles by the time-out');
    await q.clock.advance(60_000);
    assert.equal(outcome, 'failed');
    q.close();
  });

  test('a body larger than maxBytes is refused: a stream is cancelled as soon as it is too large', async () => {
    let pulled = 0;
    let cancelled = false;
    const chunk = new Uint8Array(1024).fill(0x61);
    const streamed = () => ({
      status: 200,
      body: {
        getReader: () => ({
          read: async () => { pulled += 1; return pulled > 100 ? { done: true } : { done: false, value: chunk }; },
          cancel: async () => { cancelled = true; },
        }),
      },
    });
    const p = await slowPage(streamed);
    await assert.rejects(p.Net.get('https://api.example.test/big', { type: 'text', maxBytes: 4096 }), { message: 'answer too large' });
    assert.equal(pulled, 5, 'read no further than the limit');
    assert.equal(cancelled, true);
    pulled = 0;
    assert.equal((await p.Net.get('https://api.example.test/big', { type: 'text', maxBytes: 200 * 1024 })).length, 100 * 1024);
    p.close();

    const q = await slowPage(() => answer('{"a":"bcdefgh"}'));
    await assert.rejects(q.Net.get('https://api.example.test/small', { maxBytes: 10 }), { message: 'answer too large' });
    assert.deepEqual({ ...(await q.Net.get('https://api.example.test/small', { maxBytes: 15 })) }, { a: 'bcdefgh' });
    q.close();
  });

  test('widgets that joined a request still under way ask again after it timed out', async () => {
    let calls = 0;
    const p = await slowPage(() => (++calls === 1 ? never() : answer('{"n":2}')), ['widgets.js', 'widgets/news.js']);
    const Services = p.page.get('Services');
    const outcomes = [];
    for (let i = 0; i < 2; i += 1) Services.get('https://api.example.test/shared').then((v) => outcomes.push(v.n), (e) => outcomes.push(e.message));
    await p.clock.advance(60_000);
    assert.deepEqual(outcomes, ['timeout', 'timeout']);
    assert.equal(p.requests.length, 1, 'the two shared one request');
    assert.equal((await Services.get('https://api.example.test/shared')).n, 2);
    assert.equal(p.requests.length, 2);
    p.close();
  });
});

describe('Net.failText', () => {
  test('"internet-off" gives the switched-off text, every other error the offline text', async () => {
    const p = await netPage();
    const cases = [
      [new Error('internet-off'), 'Internet widgets are switched off.'],
      [new Error('http 404'), 'Not reachable. Is there internet?'],
      [new TypeError('Failed to fetch'), 'Not reachable. Is there internet?'],
      [null, 'Not reachable. Is there internet?'],
    ];
    for (const [err, text] of cases) assert.equal(p.Net.failText(err), text, String(err && err.message));
    p.close();
  });
});

describe('Net.home', () => {
  const weather = (state) => ({ id: Math.random().toString(36), type: 'weather', zone: 'right', state });

  test('the place of the first weather widget that has one', async () => {
    const p = await netPage();
    const cases = [
      ['no widget list yet', null, null],
      ['no weather widget', [{ id: 'c', type: 'clock', state: {} }], null],
      ['two weather widgets, only the second with a place',
        [weather({ place: null }), weather({ place: { name: 'Utrecht', lat: 52.09, lon: 5.12 } })],
        { lat: 52.09, lon: 5.12, name: 'Utrecht' }],
      ['both with a place: the first',
        [weather({ place: { name: 'Gouda', lat: 52.01, lon: 4.71 } }), weather({ place: { name: 'Utrecht', lat: 52.09, lon: 5.12 } })],
        { lat: 52.01, lon: 4.71, name: 'Gouda' }],
      ['an older record spells the coordinates out',
        [weather({ place: { name: 'Delft', latitude: 52.01, longitude: 4.36 } })],
        { lat: 52.01, lon: 4.36, name: 'Delft' }],
      ['a place without coordinates does not count',
        [weather({ place: { name: 'Nowhere' } }), { id: 'x', type: 'weather' }],
        null],
    ];
    for (const [name, widgets, expected] of cases) {
      p.Store.data.widgets = widgets;
      const home = p.Net.home();
      assert.deepEqual(home === null ? null : { ...home }, expected, name);
    }
    p.close();
  });
});

describe('Net.distanceKm', () => {
  test('haversine on a sphere of 6371 km', async () => {
    const p = await netPage();
    const cases = [
      // A quarter and a half of a great circle, exactly.
      [{ lat: 0, lon: 0 }, { lat: 90, lon: 0 }, (Math.PI / 2) * 6371, 1e-6],
      [{ lat: 0, lon: -90 }, { lat: 0, lon: 90 }, Math.PI * 6371, 1e-6],
      // Amsterdam to Paris: about 430 km.
      [{ lat: 52.3676, lon: 4.9041 }, { lat: 48.8566, lon: 2.3522 }, 430.0, 1.5],
      [{ lat: 52.09, lon: 5.12 }, { lat: 52.09, lon: 5.12 }, 0, 1e-9],
    ];
    for (const [a, b, km, tolerance] of cases) {
      const d = p.Net.distanceKm(a, b);
      assert.ok(Math.abs(d - km) <= tolerance, `${JSON.stringify(a)} → ${JSON.stringify(b)}: ${d} km, expected ${km}`);
      assert.ok(Math.abs(p.Net.distanceKm(b, a) - d) < 1e-9, 'symmetric');
    }
    p.close();
  });
});
