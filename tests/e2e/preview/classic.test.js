'use strict';
// The classic games and study tools in the preview page, played with the keyboard:
// results counted once and spoken, level changes mid-game, restarts and damaged state.
const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { usePreview, openPreview, UI } = require('../preview.js');

const LINES = JSON.parse(fs.readFileSync(path.join(UI, 'lang', 'rivori.en.json'), 'utf8'));
const EN = { ...JSON.parse(fs.readFileSync(path.join(UI, 'lang', 'classic.en.json'), 'utf8')),
  ...JSON.parse(fs.readFileSync(path.join(UI, 'lang', 'puzzles.en.json'), 'utf8')) };
const START = new Date(2025, 3, 7, 15, 0);

/** Opens the page with a paused clock and these widget records; answers { page, context, errors }. */
async function open(preview, widgets) {
  const { page, context, errors } = await openPreview(preview.browser, preview.server, {
    beforeLoad: async (p) => {
      await p.route(/^https?:\/\/(?!127\.0\.0\.1)/, (route) => route.abort());
      await p.clock.install({ time: START });
      await p.clock.pauseAt(new Date(START.getTime() + 1000));
      await p.addInitScript((model) => {
        if (sessionStorage.getItem('seeded')) return;
        sessionStorage.setItem('seeded', '1');
        localStorage.setItem('rivori.lang', 'en');
        localStorage.setItem('rivori.data', JSON.stringify(model));
      }, { version: 1, events: [], tasks: [], layout: 2, settings: { sound: false }, widgets });
    },
  });
  await page.locator('.widget-body > *').first().waitFor();
  await page.clock.runFor(3000); // past the greeting's start
  return { page, context, errors };
}

/** A widget's state as saved (the save waits 500 ms). */
async function stored(page, id) {
  await page.clock.runFor(600);
  const data = await page.evaluate(() => JSON.parse(localStorage.getItem('rivori.data')));
  return data.widgets.find((r) => r.id === id).state;
}

/** Reloads the page once the data is saved (the save waits 500 ms). */
async function restart(page) {
  await page.clock.runFor(1500);
  await page.reload();
  await page.locator('.widget-body > *').first().waitFor();
}

/** Runs the clock until the assistant shows a line of the situation; answers the line. */
async function heard(page, situation) {
  const lines = LINES[`rivori.${situation}`];
  for (let i = 0; i < 40; i += 1) {
    const line = await page.textContent('#rivori-line');
    if (lines.includes(line)) return line;
    await page.clock.runFor(1000);
  }
  assert.fail(`no ${situation} line; showing "${await page.textContent('#rivori-line')}"`);
}

describe('classic games in the preview page', () => {
  const preview = usePreview();

  test('noughts and crosses: a whole game by keys, counted once and spoken; the board and score survive a restart', async () => {
    const { page, context, errors } = await open(preview, [{ id: 'd', type: 'duel', zone: 'center', state: { board: 'broken', score: { unbeatable: { win: 'x' } } } }]);
    const status = page.locator('.duel-status');
    assert.equal(await status.textContent(), EN['duel.yourTurn']);
    assert.equal(await page.locator('.duel-cell:has-text("X"), .duel-cell:has-text("O")').count(), 0);
    await page.locator('.duel-grid').focus();
    for (let turn = 0; turn < 5; turn += 1) {
      const cells = await page.locator('.duel-cell').evaluateAll((els) => els.map((e) => e.textContent));
      if ((await status.textContent()) !== EN['duel.yourTurn']) break;
      await page.keyboard.press(String(cells.indexOf('') + 1));
      await page.clock.runFor(800);
    }
    const end = await status.textContent();
    assert.ok([EN['duel.rivoriWins'], EN['duel.draw']].includes(end), end);
    const situation = end === EN['duel.draw'] ? 'game.draw' : 'game.lose';
    await heard(page, situation);
    const counted = (await stored(page, 'd')).score.unbeatable;
    assert.equal(counted.win + counted.lose + counted.draw, 1);
    await restart(page);
    assert.equal(await page.locator('.duel-status').textContent(), end);
    assert.deepEqual((await stored(page, 'd')).score.unbeatable, counted);
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('four in a row: a level change mid-game is uncounted; a whole game by keys is counted once and spoken', async () => {
    const { page, context, errors } = await open(preview, [{ id: 'c', type: 'connect4', zone: 'center', state: { level: 'nonsense' } }]);
    const status = page.locator('.c4-status');
    assert.equal(await page.locator('.cl-seg-btn.active').textContent(), EN['c4.normal']);
    await page.locator('.c4-grid').focus();
    await page.keyboard.press('Enter');
    await page.clock.runFor(700);
    assert.equal(await page.locator('.c4-cell.p2').count(), 1);
    await page.locator('.cl-seg-btn', { hasText: EN['c4.max'].replace('{name}', 'RIVORI') }).click();
    assert.equal(await page.locator('.c4-cell.p1, .c4-cell.p2').count(), 0);
    assert.deepEqual((await stored(page, 'c')).score.normal, { win: 0, lose: 0, draw: 0 });

    await page.locator('.cl-seg-btn', { hasText: EN['c4.easy'] }).click();
    await page.locator('.c4-grid').focus();
    for (let turn = 0; turn < 21; turn += 1) {
      if ((await status.textContent()) !== EN['c4.yourTurn']) break;
      // the leftmost column with room, by the arrow keys
      const full = await page.locator('.c4-cell').evaluateAll((els) => els.slice(0, 7).map((e) => e.classList.contains('p1') || e.classList.contains('p2')));
      const col = full.indexOf(false);
      for (let k = 0; k < 7; k += 1) await page.keyboard.press('ArrowLeft');
      for (let k = 0; k < col; k += 1) await page.keyboard.press('ArrowRight');
      await page.keyboard.press(' ');
      await page.clock.runFor(700);
    }
    const end = await status.textContent();
    const result = { [EN['c4.youWin']]: 'win', [EN['c4.rivoriWins'].replace('{name}', 'RIVORI')]: 'lose', [EN['c4.draw']]: 'draw' }[end];
    assert.ok(result, end);
    await heard(page, `game.${result}`);
    await restart(page);
    const state = await stored(page, 'c');
    assert.equal(state.score.easy[result], 1);
    assert.equal(state.over, true);
    assert.equal(await page.locator('.c4-status').textContent(), end);
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('minesweeper in the big window by keys until the game ends, spoken; a damaged size falls back to 8×8', async () => {
    const { page, context, errors } = await open(preview, [{ id: 'm', type: 'mines', zone: 'center', state: { size: 'huge', best: [] } }]);
    await page.locator('.w-mines .widget-enlarge').click();
    await page.locator('#widget-dialog .mines-grid').waitFor();
    assert.equal(await page.locator('.mines-sq').count(), 64);
    // no focusing: the window's body has the focus and hands the keys to the grid
    const status = page.locator('.mines-status');
    // Walk the board in rows, opening every square; stop at the end of the game.
    outer: for (let r = 0; r < 8; r += 1) {
      for (let c = 0; c < 8; c += 1) {
        await page.keyboard.press('Enter');
        const text = await status.textContent();
        if (text !== EN['mines.playing']) break outer;
        await page.keyboard.press(r % 2 ? 'ArrowLeft' : 'ArrowRight');
        if (c === 7) await page.keyboard.press('ArrowDown');
      }
    }
    const text = await status.textContent();
    if (text === EN['mines.lost']) {
      await heard(page, 'game.lose');
      assert.equal(await page.locator('.mines-sq.hit').count(), 1);
    } else {
      await heard(page, 'game.record');
      await restart(page);
      assert.ok((await stored(page, 'm')).best.s > 0);
    }
    assert.ok(await page.locator('.mines-sq').first().isDisabled());
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('sliding puzzle and number puzzle finished by keys; records spoken and kept; damaged puzzles replaced', async () => {
    const nearSudoku = { givens: [1, 2, 3, 4, 3, 4, 1, 2, 2, 1, 4, 3, 4, 3, 2, 0], solution: [1, 2, 3, 4, 3, 4, 1, 2, 2, 1, 4, 3, 4, 3, 2, 1] };
    const { page, context, errors } = await open(preview, [
      { id: 's', type: 'slide', zone: 'center', state: { size: 3, boards: { 3: { tiles: [0, 1, 2, 3, 4, 5, 6, 8, 7], moves: 0 }, 4: { tiles: [1, 1] } } } },
      { id: 'q', type: 'sudoku', zone: 'center', state: { size: 4, puzzles: { 4: { ...nearSudoku, entries: Array(16).fill(0), start: START.getTime() }, 6: 'junk' } } },
    ]);
    await page.locator('.slide-board').focus();
    await page.keyboard.press('ArrowUp'); // the empty spot is in the bottom row: nothing moves
    assert.equal(await page.locator('.slide-moves').textContent(), 'Moves: 0');
    await page.keyboard.press('ArrowLeft');
    assert.equal(await page.locator('.slide-message').textContent(), 'Solved in 1 moves. New record!');
    await heard(page, 'game.record');

    await page.locator('.sudoku-grid').focus();
    await page.keyboard.press('ArrowDown'); // selects the top-left cell
    for (let k = 0; k < 3; k += 1) { await page.keyboard.press('ArrowDown'); await page.keyboard.press('ArrowRight'); }
    await page.keyboard.press('5'); // beyond 4×4
    await page.keyboard.press('1');
    assert.match(await page.locator('.sudoku-message').textContent(), /^Solved in 0:\d\d\. New record!$/);
    await heard(page, 'game.record');

    await restart(page);
    const slide = await stored(page, 's');
    assert.equal(slide.best[3], 1);
    assert.equal(slide.boards[4], undefined);
    assert.ok(await page.locator('.slide-board').evaluate((e) => e.classList.contains('solved')));
    assert.ok(await page.locator('.sudoku-grid').evaluate((e) => e.classList.contains('solved')));
    await page.locator('.cl-seg-btn', { hasText: '6×6' }).click();
    assert.equal(await page.locator('.sudoku-cell').count(), 36);
    assert.equal((await stored(page, 'q')).puzzles[6].givens.length, 36);
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('calculator and timetable: keys, Dutch decimal comma, and both survive a restart', async () => {
    const { page, context, errors } = await open(preview, [
      { id: 'k', type: 'calc', zone: 'center', state: { expr: 42, history: 'x' } },
      { id: 't', type: 'timetable', zone: 'center', state: { cells: [], periods: 'many' } },
    ]);
    await page.locator('.calc').focus();
    await page.keyboard.type('200+10%');
    await page.keyboard.press('Enter');
    assert.equal(await page.locator('.calc-result').textContent(), '220');
    await page.keyboard.type('1,5x2=');
    assert.equal(await page.locator('.calc-result').textContent(), '3');
    await page.locator('.tt-edit').click();
    await page.locator('.tt-field[data-key="mon-1"]').fill('Maths / 204');
    await page.locator('.tt-edit').click();
    await page.locator('.lang-opt[data-lang="nl"]').click();
    await page.locator('.w-calc .widget-title', { hasText: 'Rekenmachine' }).waitFor();
    await page.locator('.calc').focus();
    // a remount keeps the expression but not the shown result: "1.5*2" continues
    assert.equal(await page.locator('.calc-expr').textContent(), '1,5×2');
    await page.keyboard.press('Escape');
    await page.keyboard.type('2:4=');
    assert.equal(await page.locator('.calc-result').textContent(), '0,5');
    await restart(page);
    assert.equal(await page.locator('.calc-past').count(), 3);
    assert.equal(await page.locator('.tt-cell[title="Maths / 204"] .tt-room').textContent(), '204');
    assert.equal(await page.locator('.tt-num').count(), 8);
    assert.deepEqual(errors, []);
    await context.close();
  });
});
