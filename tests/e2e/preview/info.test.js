'use strict';
// The news, market and space widgets and the update notice in Chromium (preview
// path), on an internet faked with routes: loaded, offline and failed states, a
// hostile feed, the internet switch, and the update link across a restart.
//
// The preview's content policy lets the page's own fetch reach only Open-Meteo
// (inside the program these requests go through the host's fetch), so these
// contexts bypass the policy and the routes stand in for the services.

const { test, describe } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { usePreview, seedOnce } = require('../preview.js');

const preview = usePreview();

const FIX = path.join(__dirname, '..', '..', 'unit', 'fixtures', 'info');
const fixture = (name) => fs.readFileSync(path.join(FIX, name), 'utf8');
const CORS = { 'access-control-allow-origin': '*' };
// A 1 × 1 PNG for the picture of the day.
const PIXEL = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==', 'base64');
const OFFLINE = 'Not reachable. Is there internet?';

/** The fake services. `net.mode`: 'ok', 'abort' (no connection) or a status number; `net.bodies` by name. */
function fakeInternet() {
  const net = {
    mode: 'ok',
    requests: [],
    bodies: {
      news: fixture('nos.xml'),
      manifest: JSON.stringify({ version: '0.13.0', url: 'https://vezodarevuv.com/rivori/', notes: { nl: 'Nieuw', en: 'New' } }),
    },
  };
  function body(url) {
    if (url.hostname.startsWith('feeds.')) return { text: net.bodies.news, type: 'application/rss+xml' };
    if (url.pathname.startsWith('/v8/finance/chart/')) {
      const symbol = decodeURIComponent(url.pathname.split('/').pop());
      const known = { '^AEX': 'chart-aex.json', 'ASML.AS': 'chart-asml.json' }[symbol];
      return known ? { text: fixture(known) } : { status: 404, text: fixture('chart-unknown.json') };
    }
    if (url.pathname === '/api/v3/simple/price') return { text: fixture('coins.json') };
    if (url.pathname === '/v1/satellites/25544') return { text: fixture('iss.json') };
    if (url.pathname.startsWith('/v1/coordinates/')) return { text: fixture('coordinates-be.json') };
    if (url.pathname.startsWith('/feed/v1/wikipedia/')) return { text: fixture('featured-en.json') };
    if (url.pathname === '/rivori-version.json') return { text: net.bodies.manifest };
    if (url.hostname === 'upload.wikimedia.org') return { binary: PIXEL, type: 'image/png' };
    return { status: 404, text: '' };
  }
  const handler = async (route) => {
    const url = new URL(route.request().url());
    if (url.hostname.endsWith('open-meteo.com')) return route.abort('internetdisconnected');
    net.requests.push(url);
    if (net.mode === 'abort') return route.abort('internetdisconnected');
    if (typeof net.mode === 'number') return route.fulfill({ status: net.mode, body: 'error', headers: CORS });
    const b = body(url);
    return route.fulfill({
      status: b.status ?? 200,
      body: b.binary ?? b.text,
      headers: { ...CORS, 'content-type': b.type ?? 'application/json' },
    });
  };
  return { net, handler };
}

const WIDGETS = [
  { id: 'w0', type: 'weather', zone: 'left', state: { place: { name: 'Utrecht', lat: 52.09, lon: 5.12 } } },
  { id: 'w1', type: 'news', zone: 'center' },
  { id: 'w2', type: 'market', zone: 'center' },
  { id: 'w3', type: 'photo', zone: 'center' },
  { id: 'w4', type: 'iss', zone: 'right' },
  { id: 'w5', type: 'history', zone: 'right' },
];

/** The preview with the five widgets on the fake internet; the voice records what it is asked. */
async function infoPage({ settings = {}, mode = 'ok', clock = false, net: shared } = {}) {
  const context = await preview.browser.newContext({ viewport: { width: 1280, height: 780 }, locale: 'en-GB', bypassCSP: true });
  const fake = shared ?? fakeInternet();
  fake.net.mode = mode;
  await context.route(/^https:\/\//, fake.handler);
  await seedOnce(context, JSON.stringify({ version: 1, events: [], tasks: [], settings, layout: 2, widgets: WIDGETS }));
  await context.addInitScript(() => {
    window.__said = [];
    document.addEventListener('DOMContentLoaded', () => {
      for (const fn of ['say', 'sayLater']) {
        const real = Rivori[fn];
        Rivori[fn] = (...args) => { window.__said.push([fn, args[0], args[1]]); return real(...args); };
      }
    });
  });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  if (clock) await page.clock.install({ time: new Date(2025, 2, 5, 10, 20, 0) });
  await page.goto(preview.server.url);
  await page.waitForSelector('.w-news .info');
  const text = (type) => page.$eval(`.w-${type} .widget-body`, (el) => el.innerText.replace(/\s+/g, ' ').trim());
  return { page, context, net: fake.net, fake, errors, text, said: () => page.evaluate(() => window.__said) };
}

/** Resolves once the widget shows more than its waiting text; a timeout names the widget and what it shows. */
async function settled(page, type) {
  try {
    await page.waitForFunction((t) => {
      const body = document.querySelector(`.w-${t} .widget-body`);
      return body && !body.querySelector('.info-wait');
    }, type, { timeout: 30_000, polling: 100 });
  } catch (err) {
    const shown = await page.$eval(`.w-${type}`, (el) => el.innerText).catch(() => 'no such widget');
    throw new Error(`${type} still waiting, showing: ${shown}`, { cause: err });
  }
}

describe('information widgets (internet faked with routes)', () => {
  test('loaded: headlines, prices, the station, the picture and three events; the buddy mode swaps feed and hides the market', async () => {
    const p = await infoPage();
    const { page } = p;
    for (const type of ['news', 'market', 'iss', 'photo', 'history']) await settled(page, type);
    await page.waitForSelector('.w-iss .iss-below:not(:empty)');

    assert.equal(await page.$$eval('.w-news .news-item', (els) => els.length), 5);
    assert.match(await p.text('news'), /Kabinet presenteert plannen voor de zomer/);
    assert.match(await p.text('news'), /BBC News$/);
    assert.deepEqual(await page.$$eval('.w-market .market-name', (els) => els.map((e) => e.textContent)),
      ['^AEX', 'ASML HOLDING', 'Bitcoin', 'Ethereum']);
    assert.equal(await page.textContent('.w-iss .iss-info'), '418 km up · 27,581 km/h · 148 km from Utrecht');
    assert.equal(await page.textContent('.w-iss .iss-below'), 'Now above: Belgium');
    assert.deepEqual((await p.said()).filter((s) => s[1] === 'iss.near'), [['sayLater', 'iss.near', '148 km from Utrecht']]);
    await page.waitForFunction(() => document.querySelector('.w-photo img')?.complete, undefined, { polling: 100 });
    assert.equal(await page.$eval('.w-photo img', (img) => img.naturalWidth), 1, 'the picture loaded from the image host');
    assert.equal(await page.$$eval('.w-history .history-item', (els) => els.length), 3);
    assert.equal(p.net.requests.filter((u) => u.pathname.startsWith('/feed/v1/wikipedia/en/featured/')).length, 1,
      'picture and events share one request');

    const feeds = () => p.net.requests.filter((u) => u.hostname.startsWith('feeds.')).map((u) => u.href);
    assert.deepEqual(feeds(), ['https://feeds.bbci.co.uk/news/rss.xml']);
    await page.evaluate(() => Persona.setMode('rire', { force: true }));
    await page.waitForFunction(() => !document.querySelector('.w-market'));
    await settled(page, 'news');
    assert.deepEqual(feeds(), ['https://feeds.bbci.co.uk/news/rss.xml', 'https://feeds.bbci.co.uk/newsround/rss.xml']);
    assert.match(await p.text('news'), /BBC Newsround$/);
    assert.deepEqual(p.errors, []);
    await p.context.close();
  });

  test('offline and failed services: each widget shows its failure form', async () => {
    for (const mode of ['abort', 500]) {
      const p = await infoPage({ mode });
      for (const type of ['news', 'market', 'iss', 'photo', 'history']) await settled(p.page, type);
      assert.equal(await p.text('news'), OFFLINE, `${mode}: news`);
      assert.equal(await p.text('photo'), OFFLINE, `${mode}: photo`);
      assert.equal(await p.text('history'), OFFLINE, `${mode}: history`);
      assert.match(await p.text('iss'), new RegExp(`^${OFFLINE.replace(/[?.]/g, '\\$&')}`), `${mode}: iss`);
      assert.deepEqual(await p.page.$$eval('.w-market .market-name', (els) => els.map((e) => e.textContent)),
        ['^AEX: unknown', 'ASML.AS: unknown'], `${mode}: unknown stocks, coins left out`);
      assert.deepEqual(p.errors, []);
      await p.context.close();
    }
  });

  test('a hostile feed runs nothing in the browser and makes no link that is not http(s)', async () => {
    const fake = fakeInternet();
    fake.net.bodies.news = `<?xml version="1.0"?><rss version="2.0"><channel>
      <item><title><![CDATA[<img src=x onerror="window.__pwned=1">CDATA]]></title><link>javascript:window.__pwned=2</link></item>
      <item><title>&lt;script&gt;window.__pwned=3&lt;/script&gt;</title><link>data:text/html,x</link></item>
      <item><title>Plain</title><link>https://nos.nl/a</link><script xmlns="http://www.w3.org/1999/xhtml">window.__pwned=4</script></item>
    </channel></rss>`;
    const p = await infoPage({ net: fake });
    await settled(p.page, 'news');
    assert.deepEqual(await p.page.$$eval('.w-news .news-title', (els) => els.map((e) => [e.tagName, e.textContent])), [
      ['SPAN', '<img src=x onerror="window.__pwned=1">CDATA'],
      ['SPAN', '<script>window.__pwned=3</script>'],
      ['BUTTON', 'Plain'],
    ]);
    await p.page.click('.w-news button.news-title');
    assert.equal(await p.page.evaluate(() => window.__pwned), undefined);
    assert.equal(await p.page.$$eval('.w-news img, .w-news script, .w-news a', (els) => els.length), 0);
    await p.context.close();
  });

  test('with the internet switch off nothing is requested and every widget says so', async () => {
    const p = await infoPage({ settings: { parent: { internet: false } }, clock: true });
    await p.page.clock.runFor(25_000);
    for (const type of ['news', 'photo', 'history']) assert.equal(await p.text(type), 'Internet widgets are switched off.', type);
    assert.equal(await p.page.textContent('.w-iss .iss-info'), 'Internet widgets are switched off.');
    assert.deepEqual(p.net.requests.map((u) => u.href), []);
    assert.equal(await p.page.isHidden('#update-link'), true);
    await p.context.close();
  });

  test('a newer version: the link with its notes, spoken once, and after a restart shown again in silence', async () => {
    const fake = fakeInternet();
    fake.net.bodies.manifest = JSON.stringify({ version: '0.14.0', url: 'https://vezodarevuv.com/rivori/', notes: { nl: 'Nieuw', en: 'Better news' } });
    const p = await infoPage({ net: fake, clock: true });
    const { page } = p;
    const manifests = () => fake.net.requests.filter((u) => u.pathname === '/rivori-version.json');
    // The preview's own policy refuses the manifest's address, so it schedules no check itself.
    await page.clock.runFor(25_000);
    assert.equal(manifests().length, 0);
    assert.equal(await page.isHidden('#update-link'), true);

    await page.evaluate(() => Updates.check());
    assert.equal(await page.textContent('#update-link'), 'New version 0.14.0 available');
    assert.equal(await page.getAttribute('#update-link', 'title'), 'Better news');
    assert.equal(await page.isVisible('#update-link'), true);
    assert.equal(manifests().length, 1);
    assert.match(manifests()[0].search, /^\?t=\d+$/);
    await page.evaluate(() => Updates.check());
    const spoken = async () => (await p.said()).filter((s) => s[1] === 'update.available');
    assert.deepEqual(await spoken(), [['sayLater', 'update.available', 'New version 0.14.0 available']]);

    await page.click('.lang-opt[data-lang="nl"]');
    await page.waitForFunction(() => document.getElementById('update-link').textContent === 'Nieuwe versie 0.14.0 beschikbaar');
    assert.equal(await page.getAttribute('#update-link', 'title'), 'Nieuw');

    await page.evaluate(() => Store.flush());
    await page.reload();
    await page.waitForSelector('.w-news .info');
    assert.equal(await page.isHidden('#update-link'), true, 'hidden until the first check after a restart');
    await page.evaluate(() => Updates.check());
    assert.equal(await page.isVisible('#update-link'), true);
    assert.deepEqual(await spoken(), [], 'not announced again');
    await p.context.close();
  });
});
