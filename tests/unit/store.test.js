'use strict';
process.env.TZ = 'Europe/Amsterdam';

const { test, describe, mock, beforeEach, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const { loadPage } = require('./harness.js');

/** Console stand-in that keeps what the page logs. */
function recorder() {
  const lines = [];
  const log = (...args) => lines.push(args);
  return { lines, console: { error: log, warn: log, log, info: log, debug: log } };
}

/**
 * A fake host bridge: answers `invoke` from a table of handlers and records each call
 * with its arguments and the (mocked) time.
 */
function fakeHost(handlers) {
  const calls = [];
  return {
    calls,
    rivoriHost: {
      invoke: async (cmd, args) => {
        calls.push({ cmd, args, at: Date.now() });
        const h = handlers[cmd];
        if (!h) throw new Error(`unknown command ${cmd}`);
        return h(args);
      },
    },
  };
}

function page({ host, stored } = {}) {
  const rec = recorder();
  const globals = { console: rec.console, setTimeout, clearTimeout };
  if (host) globals.rivoriHost = host.rivoriHost;
  const p = loadPage(['i18n.js', 'store.js', 'dateutil.js'], { globals });
  if (stored !== undefined) p.window.localStorage.setItem('rivori.data', stored);
  return { ...p, Store: p.get('Store'), logged: rec.lines };
}

const labels = (logged) => logged.map((args) => args[0]);
/** A copy made of this realm's objects, for deep comparison with page values. */
const plain = (value) => JSON.parse(JSON.stringify(value));

describe('Store.load builds the model', () => {
  test('an empty data text gives the new model', async () => {
    for (const text of ['', '  \n ']) {
      const { Store } = page({ host: fakeHost({ load_store: () => text, store_status: () => ({ set_aside: [] }) }) });
      const data = await Store.load();
      assert.deepEqual(plain(data), {
        version: 1, events: [], tasks: [], settings: { browserUrl: data.settings.browserUrl }, widgets: null,
      });
      assert.match(data.settings.browserUrl, /^https:\/\//);
      assert.equal(Store.data, data);
    }
  });

  test('members of the file win one level deep; settings are merged member by member', async () => {
    const cases = [
      { file: { settings: { sound: false } }, check: (d) => { assert.match(d.settings.browserUrl, /^https:/); assert.equal(d.settings.sound, false); } },
      { file: { settings: { browserUrl: 'https://example.org/' } }, check: (d) => assert.equal(d.settings.browserUrl, 'https://example.org/') },
      { file: { tasks: [{ id: 'a' }] }, check: (d) => { assert.deepEqual(plain(d.events), []); assert.equal(d.tasks[0].id, 'a'); } },
      { file: { settings: { parent: { mail: false } } }, check: (d) => assert.deepEqual(plain(d.settings.parent), { mail: false }) },
      { file: { settings: null, widgets: [] }, check: (d) => { assert.match(d.settings.browserUrl, /^https:/); assert.deepEqual(plain(d.widgets), []); } },
    ];
    for (const { file, check } of cases) {
      const { Store } = page({ stored: JSON.stringify(file) });
      check(await Store.load());
    }
  });

  test('unknown members and widget records of unknown types are written back unchanged', async () => {
    const file = {
      version: 1, events: [], tasks: [], settings: { browserUrl: 'x', future: { a: [1, 2] } },
      widgets: [{ id: 'w1', type: 'hologram', zone: 'left', state: { beam: 3 } }], layout: 2,
      extra: { keep: true },
    };
    const text = JSON.stringify(file).replace('"extra"', '"__proto__":{"odd":1},"extra"');
    const { Store, window } = page({ stored: text });
    await Store.load();
    await Store.flush();
    const saved = JSON.parse(window.localStorage.getItem('rivori.data'));
    assert.deepEqual(saved.widgets, file.widgets);
    assert.deepEqual(saved.extra, { keep: true });
    assert.deepEqual(saved.settings.future, { a: [1, 2] });
    assert.equal(saved.layout, 2);
    assert.ok(Object.prototype.hasOwnProperty.call(saved, '__proto__'), 'a member named __proto__ survives');
  });

  test('a text that is not a JSON object leaves the new model and logs "Gegevensbestand onleesbaar"', async () => {
    for (const text of ['{"events": [', 'null', '[1,2]', '"text"']) {
      const { Store, logged } = page({ stored: text });
      const data = await Store.load();
      assert.deepEqual(plain(data.events), []);
      assert.equal(data.widgets, null);
      assert.deepEqual(labels(logged), ['Gegevensbestand onleesbaar'], text);
    }
  });

  test('a failing load_store logs "Laden mislukt" and starts with the new model', async () => {
    const host = fakeHost({ load_store: () => { throw new Error('denied'); } });
    const { Store, logged } = page({ host });
    const data = await Store.load();
    assert.deepEqual(plain(data.tasks), []);
    assert.deepEqual(labels(logged), ['Laden mislukt']);
  });
});

describe('Store saving', () => {
  test('the saved text uses one space of indentation, new-model members first', async () => {
    const { Store, window } = page({ stored: '{"zeta":1,"widgets":[],"version":1}' });
    await Store.load();
    await Store.flush();
    const text = window.localStorage.getItem('rivori.data');
    assert.ok(text.startsWith('{\n "version": 1,\n "events": []'), text.slice(0, 40));
    assert.deepEqual(Object.keys(JSON.parse(text)), ['version', 'events', 'tasks', 'settings', 'widgets', 'zeta']);
  });

  test('a failing save_store logs "Opslaan mislukt", keeps the model, and the next change saves again', async () => {
    let fail = true;
    const host = fakeHost({
      load_store: () => '{"tasks":[{"id":"t"}]}',
      store_status: () => ({ set_aside: [] }),
      save_store: () => { if (fail) throw new Error('disk full'); return null; },
    });
    const { Store, logged } = page({ host });
    await Store.load();
    assert.equal(await Store.flush(), false);
    assert.deepEqual(labels(logged), ['Opslaan mislukt']);
    assert.equal(Store.data.tasks[0].id, 't');
    fail = false;
    assert.equal(await Store.flush(), true);
    const saves = host.calls.filter((c) => c.cmd === 'save_store');
    assert.equal(saves.length, 2);
    assert.equal(JSON.parse(saves[1].args.data).tasks[0].id, 't');
  });

  describe('debounce (fake timers)', () => {
    beforeEach(() => mock.timers.enable({ apis: ['setTimeout', 'Date'], now: 1_000_000 }));
    afterEach(() => mock.timers.reset());

    async function setup() {
      const host = fakeHost({ load_store: () => '', store_status: () => ({ set_aside: [] }), save_store: () => null });
      const p = page({ host });
      await p.Store.load();
      const saves = () => host.calls.filter((c) => c.cmd === 'save_store').map((c) => c.at - 1_000_000);
      return { ...p, saves };
    }

    test('ten persist calls 100 ms apart lead to one save 500 ms after the last', async () => {
      const { Store, saves } = await setup();
      for (let i = 0; i < 10; i += 1) {
        Store.persist();
        mock.timers.tick(100);
      }
      assert.deepEqual(saves(), []);
      mock.timers.tick(399);
      assert.deepEqual(saves(), []);
      mock.timers.tick(1);
      assert.deepEqual(saves(), [900 + 500]);
      mock.timers.tick(5000);
      assert.equal(saves().length, 1);
    });

    test('changed followed by persist saves 500 ms after the persist; persist then changed, 300 ms after', async () => {
      const { Store, saves } = await setup();
      Store.changed();
      mock.timers.tick(200);
      Store.persist();
      mock.timers.tick(499);
      assert.equal(saves().length, 0);
      mock.timers.tick(1);
      assert.deepEqual(saves(), [700]);
      Store.persist();
      mock.timers.tick(100);
      Store.changed();
      mock.timers.tick(299);
      assert.equal(saves().length, 1);
      mock.timers.tick(1);
      assert.deepEqual(saves(), [700, 1100]);
    });

    test('flush saves at once and cancels the pending save', async () => {
      const { Store, saves } = await setup();
      Store.persist();
      mock.timers.tick(100);
      await Store.flush();
      mock.timers.tick(5000);
      assert.deepEqual(saves(), [100]);
    });

    test('changed calls every listener at once, in the order added, each function once', async () => {
      const { Store, saves } = await setup();
      const seen = [];
      const a = (d) => seen.push(['a', d]);
      const b = () => seen.push(['b']);
      Store.onChange(a);
      Store.onChange(b);
      Store.onChange(a);
      Store.changed();
      Store.changed();
      assert.deepEqual(seen.map((s) => s[0]), ['a', 'b', 'a', 'b']);
      assert.equal(seen[0][1], Store.data);
      assert.deepEqual(saves(), []);
    });

    test('a listener that throws still lets the change be saved', async () => {
      const { Store, saves } = await setup();
      Store.onChange(() => { throw new Error('redraw failed'); });
      assert.throws(() => Store.changed(), /redraw failed/);
      mock.timers.tick(300);
      assert.deepEqual(saves(), [300]);
    });
  });
});

describe('nothing is saved before the data has been read (fake host bridge)', () => {
  beforeEach(() => mock.timers.enable({ apis: ['setTimeout', 'Date'], now: 1_000_000 }));
  afterEach(() => mock.timers.reset());

  /** A host whose load_store answers only when the test says so. */
  function slowHost(answer) {
    let answerNow = null;
    const host = fakeHost({
      load_store: () => new Promise((resolve) => { answerNow = () => resolve(answer); }),
      store_status: () => ({ set_aside: [], generation: 7 }),
      save_store: () => null,
    });
    const settle = async () => { for (let i = 0; i < 30; i += 1) await Promise.resolve(); };
    return { host, answer: async () => { answerNow(); await settle(); }, settle };
  }
  const saves = (host) => host.calls.filter((c) => c.cmd === 'save_store');
  const stored = JSON.stringify({ version: 1, tasks: [{ id: 'echt', title: 'Huiswerk' }], widgets: [] }, null, 1);

  test('while loading, changes, scheduled saves and flushes send nothing; a flush waits and then has nothing to save', async () => {
    const slow = slowHost(stored);
    const { Store } = page({ host: slow.host });
    assert.equal(Store.state, 'loading', 'the page starts loading, not saved');
    const loaded = Store.load();
    Store.data.settings.sound = false;
    Store.persist();
    Store.changed();
    let flushed = null;
    Store.flush().then((ok) => { flushed = ok; });
    mock.timers.tick(5000);
    await slow.settle();
    assert.equal(flushed, null, 'the flush waits for the load');
    assert.deepEqual(saves(slow.host), []);

    await slow.answer();
    await loaded;
    assert.equal(flushed, true, 'nothing changed since the load: the file holds it');
    mock.timers.tick(5000);
    await slow.settle();
    assert.deepEqual(saves(slow.host), [], 'the stand-in model is never written');
    assert.equal(Store.state, 'saved');
    assert.equal(Store.data.tasks[0].id, 'echt');
    assert.equal(Store.data.settings.sound, undefined, 'a change to the stand-in model is gone with it');

    // From now on a change is saved with the page's number the host gave after the load.
    Store.persist();
    assert.equal(Store.unsaved, true);
    mock.timers.tick(500);
    await slow.settle();
    assert.equal(saves(slow.host).length, 1);
    assert.equal(saves(slow.host)[0].args.generation, 7);
    assert.equal(JSON.parse(saves(slow.host)[0].args.data).tasks[0].id, 'echt');
    assert.equal(Store.unsaved, false);
  });

  test('a flush waiting for a load that fails or never answers sends nothing', async () => {
    const failing = fakeHost({ load_store: () => Promise.reject(new Error('denied')), save_store: () => null });
    const a = page({ host: failing });
    const flushed = a.Store.flush();
    await a.Store.load();
    assert.equal(await flushed, false);
    assert.equal(a.Store.state, 'unread');

    const never = fakeHost({ load_store: () => new Promise(() => {}), save_store: () => null });
    const b = page({ host: never });
    b.Store.load();
    let answer = null;
    b.Store.flush().then((ok) => { answer = ok; });
    mock.timers.tick(19999);
    await Promise.resolve();
    assert.equal(answer, null);
    mock.timers.tick(1);
    for (let i = 0; i < 10; i += 1) await Promise.resolve();
    assert.equal(answer, false, 'the load limit ends the wait');
    assert.equal(b.Store.state, 'unread');
    assert.deepEqual(saves(failing).concat(saves(never)), []);
  });

  test('a host that gives the page no number is saved to without one', async () => {
    const host = fakeHost({ load_store: () => stored, store_status: () => ({ set_aside: [] }), save_store: () => null });
    const { Store } = page({ host });
    await Store.load();
    await Store.flush();
    assert.deepEqual(Object.keys(saves(host)[0].args), ['data']);
  });
});

describe('data recovery through the host (fake host bridge)', () => {
  const good = JSON.stringify({ tasks: [{ id: 'from-backup' }] });

  function recoveringHost(answers, status = ['rivori-data.json.unreadable']) {
    const queue = answers.slice();
    return fakeHost({
      load_store: () => queue.shift(),
      reject_store: () => (queue.length ? queue.shift() : ''),
      store_status: () => ({ set_aside: status }),
      save_store: () => null,
    });
  }

  test('an unreadable file is rejected and the next candidate is used', async () => {
    const host = recoveringHost(['{"tasks": [', good]);
    const { Store, logged } = page({ host });
    const data = await Store.load();
    assert.equal(data.tasks[0].id, 'from-backup');
    assert.deepEqual(host.calls.map((c) => c.cmd), ['load_store', 'reject_store', 'store_status']);
    assert.deepEqual(plain(Store.recovery), { setAside: ['rivori-data.json.unreadable'], recovered: true });
    assert.deepEqual(labels(logged), ['Gegevensbestand onleesbaar']);
    await Store.flush();
    const saved = host.calls.find((c) => c.cmd === 'save_store');
    assert.equal(JSON.parse(saved.args.data).tasks[0].id, 'from-backup', 'the next save writes the recovered model');
  });

  test('when no candidate is readable the page starts fresh and says so', async () => {
    const cases = [
      { answers: ['{bad', ''], rejects: 1 },
      { answers: ['{bad', 'null', '[]', ''], rejects: 3 },
      { answers: ['{bad', '{bad', '{bad', '{bad', '{bad', good], rejects: 3 },
    ];
    for (const { answers, rejects } of cases) {
      const host = recoveringHost(answers, ['a.json', 'b.json']);
      const { Store } = page({ host });
      const data = await Store.load();
      assert.deepEqual(plain(data.tasks), []);
      assert.equal(host.calls.filter((c) => c.cmd === 'reject_store').length, rejects, answers.join(' | '));
      assert.deepEqual(plain(Store.recovery), { setAside: ['a.json', 'b.json'], recovered: false });
    }
  });

  test('a readable file needs no rejection and gives no notice', async () => {
    const host = recoveringHost([good], []);
    const { Store } = page({ host });
    await Store.load();
    assert.deepEqual(host.calls.map((c) => c.cmd), ['load_store', 'store_status']);
    assert.equal(Store.recovery, null);
  });

  test('a host without the recovery commands still starts (fresh) and logs the failure', async () => {
    const host = fakeHost({ load_store: () => '{bad', save_store: () => null });
    const { Store, logged } = page({ host });
    const data = await Store.load();
    assert.deepEqual(plain(data.events), []);
    assert.deepEqual(labels(logged), ['Gegevensbestand onleesbaar', 'Laden mislukt', 'Laden mislukt']);
    assert.equal(Store.recovery, null);
  });
});

describe('identifiers and dates', () => {
  test('uid is the time in base 36 followed by up to five base-36 digits', () => {
    const { Store, window } = page();
    const before = window.Date.now();
    const ids = Array.from({ length: 200 }, () => Store.uid());
    const stamp = before.toString(36);
    for (const id of ids) {
      assert.match(id, /^[0-9a-z]+$/);
      assert.ok(id.length > stamp.length && id.length <= stamp.length + 5, id);
    }
    assert.equal(new Set(ids).size, ids.length);
  });

  test('DateUtil.key and parse work in local time around midnight', () => {
    const p = page();
    const DateUtil = p.get('DateUtil');
    const D = p.window.Date;
    const cases = [
      [new D(2025, 2, 5, 23, 59, 59), '2025-03-05'],
      [new D(2025, 2, 6, 0, 0, 0), '2025-03-06'],
      [new D(2025, 11, 31, 23, 59), '2025-12-31'],
      [new D(2025, 2, 30, 3, 0), '2025-03-30'],
    ];
    for (const [date, key] of cases) assert.equal(DateUtil.key(date), key);
    const midnight = DateUtil.parse('2025-03-05');
    assert.deepEqual([midnight.getFullYear(), midnight.getMonth(), midnight.getDate(), midnight.getHours(), midnight.getMinutes()], [2025, 2, 5, 0, 0]);
    assert.equal(DateUtil.key(DateUtil.parse('2024-02-29')), '2024-02-29');
    assert.equal(DateUtil.today(), DateUtil.key(new D()));
  });

  test('DateUtil.locale follows the screen language', () => {
    const p = page();
    assert.equal(p.get('DateUtil').locale(), 'en-GB');
    p.run("Object.defineProperty(I18n, 'current', { get: () => 'nl' })");
    assert.equal(p.get('DateUtil').locale(), 'nl-NL');
  });
});
