'use strict';
// The reflex, word and study widgets in the preview page with fake time: the study
// timer's banner and spoken line, a vocabulary drill to its end, a full mental-maths
// minute, a reaction round with an early press, and nothing left running after the
// cards are removed.
const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { usePreview, openPreview, UI } = require('../preview.js');

const pack = (file) => JSON.parse(fs.readFileSync(path.join(UI, 'lang', file), 'utf8'));
const EN = { ...pack('en.json'), ...pack('games.en.json'), ...pack('study.en.json'), ...pack('classic.en.json'), ...pack('arcade.en.json') };
const LINES = pack('rivori.en.json');
const fill = (text, vars) => text.replace(/\{(\w+)\}/g, (_, k) => String(vars[k]));

/** Opens the page with the clock paused at `time`, the given widgets and no internet. */
async function open(preview, { time, widgets }) {
  const { page, context, errors } = await openPreview(preview.browser, preview.server, {
    beforeLoad: async (p) => {
      await p.route(/^https?:\/\/(?!127\.0\.0\.1)/, (route) => route.abort());
      // Installed a little earlier, so that pausing at `time` never lies in the past.
      await p.clock.install({ time: time.getTime() - 5000 });
      await p.clock.pauseAt(time);
      await p.addInitScript((model) => {
        localStorage.setItem('rivori.lang', 'en');
        localStorage.setItem('rivori.data', JSON.stringify(model));
      }, {
        version: 1, events: [], tasks: [], layout: 2,
        settings: { browserUrl: 'https://example.org/', sound: false, robot: false },
        widgets,
      });
    },
  });
  await page.locator(`.w-${widgets[0].type} .widget-body > *`).first().waitFor();
  return { page, context, errors };
}

/** The data file as saved, after the save's half-second wait. */
async function stored(page) {
  await page.clock.runFor(600);
  return page.evaluate(() => JSON.parse(localStorage.getItem('rivori.data')));
}

/** Runs the clock in steps until `check()` answers true, at most `ms`. */
async function runUntil(page, check, ms, step = 250) {
  for (let spent = 0; spent <= ms; spent += step) {
    if (await check()) return true;
    await page.clock.runFor(step);
  }
  return false;
}

describe('reflex, word and study widgets in the preview page', () => {
  const preview = usePreview();

  test('the study timer announces the end of a block with a banner and a spoken line, and the break runs', async () => {
    const time = new Date(2025, 4, 12, 15, 0);
    const end = time.getTime() + 30000;
    const { page, context, errors } = await open(preview, {
      time,
      widgets: [{ id: 's1', type: 'studytimer', zone: 'center', state: { phase: 'work', end, streak: 3, blocks: 3, day: '2025-05-12' } }],
    });
    const timer = page.locator('.w-studytimer');
    assert.equal(await timer.locator('.study-timer-time').textContent(), '00:30');
    assert.equal(await timer.locator('.study-timer-go').textContent(), EN['studytimer.pause']);
    await page.clock.runFor(29000);
    assert.equal(await page.isVisible('#reminder-banner'), false);
    await page.clock.runFor(1500);
    assert.equal(await page.isVisible('#reminder-banner'), true);
    assert.equal(await page.textContent('#reminder-banner .reminder-label'), EN['widget.studytimer']);
    assert.equal(await page.textContent('#reminder-text'), fill(EN['studytimer.longBreakNow'], { min: 15 }));
    assert.equal(await timer.locator('.study-timer-phase').textContent(), EN['studytimer.longBreak']);
    assert.equal(await timer.locator('.study-timer-blocks').textContent(), fill(EN['studytimer.blocks'], { n: 4 }));
    const spoken = await runUntil(page, async () => LINES['rivori.study.break'].includes(await page.textContent('#rivori-line')), 15000);
    assert.ok(spoken, 'the assistant says a break line');
    await page.click('#reminder-ok');
    const state = (await stored(page)).widgets[0].state;
    assert.deepEqual([state.phase, state.isLong, state.blocks, state.streak], ['break', true, 4, 4]);
    assert.ok(state.end >= end + 15 * 60000 && state.end < end + 15 * 60000 + 1500, 'the long break started with the banner');
    await page.clock.runFor(60000);
    const left = Math.ceil((state.end - await page.evaluate(() => Date.now())) / 1000);
    const mmss = `${String(Math.floor(left / 60)).padStart(2, '0')}:${String(left % 60).padStart(2, '0')}`;
    assert.equal(await timer.locator('.study-timer-time').textContent(), mmss);
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('a vocabulary drill runs to its end; the score is spoken', async () => {
    const { page, context, errors } = await open(preview, {
      time: new Date(2025, 4, 12, 16, 0),
      widgets: [{ id: 'v1', type: 'vocab', zone: 'center', state: { lists: [{ id: 'l1', name: 'French 3', text: 'le chat = the cat\nla maison - the house\n# skip\nle chien = the dog / the hound' }], listId: 'l1' } }],
    });
    await page.clock.runFor(8000); // past the greeting
    const vocab = page.locator('.w-vocab');
    assert.equal(await vocab.locator('.vocab-choice option').textContent(), 'French 3 (3)');
    await vocab.locator('.vocab-start').click();
    const answers = { 'le chat': 'The Cat.', 'la maison': 'the  house', 'le chien': 'the hound' };
    let missed = null;
    for (let step = 0; step < 4; step += 1) {
      const question = await vocab.locator('.vocab-question').textContent();
      const answer = vocab.locator('.vocab-answer');
      assert.equal(await answer.evaluate((el) => el === document.activeElement), true, 'the answer field has the focus');
      if (!missed && question === 'la maison') {
        missed = question;
        await answer.fill('la house');
        await answer.press('Enter');
        assert.equal(await vocab.locator('.vocab-expected').textContent(), 'the house');
        await vocab.locator('.vocab-check').press('Enter');
      } else {
        await answer.fill(answers[question]);
        await answer.press('Enter');
        assert.equal(await vocab.locator('.vocab-feedback').textContent(), EN['vocab.right']);
        await page.clock.runFor(700);
      }
    }
    assert.equal(await vocab.locator('.vocab-score').textContent(), '2 / 3');
    assert.equal(await vocab.locator('.vocab-note').textContent(), fill(EN['vocab.firstTry'], { right: 2, total: 3 }));
    assert.ok(LINES['rivori.study.listDone'].includes(await page.textContent('#rivori-line')));
    assert.equal(await page.textContent('#rivori-detail'), fill(EN['vocab.scoreSay'], { right: 2, total: 3 }));
    assert.equal(await vocab.locator('.vocab-again').isVisible(), true);
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('a full mental-maths minute: right and wrong answers, then the record', async () => {
    const { page, context, errors } = await open(preview, {
      time: new Date(2025, 4, 12, 16, 0),
      widgets: [{ id: 'm1', type: 'mathrace', zone: 'center', state: { level: 'medium', best: { easy: 0, medium: 2, hard: 0 } } }],
    });
    await page.clock.runFor(8000);
    const game = page.locator('.w-mathrace');
    await game.locator('.mathrace-start').click();
    const input = game.locator('.mathrace-answer');
    const solve = async () => {
      const [a, op, b] = (await game.locator('.mathrace-question').textContent()).split(' ');
      return { '+': +a + +b, '−': a - b, '×': a * b, '÷': a / b }[op];
    };
    await input.fill(String((await solve()) + 1));
    await input.press('Enter');
    assert.equal(await game.locator('.mathrace-score').textContent(), fill(EN['mathrace.score'], { n: 0 }));
    for (let i = 0; i < 3; i += 1) {
      await input.fill(String(await solve()));
      await input.press('Enter');
      await page.clock.runFor(5000);
    }
    assert.equal(await game.locator('.mathrace-time').textContent(), fill(EN['mathrace.time'], { s: 45 }));
    assert.equal(await game.locator('[data-level="easy"]').isDisabled(), true);
    await page.clock.runFor(44000);
    assert.equal(await game.locator('.mathrace-time').getAttribute('class'), 'mathrace-time warn');
    await page.clock.runFor(1200);
    assert.equal(await game.locator('.mathrace-question').textContent(), fill(EN['mathrace.result'], { n: 3 }));
    assert.equal(await game.locator('.mathrace-message').textContent(), EN['mathrace.newRecord']);
    assert.equal(await game.locator('.mathrace-start').evaluate((el) => el === document.activeElement), true);
    assert.deepEqual((await stored(page)).widgets[0].state.best, { easy: 0, medium: 3, hard: 0 });
    assert.ok(LINES['rivori.game.record'].includes(await page.textContent('#rivori-line')));
    assert.equal(await page.textContent('#rivori-detail'), `${fill(EN['mathrace.result'], { n: 3 })} · ${EN['mathrace.medium']}`);
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('a reaction round: an early press redoes the try, five times give the average and the record', async () => {
    const { page, context, errors } = await open(preview, {
      time: new Date(2025, 4, 12, 16, 0),
      widgets: [{ id: 'r1', type: 'reaction', zone: 'center', state: { best: null } }],
    });
    await page.clock.runFor(8000);
    const pad = page.locator('.w-reaction .reaction-pad');
    const big = () => pad.locator('.reaction-big').textContent();
    const small = () => pad.locator('.reaction-small').textContent();
    const press = async () => {
      await pad.hover();
      await page.mouse.down();
      await page.mouse.up();
    };
    assert.equal(await big(), EN['reaction.start']);
    await press();
    assert.equal(await small(), fill(EN['reaction.try'], { i: 1, n: 5 }));
    await page.clock.runFor(1000);
    await press();
    assert.equal(await big(), EN['reaction.early']);
    assert.equal(await small(), EN['reaction.retry']);
    await page.clock.runFor(6000);
    assert.equal(await pad.getAttribute('data-phase'), 'early', 'an early press cancels the wait');
    const delays = [180, 240, 300, 220, 260];
    for (const [i, delay] of delays.entries()) {
      if (i === 0) await press();
      else await pad.press(i % 2 ? 'Space' : 'Enter');
      assert.equal(await small(), fill(EN['reaction.try'], { i: i + 1, n: 5 }));
      assert.ok(await runUntil(page, async () => (await pad.getAttribute('data-phase')) === 'go', 5000, 20), 'the pad lights up');
      assert.equal(await big(), EN['reaction.go']);
      await page.clock.runFor(delay);
      await press();
    }
    const times = await page.locator('.w-reaction .reaction-slot').allTextContents();
    times.forEach((t, i) => assert.ok(+t >= delays[i] && +t <= delays[i] + 20, `try ${i + 1}: ${t} ms`));
    const avg = Math.round(times.reduce((s, t) => s + +t, 0) / 5);
    assert.equal(await big(), fill(EN['reaction.avg'], { t: fill(EN['reaction.ms'], { n: avg }) }));
    assert.equal(await small(), EN['reaction.newRecord']);
    assert.equal((await stored(page)).widgets[0].state.best, avg);
    assert.equal(await page.locator('.w-reaction .reaction-best').textContent(), fill(EN['reaction.best'], { t: `${avg} ms` }));
    assert.deepEqual(errors, []);
    await context.close();
  });
  test('word search by dragging, from either end, and a typing race with one wrong character', async () => {
    const { page, context, errors } = await open(preview, {
      time: new Date(2025, 4, 12, 16, 0),
      widgets: [{ id: 'w1', type: 'wordsearch', zone: 'center', state: {} }, { id: 't1', type: 'typerace', zone: 'center', state: { best: 0 } }],
    });
    await page.clock.runFor(8000);
    const search = page.locator('.w-wordsearch');
    const { puzzle } = (await stored(page)).widgets[0].state;
    const cell = (i) => search.locator('.ws-cell').nth(i);
    const drag = async (from, to) => {
      const a = await cell(from).boundingBox();
      const b = await cell(to).boundingBox();
      await page.mouse.move(a.x + a.width / 2, a.y + a.height / 2);
      await page.mouse.down();
      await page.mouse.move(b.x + b.width / 2, b.y + b.height / 2, { steps: 6 });
      await page.mouse.up();
    };
    const [first, second] = puzzle.words;
    await search.locator('.ws-grid').scrollIntoViewIfNeeded();
    await drag(first.cells[0], first.cells.at(-1));
    await drag(second.cells.at(-1), second.cells[0]);
    assert.deepEqual(await search.locator('.ws-words li.found').allTextContents(), [first.word, second.word]);
    assert.equal(await search.locator('.ws-message').textContent(), fill(EN['wordsearch.left'], { n: 6 }));
    const lit = await search.locator('.ws-cell.found').evaluateAll((cs) => cs.map((c) => Number(c.dataset.i)).sort((x, y) => x - y));
    assert.deepEqual(lit, [...new Set([...first.cells, ...second.cells])].sort((x, y) => x - y));
    // A line that spells no word shakes the grid and finds nothing.
    const used = new Set(puzzle.words.flatMap((w) => w.cells));
    const row = [0, 1, 2, 3, 4, 5, 6, 7, 8, 9].find((y) => [0, 1].every((x) => !used.has(y * 10 + x)));
    if (row !== undefined) {
      await drag(row * 10, row * 10 + 1);
      assert.match(await search.locator('.ws-grid').getAttribute('class'), /shake/);
      assert.equal(await search.locator('.ws-words li.found').count(), 2);
    }
    const state = (await stored(page)).widgets[0].state;
    assert.deepEqual(state.found, [first.word, second.word]);

    // The typing race: the clock starts at the first letter; one wrong character counts against both figures.
    const race = page.locator('.w-typerace');
    const input = race.locator('.typerace-input');
    const sentence = await race.locator('.typerace-sr').textContent();
    const wrong = sentence[5] === 'x' ? 'y' : 'x';
    await input.focus();
    await page.keyboard.type(sentence[0]);
    await page.clock.runFor(12000);
    await page.keyboard.type(sentence.slice(1, 5) + wrong + sentence.slice(6));
    const n = sentence.length;
    const wpm = Math.round(((n - 1) / 5) / (12000 / 60000));
    const result = fill(EN['typerace.result'], { wpm, acc: Math.round((100 * (n - 1)) / n) });
    assert.equal(await race.locator('.typerace-score').textContent(), result);
    assert.equal(await race.locator('.typerace-record').textContent(), EN['typerace.newRecord']);
    assert.equal(await race.locator('.typerace-best').textContent(), fill(EN['typerace.best'], { n: wpm }));
    assert.equal((await stored(page)).widgets[1].state.best, wpm);
    assert.ok(LINES['rivori.game.record'].includes(await page.textContent('#rivori-line')));
    assert.equal(await page.textContent('#rivori-detail'), result);
    await input.press('Enter');
    assert.notEqual(await race.locator('.typerace-sr').textContent(), sentence, 'Enter brings another sentence');
    assert.equal(await input.inputValue(), '');
    assert.equal(await input.evaluate((el) => el === document.activeElement && !el.readOnly), true);
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('the catching game plays on frames, pauses when folded or unfocused, ends after three drops, and nothing runs once the cards are gone', async () => {
    const rec = (type, zone = 'center', state = {}) => ({ id: type, type, zone, state });
    const { page, context, errors } = await open(preview, {
      time: new Date(2025, 4, 12, 16, 0),
      widgets: [rec('catch', 'center', { best: 0 }), rec('mathrace'), rec('reaction'), rec('studytimer', 'right'),
        rec('vocab', 'left'), rec('typerace'), rec('wordsearch', 'right')],
    });
    await page.clock.runFor(8000);
    const lives = () => page.evaluate(() => WidgetUtil.lifeStats());
    const game = page.locator('.w-catch');
    assert.equal(await game.locator('.catch-intro').textContent(), EN['catch.intro']);
    assert.equal((await lives()).frame, 0, 'no frames before the game starts');
    const canvas = await game.locator('canvas').evaluate((c) => [c.width, c.height, c.getBoundingClientRect().height]);
    assert.equal(canvas[1], 200 * await page.evaluate(() => devicePixelRatio));
    assert.equal(canvas[2], 200);

    await game.locator('.catch-act').click();
    assert.equal(await game.locator('.catch-overlay').isHidden(), true);
    assert.equal(await page.evaluate(() => document.activeElement === document.querySelector('.w-catch .widget-body')), true);
    await page.keyboard.down('ArrowLeft');
    await page.clock.runFor(3000);
    await page.keyboard.up('ArrowLeft');
    assert.equal((await lives()).frame, 1, 'one frame loop while playing');

    // Losing the window focus pauses; Space resumes.
    await page.evaluate(() => window.dispatchEvent(new Event('blur')));
    assert.equal(await game.locator('.catch-title').textContent(), EN['catch.paused']);
    assert.equal((await lives()).frame, 0);
    await page.keyboard.press('Space');
    assert.equal(await game.locator('.catch-overlay').isHidden(), true);
    // Folding the card pauses too: a hidden field costs nothing.
    await game.locator('.widget-fold').click();
    await page.clock.runFor(500);
    assert.equal((await lives()).frame, 0);
    await game.locator('.widget-fold').click();
    assert.equal(await game.locator('.catch-title').textContent(), EN['catch.paused']);
    // From here the test fixes the game's random source at 0: every new item is a drop at
    // x 14, right above the robot parked at the left edge. Left to chance, a robot standing
    // still may see fewer than three drops land on it in two minutes (about one run in six
    // on this 514 px field).
    await page.evaluate(() => {
      const logic = Widgets.types.catch.logic;
      const step = logic.step;
      logic.step = (g, dt, dir) => step(g, dt, dir, () => 0);
    });
    await game.locator('.catch-act').click();
    // A focus change outside the test (a busy machine) may pause the game: play on.
    const over = await runUntil(page, async () => {
      if ((await game.locator('.catch-title').count()) === 0) return false;
      if ((await game.locator('.catch-title').textContent()) !== EN['catch.paused']) return true;
      await game.locator('.catch-act').click();
      return false;
    }, 30000, 1000);
    assert.ok(over, `the game ends: ${JSON.stringify(await page.evaluate(() => [document.querySelector('.w-catch .catch-title')?.textContent,
      document.querySelector('.w-catch .catch-overlay')?.hidden, WidgetUtil.lifeStats()]))}`);
    assert.equal(await game.locator('.catch-title').textContent(), EN['catch.gameOver']);
    const best = (await stored(page)).widgets[0].state.best;
    assert.equal(await game.locator('.catch-score').textContent(), fill(EN['catch.result'], { n: best }));

    // Everything started at once, then every card removed.
    await page.locator('.w-mathrace .mathrace-start').click();
    await page.locator('.w-reaction .reaction-pad').click();
    await page.locator('.w-studytimer .study-timer-go').click();
    await game.locator('.catch-act').click();
    const running = await lives();
    assert.ok(running.frame === 1 && running.interval >= 3 && running.timeout >= 1, JSON.stringify(running));
    await page.click('#widgets-edit');
    while (await page.locator('.widget-remove').count()) await page.locator('.widget-remove').first().click();
    assert.deepEqual(await lives(), { lives: 0, interval: 0, timeout: 0, frame: 0, listen: 0, observe: 0, cleanup: 0 });
    await page.clock.runFor(70000);
    assert.equal(await page.isVisible('#reminder-banner'), false);
    assert.deepEqual(errors, []);
    await context.close();
  });
});
