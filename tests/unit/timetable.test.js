'use strict';
// The timetable's day rules, and the widget on the real board in jsdom.
process.env.TZ = 'Europe/Amsterdam';
const { test, describe, after } = require('node:test');
const assert = require('node:assert/strict');
const { loadPage } = require('./harness.js');

const SCRIPTS = ['i18n.js', 'store.js', 'dateutil.js', 'widgets.js', 'widgets/timetable.js'];
const plain = (x) => JSON.parse(JSON.stringify(x));
const logicPage = loadPage(SCRIPTS, { useIndex: true });
const logic = logicPage.get('Widgets').types.timetable.logic;
after(() => logicPage.close());

describe('the marked day', () => {
  // 2024-01-01 is a Monday.
  const cases = [
    ['Monday 08:00', new Date(2024, 0, 1, 8), 0, 'timetable.today'],
    ['Wednesday 15:59', new Date(2024, 0, 3, 15, 59), 2, 'timetable.today'],
    ['Thursday 16:00', new Date(2024, 0, 4, 16), 4, 'timetable.tomorrow'],
    ['Friday 16:00', new Date(2024, 0, 5, 16), 0, 'timetable.next'],
    ['Saturday noon', new Date(2024, 0, 6, 12), 0, 'timetable.next'],
    ['Sunday noon', new Date(2024, 0, 7, 12), 0, 'timetable.tomorrow'],
  ];
  for (const [name, date, day, tip] of cases) {
    test(name, () => assert.deepEqual(plain(logic.highlight(date)), { day, tip }));
  }
});

test('a cell splits at its last slash', () => {
  assert.deepEqual(plain(logic.split('Maths / 204')), { subject: 'Maths', room: '204' });
  assert.deepEqual(plain(logic.split('Art/Design / B1')), { subject: 'Art/Design', room: 'B1' });
  assert.deepEqual(plain(logic.split(' Gym ')), { subject: 'Gym', room: '' });
});

test('a damaged state is repaired: periods read as a whole number within 4 to 10', () => {
  const cases = [[{ cells: [], periods: '6' }, {}, 6], [{ cells: null, periods: 'x' }, {}, 8],
    [{ cells: { 'mon-1': 'A' }, periods: 2 }, { 'mon-1': 'A' }, 4], [{ cells: 'x', periods: 15.7 }, {}, 10]];
  for (const [state, cells, periods] of cases) assert.deepEqual(plain(logic.repair(state)), { cells, periods });
});

test('short weekday names lose their trailing full stop', () => {
  assert.deepEqual(plain(logic.weekdays('en-GB')), ['Mon', 'Tue', 'Wed', 'Thu', 'Fri']);
  assert.ok(logic.weekdays('nl-NL').every((d) => !d.endsWith('.')));
});

test('the widget: editing stores cells, fewer periods hide but keep them', () => {
  const p = loadPage(SCRIPTS, { useIndex: true });
  const Store = p.get('Store');
  Store.data.layout = 2;
  Store.data.widgets = [{ id: 't', type: 'timetable', zone: 'center', state: { cells: {}, periods: 8 } }];
  p.get('Widgets').render();
  const doc = p.document;
  assert.equal(doc.querySelector('.tt-hint').textContent, 'timetable.empty');
  doc.querySelector('.tt-edit').click();
  const field = (key) => doc.querySelector(`.tt-field[data-key="${key}"]`);
  assert.equal(field('mon-1').placeholder, 'timetable.placeholder');
  const type = (key, text) => { field(key).value = text; field(key).dispatchEvent(new p.window.Event('input')); };
  type('tue-8', 'Maths / 204');
  type('mon-1', 'Gym');
  type('mon-1', '   ');
  assert.deepEqual(plain(Store.data.widgets[0].state.cells), { 'tue-8': 'Maths / 204' });
  field('tue-7').dispatchEvent(new p.window.KeyboardEvent('keydown', { key: 'Enter' }));
  assert.equal(doc.activeElement, field('tue-8'));
  field('tue-8').dispatchEvent(new p.window.KeyboardEvent('keydown', { key: 'Enter' }));
  assert.equal(doc.activeElement, doc.querySelector('.tt-edit'));
  doc.querySelector('.tt-less').click();
  doc.querySelector('.tt-less').click();
  assert.equal(doc.querySelector('.tt-count').textContent, 'timetable.periods');
  assert.equal(field('tue-8'), null);
  doc.querySelector('.tt-edit').click();
  assert.equal(doc.querySelector('.tt-hint').textContent, '');
  assert.equal(doc.querySelectorAll('.tt-num').length, 6);
  assert.equal(Store.data.widgets[0].state.cells['tue-8'], 'Maths / 204');
  doc.querySelector('.tt-edit').click();
  doc.querySelector('.tt-more').click();
  doc.querySelector('.tt-more').click();
  doc.querySelector('.tt-edit').click();
  const shown = doc.querySelector('.tt-cell[title="Maths / 204"]');
  assert.equal(shown.querySelector('.tt-subject').textContent, 'Maths');
  assert.equal(shown.querySelector('.tt-room').textContent, '204');
  p.close();
});
