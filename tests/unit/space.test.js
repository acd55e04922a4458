// The space widgets: the station's map projection, distance, pass notice and the
// country below; the picture of the day; and the events of this day in history.
'use strict';
process.env.TZ = 'Europe/Amsterdam';

const { test, describe } = require('node:test');
const assert = require('node:assert/strict');
const { infoPage, fixture } = require('./info-page.js');

const plain = (v) => JSON.parse(JSON.stringify(v));
const UTRECHT = { name: 'Utrecht', lat: 52.09, lon: 5.12 };
const HOUR = 60 * 60 * 1000;

/** The fake station service: the position (a function of the call) and the country answer. */
function station({ position = () => fixture('iss.json'), country = fixture('coordinates-be.json') } = {}) {
  let calls = 0;
  return (url) => {
    if (url === 'https://api.wheretheiss.at/v1/satellites/25544') {
      calls += 1;
      const body = position(calls);
      return body instanceof Error ? (() => { throw body; })() : { status: 200, body };
    }
    if (url.startsWith('https://api.wheretheiss.at/v1/coordinates/')) return { status: 200, body: country };
    return { status: 404, body: '' };
  };
}

async function issPage(options = {}, { home = true, lang = 'en', saidPass = 0 } = {}) {
  const p = await infoPage({ answer: station(options), lang });
  if (home) p.Store.data.widgets = [{ id: 'w1', type: 'weather', zone: 'left', state: { place: UTRECHT } }];
  // A drawing surface that records the squares of the last drawing.
  const drawn = { squares: [], circles: 0 };
  p.window.HTMLCanvasElement.prototype.getContext = () => ({
    setTransform() {}, beginPath() {}, moveTo() {}, lineTo() {}, stroke() {}, save() {}, restore() {}, fill() {},
    clearRect() { drawn.squares = []; drawn.circles = 0; },
    fillRect(x, y, w, h) { drawn.squares.push([x, y, w, h]); },
    arc() { drawn.circles += 1; },
  });
  const w = p.mount('iss', { saidPass });
  await p.settle();
  return { p, w, drawn, info: () => w.body.querySelector('.iss-info').textContent, below: () => w.body.querySelector('.iss-below').textContent };
}

describe('the space station', () => {
  test('positions project onto the 360 × 180 map', async () => {
    const p = await infoPage();
    const cases = [[90, -180, 0, 0], [0, 0, 180, 90], [-90, 180, 360, 180], [52.5, 13.5, 193.5, 37.5], [-33.75, -72, 108, 123.75]];
    for (const [lat, lon, x, y] of cases) assert.deepEqual(plain(p.Space.project(lat, lon)), { x, y }, `${lat}, ${lon}`);
    p.close();
  });

  test('a position answer is read; a malformed one is no position and shows the failure text', async () => {
    const p = await infoPage();
    assert.deepEqual(plain(p.Space.parsePosition(JSON.parse(fixture('iss.json')))), { lat: 50.85, lon: 4.35, alt: 418.2, speed: 27580.6 });
    const ok = { latitude: 1, longitude: 2, altitude: 3, velocity: 4 };
    for (const bad of [{ ...ok, latitude: '50.85' }, { ...ok, longitude: undefined }, { ...ok, velocity: null },
      { ...ok, latitude: 91 }, { ...ok, longitude: -180.5 }, { ...ok, altitude: Infinity }, [], null, 'iss']) {
      assert.equal(p.Space.parsePosition(bad), null, JSON.stringify(bad));
    }
    p.close();
    const { p: q, info, below } = await issPage({ position: () => ({ error: 'Too many requests' }) });
    assert.equal(info(), 'Not reachable. Is there internet?');
    assert.equal(below(), '', 'no country is asked without a position');
    assert.deepEqual(q.requests, ['https://api.wheretheiss.at/v1/satellites/25544']);
    q.close();
  });

  test('the info line shows height, speed and the distance from home; the map marks home, trail and station', async () => {
    const { p, w, drawn, info, below } = await issPage();
    assert.equal(info(), '418 km up · 27,581 km/h · 148 km from Utrecht');
    assert.equal(below(), 'Now above: Belgium');
    assert.deepEqual(p.requests, ['https://api.wheretheiss.at/v1/satellites/25544', 'https://api.wheretheiss.at/v1/coordinates/50.850,4.350']);
    const home = p.Space.project(UTRECHT.lat, UTRECHT.lon);
    const now = p.Space.project(50.85, 4.35);
    assert.deepEqual(plain(drawn.squares), [[home.x - 2, home.y - 2, 4, 4], [now.x - 1, now.y - 1, 2, 2]]);
    assert.equal(drawn.circles, 1);
    assert.match(w.text(), /wheretheiss\.at$/);
    p.close();
  });

  test('the trail keeps the last 120 positions', async () => {
    let lon = -180;
    const position = () => ({ latitude: 0, longitude: (lon += 1), altitude: 420, velocity: 27600 });
    const { p, drawn } = await issPage({ position }, { home: false });
    await p.clock.advance(130 * 15 * 1000);
    const trail = drawn.squares.filter(([, , size]) => size === 2);
    assert.equal(trail.length, 120);
    assert.equal(trail[0][0] + 1, p.Space.project(0, lon - 119).x, 'the oldest kept position');
    p.close();
  });

  test('a pass within 1000 km is spoken once an hour, also across remounts', async () => {
    const { p, w } = await issPage();
    assert.deepEqual(plain(p.said), [['sayLater', 'iss.near', '148 km from Utrecht']]);
    assert.equal(w.state.saidPass, p.clock.now());
    assert.equal(p.saves.count, 1);
    await p.clock.advance(HOUR - 15_000);
    w.stop();
    const again = p.mount('iss', { saidPass: w.state.saidPass });
    await p.settle();
    assert.equal(p.said.length, 1, 'not again within the hour');
    await p.clock.advance(30_000);
    assert.equal(p.said.length, 2, 'again once the hour has passed');
    again.stop();
    p.close();
  });

  test('a home place chosen while the widget is shown counts from the next position', async () => {
    const { p, info, drawn } = await issPage({}, { home: false });
    assert.equal(info(), '418 km up · 27,581 km/h');
    p.Store.data.widgets = [{ id: 'w1', type: 'weather', zone: 'left', state: { place: UTRECHT } }];
    await p.clock.advance(15_000);
    assert.equal(info(), '418 km up · 27,581 km/h · 148 km from Utrecht');
    assert.ok(drawn.squares.some(([, , size]) => size === 4), 'home is marked on the map');
    assert.deepEqual(plain(p.said), [['sayLater', 'iss.near', '148 km from Utrecht']]);
    p.close();
  });

  test('far away, without a home place, over the ocean, and in Dutch', async () => {
    const far = { latitude: -30, longitude: -20, altitude: 421.4, velocity: 27000 };
    const cases = [
      [{ position: () => far, country: fixture('coordinates-sea.json') }, {}, '421 km up · 27,000 km/h · 9,451 km from Utrecht', 'Now above: the ocean'],
      [{}, { home: false }, '418 km up · 27,581 km/h', 'Now above: Belgium'],
      [{}, { lang: 'nl' }, '418 km hoog · 27.581 km/u · 148 km van Utrecht', 'Nu boven: België'],
      [{ country: '{"country_code":"<b>"}' }, {}, '418 km up · 27,581 km/h · 148 km from Utrecht', 'Now above: the ocean'],
    ];
    for (const [services, options, info, below] of cases) {
      const s = await issPage(services, { saidPass: Date.now() + 10 * HOUR, ...options });
      assert.equal(s.info(), info);
      assert.equal(s.below(), below);
      assert.deepEqual(plain(s.p.said), [], 'nothing spoken');
      s.p.close();
    }
  });

  test('a failed position shows the failure text; a failed country empties its line', async () => {
    const position = (n) => (n === 1 ? fixture('iss.json') : new Error('no route'));
    const { p, info, below } = await issPage({ position });
    assert.equal(below(), 'Now above: Belgium');
    await p.clock.advance(15_000);
    assert.equal(info(), 'Not reachable. Is there internet?');
    const s = await issPage({ country: 'not json' });
    assert.equal(s.below(), '');
    assert.equal(s.info(), '418 km up · 27,581 km/h · 148 km from Utrecht');
    p.close();
    s.p.close();
  });
});

describe('the picture of the day', () => {
  test('only an https picture on the image host is used; captions and artists are tidied and cut', async () => {
    const p = await infoPage();
    const base = JSON.parse(fixture('featured-en.json'));
    const photo = (image) => p.Space.parsePhoto({ image: { ...base.image, ...image } });
    assert.deepEqual(plain(photo({})), {
      src: base.image.thumbnail.source,
      caption: 'A lighthouse at dusk on the <b>North Sea</b> coast',
      page: 'https://commons.wikimedia.org/wiki/File:Lighthouse_at_dusk.jpg',
      artist: 'Jane Example',
    });
    for (const source of ['http://upload.wikimedia.org/a.jpg', 'https://evil.example/a.jpg', 'javascript:alert(1)',
      'data:image/png;base64,AAAA', 'https://upload.wikimedia.org:8443/a.jpg', 'https://upload.wikimedia.org.evil.example/a.jpg', '', 42]) {
      assert.equal(photo({ thumbnail: { source } }), null, String(source));
    }
    assert.equal(photo({ thumbnail: null }), null);
    assert.equal(p.Space.parsePhoto({}), null);
    assert.equal(photo({ description: null }).caption, 'File:Lighthouse at dusk.jpg', 'the title when there is no description');
    assert.equal(photo({ description: { text: 'word '.repeat(100) } }).caption.length, 219, 'cut to 220, without the trailing space');
    assert.equal(photo({ artist: { text: 'a'.repeat(80) } }).artist.length, 60);
    assert.equal(photo({ file_page: 'javascript:alert(1)' }).page, null);
    p.close();
  });

  test('the widget shows the picture, caption, link and source; without a picture the failure text', async () => {
    const featured = (body) => (url) => (url === 'https://api.wikimedia.org/feed/v1/wikipedia/en/featured/2025/03/05' ? { status: 200, body } : { status: 404, body: '' });
    const p = await infoPage({ answer: featured(fixture('featured-en.json')) });
    const w = p.mount('photo');
    assert.equal(w.text(), 'Fetching…');
    await p.settle();
    const img = w.body.querySelector('img');
    assert.equal(img.getAttribute('src'), JSON.parse(fixture('featured-en.json')).image.thumbnail.source);
    assert.equal(w.body.querySelector('.photo-caption').textContent, 'A lighthouse at dusk on the <b>North Sea</b> coast');
    assert.equal(w.body.querySelector('.info-source').textContent, 'Wikimedia Commons · Jane Example');
    w.body.querySelector('.photo-more').click();
    assert.deepEqual(plain(p.opened), ['https://commons.wikimedia.org/wiki/File:Lighthouse_at_dusk.jpg']);
    p.close();

    const q = await infoPage({ answer: featured({ onthisday: [] }) });
    const none = q.mount('photo');
    await q.settle();
    assert.equal(none.text(), 'Not reachable. Is there internet?');
    q.close();
  });
});

describe('on this day', () => {
  test('the Dutch date page yields the events of its events section, cleaned of markup', async () => {
    const p = await infoPage();
    const events = p.Space.parseDutchEvents(JSON.parse(fixture('wikitext-nl.json')).parse.wikitext);
    assert.deepEqual(plain(events), [
      { year: 1616, text: 'De Rooms-Katholieke Kerk zet het werk van Copernicus op de index.' },
      { year: 1770, text: 'Bloedbad van Boston.' },
      { year: 1933, text: 'Verkiezingen in Duitsland.' },
      { year: 1946, text: 'Toespraak over het IJzeren Gordijn.' },
      { year: 2010, text: 'Onder een kopje van niveau drie.' },
    ]);
    assert.deepEqual(plain(p.Space.parseDutchEvents(JSON.parse(fixture('wikitext-nl-without-events.json')).parse.wikitext)), []);
    assert.deepEqual(plain(p.Space.parseDutchEvents(undefined)), []);
    assert.equal(p.Space.cleanWikitext('a {{x|{{y}}}} b<ref name="n">c</ref><ref name="m"/> [[d|e]] [[f]] \'\'\'g\'\'\' <span>h</span>'), 'a b e f g h');
    assert.equal(p.Space.dutchDayUrl(new Date(2025, 1, 3)),
      'https://nl.wikipedia.org/w/api.php?action=parse&page=3_februari&prop=wikitext&format=json&formatversion=2&origin=*');
    p.close();
  });

  test('markup is cleaned in the order of its kinds, also when it is broken', async () => {
    const p = await infoPage();
    const cases = [
      ['a<ref>b</ref>c<ref name="x" />d<REF Name=y>e</Ref >f', 'acdf'],
      ['a<ref>b <ref name="n"/> c</ref>d', 'ad'],
      ['a <ref>never closed b', 'a never closed b'],
      ['a <references/> b', 'a b'],
      ['a {{x|{{y|{{z}}}}}} b {{c}}', 'a b'],
      ['a {{unclosed b', 'a {{unclosed b'],
      ['a }} b', 'a }} b'],
      ['[[Den Haag|de Hofstad]] en [[Utrecht]], [[a|b|c]], [[]]', 'de Hofstad en Utrecht, b|c,'],
      ['[[half] open', '[[half] open'],
      ["'''vet''' en ''schuin'' en rock 'n' roll", "vet en schuin en rock 'n' roll"],
      ['a <span style="x">b</span> c < d', 'a b c < d'],
      ['{{lang|en|[[x|y]]}} z', 'z'],
      ['  a \t\n b  ', 'a b'],
    ];
    for (const [markup, text] of cases) assert.equal(p.Space.cleanWikitext(markup), text, markup);
    p.close();
  });

  test('hostile lines of 200 KB are cleaned in well under 50 ms each', async () => {
    const p = await infoPage();
    const { cleanWikitext, parseDutchEvents } = p.Space;
    const line = (unit) => unit.repeat(Math.ceil(200_000 / unit.length));
    const hostile = [
      ['"<ref " × n', line('<ref ')],
      ['"<ref>" × n, never closed', line('<ref>')],
      ['"<ref/>" and text × n', line('<ref/>x')],
      ['"[[" × n', line('[[')],
      ['"[[x]" × n', line('[[x]')],
      ['"{{" × n', line('{{')],
      ['"{{" × n, then "}}" × n', `${line('{{')}${line('}}')}`],
      ['unclosed tags × n', line('<span ')],
      ['"<" × n', line('<')],
      ['quote runs × n', line("''x")],
      ['all of it', line("<ref [[{{<b ''")],
    ];
    // The best of three runs: a complexity guard, not a benchmark.
    const fastest = (fn) => Math.min(...[0, 1, 2].map(() => {
      const start = process.hrtime.bigint();
      fn();
      return Number(process.hrtime.bigint() - start) / 1e6;
    }));
    for (const [name, text] of hostile) {
      assert.ok(text.length >= 200_000);
      const page = `== Gebeurtenissen ==\n* [[1900]] - ${text}\n*${text}\n== Geboren ==\n`;
      const ms = Math.max(fastest(() => cleanWikitext(text)), fastest(() => parseDutchEvents(page)));
      assert.ok(ms < 50, `${name}: ${ms.toFixed(1)} ms`);
    }
    p.close();
  });

  test('three events are picked at random and listed by year; three or fewer are all listed', async () => {
    const p = await infoPage();
    const events = [2000, 1500, 1900, 1066, 1700].map((year) => ({ year, text: String(year) }));
    const seq = [0.99, 0, 0.5];
    const picked = p.Space.pickEvents(events, () => seq.shift());
    assert.deepEqual(plain(picked.map((e) => e.year)), [1700, 1900, 2000]);
    assert.deepEqual(plain(p.Space.pickEvents(events.slice(0, 2)).map((e) => e.year)), [1500, 2000]);
    p.close();
  });

  test('in Dutch the widget lists three events; "Other events" asks the cache; a page without events fails', async () => {
    const page = (body) => (url) => (url.startsWith('https://nl.wikipedia.org/w/api.php?') && url.includes('page=5_maart') ? { status: 200, body } : { status: 404, body: '' });
    const p = await infoPage({ lang: 'nl', answer: page(fixture('wikitext-nl.json')) });
    const w = p.mount('history');
    await p.settle();
    const years = () => [...w.body.querySelectorAll('.history-year')].map((e) => Number(e.textContent));
    assert.equal(years().length, 3);
    assert.deepEqual(years(), [...years()].sort((a, b) => a - b));
    assert.match(w.text(), /Andere gebeurtenissenWikipedia$/);
    w.body.querySelector('.history-more').click();
    await p.settle();
    assert.equal(years().length, 3);
    assert.equal(p.requests.length, 1, 'the second pick comes from the cache');
    p.close();

    const q = await infoPage({ lang: 'nl', answer: page(fixture('wikitext-nl-without-events.json')) });
    const none = q.mount('history');
    await q.settle();
    assert.equal(none.text(), 'Niet bereikbaar. Is er internet?');
    q.close();
  });

  test('in English the events come from the featured feed, which the picture shares in one request', async () => {
    const p = await infoPage({ answer: (url) => (url.includes('/featured/2025/03/05') ? { status: 200, body: fixture('featured-en.json') } : { status: 404, body: '' }) });
    const photo = p.mount('photo');
    const w = p.mount('history');
    await p.settle();
    assert.deepEqual([...w.body.querySelectorAll('.history-item')].map((li) => li.textContent), ['1066An early event.', '1815A middle event.', '1999A much later event.']);
    assert.ok(photo.body.querySelector('img'));
    assert.equal(p.requests.length, 1);
    p.close();
  });
});
