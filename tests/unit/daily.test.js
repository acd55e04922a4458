'use strict';
// The line of the day on the real board in jsdom, with the language packs from disk.
process.env.TZ = 'Europe/Amsterdam';

const { test, describe, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { loadPage, fetchUiFile, UI } = require('./harness.js');
const { fakeTime, settle: settleTurns } = require('./fake-time.js');

const SCRIPTS = ['i18n.js', 'store.js', 'persona.js', 'widgets.js', 'widgets/daily.js'];
const pack = (file) => JSON.parse(fs.readFileSync(path.join(UI, 'lang', file), 'utf8'));
const DAILY = { rivori: pack('rivori.en.json')['rivori.daily'], rire: pack('rire.en.json')['rire.daily'] };

const settle = () => settleTurns(4);

const pages = [];
afterEach(() => {
  for (const page of pages.splice(0)) page.close();
});

async function board(start, mode = 'rivori') {
  const clock = fakeTime(start);
  const page = loadPage(SCRIPTS, { useIndex: true, globals: { ...clock.globals, fetch: fetchUiFile } });
  pages.push(page);
  await page.get('I18n').set('en');
  await settle();
  const Store = page.get('Store');
  Store.data.settings.mode = mode;
  Store.data.layout = 2;
  Store.data.widgets = [{ id: 'd1', type: 'daily', zone: 'center', state: {} }];
  const Widgets = page.get('Widgets');
  Widgets.render();
  const card = () => page.document.querySelector('.w-daily');
  return {
    clock, Store, Widgets,
    logic: Widgets.types.daily.logic,
    shown: () => ({
      title: card().querySelector('.widget-title').textContent,
      line: card().querySelector('.util-daily-line').textContent,
      sign: card().querySelector('.util-daily-sign').textContent,
    }),
  };
}

/** Whole days since 1 January 1970 of a local calendar date. */
const dayOf = (y, m, d) => Date.UTC(y, m - 1, d) / 86400000;

describe('the local day number', () => {
  test('is the same all day and one more after local midnight, also on the days the clocks change', async () => {
    const { logic } = await board(Date.now());
    for (const [y, m, d] of [[2025, 1, 1], [2025, 3, 30], [2025, 10, 26], [2024, 2, 29], [1970, 1, 1]]) {
      const first = new Date(y, m - 1, d, 0, 0, 0, 0);
      const last = new Date(y, m - 1, d, 23, 59, 59, 999);
      assert.equal(logic.dayNumber(first), dayOf(y, m, d), `${y}-${m}-${d} 00:00`);
      assert.equal(logic.dayNumber(last), dayOf(y, m, d), `${y}-${m}-${d} 23:59:59.999`);
      assert.equal(logic.dayNumber(new Date(last.getTime() + 1)), dayOf(y, m, d) + 1, `${y}-${m}-${d} midnight`);
    }
  });

  test('picks the line at day number modulo the list length; no lines give an empty quote', async () => {
    const { logic } = await board(Date.now());
    const lines = ['a', 'b', 'c'];
    const day = new Date(2025, 5, 1, 12);
    assert.equal(logic.lineFor(lines, day), lines[dayOf(2025, 6, 1) % 3]);
    assert.equal(logic.lineFor([], day), '');
  });
});

describe('the widget', () => {
  test('shows the next line within a minute after local midnight, and keeps it all day', async () => {
    const start = new Date(2025, 2, 29, 23, 59, 30).getTime();
    const b = await board(start);
    assert.deepEqual(b.shown(), { title: 'RIVORI today', line: DAILY.rivori[dayOf(2025, 3, 29) % 7], sign: '— RIVORI' });
    b.clock.advance(59 * 1000);
    assert.equal(b.shown().line, DAILY.rivori[dayOf(2025, 3, 29) % 7]);
    b.clock.advance(1000);
    const next = DAILY.rivori[dayOf(2025, 3, 30) % 7];
    assert.equal(b.shown().line, next);
    b.clock.advance(23 * 60 * 60 * 1000 - 60 * 1000 - 1);
    assert.equal(b.shown().line, next);
  });

  test("in Rire mode: Rire's title, line and signature", async () => {
    const start = new Date(2025, 6, 4, 9).getTime();
    const b = await board(start);
    b.Store.data.settings.mode = 'rire';
    b.Widgets.render();
    assert.deepEqual(b.shown(), { title: 'Rire today', line: DAILY.rire[dayOf(2025, 7, 4) % 7], sign: '— Rire' });
  });
});
