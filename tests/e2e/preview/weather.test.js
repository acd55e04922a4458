'use strict';
// The weather widget in Chromium (preview path), on an internet faked with
// page.route: search, choose, report, the daily spoken report, the refresh,
// the stale report without connection and the search's failures.

const { test, describe } = require('node:test');
const assert = require('node:assert/strict');
const { usePreview, seedOnce } = require('../preview.js');

const preview = usePreview();

const CORS = { 'access-control-allow-origin': '*' };
const UTRECHT = { name: 'Utrecht', admin1: 'Utrecht', country: 'Nederland', latitude: 52.09, longitude: 5.12 };
const FORECAST = {
  current: { temperature_2m: 5.4, weather_code: 2, wind_speed_10m: 14.6 },
  daily: { temperature_2m_min: [1.2], temperature_2m_max: [7.8] },
};

/**
 * A fake Open-Meteo behind page.route. `net.online` switches the connection;
 * `net.places` answers searches; `net.forecast(url)` answers the forecast;
 * `net.hold()` keeps the next forecast answer back until its release() is called.
 */
function fakeOpenMeteo() {
  const net = {
    online: true,
    places: [UTRECHT, { name: 'Utrecht', admin1: '', country: 'South Africa', latitude: -27.6, longitude: 30.3 }],
    forecast: () => FORECAST,
    requests: [],
    held: null,
    hold() {
      let release;
      const gate = new Promise((resolve) => { release = resolve; });
      net.held = gate;
      return release;
    },
  };
  const handler = async (route) => {
    const url = new URL(route.request().url());
    net.requests.push(url);
    if (!net.online) return route.abort('internetdisconnected');
    if (url.pathname === '/v1/search') {
      const wanted = (url.searchParams.get('name') || '').toLowerCase();
      const results = net.places.filter((p) => p.name.toLowerCase() === wanted);
      return route.fulfill({ json: results.length ? { results } : { generationtime_ms: 0.2 }, headers: CORS });
    }
    if (net.held) {
      const gate = net.held;
      net.held = null;
      await gate;
    }
    return route.fulfill({ json: net.forecast(url), headers: CORS });
  };
  return { net, handler };
}

/** The preview with one weather widget (state as given), the fake internet and a fake clock. */
async function weatherPage(state = {}, { online = true } = {}) {
  const context = await preview.browser.newContext({ viewport: { width: 1280, height: 780 }, locale: 'en-GB' });
  const { net, handler } = fakeOpenMeteo();
  net.online = online;
  await context.route(/^https:\/\/[a-z-]*\.?open-meteo\.com\//, handler);
  const data = JSON.stringify({
    version: 1, events: [], tasks: [], settings: {}, layout: 2,
    widgets: [{ id: 'w1', type: 'weather', zone: 'right', state }],
  });
  await seedOnce(context, data);
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.clock.install({ time: new Date(2025, 2, 5, 9, 0, 0) });
  await page.goto(preview.server.url);
  await page.waitForSelector('.w-weather .weather');
  await page.evaluate(() => {
    window.__said = [];
    for (const fn of ['say', 'sayLater']) {
      const real = Rivori[fn];
      Rivori[fn] = (...args) => { window.__said.push([fn, args[0], args[1]]); return real(...args); };
    }
  });
  const w = '.w-weather';
  return {
    page,
    context,
    net,
    errors,
    said: () => page.evaluate(() => window.__said),
    state: () => page.evaluate(() => JSON.parse(JSON.stringify(Store.data.widgets.find((r) => r.type === 'weather').state))),
    text: (sel) => page.textContent(`${w} ${sel}`),
    report: () => page.$eval(`${w} .weather`, (el) => ({
      temp: el.querySelector('.weather-temp')?.textContent,
      desc: el.querySelector('.weather-desc')?.textContent,
      details: el.querySelector('.weather-details')?.textContent,
      place: el.querySelector('.weather-place')?.textContent,
      source: el.querySelector('.weather-source')?.textContent,
      stale: el.classList.contains('stale'),
    })),
    /** Current-weather requests (the rain alert asks the same service for quarter hours). */
    forecasts: () => net.requests.filter((u) => u.pathname === '/v1/forecast' && u.searchParams.has('current')).length,
  };
}

describe('weather widget (internet faked with page.route)', () => {
  test('search → choose → report, spoken once 14 s later, refreshed every 30 minutes, stale when offline', async () => {
    const p = await weatherPage();
    const { page, net } = p;
    await page.waitForSelector('.w-weather .weather-input');
    assert.equal(await page.getAttribute('.w-weather .weather-input', 'placeholder'), 'Your town or city');
    assert.equal(await page.evaluate(() => document.activeElement.className), 'weather-input', 'the empty search has the keyboard');

    await page.press('.w-weather .weather-input', 'Enter');
    assert.equal(net.requests.length, 0, 'an empty search does nothing');
    await page.fill('.w-weather .weather-input', '  Utrecht ');
    await page.press('.w-weather .weather-input', 'Enter');
    await page.waitForSelector('.w-weather .weather-choice');
    const search = net.requests.at(-1);
    assert.equal(search.host, 'geocoding-api.open-meteo.com');
    assert.deepEqual(Object.fromEntries(search.searchParams), { count: '5', format: 'json', language: 'en', name: 'Utrecht' });
    assert.deepEqual(await page.$$eval('.w-weather .weather-choice', (els) => els.map((e) => e.textContent)),
      ['Utrecht, Utrecht, Nederland', 'Utrecht, South Africa']);

    await page.click('.w-weather .weather-choice >> nth=0');
    await page.waitForSelector('.w-weather .weather-now');
    assert.deepEqual(await p.report(), {
      temp: '5°', desc: 'Partly cloudy', details: '1° to 8° · wind 15 km/h', place: 'Utrecht', source: 'Open-Meteo', stale: false,
    });
    assert.equal(await page.getAttribute('.w-weather .weather-now', 'title'), 'RIVORI');
    assert.equal(await page.getAttribute('.w-weather .weather-place', 'title'), 'Choose another place');
    const forecast = net.requests.at(-1);
    assert.equal(forecast.host, 'api.open-meteo.com');
    assert.deepEqual(Object.fromEntries(forecast.searchParams), {
      latitude: '52.09', longitude: '5.12', current: 'temperature_2m,weather_code,wind_speed_10m',
      daily: 'temperature_2m_max,temperature_2m_min', timezone: 'auto', forecast_days: '1',
    });
    const state = await p.state();
    assert.deepEqual(state.place, { name: 'Utrecht', lat: 52.09, lon: 5.12 });
    assert.deepEqual({ ...state.cache, at: 0 }, { temp: 5.4, code: 2, wind: 14.6, min: 1.2, max: 7.8, at: 0 });

    // The day's first report is spoken 14 s after it arrived, and only once.
    const weatherSaid = async () => (await p.said()).filter((s) => s[1] === 'weather');
    await page.clock.runFor(13_000);
    assert.deepEqual(await weatherSaid(), []);
    await page.clock.runFor(1_500);
    assert.deepEqual(await weatherSaid(), [['sayLater', 'weather', 'Utrecht · 5° · Partly cloudy']]);
    assert.equal((await p.state()).saidDay, '2025-03-05');

    // A redraw asks again but does not speak again that day, and leaves no timer behind.
    const lives = await page.evaluate(() => WidgetUtil.lifeStats());
    const before = p.forecasts();
    await page.evaluate(() => I18n.set('en'));
    await page.waitForSelector('.w-weather .weather-now:not(.stale)');
    await page.clock.runFor(15_000);
    assert.equal(p.forecasts(), before + 1);
    assert.equal((await weatherSaid()).length, 1);
    assert.deepEqual(await page.evaluate(() => WidgetUtil.lifeStats()), lives);

    // A click on the temperature speaks at once.
    await page.click('.w-weather .weather-now');
    assert.deepEqual((await weatherSaid()).at(-1), ['say', 'weather', 'Utrecht · 5° · Partly cloudy']);

    // Every 30 minutes a new report.
    net.forecast = () => ({ ...FORECAST, current: { ...FORECAST.current, temperature_2m: 8.6, weather_code: 61 } });
    await page.clock.runFor(30 * 60_000);
    await page.waitForFunction(() => document.querySelector('.w-weather .weather-temp').textContent === '9°');
    assert.equal(await p.text('.weather-desc'), 'Rain');
    // Meanwhile the rain alert has asked the same service for the chosen place's quarter hours.
    const rain = net.requests.find((u) => u.searchParams.get('minutely_15') === 'precipitation');
    assert.equal(rain && rain.searchParams.get('latitude'), '52.09');

    // Without connection a new start shows the stored report as last known.
    await page.waitForFunction(() => JSON.parse(localStorage.getItem('rivori.data')).widgets[0].state.cache?.temp === 8.6);
    net.online = false;
    await page.reload();
    await page.waitForSelector('.w-weather .weather-now');
    await page.waitForFunction(() => document.querySelector('.w-weather .weather-source').textContent === 'last known');
    assert.deepEqual(await p.report(), {
      temp: '9°', desc: 'Rain', details: '1° to 8° · wind 15 km/h', place: 'Utrecht', source: 'last known', stale: true,
    });
    assert.deepEqual(p.errors, []);
    await p.context.close();
  });

  test('choosing another place clears the report and shows the new place without a stale step', async () => {
    const p = await weatherPage({
      place: { name: 'Utrecht', lat: 52.09, lon: 5.12 },
      cache: { temp: 3, code: 3, wind: 5, min: 1, max: 4, at: 1 },
      saidDay: '2025-03-05',
    });
    const { page, net } = p;
    await page.waitForSelector('.w-weather .weather-now:not(.stale)');
    net.places = [{ name: 'Gouda', admin1: 'Zuid-Holland', country: 'Nederland', latitude: 52.01, longitude: 4.71 }];
    await page.click('.w-weather .weather-place');
    assert.equal(await page.inputValue('.w-weather .weather-input'), 'Utrecht', 'pre-filled with the current place');
    assert.equal(await page.evaluate(() => document.activeElement.className), 'weather-input');
    await page.fill('.w-weather .weather-input', 'Gouda');
    await page.press('.w-weather .weather-input', 'Enter');
    await page.waitForSelector('.w-weather .weather-choice');
    const release = net.hold();
    await page.click('.w-weather .weather-choice');
    await page.waitForSelector('.w-weather .weather-wait');
    assert.equal(await p.text('.weather-msg'), 'Fetching…', 'no old report in between');
    assert.equal((await p.state()).cache, null);
    release();
    await page.waitForSelector('.w-weather .weather-now');
    assert.equal((await p.report()).place, 'Gouda');
    assert.equal((await p.report()).stale, false);
    assert.deepEqual((await p.state()).place, { name: 'Gouda', lat: 52.01, lon: 4.71 });
    // Escape in a search the user opened goes back to the place.
    await page.click('.w-weather .weather-place');
    await page.press('.w-weather .weather-input', 'Escape');
    await page.waitForSelector('.w-weather .weather-now');
    assert.equal(await page.evaluate(() => document.activeElement.className), 'weather-place');
    await p.context.close();
  });

  test('without connection and without a stored report the search view says so; a search finds nothing or fails', async () => {
    const p = await weatherPage({ place: { name: 'Utrecht', lat: 52.09, lon: 5.12 }, cache: null }, { online: false });
    const { page, net } = p;
    await page.waitForSelector('.w-weather .weather-search .weather-msg');
    assert.equal(await p.text('.weather-msg'), 'No connection to the weather service.');
    assert.equal(await page.inputValue('.w-weather .weather-input'), 'Utrecht');

    await page.press('.w-weather .weather-input', 'Enter');
    await page.waitForFunction(() => document.querySelector('.w-weather .weather-msg').textContent !== 'Searching…');
    assert.equal(await p.text('.weather-msg'), 'No connection to the weather service.');

    net.online = true;
    await page.fill('.w-weather .weather-input', 'Atlantis');
    await page.press('.w-weather .weather-input', 'Enter');
    await page.waitForFunction(() => document.querySelector('.w-weather .weather-msg').textContent === 'Place not found.');
    assert.equal((await p.state()).place.name, 'Utrecht', 'nothing chosen, nothing changed');
    await p.context.close();
  });

  test('the internet switch does not govern the weather widget', async () => {
    const p = await weatherPage({ place: { name: 'Utrecht', lat: 52.09, lon: 5.12 }, cache: null });
    const { page } = p;
    await page.evaluate(() => {
      Parent.cfg().internet = false;
      document.dispatchEvent(new CustomEvent('parentchange'));
    });
    await page.waitForSelector('.w-weather .weather-now:not(.stale)');
    assert.equal((await p.report()).temp, '5°');
    await p.context.close();
  });
});
