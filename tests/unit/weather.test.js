// Weather codes and the summary line, the Open-Meteo request addresses, and the
// rain alert's check on a fake internet with a hand-set clock.
'use strict';
process.env.TZ = 'Europe/Amsterdam';

const { test, describe } = require('node:test');
const assert = require('node:assert/strict');
const { loadPage, fetchUiFile } = require('./harness.js');
const { fakeDate } = require('./fake-time.js');

const SCRIPTS = ['i18n.js', 'store.js', 'dateutil.js', 'parent.js', 'net.js', 'servicehosts.js', 'services.js', 'widgets.js', 'widgets/weather.js'];
const UTRECHT = { name: 'Utrecht', lat: 52.09, lon: 5.12 };
const pad = (n) => String(n).padStart(2, '0');
const localKey = (d) => `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}T${pad(d.getHours())}:${pad(d.getMinutes())}`;

/**
 * The page with the weather module on a fake internet (`answer(url)` → { status, body })
 * and a hand-set clock; the voice is a stand-in that records what it is asked to say.
 */
async function weatherPage({ answer = () => ({ status: 200, body: {} }), start = new Date(2025, 2, 5, 10, 20) } = {}) {
  let now = start.getTime();
  const FakeDate = fakeDate(() => now);
  const requests = [];
  const fetch = async (url) => {
    const address = String(url);
    if (address.startsWith('lang/')) return fetchUiFile(address);
    requests.push(address);
    const { status, body } = answer(address);
    return { status, ok: status >= 200 && status <= 299, json: async () => body, text: async () => JSON.stringify(body) };
  };
  const said = [];
  const Rivori = {
    say: (situation, info) => said.push(['say', situation, info]),
    sayLater: (situation, info) => said.push(['sayLater', situation, info]),
  };
  const page = loadPage(SCRIPTS, { useIndex: true, globals: { fetch, Date: FakeDate, Rivori } });
  await page.get('I18n').set('en');
  return {
    page,
    Weather: page.get('Weather'),
    Rain: page.get('Rain'),
    Store: page.get('Store'),
    I18n: page.get('I18n'),
    requests,
    said,
    get now() { return now; },
    advance: (ms) => { now += ms; },
  };
}

/** A quarter-hour answer: four (or more) values from the quarter that holds `at`. */
function quarters(at, values, { from = 0 } = {}) {
  const first = new Date(at);
  first.setMinutes(Math.floor(first.getMinutes() / 15) * 15 - 15 * from, 0, 0);
  const time = values.map((_, i) => localKey(new Date(first.getTime() + i * 15 * 60_000)));
  return { minutely_15: { time, precipitation: values } };
}

describe('weather codes', () => {
  test('each WMO code maps to its description', async () => {
    const p = await weatherPage();
    const cases = [
      [0, 'clear', 'Clear'], [1, 'partly', 'Partly cloudy'], [2, 'partly', 'Partly cloudy'], [3, 'overcast', 'Overcast'],
      [45, 'fog', 'Fog'], [48, 'fog', 'Fog'], [51, 'drizzle', 'Drizzle'], [57, 'drizzle', 'Drizzle'],
      [61, 'rain', 'Rain'], [67, 'rain', 'Rain'], [71, 'snow', 'Snow'], [77, 'snow', 'Snow'],
      [80, 'showers', 'Showers'], [82, 'showers', 'Showers'], [85, 'snow', 'Snow'], [86, 'snow', 'Snow'],
      [95, 'thunder', 'Thunderstorm'], [99, 'thunder', 'Thunderstorm'],
      [10, 'overcast', 'Overcast'], [4, 'overcast', 'Overcast'], [58, 'overcast', 'Overcast'], [83, 'overcast', 'Overcast'],
      [null, 'overcast', 'Overcast'],
    ];
    for (const [code, key, english] of cases) {
      assert.equal(p.Weather.codeKey(code), key, `code ${code}`);
      assert.equal(p.I18n.t(`weather.code.${key}`), english, `code ${code}`);
    }
    p.page.close();
  });

  test('the summary is place · whole degrees° · description, and empty without a report', async () => {
    const p = await weatherPage();
    const report = { temp: 5.4, code: 2, wind: 12, min: 1, max: 7, at: 1 };
    assert.equal(p.Weather.summary({ place: UTRECHT, cache: report }), 'Utrecht · 5° · Partly cloudy');
    assert.equal(p.Weather.summary({ place: UTRECHT, cache: { ...report, temp: -0.4, code: 71 } }), 'Utrecht · 0° · Snow');
    assert.equal(p.Weather.summary({ place: UTRECHT, cache: null }), '');
    assert.equal(p.Weather.summary({ place: null, cache: report }), '');
    await p.I18n.set('nl');
    assert.equal(p.Weather.summary({ place: UTRECHT, cache: report }), 'Utrecht · 5° · Half bewolkt');
    p.page.close();
  });
});

describe('Open-Meteo requests', () => {
  const query = (url) => Object.fromEntries(new URL(url).searchParams);

  test('search, current weather and quarter-hour rain use the fixed paths and query keys', async () => {
    const p = await weatherPage();
    const search = new URL(p.Weather.searchUrl('Den Haag & Co', 'nl'));
    assert.equal(search.pathname, '/v1/search');
    assert.deepEqual(query(search), { count: '5', format: 'json', language: 'nl', name: 'Den Haag & Co' });

    const weather = new URL(p.Weather.weatherUrl(UTRECHT));
    assert.equal(weather.pathname, '/v1/forecast');
    assert.deepEqual(query(weather), {
      latitude: '52.09', longitude: '5.12',
      current: 'temperature_2m,weather_code,wind_speed_10m',
      daily: 'temperature_2m_max,temperature_2m_min',
      timezone: 'auto', forecast_days: '1',
    });

    const rain = new URL(p.Weather.rainUrl(UTRECHT));
    assert.equal(rain.pathname, '/v1/forecast');
    assert.equal(rain.host, weather.host);
    assert.deepEqual(query(rain), {
      latitude: '52.09', longitude: '5.12', minutely_15: 'precipitation', forecast_minutely_15: '6', timezone: 'auto',
    });
    p.page.close();
  });

  test('a forecast answer without one of the used fields gives no report', async () => {
    const p = await weatherPage();
    const good = {
      current: { temperature_2m: 5.4, weather_code: 2, wind_speed_10m: 12.3 },
      daily: { temperature_2m_min: [1.1, 0], temperature_2m_max: [7.2, 9] },
    };
    assert.deepEqual({ ...p.Weather.parseForecast(good) }, { temp: 5.4, code: 2, wind: 12.3, min: 1.1, max: 7.2 });
    const broken = [
      {},
      { current: good.current },
      { ...good, current: { ...good.current, weather_code: null } },
      { ...good, daily: { temperature_2m_min: [], temperature_2m_max: [7] } },
      { ...good, current: { ...good.current, temperature_2m: '5' } },
    ];
    for (const answer of broken) assert.equal(p.Weather.parseForecast(answer), null, JSON.stringify(answer));
    p.page.close();
  });

  test('search results: at most five usable ones, labelled with the empty parts left out', async () => {
    const p = await weatherPage();
    const results = [
      { name: 'Utrecht', admin1: 'Utrecht', country: 'Nederland', latitude: 52.09, longitude: 5.12 },
      { name: 'Utrecht', admin1: '', country: 'South Africa', latitude: -27.6, longitude: 30.3 },
      { name: 'Broken', latitude: null, longitude: 1 },
      ...[1, 2, 3, 4].map((i) => ({ name: `Place ${i}`, latitude: i, longitude: i })),
    ];
    const usable = p.Weather.parseResults({ results });
    assert.deepEqual(usable.map((r) => p.Weather.resultLabel(r)),
      ['Utrecht, Utrecht, Nederland', 'Utrecht, South Africa', 'Place 1', 'Place 2', 'Place 3']);
    assert.equal(p.Weather.parseResults({}).length, 0, 'no "results" member: nothing found');
    p.page.close();
  });
});

describe('the rain check', () => {
  const ELEVEN_MINUTES = 11 * 60_000; // past the 10-minute cache age, so each check asks again

  /** A page with a weather widget placed in Utrecht, whose internet answers `next()`. */
  async function rainPage(options = {}) {
    let next = () => ({ status: 200, body: {} });
    const p = await weatherPage({ ...options, answer: (url) => next(url) });
    p.Store.data.widgets = [{ id: 'w', type: 'weather', zone: 'right', state: { place: UTRECHT, cache: null, saidDay: '' } }];
    p.serve = (fn) => { next = fn; };
    return p;
  }

  test('dry now and rain within 45 minutes is announced once, with the minutes and the place', async () => {
    const p = await rainPage();
    const cases = [
      ['rain in the third quarter', [0, 0, 0.3, 0], 30],
      ['rain in the next quarter, 0.2 mm counts', [0.05, 0.2, 0, 0], 15],
      ['rain in the last quarter', [0, 0, 0, 0.4, 1, 1], 45],
      ['0.2 mm now: not dry, nothing said', [0.2, 0, 0.5, 0], null],
      ['less than 0.2 mm ahead is not rain', [0, 0.15, 0.19, 0.1], null],
      ['dry everywhere', [0, 0, 0, 0], null],
    ];
    for (const [name, values, minutes] of cases) {
      p.said.length = 0;
      // Each case starts from a cleared flag: one dry hour first.
      p.serve(() => ({ status: 200, body: quarters(p.now, [0, 0, 0, 0]) }));
      p.advance(ELEVEN_MINUTES);
      await p.Rain.check();
      p.serve(() => ({ status: 200, body: quarters(p.now, values) }));
      p.advance(ELEVEN_MINUTES);
      await p.Rain.check();
      const expected = minutes === null ? [] : [['sayLater', 'rain.soon', `Rain in about ${minutes} minutes in Utrecht`]];
      assert.deepEqual(p.said, expected, name);
    }
    p.page.close();
  });

  test('after a warning the flag holds while any quarter is wet and clears once all four are dry', async () => {
    const p = await rainPage();
    const steps = [
      [[0, 0, 0.3, 0], 30],
      [[0, 0.3, 0, 0], null], // the same shower: no second warning
      [[0.4, 0, 0, 0], null], // raining now
      [[0, 0.1, 0, 0], null], // 0.1 mm keeps the flag
      [[0, 0, 0.5, 0], null], // so this is still not announced
      [[0.05, 0, 0, 0.09], null], // all below 0.1: cleared
      [[0, 0.3, 0, 0], 15], // the next shower is announced again
    ];
    for (const [values, minutes] of steps) {
      p.said.length = 0;
      p.serve(() => ({ status: 200, body: quarters(p.now, values) }));
      p.advance(ELEVEN_MINUTES);
      await p.Rain.check();
      const expected = minutes === null ? [] : [['sayLater', 'rain.soon', `Rain in about ${minutes} minutes in Utrecht`]];
      assert.deepEqual(p.said, expected, JSON.stringify(values));
    }
    p.page.close();
  });

  test('the current quarter is the first whose end lies after now, else the first of the list', async () => {
    const p = await rainPage();
    // The list starts one quarter before the current one (now is 10:20, inside 10:15–10:30).
    const at = p.now;
    assert.deepEqual({ ...p.Rain.assess(quarters(at, [0.5, 0, 0, 0.3, 0, 0], { from: 1 }).minutely_15.time, [0.5, 0, 0, 0.3, 0, 0], at) },
      { dry: true, minutes: 30, clear: false });
    // Every quarter already over: the first one counts as current.
    const old = quarters(at - 3 * 3600_000, [0, 0.3, 0, 0]).minutely_15;
    assert.deepEqual({ ...p.Rain.assess(old.time, old.precipitation, at) }, { dry: true, minutes: 15, clear: false });
    // No values: nothing to judge.
    assert.equal(p.Rain.assess([], [], at), null);
    p.page.close();
  });

  test('asks the forecast for the home place through Net, at most once per 10 minutes', async () => {
    const p = await rainPage();
    p.serve(() => ({ status: 200, body: quarters(p.now, [0, 0, 0, 0]) }));
    await p.Rain.check();
    p.advance(9 * 60_000);
    await p.Rain.check();
    assert.equal(p.requests.length, 1);
    const url = new URL(p.requests[0]);
    assert.equal(url.searchParams.get('latitude'), '52.09');
    assert.equal(url.searchParams.get('minutely_15'), 'precipitation');
    p.page.close();
  });

  test('stays silent without a home place, with the internet switch off, and on every failure', async () => {
    const p = await rainPage();
    p.serve(() => ({ status: 200, body: quarters(p.now, [0, 0, 0.5, 0]) }));
    p.Store.data.widgets = [{ id: 'w', type: 'weather', state: { place: null } }];
    await p.Rain.check();
    assert.equal(p.requests.length, 0, 'no home: nothing asked');

    p.Store.data.widgets = [{ id: 'w', type: 'weather', state: { place: UTRECHT } }];
    p.Store.data.settings.parent = { internet: false };
    await p.Rain.check();
    assert.equal(p.requests.length, 0, 'internet off: nothing asked');

    p.Store.data.settings.parent.internet = true;
    for (const answer of [{ status: 500, body: {} }, { status: 200, body: { minutely_15: null } }, { status: 200, body: null }]) {
      p.serve(() => answer);
      p.advance(ELEVEN_MINUTES);
      await p.Rain.check();
    }
    assert.equal(p.requests.length, 3);
    assert.deepEqual(p.said, []);
    assert.equal(p.Rain.warned, false);
    p.page.close();
  });
});
