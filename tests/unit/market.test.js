// The market widget: service answers read into rows, price and change formats,
// adding and removing symbols, and the unknown-symbol and offline forms.
'use strict';
process.env.TZ = 'Europe/Amsterdam';

const { test, describe } = require('node:test');
const assert = require('node:assert/strict');
const { infoPage, fixture } = require('./info-page.js');

/** The fake services: charts by symbol (404 for the rest) and the coin prices. */
function services({ coins = fixture('coins.json') } = {}) {
  const charts = { '%5EAEX': fixture('chart-aex.json'), 'ASML.AS': fixture('chart-asml.json') };
  return (url) => {
    const chart = /\/v8\/finance\/chart\/([^?]+)\?range=5d&interval=1d$/.exec(url);
    if (chart) return charts[chart[1]] ? { status: 200, body: charts[chart[1]] } : { status: 404, body: fixture('chart-unknown.json') };
    if (url.startsWith('https://api.coingecko.com/api/v3/simple/price?')) return { status: 200, body: coins };
    return { status: 404, body: '' };
  };
}

// Values made in the page's realm, as plain values of this one.
const plain = (v) => JSON.parse(JSON.stringify(v));
const rowsOf = (w) => [...w.body.querySelectorAll('.market-row')].map((r) => [...r.querySelectorAll('span')].map((s) => s.textContent));

describe('market answers', () => {
  test('a chart answer becomes a row; no price, a zero price or no result is unknown', async () => {
    const p = await infoPage();
    const { parseChart } = p.Market;
    assert.deepEqual({ ...parseChart(JSON.parse(fixture('chart-asml.json')), 'ASML.AS') }, {
      kind: 'stock', id: 'ASML.AS', name: 'ASML HOLDING', price: 612.4, currency: 'EUR', change: (612.4 / 600.4 - 1) * 100,
    });
    const aex = parseChart(JSON.parse(fixture('chart-aex.json')), '^AEX');
    assert.equal(aex.name, '^AEX', 'without shortName the symbol');
    assert.equal(aex.change, (912.35 / 921.5 - 1) * 100, 'a meta without bars: its previousClose');
    const meta = (m) => ({ chart: { result: [{ meta: m }] } });
    assert.equal(parseChart(meta({ regularMarketPrice: 10, currency: 'usd' }), 'X').currency, 'USD');
    assert.equal(parseChart(meta({ regularMarketPrice: 10, currency: '<b>' }), 'X').currency, 'EUR');
    // London quotes in pence: the row is in pounds, the change unaffected.
    const pence = parseChart(meta({ regularMarketPrice: 650, chartPreviousClose: 625, currency: 'GBp' }), 'HSBA.L');
    assert.deepEqual([pence.price, pence.currency, pence.change], [6.5, 'GBP', (650 / 625 - 1) * 100]);
    assert.equal(parseChart(meta({ regularMarketPrice: 650, currency: 'GBP' }), 'X').price, 650, 'whole pounds stay as they are');
    assert.equal(parseChart(meta({ regularMarketPrice: 10 }), 'X').change, null, 'no previous close: no change');
    for (const bad of [JSON.parse(fixture('chart-unknown.json')), meta({ regularMarketPrice: 0 }), meta({ shortName: 'X' }),
      meta({ regularMarketPrice: '12' }), {}, null, 'text']) {
      assert.equal(parseChart(bad, 'X'), null, JSON.stringify(bad));
    }
    p.close();
  });

  test('a stock\'s change is the day\'s: against the close of the trading day before the latest bar', async () => {
    const p = await infoPage();
    // Five-day answers in the shape of the chart service: bars at the session's opening time
    // (seconds), their closes with gaps as null; chartPreviousClose is the close before the five days.
    const at = (iso) => Date.parse(iso) / 1000;
    const chart = ({ price, bars, meta = {} }) => ({
      chart: {
        result: [{
          meta: { currency: 'EUR', symbol: 'X', regularMarketPrice: price, gmtoffset: 3600, ...meta },
          timestamp: bars.map(([time]) => at(time)),
          indicators: { quote: [{ open: bars.map(() => 1), close: bars.map(([, close]) => close) }] },
        }],
        error: null,
      },
    });
    const week = (closes) => ['2025-02-27', '2025-02-28', '2025-03-03', '2025-03-04', '2025-03-05']
      .map((day, i) => [`${day}T08:00:00Z`, closes[i]]).filter(([, close]) => close !== undefined);
    const cases = [
      // A captured answer: +3.76 % against the close before the window, +0.16 % against the day before.
      ['during the session', chart({ price: 612.4, bars: week([588.1, 590.5, 596.8, 611.42, 612.4]),
        meta: { chartPreviousClose: 590.2, regularMarketTime: at('2025-03-05T13:05:00Z') } }), 611.42],
      ['today\'s bar has no close yet', chart({ price: 603, bars: week([588.1, 590.5, 596.8, 600.4, null]),
        meta: { chartPreviousClose: 577.3, regularMarketTime: at('2025-03-05T08:00:05Z') } }), 600.4],
      ['a gap the day before: the last close there is', chart({ price: 603, bars: week([588.1, 590.5, 596.8, null, 603]),
        meta: { chartPreviousClose: 577.3 } }), 596.8],
      ['today\'s bar twice (at the opening and at the price\'s time)', chart({ price: 612.4,
        bars: [...week([588.1, 590.5, 596.8, 600.4, 611]), ['2025-03-05T13:05:00Z', 612.4]],
        meta: { chartPreviousClose: 577.3, regularMarketTime: at('2025-03-05T13:05:00Z') } }), 600.4],
      ['no bar yet for today, whose price is in', chart({ price: 603, bars: week([588.1, 590.5, 596.8, 600.4]),
        meta: { chartPreviousClose: 577.3, regularMarketTime: at('2025-03-05T09:30:00Z') } }), 600.4],
      ['on a Saturday: Friday against Thursday', chart({ price: 590.5, bars: week([588.1, 590.5]),
        meta: { chartPreviousClose: 577.3, regularMarketTime: at('2025-02-28T16:35:00Z') } }), 588.1],
      // Auckland opens at 10:00 (21:00 UTC the day before) and closes at 17:00 (04:00 UTC): one local day.
      ['days are the exchange\'s own', chart({ price: 4.2,
        bars: [['2025-03-02T21:00:00Z', 4.0], ['2025-03-03T21:00:00Z', 4.1], ['2025-03-04T21:00:00Z', 4.2]],
        meta: { gmtoffset: 46800, chartPreviousClose: 3.5, regularMarketTime: at('2025-03-05T04:00:00Z') } }), 4.1],
      ['one bar only: previousClose', chart({ price: 612.4, bars: week([undefined, undefined, undefined, undefined, 612.4]),
        meta: { previousClose: 600.4, chartPreviousClose: 577.3 } }), 600.4],
      ['one bar only, no previousClose: chartPreviousClose', chart({ price: 612.4,
        bars: week([undefined, undefined, undefined, undefined, 612.4]), meta: { chartPreviousClose: 577.3 } }), 577.3],
      ['every earlier close null or 0: previousClose', chart({ price: 612.4, bars: week([null, 0, null, null, 612.4]),
        meta: { previousClose: 600.4, chartPreviousClose: 577.3 } }), 600.4],
      ['bars without closes: previousClose', { chart: { result: [{ meta: { regularMarketPrice: 612.4, previousClose: 600.4,
        chartPreviousClose: 577.3 }, timestamp: [at('2025-03-04T08:00:00Z'), at('2025-03-05T08:00:00Z')], indicators: {} }] } }, 600.4],
      ['no previous close anywhere', chart({ price: 612.4, bars: week([undefined, undefined, undefined, undefined, 612.4]) }), null],
    ];
    for (const [name, answer, previous] of cases) {
      const row = p.Market.parseChart(answer, 'X');
      const price = answer.chart.result[0].meta.regularMarketPrice;
      assert.equal(row.change, previous === null ? null : (price / previous - 1) * 100, name);
    }
    const captured = p.Market.parseChart(cases[0][1], 'X');
    assert.equal(p.Market.formatChange(captured.change, 'en-GB'), '▲ 0.16%');
    p.close();
  });

  test('coins keep the list order, lose the ones missing from the answer and are named by id', async () => {
    const p = await infoPage();
    const rows = p.Market.parseCoins({ 'shiba-inu': { eur: 0.00002 }, bitcoin: { eur: 1, eur_24h_change: 3 }, solana: { usd: 5 } },
      ['bitcoin', 'solana', 'shiba-inu', 'toString']);
    assert.deepEqual(plain(rows.map((r) => [r.name, r.price, r.change])), [['Bitcoin', 1, 3], ['Shiba-inu', 0.00002, null]]);
    assert.equal(p.Market.coinsUrl(['bitcoin', 'shiba inu']),
      'https://api.coingecko.com/api/v3/simple/price?ids=bitcoin,shiba%20inu&vs_currencies=eur&include_24hr_change=true');
    assert.equal(p.Market.stockUrl('^AEX'), 'https://query1.finance.yahoo.com/v8/finance/chart/%5EAEX?range=5d&interval=1d');
    p.close();
  });

  test('prices are whole from 100, else in the currency\'s decimals; changes have two decimals and an arrow', async () => {
    const p = await infoPage();
    const { formatPrice, formatChange } = p.Market;
    const nbsp = (s) => s.replace(/\u00a0|\u202f/g, ' ');
    const cases = [
      [1234.5, 'EUR', 'en-GB', '€1,235'],
      [12.3, 'EUR', 'en-GB', '€12.30'],
      [99.999, 'USD', 'en-GB', 'US$100.00'],
      [100, 'USD', 'en-GB', 'US$100'],
      [1234.5, 'EUR', 'nl-NL', '€ 1.235'],
      [12.3, 'EUR', 'nl-NL', '€ 12,30'],
      [45.6, 'JPY', 'en-GB', 'JP¥46'],
      [12.3, 'XYZ', 'en-GB', 'XYZ 12.30'],
    ];
    for (const [price, currency, locale, expected] of cases) {
      assert.equal(nbsp(formatPrice(price, currency, locale)), expected, `${price} ${currency} ${locale}`);
    }
    assert.equal(formatChange(1.23456, 'en-GB'), '▲ 1.23%');
    assert.equal(formatChange(-0.5, 'nl-NL'), '▼ 0,50%');
    assert.equal(formatChange(0, 'en-GB'), '▲ 0.00%');
    assert.equal(formatChange(null, 'en-GB'), '');
    p.close();
  });

  test('typed text is added as an upper-case symbol or a hyphenated lower-case coin id, once', async () => {
    const p = await infoPage();
    const state = { stocks: ['^AEX'], coins: ['bitcoin'] };
    const cases = [
      ['  Shiba   Inu ', 'coin', { stocks: ['^AEX'], coins: ['bitcoin', 'shiba-inu'] }],
      ['Bitcoin', 'coin', state],
      ['aapl', 'stock', { stocks: ['^AEX', 'AAPL'], coins: ['bitcoin'] }],
      ['^aex', 'stock', state],
      ['   ', 'stock', state],
    ];
    for (const [text, kind, expected] of cases) {
      const next = p.Market.addSymbol(state, text, kind);
      assert.deepEqual(plain(next), plain(expected), `${kind} "${text}"`);
      if (expected === state) assert.equal(next, state, 'nothing added: the same state');
    }
    p.close();
  });
});

describe('the market widget', () => {
  test('an unknown symbol gets its own row while the other stocks and the coins show', async () => {
    const p = await infoPage({ answer: services() });
    const w = p.mount('market', { stocks: ['^AEX', 'NOPE', 'ASML.AS'], coins: ['bitcoin', 'dogecoin', 'ethereum'] });
    assert.equal(w.text(), 'Fetching…');
    await p.settle();
    assert.deepEqual(rowsOf(w), [
      ['^AEX', '€912', '▼ 0.99%'],
      ['NOPE: unknown'],
      ['ASML HOLDING', '€612', '▲ 2.00%'],
      ['Bitcoin', '€61,235', '▼ 1.23%'],
      ['Ethereum', '€3,012', '▲ 2.50%'],
    ]);
    assert.equal(w.body.querySelector('.market-change.down').textContent, '▼ 0.99%');
    assert.match(w.text(), /For information only, not advice\./);
    assert.equal(p.requests.filter((u) => u.includes('coingecko')).length, 1, 'all coins in one request');
    p.close();
  });

  test('adding and removing change the stored lists, save and reload', async () => {
    const p = await infoPage({ answer: services() });
    const w = p.mount('market', { stocks: ['ASML.AS'], coins: [] });
    await p.settle();
    assert.equal(p.requests.some((u) => u.includes('coingecko')), false, 'no coin request for an empty list');
    w.body.querySelector('.market-input').value = 'Shiba Inu';
    w.body.querySelector('.market-kind').value = 'coin';
    w.body.querySelector('.market-add').dispatchEvent(new p.window.Event('submit', { cancelable: true }));
    await p.settle();
    assert.deepEqual(plain(w.state.coins), ['shiba-inu']);
    assert.equal(p.saves.count, 1);
    assert.ok(p.requests.at(-1).includes('ids=shiba-inu'));
    w.body.querySelector('.market-remove').click();
    await p.settle();
    assert.deepEqual(plain(w.state.stocks), []);
    assert.equal(p.saves.count, 2);
    p.close();
  });

  test('an unknown symbol can be removed from its own row; after a removal the keyboard stays in the widget', async () => {
    const p = await infoPage({ answer: services() });
    const w = p.mount('market', { stocks: ['^AEX', 'NOPE', 'ASML.AS'], coins: [] });
    await p.settle();
    const removeRow = async (name) => {
      const row = [...w.body.querySelectorAll('.market-row')].find((r) => r.querySelector('.market-name').textContent === name);
      const x = row.querySelector('.market-remove');
      x.focus();
      x.click();
      await p.settle();
    };
    const focused = () => {
      const a = p.document.activeElement;
      return a.classList.contains('market-remove') ? a.closest('.market-row').querySelector('.market-name').textContent : a.className;
    };
    await removeRow('NOPE: unknown');
    assert.deepEqual(plain(w.state.stocks), ['^AEX', 'ASML.AS']);
    assert.equal(focused(), 'ASML HOLDING', 'the row that moved up');
    await removeRow('ASML HOLDING');
    assert.equal(focused(), 'market-input', 'no row below: the text field');
    assert.equal(p.saves.count, 2);
    p.close();
  });

  test('with the internet switch off only the failure text shows and nothing is sent', async () => {
    const p = await infoPage({ answer: services(), settings: { parent: { internet: false } } });
    const w = p.mount('market');
    await p.settle();
    assert.equal(w.text(), 'Internet widgets are switched off.');
    assert.deepEqual(p.requests, []);
    p.close();
  });

  test('without any answer every stock is unknown and the form stays usable', async () => {
    const p = await infoPage({ answer: () => { throw new Error('no route'); } });
    const w = p.mount('market', { stocks: ['^AEX'], coins: ['bitcoin'] });
    await p.settle();
    assert.deepEqual(rowsOf(w), [['^AEX: unknown']]);
    assert.ok(w.body.querySelector('.market-add'));
    p.close();
  });

  test('the widget is offered only in the RIVORI mode; damaged lists are repaired on mount', async () => {
    const p = await infoPage({ answer: services() });
    assert.deepEqual(plain(p.Widgets.types.market.modes), ['rivori']);
    const w = p.mount('market', { stocks: 'ASML.AS', coins: ['bitcoin', 7, 'bitcoin', ' '] });
    assert.deepEqual(plain([w.state.stocks, w.state.coins]), [['^AEX', 'ASML.AS'], ['bitcoin']]);
    await p.settle();
    p.close();
  });
});
