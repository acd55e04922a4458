'use strict';
process.env.TZ = 'Europe/Amsterdam';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const { loadPage } = require('./harness.js');
const { fakeDate } = require('./fake-time.js');

/** A page whose clock stands still at `now` until the test moves it. */
function calendarPage(now, events = []) {
  const clock = { now };
  const FakeDate = fakeDate(() => clock.now);
  // Saves are left pending; these tests look at the model and the page.
  const idle = () => 0;
  // Without datefield.js on purpose: the agenda's time field is then a plain text field, as its
  // guard allows, so these tests type into it directly.
  const page = loadPage(['i18n.js', 'store.js', 'dateutil.js', 'clock.js', 'calendar.js'], {
    useIndex: true,
    globals: { Date: FakeDate, setTimeout: idle, setInterval: idle, clearTimeout() {}, clearInterval() {} },
  });
  const Store = page.get('Store');
  const Calendar = page.get('Calendar');
  Store.data.events.push(...events);
  // The shell's wiring: every change redraws the organiser.
  Store.onChange(() => Calendar.render());
  Calendar.render();
  const doc = page.document;
  const $ = (id) => doc.getElementById(id);
  return {
    page, clock, Store, Calendar, doc, $,
    cells: () => [...$('cal-grid').querySelectorAll('.cal-day')],
    cell: (key) => $('cal-grid').querySelector(`[data-date="${key}"]`),
    agenda: () => [...$('agenda-list').children].map((li) => ({
      time: li.querySelector('.agenda-time').textContent,
      title: li.querySelector('.agenda-title-text').textContent,
      bell: li.querySelector('.agenda-bell')?.title ?? null,
    })),
    key: (y, m, d) => `${y}-${String(m).padStart(2, '0')}-${String(d).padStart(2, '0')}`,
  };
}

// Page values come from another realm; compare them as plain data.
const same = (actual, expected, msg) => assert.deepEqual(JSON.parse(JSON.stringify(actual)), expected, msg);
const at = (y, m, d, h = 12, min = 0) => new Date(y, m - 1, d, h, min).getTime();
const ev = (id, date, time, title, remind = null) => ({ id, date, time, title, remind, notified: false });

test('month grids: always 42 Monday-first days around the 1st', () => {
  const { page, Calendar } = calendarPage(at(2025, 2, 5));
  const cases = [
    { name: 'starts on a Monday', y: 2025, m: 8, first: '2025-09-01', firstAt: 0, last: '2025-10-12', other: 12 },
    { name: 'starts on a Sunday', y: 2025, m: 5, first: '2025-05-26', firstAt: 6, last: '2025-07-06', other: 12 },
    { name: 'leap February', y: 2024, m: 1, first: '2024-01-29', firstAt: 3, last: '2024-03-10', other: 13 },
    { name: 'February of four whole weeks', y: 2021, m: 1, first: '2021-02-01', firstAt: 0, last: '2021-03-14', other: 14 },
  ];
  for (const c of cases) {
    const cells = Calendar.monthCells(c.y, c.m);
    assert.equal(cells.length, 42, c.name);
    assert.equal(cells[0].key, c.first, c.name);
    assert.equal(cells.findIndex((x) => !x.other), c.firstAt, c.name);
    assert.equal(cells[c.firstAt].day, 1, c.name);
    assert.equal(cells[41].key, c.last, c.name);
    assert.equal(cells.filter((x) => x.other).length, c.other, c.name);
    const own = cells.filter((x) => !x.other).map((x) => x.day);
    same(own, Array.from({ length: own.length }, (_, i) => i + 1), c.name);
  }
  assert.ok(Calendar.monthCells(2024, 1).some((x) => x.key === '2024-02-29' && !x.other));
  page.close();
});

test('weekday header and title follow the locale', () => {
  const { page, Calendar, $ } = calendarPage(at(2025, 2, 5));
  same(Calendar.weekdayNames('nl-NL'), ['ma', 'di', 'wo', 'do', 'vr', 'za', 'zo']);
  same(Calendar.weekdayNames('en-GB'), ['mo', 'tu', 'we', 'th', 'fr', 'sa', 'su']);
  assert.equal(Calendar.monthTitle(2025, 1, 'nl-NL'), 'Februari 2025');
  assert.equal($('cal-title').textContent, 'February 2025');
  assert.equal($('cal-weekdays').textContent, 'motuwethfrsasu');
  page.close();
});

test('the drawn grid marks other-month days, today, the selected day and days with appointments', () => {
  const { page, Calendar, cells, cell } = calendarPage(at(2025, 2, 5), [
    ev('a', '2025-02-14', '', 'Valentine'),
    ev('b', '2025-03-02', '10:00', 'Shown in February, belongs to March'),
    ev('c', '2025-04-01', '10:00', 'Not in view'),
  ]);
  assert.equal(cells().length, 42);
  same(cells().filter((c) => c.classList.contains('other')).map((c) => c.dataset.date).slice(0, 5),
    ['2025-01-27', '2025-01-28', '2025-01-29', '2025-01-30', '2025-01-31']);
  same(cells().filter((c) => c.classList.contains('has-events')).map((c) => c.dataset.date),
    ['2025-02-14', '2025-03-02']);
  const today = cell('2025-02-05');
  assert.ok(today.classList.contains('today') && today.classList.contains('selected'));
  assert.equal(today.getAttribute('aria-current'), 'date');
  assert.equal(today.getAttribute('aria-selected'), 'true');
  // One tab stop in the grid: the selected day.
  same(cells().filter((c) => c.tabIndex === 0).map((c) => c.dataset.date), ['2025-02-05']);
  assert.equal(Calendar.selected(), '2025-02-05');
  page.close();
});

test('paging keeps the selection; a day of the next month, or the title, selects and moves the view', () => {
  const { page, Calendar, $, cell, agenda } = calendarPage(at(2025, 2, 5), [ev('a', '2025-02-05', '09:00', 'Dentist')]);
  $('cal-next').click();
  assert.equal($('cal-title').textContent, 'March 2025');
  $('cal-prev').click();
  $('cal-prev').click();
  assert.equal($('cal-title').textContent, 'January 2025');
  assert.equal(Calendar.selected(), '2025-02-05');
  assert.equal($('agenda-title').textContent, 'agenda.today');
  same(agenda().map((a) => a.title), ['Dentist']);

  // January's grid ends with greyed February days; clicking one moves to February.
  const greyed = cell('2025-02-07');
  assert.ok(greyed.classList.contains('other'));
  greyed.click();
  assert.equal(Calendar.selected(), '2025-02-07');
  assert.equal($('cal-title').textContent, 'February 2025');
  assert.match($('agenda-title').textContent, /^Friday,? 7 February$/);

  $('cal-next').click();
  $('cal-title').click();
  assert.equal(Calendar.selected(), '2025-02-05');
  assert.equal($('cal-title').textContent, 'February 2025');
  page.close();
});

test('arrow keys move the tab stop through the grid, across months, without selecting', () => {
  const { page, Calendar, $, doc, cell } = calendarPage(at(2025, 2, 26));
  const press = (key) => doc.activeElement.dispatchEvent(new page.window.KeyboardEvent('keydown', { key, bubbles: true }));
  cell('2025-02-26').focus();
  press('ArrowRight');
  assert.equal(doc.activeElement.dataset.date, '2025-02-27');
  press('ArrowDown'); // a week later is in March
  assert.equal(doc.activeElement.dataset.date, '2025-03-06');
  assert.equal($('cal-title').textContent, 'March 2025');
  press('Home');
  assert.equal(doc.activeElement.dataset.date, '2025-03-03');
  press('ArrowUp');
  assert.equal(doc.activeElement.dataset.date, '2025-02-24');
  press('PageDown');
  assert.equal(doc.activeElement.dataset.date, '2025-03-24');
  assert.equal($('cal-grid').querySelectorAll('[tabindex="0"]').length, 1);
  assert.equal(Calendar.selected(), '2025-02-26');
  doc.activeElement.click(); // Enter or Space on the focused day
  assert.equal(Calendar.selected(), '2025-03-24');
  assert.equal(doc.activeElement.dataset.date, '2025-03-24');
  page.close();
});

test('agenda: all-day first, then by time, equal times in stored order, bells with their option', () => {
  const day = '2025-02-05';
  const { page, $, agenda } = calendarPage(at(2025, 2, 5), [
    ev('1', day, '14:00', 'Football', 60),
    ev('2', day, '', 'Birthday of Sam'),
    ev('3', day, '08:30', 'School', 1440),
    ev('4', '2025-02-06', '07:00', 'Other day'),
    ev('5', day, '14:00', 'Also at two', 0),
    ev('6', day, '', 'Holiday', null),
    ev('7', day, '20:00', 'Odd reminder', 45),
  ]);
  same(agenda(), [
    { time: 'agenda.allDay', title: 'Birthday of Sam', bell: null },
    { time: 'agenda.allDay', title: 'Holiday', bell: null },
    { time: '08:30', title: 'School', bell: 'agenda.remindDay' },
    { time: '14:00', title: 'Football', bell: 'agenda.remind60' },
    { time: '14:00', title: 'Also at two', bell: 'agenda.remindAt' },
    { time: '20:00', title: 'Odd reminder', bell: 'agenda.remindNone' },
  ]);
  assert.equal($('agenda-empty').hidden, true);
  page.close();
});

test('agenda headings: today, tomorrow, then the long date, with its year outside this month', () => {
  const { page, Calendar } = calendarPage(at(2025, 2, 5, 23, 30));
  const FakeDate = page.window.Date;
  assert.equal(Calendar.heading('2025-02-05'), 'agenda.today');
  assert.equal(Calendar.heading('2025-02-06'), 'agenda.tomorrow');
  assert.match(Calendar.heading('2025-02-07'), /^Friday,? 7 February$/);
  assert.match(Calendar.heading('2025-02-04', new FakeDate(2025, 1, 5)), /^Tuesday,? 4 February$/);
  // Another month: "5 March" alone could be this year's or next year's.
  assert.match(Calendar.heading('2025-03-05'), /^Wednesday,? 5 March 2025$/);
  assert.match(Calendar.heading('2026-02-05'), /^Thursday,? 5 February 2026$/);
  assert.match(Calendar.heading('2024-12-31'), /^Tuesday,? 31 December 2024$/);
  page.close();
});

test('deleting an appointment removes it from the data; the last one leaves the empty text', () => {
  const { page, Store, $, agenda } = calendarPage(at(2025, 2, 5), [
    ev('a', '2025-02-05', '09:00', 'Dentist'),
    ev('b', '2025-02-05', '10:00', 'Swimming'),
  ]);
  $('agenda-list').querySelector('.agenda-del').click();
  same(agenda().map((a) => a.title), ['Swimming']);
  same(Store.data.events.map((e) => e.id), ['b']);
  $('agenda-list').querySelector('.agenda-del').click();
  assert.equal(Store.data.events.length, 0);
  assert.equal($('agenda-empty').hidden, false);
  assert.equal($('agenda-empty').textContent, 'agenda.empty');
  page.close();
});

test('the add form: reminder only with a time, cleared with it; trimmed, capped title; Escape and cancel', () => {
  const { page, Store, $, doc } = calendarPage(at(2025, 2, 5));
  const form = $('agenda-form');
  const input = $('agenda-input');
  const time = $('agenda-time');
  const remind = $('agenda-remind');
  const setTime = (v) => { time.value = v; time.dispatchEvent(new page.window.Event('input', { bubbles: true })); };

  $('agenda-add').click();
  assert.equal(form.hidden, false);
  assert.equal(doc.activeElement, input);
  assert.equal(remind.disabled, true);
  assert.equal(remind.title, 'agenda.remindNeedsTime');
  same([...remind.options].map((o) => o.value), ['', '0', '10', '30', '60', '1440']);

  // A reminder chosen, then the time cleared: saved without a reminder.
  input.value = '  Piano lesson  ';
  setTime('16:00');
  assert.equal(remind.disabled, false);
  assert.equal(remind.title, '');
  remind.value = '30';
  setTime('');
  assert.equal(remind.disabled, true);
  assert.equal(remind.value, '');
  form.requestSubmit();
  assert.equal(form.hidden, true);
  same(Store.data.events.map(({ id, ...rest }) => rest), [
    { date: '2025-02-05', time: '', title: 'Piano lesson', remind: null, notified: false },
  ]);

  // Opening again starts empty; a timed one keeps its reminder.
  $('agenda-add').click();
  assert.equal(input.value, '');
  input.value = 'x'.repeat(130);
  setTime('09:15');
  remind.value = '10';
  $('agenda-save').click();
  const added = Store.data.events[1];
  assert.equal(added.title.length, 120);
  assert.equal(added.time, '09:15');
  assert.equal(added.remind, 10);
  assert.equal(typeof added.id, 'string');

  // Only spaces: nothing happens, the form stays open.
  $('agenda-add').click();
  input.value = '   ';
  form.requestSubmit();
  assert.equal(Store.data.events.length, 2);
  assert.equal(form.hidden, false);

  input.dispatchEvent(new page.window.KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
  assert.equal(form.hidden, true);
  $('agenda-add').click();
  input.value = 'Not this one';
  $('agenda-cancel').click();
  assert.equal(form.hidden, true);
  $('agenda-add').click();
  $('agenda-add').click(); // the + closes an open form
  assert.equal(form.hidden, true);
  assert.equal(Store.data.events.length, 2);
  page.close();
});

test('after midnight the selected day stays, its heading becomes a date and the today mark moves', () => {
  const { page, clock, Calendar, $, cell } = calendarPage(at(2025, 2, 5, 23, 59));
  Calendar.select('2025-02-06');
  assert.equal($('agenda-title').textContent, 'agenda.tomorrow');
  clock.now = at(2025, 2, 6, 0, 0);
  Calendar.render();
  assert.equal(Calendar.selected(), '2025-02-06');
  assert.equal($('agenda-title').textContent, 'agenda.today');
  clock.now = at(2025, 2, 7, 0, 0);
  Calendar.render();
  assert.equal(Calendar.selected(), '2025-02-06');
  assert.match($('agenda-title').textContent, /^Thursday,? 6 February$/);
  assert.ok(cell('2025-02-07').classList.contains('today'));
  assert.ok(!cell('2025-02-05').classList.contains('today'));
  page.close();
});
