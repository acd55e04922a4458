// Saving that fails is seen: the page retries with back-off, shows a quiet line while
// changes are not on disk, never writes after a failed load, and closing with a failed
// save says so first (a second click still closes).
'use strict';

const { test, describe } = require('node:test');
const assert = require('node:assert/strict');
const { loadPage, fetchUiFile } = require('./harness.js');
const { fakeTime } = require('./fake-time.js');

const START = Date.UTC(2026, 11, 13, 9, 0, 0);

/**
 * The page shell (store and start-up) inside a fake host whose save_store fails while
 * `host.failing` is true and whose load_store fails when `loadFails`. With `slowLoad` the
 * load answers only on `host.answerLoad()`; `host.emit(event)` plays a host event (as the
 * window manager's close request arrives).
 */
async function shell({ loadFails = false, slowLoad = false } = {}) {
  const clock = fakeTime(START, { settle: 8 });
  const host = { failing: false, calls: [], saved: [], handlers: {}, answerLoad: null };
  const stored = '{"version":1,"tasks":[{"id":"t1","title":"Lezen"}]}';
  host.emit = (event, detail) => (host.handlers[event] ?? []).map((fn) => fn(detail)).length > 0;
  const rivoriHost = {
    invoke: async (cmd, args) => {
      host.calls.push({ cmd, args, at: clock.now() - START });
      if (cmd === 'load_store') {
        if (loadFails) throw new Error('no answer');
        if (slowLoad) return new Promise((resolve) => { host.answerLoad = () => resolve(stored); });
        return stored;
      }
      if (cmd === 'store_status') return { set_aside: [], generation: 3 };
      if (cmd === 'save_store') {
        if (host.failing) throw new Error('Read-only file system (os error 30)');
        host.saved.push(args.data);
        return null;
      }
      if (cmd === 'page_recovery' || cmd === 'window_close_cancel') return null;
      throw new Error(`unknown command: ${cmd}`);
    },
    on: (event, fn) => { (host.handlers[event] ??= []).push(fn); return () => {}; },
    window: { close: async () => { host.calls.push({ cmd: 'close', at: clock.now() - START }); } },
  };
  const quiet = { error() {}, warn() {}, log() {}, info() {} };
  const p = loadPage(['i18n.js', 'store.js', 'dateutil.js', 'app.js'], {
    useIndex: true,
    url: 'http://127.0.0.1/',
    globals: { ...clock.globals, fetch: fetchUiFile, rivoriHost, console: quiet },
  });
  p.window.localStorage.setItem('rivori.lang', 'en');
  await clock.advance(50);
  const Store = p.get('Store');
  const $ = (id) => p.document.getElementById(id);
  const count = (cmd) => host.calls.filter((c) => c.cmd === cmd).length;
  return { ...p, clock, host, Store, $, count };
}

describe('a failing save', () => {
  test('is retried after 2, 4 and 8 s while a quiet line says the changes are not saved; success clears it', async () => {
    const s = await shell();
    assert.equal(s.Store.state, 'saved');
    s.host.failing = true;
    s.Store.data.tasks.push({ id: 't2', title: 'Nieuw' });
    s.Store.changed();
    await s.clock.advance(300);
    assert.equal(s.count('save_store'), 1);
    assert.equal(s.Store.state, 'failing');
    const line = s.$('save-state');
    assert.ok(line && !line.hidden, 'the line is shown');
    assert.equal(line.textContent, 'Your changes are not saved yet. RIVORI keeps trying.');
    assert.equal(line.getAttribute('role'), 'status');

    const first = s.host.calls.filter((c) => c.cmd === 'save_store').at(-1).at;
    await s.clock.advance(2000 + 4000);
    const tries = s.host.calls.filter((c) => c.cmd === 'save_store').map((c) => c.at - first);
    assert.deepEqual(tries, [0, 2000, 6000], 'back-off doubles');

    s.host.failing = false;
    await s.clock.advance(8000);
    assert.equal(s.Store.state, 'saved');
    assert.equal(s.$('save-state').hidden, true);
    assert.equal(JSON.parse(s.host.saved.at(-1)).tasks[1].title, 'Nieuw', 'the change reached the disk');
    const settled = s.count('save_store');
    await s.clock.advance(120000);
    assert.equal(s.count('save_store'), settled, 'no more tries once saved');

    // The line follows the language.
    s.host.failing = true;
    s.Store.persist();
    await s.clock.advance(500);
    await s.get('I18n').set('nl');
    await s.clock.advance(10);
    assert.equal(s.$('save-state').textContent, 'Je wijzigingen zijn nog niet bewaard. RIVORI probeert het opnieuw.');
    s.close();
  });

  test('the tries never come closer than the back-off, and never further apart than a minute', async () => {
    const s = await shell();
    s.host.failing = true;
    await s.Store.flush();
    await s.clock.advance(10 * 60 * 1000);
    const at = s.host.calls.filter((c) => c.cmd === 'save_store').map((c) => c.at);
    const gaps = at.slice(1).map((t, i) => t - at[i]);
    assert.deepEqual(gaps.slice(0, 6), [2000, 4000, 8000, 16000, 32000, 60000]);
    assert.ok(gaps.every((g) => g <= 60000));
    s.close();
  });
});

describe('closing', () => {
  test('with a failed save the window stays open and says so; a second click closes at once', async () => {
    const s = await shell();
    s.host.failing = true;
    s.Store.persist();
    s.$('btn-close').click();
    await s.clock.advance(5000);
    assert.equal(s.count('close'), 0, 'not closed over unsaved changes');
    assert.equal(s.$('rivori-detail').textContent, 'Your latest changes could not be saved. Click × again to close anyway.');
    assert.equal(s.count('window_close_cancel'), 1, 'the host hands the next close request to the page');
    s.$('btn-close').click();
    await s.clock.advance(10);
    assert.equal(s.count('close'), 1);
    s.close();
  });

  test('with a good save the window closes after the save', async () => {
    const s = await shell();
    s.Store.persist();
    s.$('btn-close').click();
    await s.clock.advance(5000);
    assert.equal(s.count('close'), 1);
    assert.ok(s.host.saved.length >= 1);
    s.close();
  });
});

describe('a failed load', () => {
  test('shows the notice, and no change, save or close ever sends save_store', async () => {
    const s = await shell({ loadFails: true });
    assert.equal(s.Store.state, 'unread');
    assert.equal(s.$('reminder-banner').hidden, false);
    assert.equal(s.$('reminder-text').textContent,
      'Your saved data could not be read. RIVORI starts empty and writes nothing over your data; what you change now is not saved.');
    s.Store.data.tasks.push({ id: 'x', title: 'kwijt' });
    s.Store.changed();
    await s.clock.advance(60000);
    assert.equal(await s.Store.flush(), false);
    s.$('btn-close').click();
    await s.clock.advance(5000);
    s.$('btn-close').click();
    await s.clock.advance(10);
    assert.equal(s.count('save_store'), 0);
    assert.equal(s.count('close'), 1);
    s.close();
  });

  test('a load that never answers counts as failed after 20 s', async () => {
    const clock = fakeTime(START, { settle: 4 });
    const p = loadPage(['store.js'], {
      globals: { ...clock.globals, console: { error() {} }, rivoriHost: { invoke: (cmd) => (cmd === 'load_store' ? new Promise(() => {}) : Promise.resolve(null)) } },
    });
    const Store = p.get('Store');
    let loaded = false;
    Store.load().then(() => { loaded = true; });
    await clock.advance(19999);
    assert.equal(loaded, false);
    await clock.advance(1);
    assert.equal(loaded, true);
    assert.equal(Store.state, 'unread');
    p.close();
  });
});

describe('a close or a change while the data is still being read', () => {
  test('the close button or the window manager\'s close, with a settings change, save nothing; once read, the window closes', async () => {
    const ways = {
      'close button': (s) => s.$('btn-close').click(),
      'window manager (Alt+F4)': (s) => assert.equal(s.host.emit('close-requested'), true, 'the page takes the request'),
    };
    for (const [way, close] of Object.entries(ways)) {
      const s = await shell({ slowLoad: true });
      assert.equal(s.Store.state, 'loading');
      close(s);
      s.Store.data.settings.sound = false;
      s.Store.persist();
      await s.clock.advance(10000);
      assert.equal(s.count('save_store'), 0, way);
      assert.equal(s.count('close'), 0, `${way}: the close waits for the load`);

      s.host.answerLoad();
      await s.clock.advance(10);
      assert.equal(s.count('close'), 1, `${way}: then closes`);
      await s.clock.advance(60000);
      assert.equal(s.count('save_store'), 0, `${way}: nothing was written, nor started`);
      assert.equal(s.count('page_recovery'), 0, way);
      s.close();
    }
  });

  test('a close during a load that never answers closes once the load limit has passed, saving nothing', async () => {
    const s = await shell({ slowLoad: true });
    s.$('btn-close').click();
    await s.clock.advance(19000);
    assert.equal(s.count('close'), 0);
    await s.clock.advance(1500);
    assert.equal(s.count('close'), 1);
    assert.equal(s.count('save_store'), 0);
    s.close();
  });

  test('a settings change during the load is not saved, and start-up goes on with the stored data', async () => {
    const s = await shell({ slowLoad: true });
    s.Store.data.settings.sound = false;
    s.Store.persist();
    await s.clock.advance(3000);
    s.host.answerLoad();
    await s.clock.advance(2000);
    assert.equal(s.count('save_store'), 0);
    assert.equal(s.Store.data.tasks[0].title, 'Lezen');
    assert.equal(s.$('version').textContent, 'Version 0.13.0', 'start-up went on');
    s.Store.changed();
    await s.clock.advance(300);
    assert.deepEqual(s.host.calls.filter((c) => c.cmd === 'save_store').map((c) => c.args.generation), [3]);
    s.close();
  });
});

describe('after a failed load', () => {
  test('a close with nothing changed closes at the first request; after a change it asks first', async () => {
    const clean = await shell({ loadFails: true });
    clean.$('btn-close').click();
    await clean.clock.advance(5000);
    assert.equal(clean.count('close'), 1);
    assert.equal(clean.count('window_close_cancel'), 0);
    clean.close();

    const changed = await shell({ loadFails: true });
    changed.Store.data.tasks.push({ id: 'x', title: 'kwijt' });
    changed.Store.changed();
    changed.$('btn-close').click();
    await changed.clock.advance(5000);
    assert.equal(changed.count('close'), 0);
    assert.equal(changed.$('rivori-detail').textContent, 'Your latest changes could not be saved. Click × again to close anyway.');
    changed.close();
  });

  test('a small sign in the footer stays after the notice is dismissed, in the screen language', async () => {
    const s = await shell({ loadFails: true });
    const sign = s.$('save-state');
    assert.equal(sign.hidden, false);
    assert.equal(sign.textContent, 'Changes are not being saved');
    s.$('reminder-ok').click();
    await s.clock.advance(60000);
    assert.equal(s.$('reminder-banner').hidden, true);
    assert.equal(sign.hidden, false, 'the sign stays');
    assert.equal(sign.title, s.$('reminder-text').textContent, 'its tooltip says why');
    await s.get('I18n').set('nl');
    await s.clock.advance(10);
    assert.equal(sign.textContent, 'Wijzigingen worden niet bewaard');
    s.close();
  });
});
