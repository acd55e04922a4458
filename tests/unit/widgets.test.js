// The widget board's list logic and drawing, on the real page scripts in jsdom.
'use strict';
const { test, describe } = require('node:test');
const assert = require('node:assert/strict');
const { loadPage } = require('./harness');
const { fakeTime } = require('./fake-time');

const SCRIPTS = ['i18n.js', 'store.js', 'dateutil.js', 'clock.js', 'widgets.js', 'widgets/core.js'];

// Page objects come from the page's own realm: compare them as plain data.
const plain = (x) => (x === undefined ? x : JSON.parse(JSON.stringify(x)));
const same = (actual, expected, message) => assert.deepEqual(plain(actual), plain(expected), message);

/**
 * A board with a few demo types registered after the four organiser panels.
 * options: widgets, layout, mode, bookAllowed, only (type names to register; all by default).
 */
function board(options = {}) {
  const time = fakeTime(Date.UTC(2025, 0, 6, 9, 0));
  const page = loadPage(SCRIPTS, { useIndex: true, globals: options.fakeTime ? time.globals : {} });
  const Store = page.get('Store');
  const Widgets = page.get('Widgets');
  const log = [];
  const flags = { bookAllowed: options.bookAllowed ?? true };
  const demo = (type, extra = {}) => ({
    type,
    titleKey: `widget.${type}`,
    mount(body, ctx) {
      log.push(['mount', type, ctx.state]);
      body.textContent = type;
      return { unmount: () => log.push(['unmount', type]) };
    },
    ...extra,
  });
  const DEMO = [
    demo('book', { single: true, wide: true, allowed: () => flags.bookAllowed }),
    demo('daily', { single: true, wide: true }),
    demo('system', { single: true }),
    demo('timer', { single: true, defaultState: () => ({ mode: 'timer', minutes: 5, end: 0 }) }),
    demo('notes', { defaultState: () => ({ text: '', font: 14 }) }),
    demo('market', { single: true, modes: ['rivori'] }),
    demo('duel'),
  ];
  for (const desc of DEMO) {
    if (!options.only || options.only.includes(desc.type)) Widgets.register(desc);
  }
  if ('widgets' in options) Store.data.widgets = options.widgets;
  if ('layout' in options) Store.data.layout = options.layout;
  if (options.mode) Store.data.settings.mode = options.mode;
  let persists = 0;
  const persist = Store.persist;
  Store.persist = () => {
    persists += 1;
    persist();
  };
  const doc = page.document;
  const zone = (name) => doc.querySelector(`[data-zone="${name}"]`);
  return {
    page, Store, Widgets, log, flags, doc, zone, time,
    get persists() { return persists; },
    records: () => Store.data.widgets,
    shown: (name) => [...zone(name).querySelectorAll(':scope > .widget')].map((c) => c.dataset.id),
    card: (id) => doc.querySelector(`.widget[data-id="${id}"]`),
    key(el, key) {
      el.dispatchEvent(new page.window.KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }));
    },
    close: () => page.close(),
  };
}

const rec = (id, type, zone, state = {}) => ({ id, type, zone, state });

/** Waits until check() holds, at most two seconds. */
async function until(check) {
  for (let waited = 0; !check(); waited += 10) {
    if (waited > 2000) throw new Error('timed out waiting');
    await new Promise((r) => setTimeout(r, 10));
  }
}
const typesAndZones = (list) => list.map((r) => [r.type, r.zone]);

describe('getting the list', () => {
  const cases = [
    {
      name: 'a first start gives the nine default widgets in their zones',
      options: {},
      expect: [['clock', 'left'], ['calendar', 'left'], ['book', 'center'], ['daily', 'center'], ['system', 'center'],
        ['timer', 'center'], ['notes', 'center'], ['agenda', 'right'], ['tasks', 'right']],
    },
    {
      name: 'types that are not registered yet are left out of the default set',
      options: { only: ['daily', 'notes'] },
      expect: [['clock', 'left'], ['calendar', 'left'], ['daily', 'center'], ['notes', 'center'],
        ['agenda', 'right'], ['tasks', 'right']],
    },
    {
      name: 'a list from before the zones gets clock, calendar and book in front and agenda and tasks behind',
      options: { widgets: [{ id: 'a', type: 'notes', state: { text: 'x' } }, { id: 'u', type: 'future', state: { keep: 1 } }] },
      expect: [['clock', 'left'], ['calendar', 'left'], ['book', 'center'], ['notes', 'center'], ['future', 'center'],
        ['agenda', 'right'], ['tasks', 'right']],
    },
    {
      name: 'the migration adds only the panels that are missing and keeps zones already set',
      options: { widgets: [{ id: 'c', type: 'calendar' }, { id: 't', type: 'tasks', zone: 'left' }, { id: 'b', type: 'book' }], layout: 1 },
      expect: [['clock', 'left'], ['calendar', 'center'], ['tasks', 'left'], ['book', 'center'], ['agenda', 'right']],
    },
    {
      name: 'a list already in the zones is left alone',
      options: { widgets: [rec('n', 'notes', 'right'), rec('u', 'future', 'left')], layout: 2 },
      expect: [['notes', 'right'], ['future', 'left']],
      untouched: true,
    },
  ];
  for (const c of cases) {
    test(c.name, () => {
      const b = board(c.options);
      const before = JSON.stringify(b.Store.data.widgets);
      const list = b.Widgets.list();
      same(typesAndZones(list), c.expect);
      assert.equal(b.Store.data.layout, 2);
      if (c.untouched) {
        assert.equal(JSON.stringify(list), before);
        assert.equal(b.persists, 0);
      } else {
        assert.equal(b.persists, 1);
        const fresh = list.filter((r) => !(c.options.widgets || []).some((o) => o.id === r.id));
        for (const r of fresh) {
          assert.equal(typeof r.id, 'string');
          assert.ok(r.id.length > 8);
          assert.ok(!('collapsed' in r));
        }
        assert.equal(new Set(list.map((r) => r.id)).size, list.length);
      }
      // A second access changes nothing more.
      const again = JSON.stringify(b.Widgets.list());
      assert.equal(again, JSON.stringify(list));
      b.close();
    });
  }

  test('a new record gets the default state of its type, and old records keep their members', () => {
    const b = board({ widgets: [{ id: 'a', type: 'notes', state: { text: 'hi' }, extra: [1] }] });
    const list = b.Widgets.list();
    same(list.find((r) => r.id === 'a'), { id: 'a', type: 'notes', state: { text: 'hi' }, extra: [1], zone: 'center' });
    b.close();
    const d = board({ widgets: null });
    same(d.Widgets.list().find((r) => r.type === 'timer').state, { mode: 'timer', minutes: 5, end: 0 });
    same(d.Widgets.list().find((r) => r.type === 'clock').state, {});
    d.close();
  });
});

describe('the add card', () => {
  const ALL = ['clock', 'calendar', 'agenda', 'tasks', 'book', 'daily', 'system', 'timer', 'notes', 'market', 'duel'];
  const cases = [
    { name: 'an empty board offers every type in registration order', widgets: [], expect: ALL },
    {
      name: 'single types on the board are not offered again; others are',
      widgets: [rec('t', 'timer', 'center'), rec('n', 'notes', 'center'), rec('d', 'duel', 'left')],
      expect: ALL.filter((x) => x !== 'timer'),
    },
    { name: 'a type of the other mode is not offered', widgets: [], mode: 'rire', expect: ALL.filter((x) => x !== 'market') },
    {
      name: 'a single type hidden by the mode is still on the board, so it is not offered',
      widgets: [rec('m', 'market', 'right')], mode: 'rire', expect: ALL.filter((x) => x !== 'market'),
    },
    {
      name: 'a single type hidden by its permission is not offered, nor when allowed again while present',
      widgets: [rec('b', 'book', 'center')], bookAllowed: false, expect: ALL.filter((x) => x !== 'book'),
    },
    { name: 'a type its permission refuses is not offered', widgets: [], bookAllowed: false, expect: ALL.filter((x) => x !== 'book') },
  ];
  for (const c of cases) {
    test(c.name, () => {
      const b = board({ widgets: c.widgets, layout: 2, mode: c.mode, bookAllowed: c.bookAllowed });
      b.Widgets.setEditing(true);
      for (const zone of ['left', 'center', 'right']) {
        const add = b.zone(zone).lastElementChild;
        assert.ok(add.classList.contains('widget-add'), `${zone} ends with the add card`);
        same([...add.querySelectorAll('.widget-add-btn')].map((x) => x.dataset.type), c.expect);
      }
      b.close();
    });
  }

  test('when every type is placed the add card says so', () => {
    const b = board({ only: ['timer'], widgets: ['clock', 'calendar', 'agenda', 'tasks', 'timer'].map((type, i) => rec(`r${i}`, type, 'left')), layout: 2 });
    b.Widgets.setEditing(true);
    const add = b.zone('right').querySelector('.widget-add');
    assert.equal(add.querySelectorAll('button').length, 0);
    assert.equal(add.querySelector('.widget-empty').textContent, 'widgets.allAdded');
    b.close();
  });

  test('adding appends a record in that zone at the end of the list, stores and redraws', () => {
    const b = board({ widgets: [rec('u', 'future', 'left'), rec('n', 'notes', 'left')], layout: 2 });
    b.Widgets.setEditing(true);
    const persists = b.persists;
    b.zone('right').querySelector('.widget-add-btn[data-type="timer"]').click();
    const list = b.records();
    assert.equal(list.length, 3);
    same(list[0], rec('u', 'future', 'left'));
    same([list[2].type, list[2].zone, list[2].state], ['timer', 'right', { mode: 'timer', minutes: 5, end: 0 }]);
    assert.equal(b.persists, persists + 1);
    same(b.shown('right'), [list[2].id]);
    assert.equal(b.doc.activeElement, b.card(list[2].id).querySelector('.widget-handle'));
    b.close();
  });
});

describe('records that are not shown', () => {
  // Rire mode hides the market; "future" is a type this page does not know.
  const start = () => [
    rec('c', 'clock', 'left'),
    rec('m', 'market', 'left', { symbols: ['AEX'] }),
    rec('n1', 'notes', 'center', { text: 'one' }),
    rec('u', 'future', 'center', { keep: true }),
    rec('n2', 'notes', 'center', { text: 'two' }),
    rec('t', 'tasks', 'right'),
  ];
  const actions = [
    ['moving a card up with the keyboard', (b) => b.key(b.card('n2').querySelector('.widget-handle'), 'ArrowUp'), ['c', 'm', 'n2', 'u', 'n1', 't']],
    ['moving a card to another zone', (b) => b.key(b.card('c').querySelector('.widget-handle'), 'ArrowRight'), ['n1', 'm', 'n2', 'u', 'c', 't']],
    ['moving a card across the start of its zone', (b) => b.key(b.card('n1').querySelector('.widget-handle'), 'ArrowUp'), ['c', 'm', 'n1', 'u', 'n2', 't']],
    ['removing a card', (b) => { b.card('n1').querySelector('.widget-remove').click(); b.time.advance(8000); }, ['c', 'm', 'u', 'n2', 't']],
    ['adding a card', (b) => b.zone('left').querySelector('.widget-add-btn[data-type="duel"]').click(), ['c', 'm', 'n1', 'u', 'n2', 't', '*']],
  ];
  for (const [name, act, ids] of actions) {
    test(`stay in the list, untouched and in their places, after ${name}`, () => {
      const b = board({ widgets: start(), layout: 2, mode: 'rire', fakeTime: true });
      b.Widgets.setEditing(true);
      assert.equal(b.card('m'), null);
      assert.equal(b.card('u'), null);
      act(b);
      const list = b.records();
      same(list.map((r) => (ids.includes(r.id) ? r.id : '*')), ids);
      same(list.find((r) => r.id === 'm'), rec('m', 'market', 'left', { symbols: ['AEX'] }));
      same(list.find((r) => r.id === 'u'), rec('u', 'future', 'center', { keep: true }));
      assert.equal(JSON.parse(JSON.stringify(list)).length, ids.length);
      b.close();
    });
  }

  test('a moved card takes its new zone and the screen order is what is stored', () => {
    const b = board({ widgets: start(), layout: 2, mode: 'rire' });
    b.Widgets.setEditing(true);
    b.key(b.card('c').querySelector('.widget-handle'), 'ArrowRight');
    same(b.shown('center'), ['n1', 'n2', 'c']);
    assert.equal(b.records().find((r) => r.id === 'c').zone, 'center');
    b.key(b.card('c').querySelector('.widget-handle'), 'Home');
    same(b.shown('center'), ['c', 'n1', 'n2']);
    same(b.records().map((r) => r.id), ['c', 'm', 'n1', 'u', 'n2', 't']);
    b.key(b.card('c').querySelector('.widget-handle'), 'ArrowUp');
    same(b.shown('left'), ['c']);
    assert.equal(b.records().find((r) => r.id === 'c').zone, 'left');
    b.close();
  });

  test('keys move nothing outside edit mode', () => {
    const b = board({ widgets: start(), layout: 2 });
    b.Widgets.render();
    const handle = b.card('n2').querySelector('.widget-handle');
    assert.equal(handle.hidden, true);
    b.key(handle, 'ArrowUp');
    same(b.records().map((r) => r.id), ['c', 'm', 'n1', 'u', 'n2', 't']);
    b.close();
  });

  test('the market shows again in its own mode, with its state', () => {
    const b = board({ widgets: start(), layout: 2, mode: 'rire' });
    b.Widgets.render();
    assert.equal(b.card('m'), null);
    b.Store.data.settings.mode = 'rivori';
    b.Widgets.render();
    assert.ok(b.card('m'));
    same(b.log.filter((e) => e[1] === 'market').at(-1), ['mount', 'market', { symbols: ['AEX'] }]);
    b.close();
  });
});

describe('drawing', () => {
  test('switching edit mode and adding a card leave the other cards mounted as they are', () => {
    const b = board({ widgets: [rec('n', 'notes', 'left'), rec('s', 'system', 'right')], layout: 2 });
    b.Widgets.render();
    const notes = b.card('n');
    const body = notes.querySelector('.widget-body');
    b.log.length = 0;
    b.Widgets.setEditing(true);
    b.zone('right').querySelector('.widget-add-btn[data-type="duel"]').click();
    b.Widgets.setEditing(false);
    same(b.log.map((e) => e.slice(0, 2)), [['mount', 'duel']], 'only the new card mounts');
    assert.equal(b.card('n'), notes, 'the same card');
    assert.equal(notes.querySelector('.widget-body'), body);
    same(b.shown('right'), ['s', b.records()[2].id]);
    assert.equal(b.zone('right').querySelector('.widget-add'), null, 'the add cards go with edit mode');
    assert.equal(notes.querySelector('.widget-remove').hidden, true);
    b.Widgets.setEditing(true);
    const chips = [...b.zone('left').querySelectorAll('.widget-add-btn')].map((x) => x.dataset.type);
    assert.ok(!chips.includes('system') && chips.includes('duel'), 'a single placed type is not offered again');
    b.close();
  });

  test('cards carry the classes, the record id and the head controls in order', () => {
    const b = board({
      widgets: [
        { id: 'b', type: 'book', zone: 'center', state: {}, collapsed: true },
        rec('d', 'duel', 'left'),
        { id: 'x', type: 'timer', state: {} },
        rec('z', 'notes', 'nowhere'),
      ],
      layout: 2,
    });
    b.Widgets.render();
    const book = b.card('b');
    assert.equal(book.className, 'widget w-book wide collapsed');
    same([...book.querySelector('.widget-head').children].map((c) => c.className),
      ['widget-handle', 'widget-title', 'widget-btn widget-fold', 'widget-btn widget-remove']);
    assert.equal(book.querySelector('.widget-fold').title, 'widgets.expand');
    same([...b.card('d').querySelector('.widget-head').children].map((c) => c.className.replace('widget-btn ', '')),
      ['widget-handle', 'widget-title', 'widget-enlarge', 'widget-fold', 'widget-remove']);
    assert.equal(b.card('d').querySelector('.widget-handle').textContent, '⠿');
    same(b.shown('center'), ['b', 'x', 'z'], 'no zone or an unknown zone draws in the center');
    assert.equal(b.zone('center').classList.contains('editing'), false);
    assert.equal(b.doc.getElementById('widgets-edit').textContent, 'widgets.edit');
    b.close();
  });

  test('edit mode marks the zones and the page and shows handles and remove buttons', () => {
    const b = board({ widgets: [rec('n', 'notes', 'left')], layout: 2 });
    b.doc.getElementById('widgets-edit').click();
    assert.ok(b.Widgets.editing);
    for (const z of ['left', 'center', 'right']) assert.ok(b.zone(z).classList.contains('editing'));
    assert.ok(b.doc.body.classList.contains('editing-widgets'));
    assert.equal(b.doc.getElementById('widgets-edit').textContent, 'widgets.done');
    assert.equal(b.card('n').querySelector('.widget-handle').hidden, false);
    assert.equal(b.card('n').querySelector('.widget-remove').hidden, false);
    b.doc.getElementById('widgets-edit').click();
    assert.equal(b.doc.body.classList.contains('editing-widgets'), false);
    assert.equal(b.card('n').querySelector('.widget-remove').hidden, true);
    b.close();
  });

  test('an empty center shows the empty text only outside edit mode', () => {
    const b = board({ widgets: [rec('n', 'notes', 'left')], layout: 2 });
    b.Widgets.render();
    assert.equal(b.zone('center').textContent, 'widgets.empty');
    assert.equal(b.zone('right').textContent, '');
    b.Widgets.setEditing(true);
    assert.equal(b.zone('center').querySelector('.board-empty'), null);
    b.close();
  });

  test('the stored state is laid over the default state one level deep', () => {
    const b = board({ widgets: [rec('n', 'notes', 'left', { text: 'kept', extra: { deep: 1 } })], layout: 2 });
    b.Widgets.render();
    const state = b.records()[0].state;
    same(state, { text: 'kept', font: 14, extra: { deep: 1 } });
    assert.equal(b.log[0][2], state, 'the widget gets the record state itself');
    b.close();
  });

  test('a throwing mount is logged with its type and shows a dash; the other widgets mount', (t) => {
    const b = board({ widgets: [rec('bad', 'broken', 'left'), rec('n', 'notes', 'left')], layout: 2 });
    const errors = [];
    t.mock.method(b.page.window.console, 'error', (...args) => errors.push(args));
    let started = 0;
    b.Widgets.register({
      type: 'broken',
      titleKey: 'widget.broken',
      mount(body, ctx) {
        ctx.life.interval(() => { started += 1; }, 5);
        body.textContent = 'half';
        throw new Error('boom');
      },
    });
    b.Widgets.render();
    assert.equal(b.card('bad').querySelector('.widget-body').textContent, '—');
    assert.equal(b.card('n').querySelector('.widget-body').textContent, 'notes');
    assert.equal(errors.length, 1);
    same(errors[0].slice(0, 2), ['Widget kon niet starten', 'broken']);
    assert.equal(b.page.get('WidgetUtil').lifeStats().interval, 0, 'what it started before throwing is stopped');
    b.close();
  });

  test('a throwing unmount is logged and every other widget is still unmounted and stopped', (t) => {
    const b = board({ widgets: [rec('a', 'sticky', 'left'), rec('n', 'notes', 'left'), rec('b', 'sticky', 'right')], layout: 2 });
    const errors = [];
    t.mock.method(b.page.window.console, 'error', (...args) => errors.push(args));
    b.Widgets.register({
      type: 'sticky',
      titleKey: 'widget.sticky',
      mount(body, ctx) {
        ctx.life.interval(() => {}, 1000);
        return { unmount() { throw new Error('stuck'); } };
      },
    });
    const util = b.page.get('WidgetUtil');
    b.Widgets.render();
    assert.equal(util.lifeStats().interval, 2);
    b.Widgets.render();
    assert.equal(errors.length, 2);
    assert.equal(errors[0][0], 'Widget kon niet stoppen');
    same(b.log.filter((e) => e[0] === 'unmount'), [['unmount', 'notes']]);
    assert.equal(util.lifeStats().interval, 2, 'the first lifetimes ended, the new mounts hold two');
    assert.equal(util.lifeStats().lives, 3);
    b.close();
  });

  test('collapsing flips the record, the class and the fold button, stores, and does not redraw', () => {
    const b = board({ widgets: [rec('t', 'timer', 'left')], layout: 2 });
    b.Widgets.render();
    const mounts = b.log.length;
    const persists = b.persists;
    b.card('t').querySelector('.widget-title').click();
    assert.equal(b.records()[0].collapsed, true);
    assert.ok(b.card('t').classList.contains('collapsed'));
    assert.equal(b.card('t').querySelector('.widget-fold').title, 'widgets.expand');
    assert.equal(b.card('t').querySelector('.widget-fold').getAttribute('aria-expanded'), 'false');
    b.card('t').querySelector('.widget-fold').click();
    assert.equal(b.records()[0].collapsed, false);
    assert.equal(b.card('t').classList.contains('collapsed'), false);
    assert.equal(b.log.length, mounts, 'no unmount or mount');
    assert.equal(b.persists, persists + 2);
    b.close();
  });

  test('removing takes the card and its record off at once, with an undo in its place that brings both back', () => {
    const b = board({ widgets: [rec('t', 'timer', 'left'), rec('n', 'notes', 'left', { text: 'buy milk' }), rec('s', 'system', 'left')], layout: 2, fakeTime: true });
    b.Widgets.setEditing(true);
    const persists = b.persists;
    b.card('n').querySelector('.widget-remove').click();
    assert.equal(b.card('n'), null);
    assert.ok(b.log.some((e) => e[0] === 'unmount' && e[1] === 'notes'), 'the widget is stopped at once');
    const holders = [...b.zone('left').children].map((c) => c.className.split(' ')[0]);
    same(holders.slice(0, 3), ['widget', 'widget-removed', 'widget'], 'the place is kept, so the next card does not move');
    assert.ok(b.zone('left').querySelector('.widget-removed .widget-undo'), 'with an undo button');
    same(b.records().map((r) => r.id), ['t', 's'], 'the removal is stored at once: a close now keeps it');
    assert.equal(b.Store.serialise().includes('buy milk'), false);
    assert.ok(b.persists > persists);
    // A redraw in the meantime (a language switch) keeps the undo in its place.
    b.Widgets.render();
    assert.ok(b.zone('left').children[1].matches('.widget-removed'));
    b.time.advance(7900);
    b.zone('left').querySelector('.widget-undo').click();
    same(b.shown('left'), ['t', 'n', 's'], 'back in its place at 7.9 s');
    same(b.records().map((r) => r.id), ['t', 'n', 's']);
    same(b.records().find((r) => r.id === 'n').state, { text: 'buy milk', font: 14 }, 'with its state');
    assert.ok(b.Store.serialise().includes('buy milk'));
    assert.equal(b.zone('left').querySelector('.widget-removed'), null);
    b.time.advance(5000);
    same(b.shown('left'), ['t', 'n', 's'], 'the undone removal\'s time ends without effect');
    b.close();
  });

  test('the undo button ends with the undo at 8 s, also under the pointer; the empty place closes when the pointer leaves', () => {
    const b = board({ widgets: [rec('t', 'timer', 'left'), rec('n', 'notes', 'left'), rec('s', 'system', 'left')], layout: 2, fakeTime: true });
    b.Widgets.setEditing(true);
    const left = b.zone('left');
    left.dispatchEvent(new b.page.window.Event('pointerenter'));
    b.card('t').querySelector('.widget-remove').click();
    b.time.advance(7999);
    assert.ok(left.querySelector('.widget-undo'), 'shown until the end');
    b.time.advance(1);
    assert.equal(left.querySelector('.widget-undo'), null, 'the button is gone at 8 s');
    same(b.records().map((r) => r.id), ['n', 's']);
    assert.ok(left.firstElementChild.matches('.widget-removed'), 'the place stays while the pointer is over the zone');
    left.dispatchEvent(new b.page.window.Event('pointerleave'));
    same(b.shown('left'), ['n', 's']);
    assert.equal(left.querySelector('.widget-removed'), null);
    b.close();
  });

  test('two removals side by side come back in their own places, in either order', () => {
    for (const first of ['n', 's']) {
      const b = board({ widgets: [rec('t', 'timer', 'left'), rec('n', 'notes', 'left'), rec('s', 'system', 'left'), rec('d', 'duel', 'left')], layout: 2, fakeTime: true });
      b.Widgets.setEditing(true);
      b.card('n').querySelector('.widget-remove').click();
      b.card('s').querySelector('.widget-remove').click();
      same([...b.zone('left').children].slice(0, 4).map((c) => c.dataset.id), ['t', 'n', 's', 'd']);
      b.zone('left').querySelector(`.widget-removed[data-id="${first}"] .widget-undo`).click();
      b.zone('left').querySelector('.widget-undo').click();
      same(b.records().map((r) => r.id), ['t', 'n', 's', 'd'], `undoing ${first} first`);
      b.close();
    }
  });

  test('after a removal the add list keeps still under the pointer and a click adds the chip it was on', () => {
    const b = board({ widgets: [rec('t', 'timer', 'center'), rec('n', 'notes', 'center')], layout: 2, fakeTime: true });
    b.Widgets.setEditing(true);
    const center = b.zone('center');
    const chips = () => [...center.querySelectorAll('.widget-add-btn')].map((x) => x.dataset.type);
    b.card('t').querySelector('.widget-remove').click();
    assert.equal(chips().includes('timer'), false, 'a single type waiting for its undo is not offered');
    center.dispatchEvent(new b.page.window.Event('pointerenter'));
    const before = chips();
    const chip = center.querySelector('.widget-add-btn[data-type="duel"]');
    b.time.advance(8000);
    same(chips(), before, 'the list does not change under the pointer');
    assert.ok(chip.isConnected, 'the chip under the pointer is still the same button');
    chip.click();
    same(b.records().map((r) => r.type), ['notes', 'duel'], 'exactly the chip that was clicked');
    assert.ok(chips().includes('timer'), 'the redraw offers the removed single type again');
    b.close();
  });

  test('a removed single type placed again meanwhile (the timer command) drops its undo', () => {
    const b = board({ widgets: [rec('t', 'timer', 'center')], layout: 2, fakeTime: true });
    b.Widgets.setEditing(true);
    b.card('t').querySelector('.widget-remove').click();
    b.records().push(rec('t2', 'timer', 'center'));
    b.Widgets.render();
    assert.equal(b.zone('center').querySelector('.widget-removed'), null);
    same(b.records().map((r) => r.id), ['t2']);
    b.close();
  });

  test('the board redraws on parentchange but not on a store change', () => {
    const b = board({ widgets: [rec('b', 'book', 'center')], layout: 2 });
    b.Widgets.render();
    b.flags.bookAllowed = false;
    b.Store.changed();
    assert.ok(b.card('b'));
    b.doc.dispatchEvent(new b.page.window.CustomEvent('parentchange'));
    assert.equal(b.card('b'), null);
    same(b.records(), [rec('b', 'book', 'center')]);
    b.close();
  });

  test('registering a type again replaces it and keeps its place in the order', () => {
    const b = board();
    const before = b.Widgets.order;
    b.Widgets.register({ type: 'system', titleKey: 'widget.system2', mount() {} });
    same(b.Widgets.order, before);
    assert.equal(b.Widgets.types.system.titleKey, 'widget.system2');
    assert.throws(() => b.Widgets.register({ type: 'nomount' }), { name: 'TypeError' });
    b.close();
  });

  test('a title key computed on every read follows the mode', () => {
    const b = board({ widgets: [rec('d', 'daily', 'center')], layout: 2 });
    b.Widgets.register({
      type: 'daily',
      get titleKey() { return b.Store.data.settings.mode === 'rire' ? 'widget.daily.rire' : 'widget.daily.rivori'; },
      mount() {},
    });
    b.Widgets.render();
    assert.equal(b.card('d').querySelector('.widget-title').textContent, 'widget.daily.rivori');
    b.Store.data.settings.mode = 'rire';
    b.Widgets.render();
    assert.equal(b.card('d').querySelector('.widget-title').textContent, 'widget.daily.rire');
    b.close();
  });
});

describe('fixed panels', () => {
  test('mounting moves the panel into its card and ticks the clock; unmounting parks it again', () => {
    const b = board({ widgets: [rec('c', 'clock', 'left'), rec('t', 'tasks', 'right')], layout: 2 });
    const parking = b.doc.getElementById('parking');
    b.Widgets.render();
    const clock = b.card('c').querySelector('.widget-body > [data-fixed="clock"]');
    assert.ok(clock);
    assert.match(b.doc.getElementById('clock-time').textContent, /^\d\d:\d\d$/);
    assert.notEqual(b.doc.getElementById('clock-date').textContent, '');
    assert.ok(b.card('t').querySelector('[data-fixed="tasks"]'));
    assert.ok(parking.querySelector('[data-fixed="calendar"]'));
    b.card('c').remove();
    b.Widgets.list().splice(0, 2);
    b.Widgets.render();
    for (const type of ['clock', 'calendar', 'agenda', 'tasks']) {
      assert.equal(b.doc.querySelectorAll(`[data-fixed="${type}"]`).length, 1);
      assert.ok(parking.querySelector(`[data-fixed="${type}"]`), `${type} is parked`);
    }
    b.close();
  });

  test('a second record of a panel type gets an empty body', () => {
    const b = board({ widgets: [rec('a', 'agenda', 'left'), rec('a2', 'agenda', 'right')], layout: 2 });
    b.Widgets.render();
    assert.ok(b.card('a').querySelector('[data-fixed="agenda"]'));
    assert.equal(b.card('a2').querySelector('.widget-body').childElementCount, 0);
    b.close();
  });
});

describe('WidgetUtil', () => {
  const b = board();
  const util = b.page.get('WidgetUtil');
  const GiB = 1024 ** 3;

  test('formats numbers and byte counts', () => {
    const cases = [
      [util.pad(0), '00'], [util.pad(7), '07'], [util.pad(12), '12'], [util.pad(123), '123'],
      [util.bytes(16 * GiB), '16.0 GB'], [util.bytes(512 * GiB), '512 GB'], [util.bytes(9.84 * GiB), '9.8 GB'],
      [util.bytes(99.94 * GiB), '99.9 GB'], [util.bytes(100 * GiB), '100 GB'], [util.bytes(0), '0.0 GB'],
      [util.bytes(1536.6 * GiB), '1537 GB'],
    ];
    for (const [got, want] of cases) assert.equal(got, want);
  });

  test('decimals take the page language\'s mark: a comma in Dutch, a point in English', () => {
    const page = loadPage(['i18n.js', 'widgets.js'], { useIndex: true });
    const I18n = page.get('I18n');
    const u = page.get('WidgetUtil');
    const cases = [
      ['nl', () => u.bytes(0.9 * GiB), '0,9 GB'], ['en', () => u.bytes(0.9 * GiB), '0.9 GB'],
      ['nl', () => u.bytes(23.5 * GiB), '23,5 GB'], ['en', () => u.bytes(23.5 * GiB), '23.5 GB'],
      ['nl', () => u.bytes(512 * GiB), '512 GB'], ['nl', () => u.decimal(-3.25, 2), '-3,25'],
      ['en', () => u.decimal(1234.5), '1234.5'],
    ];
    for (const [lang, make, want] of cases) {
      Object.defineProperty(I18n, 'current', { value: lang, configurable: true });
      assert.equal(make(), want, lang);
    }
    page.close();
  });

  test('makes elements with an optional class and text', () => {
    const a = util.el('span');
    assert.equal(a.tagName, 'SPAN');
    assert.equal(a.className, '');
    assert.equal(a.textContent, '');
    const c = util.el('p', 'x y', 0);
    assert.equal(c.className, 'x y');
    assert.equal(c.textContent, '0');
    assert.equal(util.el('b', null, '<i>').innerHTML, '&lt;i&gt;');
  });

  test('a lifetime stops its intervals, timeouts, frames, listeners, observers and cleanups', async () => {
    const life = util.life();
    const w = b.page.window;
    const seen = { interval: 0, timeout: 0, frame: 0, loop: 0, click: 0, cleanup: 0 };
    life.interval(() => { seen.interval += 1; }, 1);
    life.timeout(() => { seen.timeout += 1; }, 1);
    life.frame(() => { seen.frame += 1; });
    life.loop(() => { seen.loop += 1; });
    life.listen(w.document, 'click', () => { seen.click += 1; });
    const observer = new w.MutationObserver(() => {});
    life.observe(observer, w.document.body, { childList: true });
    life.add(() => { seen.cleanup += 1; });
    const signal = life.signal;
    same(util.lifeStats(), { lives: 1, interval: 1, timeout: 1, frame: 2, listen: 1, observe: 1, cleanup: 1 });
    await until(() => seen.timeout === 1 && seen.frame === 1 && seen.loop > 1 && seen.interval > 0);
    assert.equal(util.lifeStats().timeout, 0, 'a fired timeout is forgotten');
    assert.equal(util.lifeStats().frame, 1, 'a fired frame is forgotten, the loop runs on');
    life.stop();
    const after = { ...seen };
    w.document.body.click();
    await new Promise((r) => setTimeout(r, 60));
    same(seen, { ...after, cleanup: 1 });
    assert.ok(after.interval > 0 && after.timeout === 1 && after.loop > 1);
    assert.equal(signal.aborted, true);
    same(util.lifeStats(), { lives: 0, interval: 0, timeout: 0, frame: 0, listen: 0, observe: 0, cleanup: 0 });
    // Late starts after stop do nothing.
    life.interval(() => { seen.interval += 1; }, 1);
    life.listen(w.document, 'click', () => { seen.click += 1; });
    w.document.body.click();
    await new Promise((r) => setTimeout(r, 20));
    assert.equal(seen.click, after.click);
    assert.equal(util.lifeStats().interval, 0);
  });

  test('each starter answers a function that ends that one thing early', async () => {
    const life = util.life();
    let ticks = 0;
    const stopTick = life.interval(() => { ticks += 1; }, 1);
    const unbind = life.listen(b.page.window, 'resize', () => {});
    let loops = 0;
    life.loop(() => { loops += 1; return loops < 3; });
    stopTick();
    unbind();
    await until(() => loops >= 3);
    await new Promise((r) => setTimeout(r, 60));
    assert.equal(ticks, 0);
    assert.equal(loops, 3, 'a loop that answers false ends');
    assert.equal(util.lifeStats().interval + util.lifeStats().listen + util.lifeStats().frame, 0);
    life.stop();
    b.close();
  });
});
