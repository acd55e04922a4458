'use strict';
process.env.TZ = 'Europe/Amsterdam';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const { loadPage } = require('./harness.js');
const { fakeDate } = require('./fake-time.js');

// Page values come from another realm; compare them as plain data.
const same = (actual, expected, msg) => assert.deepEqual(JSON.parse(JSON.stringify(actual)), expected, msg);
const at = (y, m, d, h = 12, min = 0) => new Date(y, m - 1, d, h, min).getTime();
const task = (id, title, due = '', done = false, doneAt = null) => ({ id, title, due, done, doneAt });

/** A task panel wired the way the shell wires it, with the clock standing at `now`. */
function tasksPage(now, tasks = []) {
  const clock = { now };
  const FakeDate = fakeDate(() => clock.now);
  const idle = () => 0;
  // Without datefield.js on purpose: the due date is then a plain field, as the list's guard
  // allows, so these tests set it directly.
  const page = loadPage(['i18n.js', 'store.js', 'dateutil.js', 'tasks.js'], {
    useIndex: true,
    globals: { Date: FakeDate, setTimeout: idle, setInterval: idle, clearTimeout() {}, clearInterval() {} },
  });
  const Store = page.get('Store');
  const Tasks = page.get('Tasks');
  Store.data.tasks.push(...tasks);
  Store.onChange(() => Tasks.render());
  Tasks.render();
  const doc = page.document;
  const $ = (id) => doc.getElementById(id);
  const rows = () => [...$('task-list').children].map((li) => ({
    title: li.querySelector('.task-title').textContent,
    due: li.querySelector('.task-when')?.textContent ?? null,
    done: li.classList.contains('done'),
  }));
  const item = (id) => $('task-list').querySelector(`[data-id="${id}"]`);
  return { page, clock, Store, Tasks, doc, $, rows, item };
}

test('order: overdue, today, later, undated, then finished with the latest first; due labels only on open tasks', () => {
  const { page, rows, $ } = tasksPage(at(2025, 2, 5), [
    task('u1', 'Undated first', ''),
    task('d1', 'Finished early', '2025-02-01', true, at(2025, 2, 3)),
    task('l', 'Later', '2025-02-06'),
    task('u2', 'Undated second', ''),
    task('t', 'Today', '2025-02-05'),
    task('d2', 'Finished last', '', true, at(2025, 2, 4)),
    task('o', 'Overdue', '2025-02-04'),
    task('d3', 'Finished, time unknown', '', true, null),
  ]);
  same(rows(), [
    { title: 'Overdue', due: 'tasks.overdue', done: false },
    { title: 'Today', due: 'tasks.dueToday', done: false },
    { title: 'Later', due: '6 Feb', done: false },
    { title: 'Undated first', due: null, done: false },
    { title: 'Undated second', due: null, done: false },
    { title: 'Finished last', due: null, done: true },
    { title: 'Finished early', due: null, done: true },
    { title: 'Finished, time unknown', due: null, done: true },
  ]);
  assert.equal($('tasks-count').textContent, 'tasks.open');
  assert.equal($('tasks-count').hidden, false);
  assert.equal($('tasks-clear').hidden, false);
  assert.equal($('tasks-empty').hidden, true);
  page.close();
});

test('at midnight a task due today becomes overdue on the new-day redraw', () => {
  const { page, clock, Tasks, rows } = tasksPage(at(2025, 2, 5, 23, 59), [task('t', 'Homework', '2025-02-05')]);
  assert.equal(rows()[0].due, 'tasks.dueToday');
  clock.now = at(2025, 2, 6, 0, 0);
  Tasks.render();
  assert.equal(rows()[0].due, 'tasks.overdue');
  assert.ok(page.document.querySelector('.task-item').classList.contains('overdue'));
  page.close();
});

test('ticking off raises task-done with the finished record; reopening clears doneAt and raises nothing', () => {
  const { page, clock, Store, rows, item } = tasksPage(at(2025, 2, 5), [
    task('a', 'Read chapter 3', '2025-02-04'),
    task('b', 'Tidy room', '2025-02-09'),
    task('c', 'Old one', '', true, at(2025, 2, 1)),
  ]);
  const heard = [];
  page.document.addEventListener('task-done', (e) => heard.push(e.detail));
  item('a').querySelector('.task-check').click();
  assert.equal(heard.length, 1);
  assert.equal(heard[0], Store.data.tasks[0]);
  same(heard[0], task('a', 'Read chapter 3', '2025-02-04', true, clock.now));
  // The finished task drops below the open one, above the older finished one, without its label.
  same(rows().map((r) => [r.title, r.due]), [['Tidy room', '9 Feb'], ['Read chapter 3', null], ['Old one', null]]);
  assert.equal(item('a').querySelector('.task-check').checked, true);

  item('a').querySelector('.task-check').click();
  assert.equal(heard.length, 1);
  same(Store.data.tasks[0], task('a', 'Read chapter 3', '2025-02-04', false, null));
  same(rows().map((r) => r.title), ['Read chapter 3', 'Tidy room', 'Old one']);
  page.close();
});

test('the count hides when nothing is open; clearing removes only finished tasks; no tasks shows the empty text', () => {
  const { page, Store, $, rows, item } = tasksPage(at(2025, 2, 5), [task('a', 'One'), task('b', 'Two', '', true, 5)]);
  item('a').querySelector('.task-check').click();
  assert.equal($('tasks-count').hidden, true);
  assert.equal(rows().length, 2);
  Store.data.tasks.push(task('c', 'Three'));
  Store.changed();
  $('tasks-clear').click();
  same(Store.data.tasks.map((t) => t.id), ['c']);
  assert.equal($('tasks-clear').hidden, true);
  assert.equal($('tasks-empty').hidden, true);
  item('c').querySelector('.task-del').click();
  assert.equal(Store.data.tasks.length, 0);
  assert.equal($('tasks-empty').hidden, false);
  assert.equal($('tasks-empty').textContent, 'tasks.empty');
  assert.equal($('task-list').children.length, 0);
  page.close();
});

test('adding: trimmed title of at most 160 characters, optional due date, fields emptied, focus kept', () => {
  const { page, Store, $, doc } = tasksPage(at(2025, 2, 5));
  const input = $('task-input');
  const due = $('task-due');
  input.value = '   ';
  $('task-form').requestSubmit();
  assert.equal(Store.data.tasks.length, 0);

  input.value = '  Learn words  ';
  due.value = '2025-02-10';
  $('task-add').click();
  input.value = 'y'.repeat(170);
  $('task-form').requestSubmit();
  same(Store.data.tasks.map(({ id, ...rest }) => rest), [
    { title: 'Learn words', due: '2025-02-10', done: false, doneAt: null },
    { title: 'y'.repeat(160), due: '', done: false, doneAt: null },
  ]);
  assert.equal(input.value, '');
  assert.equal(due.value, '');
  assert.equal(doc.activeElement, input);
  page.close();
});

test('data from the file: a title is shown as text, never as markup; a malformed due date gets no label', () => {
  const { page, rows } = tasksPage(at(2025, 2, 5), [
    task('x', '<img src=x onerror=alert(1)>'),
    task('y', 'Some day', 'soon'),
  ]);
  same(rows(), [
    { title: '<img src=x onerror=alert(1)>', due: null, done: false },
    { title: 'Some day', due: null, done: false },
  ]);
  assert.equal(page.document.querySelector('#task-list img'), null);
  page.close();
});
