// A page with the information widgets (news, market, space) and the update
// notice on a fake internet, with a hand-driven clock and a stand-in voice.
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const { loadPage, fetchUiFile } = require('./harness.js');
const { fakeTime, settle } = require('./fake-time.js');

const FIXTURES = path.join(__dirname, 'fixtures', 'info');
const SCRIPTS = ['i18n.js', 'store.js', 'dateutil.js', 'persona.js', 'parent.js', 'net.js', 'servicehosts.js', 'services.js', 'widgets.js',
  'widgets/news.js', 'widgets/market.js', 'widgets/space.js', 'updates.js'];

/** A fixture's text (tests/unit/fixtures/info/<name>). */
function fixture(name) {
  return fs.readFileSync(path.join(FIXTURES, name), 'utf8');
}

/**
 * `answer(url)` gives { status, body } (a body that is not text is sent as JSON), or a
 * promise of it, or throws to fail the transport; with `host` the page runs inside a stand-in host bridge
 * whose fetch answers the same way. Returns the page, its modules, the requests sent,
 * what the voice was asked to say, what was opened, and `mount(type, state)`.
 */
async function infoPage({ answer = () => ({ status: 404, body: '' }), lang = 'en', start = new Date(2025, 2, 5, 10, 20).getTime(), settings = {}, host = false } = {}) {
  const clock = fakeTime(start, { settle: 8 });
  const requests = [];
  const fetch = async (url) => {
    const address = String(url);
    if (address.startsWith('lang/')) return fetchUiFile(address);
    requests.push(address);
    // An answer may be a promise: one that never settles is a service that never answers.
    const { status, body } = await answer(address);
    const text = typeof body === 'string' ? body : JSON.stringify(body);
    return { status, ok: status >= 200 && status <= 299, json: async () => JSON.parse(text), text: async () => text };
  };
  const said = [];
  const opened = [];
  const Rivori = {
    say: (situation, info) => said.push(['say', situation, info]),
    sayLater: (situation, info) => said.push(['sayLater', situation, info]),
  };
  const globals = { ...clock.globals, fetch, Rivori, VERSION: '0.13.0', openExternal: (url) => opened.push(url) };
  // With `host`, requests go through a stand-in for the host's fetch (same fake internet).
  if (host) globals.rivoriHost = { fetch };
  const page = loadPage(SCRIPTS, { useIndex: true, globals });
  const I18n = page.get('I18n');
  await I18n.set(lang);
  const Store = page.get('Store');
  Object.assign(Store.data.settings, settings);
  const { WidgetUtil, Widgets } = { WidgetUtil: page.get('WidgetUtil'), Widgets: page.get('Widgets') };
  const saves = { count: 0 };

  /** Mounts a widget type into a fresh body; answers { body, state, stop(), text() }. */
  function mount(type, state) {
    const desc = Widgets.types[type];
    const body = page.document.createElement('div');
    page.document.body.append(body);
    const full = Object.assign(desc.defaultState ? desc.defaultState() : {}, state ?? {});
    const life = WidgetUtil.life();
    desc.mount(body, { state: full, save: () => { saves.count += 1; }, t: (k, v) => I18n.t(k, v), life });
    return { body, state: full, stop: () => life.stop(), text: () => body.textContent.replace(/\s+/g, ' ').trim() };
  }

  return {
    page,
    window: page.window,
    document: page.document,
    I18n,
    Store,
    Widgets,
    Services: page.get('Services'),
    News: page.get('News'),
    Market: page.get('Market'),
    Space: page.get('Space'),
    Updates: page.get('Updates'),
    requests,
    said,
    opened,
    saves,
    clock,
    mount,
    settle: () => settle(8),
    close: () => page.close(),
  };
}

module.exports = { infoPage, fixture, FIXTURES };
