'use strict';
// The organiser in the preview page: calendar and agenda, tasks, notifications and reminders.
const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { usePreview, openPreview, UI } = require('../preview.js');

const pack = (file) => JSON.parse(fs.readFileSync(path.join(UI, 'lang', file), 'utf8'));
const EN = pack('en.json');
const LINES = pack('rivori.en.json');

const ev = (id, date, time, title, remind = null) => ({ id, date, time, title, remind, notified: false });

/**
 * Opens the page at a fixed local time with the given data file, and records what the page
 * does that the test cannot see on screen: page events and the tones it schedules.
 */
async function open(preview, { time, data = {}, lang = 'en' }) {
  const { page, context, errors } = await openPreview(preview.browser, preview.server, {
    beforeLoad: async (p) => {
      await p.clock.install({ time });
      await p.addInitScript(({ model, language }) => {
        localStorage.setItem('rivori.lang', language);
        localStorage.setItem('rivori.data', JSON.stringify(model));
        window.__seen = { taskDone: [], reminders: [], tones: [] };
        document.addEventListener('task-done', (e) => window.__seen.taskDone.push(e.detail));
        document.addEventListener('rivori-reminder', (e) => window.__seen.reminders.push(e.detail));
        // Every oscillator the page starts, with its wave, pitch and start time.
        const Real = window.AudioContext;
        window.AudioContext = class extends Real {
          createOscillator() {
            const osc = super.createOscillator();
            const rec = { type: null, freq: null, at: null };
            window.__seen.tones.push(rec);
            const setValue = osc.frequency.setValueAtTime.bind(osc.frequency);
            osc.frequency.setValueAtTime = (v, t) => { rec.freq = v; return setValue(v, t); };
            const start = osc.start.bind(osc);
            osc.start = (t = 0) => { rec.type = osc.type; rec.at = t; return start(t); };
            return osc;
          }
        };
      }, {
        model: { version: 1, events: [], tasks: [], settings: { browserUrl: 'https://example.org/' }, widgets: null, ...data },
        language: lang,
      });
    },
  });
  await page.locator('#cal-grid .cal-day').first().waitFor({ state: 'attached' });
  await page.waitForFunction(() => document.getElementById('agenda-title').textContent !== '');
  return { page, context, errors, seen: () => page.evaluate(() => window.__seen) };
}

describe('organiser in the preview page', () => {
  const preview = usePreview();

  test('an appointment is added with its reminder through the form, then deleted', async () => {
    const { page, context, errors } = await open(preview, { time: new Date(2025, 1, 5, 10, 0) });
    const remind = page.locator('#agenda-remind');
    await page.click('#agenda-add');
    await assert.doesNotReject(page.locator('#agenda-input:focus').waitFor());
    assert.equal(await remind.isDisabled(), true);
    assert.equal(await remind.getAttribute('title'), EN['agenda.remindNeedsTime']);

    await page.fill('#agenda-input', '  Swimming lesson ');
    await page.fill('#agenda-time', '15:30');
    assert.equal(await remind.isDisabled(), false);
    await remind.selectOption('30');
    await page.click('#agenda-save');
    assert.equal(await page.locator('#agenda-form').isHidden(), true);

    const item = page.locator('#agenda-list .agenda-item');
    assert.equal(await item.count(), 1);
    assert.equal(await item.locator('.agenda-time').textContent(), '15:30');
    assert.equal(await item.locator('.agenda-title-text').textContent(), 'Swimming lesson');
    assert.equal(await item.locator('.agenda-bell').getAttribute('title'), EN['agenda.remind30']);
    assert.equal(await page.locator('#cal-grid [data-date="2025-02-05"]').getAttribute('class'), 'cal-day today selected has-events');
    await page.clock.runFor(400);
    const saved = await page.evaluate(() => JSON.parse(localStorage.getItem('rivori.data')).events);
    assert.deepEqual(saved.map(({ id, ...rest }) => rest), [
      { date: '2025-02-05', time: '15:30', title: 'Swimming lesson', remind: 30, notified: false },
    ]);

    // The delete button shows on hover.
    await item.hover();
    await item.locator('.agenda-del').click();
    assert.equal(await item.count(), 0);
    assert.equal(await page.locator('#agenda-empty').textContent(), EN['agenda.empty']);
    assert.match(await page.locator('#cal-grid [data-date="2025-02-05"]').getAttribute('class'), /^(?!.*has-events)/);
    assert.deepEqual(errors.filter((e) => !/404/.test(e)), []);
    await context.close();
  });

  test('the grid is used with the keyboard: arrows move, Enter selects; switching language redraws', async () => {
    const { page, context } = await open(preview, {
      time: new Date(2025, 1, 28, 9, 0),
      data: { tasks: [{ id: 't', title: 'Read', due: '2025-02-27', done: false, doneAt: null }] },
    });
    await page.focus('#cal-grid .cal-day[tabindex="0"]');
    await page.keyboard.press('ArrowRight');
    assert.equal(await page.evaluate(() => document.activeElement.dataset.date), '2025-03-01');
    assert.equal(await page.textContent('#cal-title'), 'March 2025');
    await page.keyboard.press('Enter');
    assert.equal(await page.textContent('#agenda-title'), EN['agenda.tomorrow']);
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press(' ');
    assert.match(await page.textContent('#agenda-title'), /^Saturday,? 8 March 2025$/);

    await page.click('.lang-opt[data-lang="nl"]');
    await page.waitForFunction(() => document.getElementById('cal-title').textContent === 'Maart 2025');
    assert.equal(await page.textContent('#cal-weekdays'), 'madiwodovrzazo');
    assert.equal(await page.textContent('#agenda-title'), 'Zaterdag 8 maart 2025');
    assert.equal(await page.textContent('#clock-date'), 'Vrijdag 28 februari 2025');
    assert.equal(await page.textContent('#tasks-count'), '1 open');
    assert.equal(await page.textContent('.task-when'), 'te laat');
    await context.close();
  });

  test('a task ticked off raises task-done and the assistant praises it with the title', async () => {
    const { page, context, seen } = await open(preview, {
      time: new Date(2025, 1, 5, 16, 0),
      data: { tasks: [{ id: 'a', title: 'Maths homework', due: '2025-02-05', done: false, doneAt: null }] },
    });
    await page.clock.runFor(1500); // past the greeting's start
    await page.click('#task-list .task-check');
    const { taskDone } = await seen();
    assert.equal(taskDone.length, 1);
    assert.equal(taskDone[0].title, 'Maths homework');
    assert.equal(taskDone[0].done, true);
    assert.equal(typeof taskDone[0].doneAt, 'number');
    assert.ok(LINES['rivori.task.done'].includes(await page.textContent('#rivori-line')));
    assert.equal(await page.textContent('#rivori-detail'), 'Maths homework');
    assert.equal(await page.locator('#task-list .task-item.done .task-title').textContent(), 'Maths homework');
    assert.equal(await page.locator('#tasks-count').isHidden(), true);
    await context.close();
  });

  test('a due reminder: banner, the three tones, and the spoken line 900 ms later', async () => {
    const { page, context, seen } = await open(preview, {
      time: new Date(2025, 1, 5, 13, 49, 50),
      data: { events: [ev('f', '2025-02-05', '14:00', 'Football', 10)] },
    });
    await page.clock.runFor(3000);
    assert.equal(await page.locator('#reminder-banner').isHidden(), true);
    await page.clock.runFor(12000); // the check at 13:50:05
    assert.equal(await page.locator('#reminder-banner').isVisible(), true);
    assert.equal(await page.textContent('#reminder-text'), '14:00 · Football');
    assert.equal(await page.textContent('.reminder-label'), EN['reminder.label']);
    const first = await seen();
    assert.deepEqual(first.reminders, ['14:00 · Football']);
    const signal = first.tones.filter((t) => t.freq === 440 || t.freq === 523);
    const offsets = signal.map((t) => ({ ...t, at: Math.round((t.at - signal[0].at) * 1000) / 1000 }));
    assert.deepEqual(offsets, [
      { type: 'sine', freq: 440, at: 0 },
      { type: 'sine', freq: 440, at: 0.32 },
      { type: 'sine', freq: 523, at: 0.64 },
    ]);
    assert.ok(!LINES['rivori.reminder'].includes(await page.textContent('#rivori-line')));
    await page.clock.runFor(900);
    // The line follows once the page's own promises (the voice's start) have run.
    await page.waitForFunction((lines) => lines.includes(document.getElementById('rivori-line').textContent), LINES['rivori.reminder']);
    assert.equal(await page.textContent('#rivori-detail'), '14:00 · Football');
    await page.click('#reminder-ok');
    assert.equal(await page.locator('#reminder-banner').isHidden(), true);
    await page.clock.runFor(400);
    const saved = await page.evaluate(() => JSON.parse(localStorage.getItem('rivori.data')).events);
    assert.equal(saved[0].notified, true);
    await context.close();
  });

  test('two notifications in a row: the second only after OK; with sound off no tone, and the eye pulses', async () => {
    const { page, context, seen } = await open(preview, {
      time: new Date(2025, 1, 5, 16, 0),
      data: { settings: { browserUrl: 'https://example.org/', sound: false } },
    });
    await page.clock.runFor(8000); // let the greeting finish
    await page.evaluate(() => {
      window.__seen.tones.length = 0;
      Notify.show({ label: 'Timer', text: 'Time is up', say: 'timer' });
      Notify.show({ label: 'Study', text: 'Take a break', sound: true });
    });
    assert.equal(await page.textContent('#reminder-text'), 'Time is up');
    assert.equal(await page.textContent('.reminder-label'), 'Timer');
    await page.clock.runFor(2000);
    assert.equal(await page.textContent('#reminder-text'), 'Time is up');
    await page.click('#reminder-ok');
    assert.equal(await page.locator('#reminder-banner').isVisible(), true);
    assert.equal(await page.textContent('#reminder-text'), 'Take a break');
    assert.equal(await page.evaluate(() => Ring.state), 'speak');
    await page.clock.runFor(2500);
    assert.equal(await page.evaluate(() => Ring.state), 'idle');
    await page.click('#reminder-ok');
    assert.equal(await page.locator('#reminder-banner').isHidden(), true);
    assert.deepEqual((await seen()).tones, []);
    await context.close();
  });
});
