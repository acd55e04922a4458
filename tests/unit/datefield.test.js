'use strict';
// Date and time fields in the page's language, on the real page scripts in jsdom:
// what is typed, what is shown, and what the task and agenda forms store.
process.env.TZ = 'Europe/Amsterdam';

const { test, describe } = require('node:test');
const assert = require('node:assert/strict');
const { loadPage, fetchUiFile } = require('./harness.js');
const { fakeDate } = require('./fake-time.js');

const NOW = new Date(2026, 11, 13, 10, 0).getTime(); // Sunday 13 December 2026

async function fieldPage(lang) {
  const page = loadPage(['i18n.js', 'store.js', 'dateutil.js', 'datefield.js', 'calendar.js', 'tasks.js'], {
    useIndex: true,
    globals: { fetch: fetchUiFile, Date: fakeDate(() => NOW) },
  });
  await page.get('I18n').set(lang);
  const Store = page.get('Store');
  const Tasks = page.get('Tasks');
  Store.onChange(() => Tasks.render());
  return { page, Store, DateField: page.get('DateField'), $: (id) => page.document.getElementById(id) };
}

/** Types text into a field key by key, as the engine reports typing. */
function type(page, input, text) {
  for (const ch of text) {
    input.value += ch;
    input.setSelectionRange(input.value.length, input.value.length);
    input.dispatchEvent(new page.window.InputEvent('input', { bubbles: true, inputType: 'insertText', data: ch }));
  }
}

describe('reading and writing dates and times', () => {
  test('typed dates, day first in both languages, as date keys; "" when empty, null when no date', async () => {
    const { page, DateField } = await fieldPage('en');
    const cases = [
      ['13-12-2026', '2026-12-13'], ['13/12/2026', '2026-12-13'], ['13.12.2026', '2026-12-13'], ['1-2-2027', '2027-02-01'],
      ['13122026', '2026-12-13'], [' 05/01/26 ', '2026-01-05'], ['2026-12-13', '2026-12-13'], ['29-02-2028', '2028-02-29'],
      ['', ''], ['   ', ''],
      ['29-02-2027', null], ['31-04-2026', null], ['00-01-2026', null], ['13-13-2026', null], ['12/13/2026', null],
      ['13-12', null], ['morgen', null], ['1312202', null],
    ];
    for (const [text, key] of cases) assert.equal(DateField.parseDate(text), key, JSON.stringify(text));
    page.close();
  });

  test('date keys shown in the language\'s order and times in 24 hours', async () => {
    const { page, DateField } = await fieldPage('nl');
    const dates = [['2026-12-13', 'nl', '13-12-2026'], ['2026-12-13', 'en', '13/12/2026'], ['2027-02-01', 'nl', '01-02-2027'], ['', 'en', ''], ['junk', 'nl', '']];
    for (const [key, lang, shown] of dates) assert.equal(DateField.formatDate(key, lang), shown, `${key} ${lang}`);
    const times = [
      ['16:30', '16:30'], ['9:05', '09:05'], ['9.05', '09:05'], ['9', '09:00'], ['930', '09:30'], ['0930', '09:30'], ['0:00', '00:00'],
      ['', ''], ['24:00', null], ['12:60', null], ['4 pm', null], ['12345', null],
    ];
    for (const [text, time] of times) assert.equal(DateField.parseTime(text), time, JSON.stringify(text));
    page.close();
  });

  test('digits typed in order fill day, month and year, with the language\'s separators', async () => {
    const cases = [
      ['nl', 'date', '13122026', '13-12-2026'],
      ['en', 'date', '13122026', '13/12/2026'],
      ['nl', 'date', '1-2-2027', '1-2-2027'],
      ['en', 'time', '1630', '16:30'],
      ['nl', 'time', '9:30', '9:30'],
    ];
    for (const [lang, kind, typed, shown] of cases) {
      const { page, $ } = await fieldPage(lang);
      const input = kind === 'date' ? $('task-due') : $('agenda-time');
      type(page, input, typed);
      assert.equal(input.value, shown, `${lang} ${kind} ${typed}`);
      page.close();
    }
  });

  test('an empty field looks empty: its placeholder is the format, in the language', async () => {
    for (const [lang, date, time] of [['nl', 'dd-mm-jjjj', 'uu:mm'], ['en', 'dd/mm/yyyy', 'hh:mm']]) {
      const { page, $ } = await fieldPage(lang);
      assert.equal($('task-due').type, 'text');
      assert.equal($('task-due').value, '');
      assert.equal($('task-due').placeholder, date);
      assert.equal($('agenda-time').placeholder, time);
      page.close();
    }
  });
});

describe('the forms store the fixed formats', () => {
  test('a task typed with a Dutch date is stored with its date key, and the field shows it again in English after a switch', async () => {
    const { page, Store, $ } = await fieldPage('nl');
    $('task-input').value = 'Spreekbeurt';
    type(page, $('task-due'), '05012027');
    $('task-form').requestSubmit();
    assert.deepEqual(JSON.parse(JSON.stringify(Store.data.tasks.map((t) => t.due))), ['2027-01-05']);
    assert.equal($('task-due').value, '', 'emptied for the next task');

    type(page, $('task-due'), '05012027');
    await page.get('I18n').set('en');
    assert.equal($('task-due').value, '05/01/2027');
    page.close();
  });

  test('a date that is no date is marked and nothing is added; the title stays for a second try', async () => {
    const { page, Store, $ } = await fieldPage('en');
    $('task-input').value = 'Book report';
    type(page, $('task-due'), '31022027');
    $('task-form').requestSubmit();
    assert.equal(Store.data.tasks.length, 0);
    assert.equal($('task-due').getAttribute('aria-invalid'), 'true');
    assert.equal($('task-due').title, 'That is not a date');
    assert.equal($('task-input').value, 'Book report');
    page.close();
  });

  test('an appointment keeps its time as HH:MM; a time that is no time is not saved', async () => {
    const { page, Store, $ } = await fieldPage('nl');
    page.get('Calendar').render();
    $('agenda-add').click();
    $('agenda-input').value = 'Tandarts';
    type(page, $('agenda-time'), '930');
    $('agenda-form').requestSubmit();
    assert.equal(Store.data.events.length, 1, 'a bare "930" is read as 09:30');
    assert.equal(Store.data.events[0].time, '09:30');
    $('agenda-add').click();
    $('agenda-input').value = 'Zwemmen';
    type(page, $('agenda-time'), '2561');
    $('agenda-form').requestSubmit();
    assert.equal(Store.data.events.length, 1);
    assert.equal($('agenda-time').title, 'Dat is geen tijd');
    page.close();
  });
});

describe('a refused date or time says what is expected', () => {
  const cases = [
    ['en', 'date', '24-12', 'Add the year, for example 24/12/2026.'],
    ['nl', 'date', '24-12', 'Zet het jaar erbij, bijvoorbeeld 24-12-2026.'],
    ['en', 'date', '31022027', 'There is no such day. Check the day and the month, for example 13/12/2026.'],
    ['nl', 'date', '31-13-2026', 'Die dag bestaat niet. Kijk de dag en de maand na, bijvoorbeeld 13-12-2026.'],
    ['en', 'date', 'tomorrow', 'Type day, month and year as dd/mm/yyyy, for example 13/12/2026.'],
    ['nl', 'date', '2412', 'Typ dag, maand en jaar als dd-mm-jjjj, bijvoorbeeld 13-12-2026.'],
    ['en', 'time', '25:99', 'Hours go from 00 to 23, for example 09:30.'],
    ['nl', 'time', '12:75', 'Minuten gaan van 00 tot 59, bijvoorbeeld 12:45.'],
    ['nl', 'time', '2561', 'Uren gaan van 00 tot 23, bijvoorbeeld 09:30.'],
    ['en', 'time', 'noon', 'Type hours and minutes as hh:mm, for example 09:30.'],
  ];
  for (const [lang, kind, typed, expected] of cases) {
    test(`${lang} ${kind} "${typed}": ${expected}`, async () => {
      const { page, $ } = await fieldPage(lang);
      let input = $('task-due');
      if (kind === 'time') {
        page.get('Calendar').render();
        $('agenda-add').click();
        input = $('agenda-time');
      }
      input.value = typed;
      input.dispatchEvent(new page.window.Event('blur'));
      const note = page.document.getElementById('datefield-note');
      assert.ok(note, 'a note is shown next to the field');
      assert.equal(note.getAttribute('role'), 'alert');
      assert.equal(note.lastChild.textContent, expected);
      assert.equal(input.getAttribute('aria-describedby'), 'datefield-note');
      // Typing in the field again takes the note away.
      type(page, input, '1');
      assert.equal(page.document.getElementById('datefield-note'), null);
      assert.equal(input.hasAttribute('aria-describedby'), false);
      page.close();
    });
  }
});

describe('the pop-up month', () => {
  test('starts on Monday, opens on the typed date, moves with the keys and fills the field', async () => {
    const { page, DateField, $ } = await fieldPage('nl');
    const due = $('task-due');
    type(page, due, '13122026');
    due.nextElementSibling.click();
    const box = page.document.querySelector('.datefield-popup');
    assert.ok(box, 'the pop-up is open');
    const names = [...box.querySelectorAll('.datefield-weekdays span')].map((s) => s.textContent);
    assert.equal(names[0], 'ma');
    const days = [...box.querySelectorAll('.datefield-day')];
    assert.equal(days.length, 42);
    assert.equal(days[0].dataset.date, '2026-11-30', 'the Monday before the 1st');
    assert.equal(page.document.activeElement.dataset.date, '2026-12-13');
    const key = (k) => page.document.activeElement.dispatchEvent(new page.window.KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true }));
    key('ArrowDown');
    key('ArrowRight');
    assert.equal(page.document.activeElement.dataset.date, '2026-12-21');
    page.document.activeElement.click();
    assert.equal(due.value, '21-12-2026');
    assert.equal(DateField.isOpen, false);
    assert.equal(page.document.activeElement, due);
    due.nextElementSibling.click();
    key('Escape');
    assert.equal(DateField.isOpen, false);
    assert.equal(due.value, '21-12-2026', 'Escape changes nothing');
    page.close();
  });

  test('closes when something around its field scrolls, not when another list does', async () => {
    const { page, DateField, $ } = await fieldPage('en');
    const due = $('task-due');
    const cases = [
      [() => $('task-list'), true, 'the task list beside the form'],
      [() => due.closest('[data-fixed="tasks"]'), false, 'the panel that holds the field'],
      [() => page.document, false, 'the page itself'],
    ];
    for (const [where, staysOpen, what] of cases) {
      due.nextElementSibling.click();
      assert.equal(DateField.isOpen, true);
      where().dispatchEvent(new page.window.Event('scroll'));
      assert.equal(DateField.isOpen, staysOpen, what);
      DateField.close(false);
    }
    page.close();
  });
});
