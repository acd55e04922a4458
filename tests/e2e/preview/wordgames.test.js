'use strict';
// The word and book games and the stealth game in the preview page, played through the
// keyboard with fake time: a won and a lost round of each, records kept over a restart,
// and the camera alarm after the grace time.
const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { usePreview, openPreview, seedOnce, UI } = require('../preview.js');

const pack = (file) => JSON.parse(fs.readFileSync(path.join(UI, 'lang', file), 'utf8'));
const EN = { ...pack('games.en.json'), ...pack('arcade.en.json'), ...pack('bookgames.en.json') };
const LINES = pack('rivori.en.json');

/** Opens the page with one game at `time` (clock paused); the data is seeded once, so reloads keep what was saved. */
async function open(preview, { time, type, state = {}, mode = 'rivori' }) {
  const { page, context, errors } = await openPreview(preview.browser, preview.server, {
    beforeLoad: async (p) => {
      await p.route(/^https?:\/\/(?!127\.0\.0\.1)/, (route) => route.abort());
      // Installed a minute early, so that the pause is never in the past on a busy machine.
      await p.clock.install({ time: time.getTime() - 60000 });
      await p.clock.pauseAt(time);
      await seedOnce(p.context(), JSON.stringify({
        version: 1, events: [], tasks: [], layout: 2,
        settings: { sound: false, mode, parent: { rireAsked: true } },
        widgets: [{ id: 'g1', type, zone: 'center', state }],
      }));
    },
  });
  const body = page.locator(`.w-${type} .widget-body`);
  await body.waitFor();
  return { page, context, errors, body };
}

/** Lets the page save (500 ms after the last change), then loads it again. */
async function restart(page, type) {
  await page.clock.runFor(800);
  await page.reload();
  await page.locator(`.w-${type} .widget-body`).waitFor();
}

/** The game's state in the saved data, once the pending save has run. */
async function stored(page) {
  await page.clock.runFor(800);
  return page.evaluate(() => JSON.parse(localStorage.getItem('rivori.data')).widgets[0].state);
}
const detail = (page) => page.textContent('#rivori-detail');
const line = (page) => page.textContent('#rivori-line');

describe('word and book games in the preview page', () => {
  const preview = usePreview();

  test('word of the day: solved on two days running is a record streak that survives a restart; six misses lose the third day', async () => {
    const day = (d) => new Date(2027, 5, d, 9, 0);
    const { page, context, errors, body } = await open(preview, { time: day(10), type: 'wordday' });
    const todays = () => page.evaluate(() => {
      const L = Widgets.types.wordday.logic;
      const words = L.prepare(I18n.list('wordday.words'));
      return words[L.pickIndex(L.dayNumber(DateUtil.today()), words.length)];
    });
    await body.focus();
    await page.keyboard.type(await todays());
    await page.keyboard.press('Enter');
    assert.equal(await page.textContent('.wordday-msg'), `${EN['wordday.win'].replace('{n}', 1)} ${EN['wordday.tomorrow']}`);

    await page.clock.setSystemTime(day(11));
    await restart(page, 'wordday');
    await body.focus();
    await page.keyboard.type('qzqzq');
    await page.keyboard.press('Enter');
    await page.keyboard.type(await todays());
    await page.keyboard.press('Enter');
    assert.ok(LINES['rivori.game.record'].includes(await line(page)));
    assert.equal(await detail(page), EN['wordday.streakInfo'].replace('{n}', 2));

    await restart(page, 'wordday');
    assert.equal(await page.textContent('.wordday-stats'), 'Played 2 · won 2 · streak 2');
    assert.equal(await page.locator('.wordday-tile.s2').count(), 5, 'today\'s solved row is still there');

    await page.clock.setSystemTime(day(12));
    await restart(page, 'wordday');
    await body.focus();
    const word = await todays();
    for (const guess of ['aaaaa', 'bbbbb', 'ccccc', 'ddddd', 'eeeee', 'fffff', 'ggggg'].filter((g) => g !== word).slice(0, 6)) {
      await page.keyboard.type(guess);
      await page.keyboard.press('Enter');
    }
    assert.equal(await page.textContent('.wordday-msg'), `${EN['wordday.lose'].replace('{w}', word.toUpperCase())} ${EN['wordday.tomorrow']}`);
    const s = (await stored(page)).en;
    assert.deepEqual([s.played, s.won, s.streak, s.bestStreak], [3, 2, 0, 2]);
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('hangman: a won word and a lost word by typing, the counts kept over a restart', async () => {
    const state = { word: 'ROBOT', cat: 'book', lang: 'en', guessed: [], over: false, win: 2, lose: 0, streak: 2, bestStreak: 2 };
    const { page, context, errors, body } = await open(preview, { time: new Date(2027, 5, 10, 15, 0), type: 'hangman', state });
    await body.focus();
    await page.keyboard.type('xrobt');
    assert.equal(await page.textContent('.hangman-info'), EN['hangman.win']);
    assert.equal(await detail(page), EN['hangman.streak'].replace('{n}', 3));
    await page.keyboard.press('Enter');
    const next = (await page.evaluate(() => Store.data.widgets[0].state.word));
    const wrong = [...'ABCDEFGHIJKLMNOPQRSTUVWXYZ'].filter((l) => !next.includes(l)).slice(0, 7);
    await page.keyboard.type(wrong.join('').toLowerCase());
    assert.equal(await page.textContent('.hangman-info'), EN['hangman.lose'].replace('{w}', next));
    assert.equal(await page.locator('.hangman-robot.dark').count(), 1);
    await restart(page, 'hangman');
    assert.equal(await page.textContent('.hangman-stats'), 'Won 3 · streak 0 · best streak 3');
    const s = await stored(page);
    assert.deepEqual([s.win, s.lose, s.streak, s.bestStreak, s.over], [3, 1, 0, 3, true]);
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('code breaker: cracked with digits and Enter, then ten wrong rows lose; the score survives a restart', async () => {
    const state = { win: 0, lose: 0, best: null, game: { secret: [0, 0, 1, 2], rows: [], cur: [], dup: true, over: null } };
    const { page, context, errors, body } = await open(preview, { time: new Date(2027, 5, 10, 15, 0), type: 'codebreak', state });
    await body.focus();
    await page.keyboard.type('4566');
    await page.keyboard.press('Backspace');
    await page.keyboard.type('5');
    await page.keyboard.press('Enter');
    assert.equal(await page.locator('.cb-row').first().locator('.cb-pin.black, .cb-pin.white').count(), 0);
    await page.keyboard.type('1123');
    await page.keyboard.press('Enter');
    assert.equal(await page.textContent('.cb-msg'), EN['codebreak.win'].replace('{n}', 2));
    assert.equal(await detail(page), EN['codebreak.sayInfo'].replace('{n}', 2));
    await body.focus();
    await page.keyboard.press('Enter');
    const secret = await page.evaluate(() => Store.data.widgets[0].state.game.secret);
    const miss = [0, 1, 2, 3, 4, 5].find((c) => !secret.includes(c));
    for (let i = 0; i < 10; i += 1) {
      await page.keyboard.type(String(miss + 1).repeat(4));
      await page.keyboard.press('Enter');
    }
    assert.equal(await page.textContent('.cb-msg'), EN['codebreak.lose']);
    assert.equal(await page.locator('.cb-secret .cb-shape').count(), 4, 'the code is shown');
    await restart(page, 'codebreak');
    assert.equal(await page.textContent('.cb-score'), 'Won 1 · lost 1 · best 2');
    assert.equal(await page.textContent('.cb-msg'), EN['codebreak.lose'], 'the finished game is still on screen');
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('Rire\'s memory: rounds repeated by digit keys and by the pad buttons, a wrong pad ends it, the record survives a restart', async () => {
    const { page, context, errors, body } = await open(preview, { time: new Date(2027, 5, 10, 15, 0), type: 'memoryseq', state: { best: 1 } });
    await page.evaluate(() => { Math.random = () => 0.6; }); // every new pad is pad 2 (key 3)
    await body.focus();
    await page.keyboard.press('Enter');
    const watch = async (n) => {
      const { on, gap } = await page.evaluate((k) => Widgets.types.memoryseq.logic.tempo('rivori', k), n);
      await page.clock.runFor(500 + n * (on + gap) + 10);
    };
    for (let n = 1; n <= 3; n += 1) {
      await watch(n);
      assert.equal(await page.textContent('.ms-msg'), EN['memoryseq.yourTurn'].replace('{n}', n));
      for (let i = 0; i < n; i += 1) await page.keyboard.press('3');
      assert.equal(await page.textContent('.ms-msg'), EN['memoryseq.good']);
      await page.clock.runFor(700);
    }
    await watch(4);
    await page.keyboard.press('1');
    assert.equal(await page.textContent('.ms-msg'), EN['memoryseq.overRecord'].replace('{n}', 3));
    assert.equal(await detail(page), EN['memoryseq.sayInfo'].replace('{n}', 3));
    await restart(page, 'memoryseq');
    assert.equal(await page.textContent('.ms-best'), EN['memoryseq.best'].replace('{n}', 3));

    // The reloaded page has its own random source again: pad 2 once more, so key 4 is wrong.
    await page.evaluate(() => { Math.random = () => 0.6; });
    await body.focus();
    await page.keyboard.press(' ');
    await watch(1);
    await page.keyboard.press('4');
    assert.equal(await page.textContent('.ms-msg'), EN['memoryseq.over'].replace('{n}', 0));
    assert.ok(LINES['rivori.game.lose'].includes(await line(page)));
    assert.equal((await stored(page)).best, 3);

    // The pads are buttons: Enter and Space on a focused pad press it, a mouse click
    // presses it once, and neither does anything while the sequence plays.
    await body.focus();
    await page.keyboard.press('Enter');
    await page.focus('.ms-p2');
    await page.keyboard.press('Enter');
    assert.equal(await page.textContent('.ms-msg'), EN['memoryseq.watch'], 'a press during the show is ignored');
    await watch(1);
    await page.keyboard.press('Enter');
    assert.equal(await page.textContent('.ms-msg'), EN['memoryseq.good']);
    await page.clock.runFor(700);
    await watch(2);
    await page.click('.ms-p2');
    assert.equal(await page.textContent('.ms-msg'), EN['memoryseq.yourTurn'].replace('{n}', 1), 'one click is one press');
    await page.focus('.ms-p0');
    await page.keyboard.press('Space');
    assert.equal(await page.textContent('.ms-msg'), EN['memoryseq.over'].replace('{n}', 1));
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('Build Rire: a record game and a slower one played with Enter on the cards; the record survives a restart', async () => {
    const { page, context, errors } = await open(preview, { time: new Date(2027, 5, 10, 15, 0), type: 'buildzova', state: { best: null, played: 0 } });
    // Draws just below 1 deal the parts in order twice: card i pairs with card i + 8.
    await page.evaluate(() => { Math.random = () => 0.9999; });
    await page.focus('.bz-restart');
    await page.keyboard.press('Enter');
    const card = (i) => page.locator('.bz-card').nth(i);
    const play = async (pause) => {
      for (let i = 0; i < 8; i += 1) {
        await card(i).focus();
        await page.keyboard.press('Enter');
        await page.clock.runFor(pause);
        await card(i + 8).focus();
        await page.keyboard.press(' ');
      }
    };
    await play(1000);
    assert.equal(await page.locator('.bz-seg.lit').count(), 8);
    assert.equal(await page.textContent('.bz-msg'), EN['buildzova.doneRecord'].replace('{n}', 8).replace('{time}', '0:08'));
    await page.focus('.bz-restart');
    await page.keyboard.press('Enter');
    await play(2000);
    assert.equal(await page.textContent('.bz-msg'), EN['buildzova.done'].replace('{n}', 8).replace('{time}', '0:16'));
    assert.ok(LINES['rivori.game.win'].includes(await line(page)));
    await restart(page, 'buildzova');
    assert.equal(await page.textContent('.bz-best'), 'Record: 8 turns · 0:08');
    assert.deepEqual(await stored(page), { best: { turns: 8, secs: 8 }, played: 2 });
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('Dodge the cameras: the exit reached by arrow keys clears the level as a record; in a cone the alarm waits for the grace time; losing the focus pauses', async () => {
    const { page, context, errors, body } = await open(preview, { time: new Date(2027, 5, 10, 15, 0), type: 'stealth', state: { best: 0, level: 1, seed: 0 } });
    const KEY = { '1,0': 'ArrowRight', '-1,0': 'ArrowLeft', '0,1': 'ArrowDown', '0,-1': 'ArrowUp' };
    // The steps of a shortest way from the start to a square, worked out on the level the game holds.
    const route = (to) => page.evaluate((target) => {
      const state = Store.data.widgets[0].state;
      const level = Widgets.types.stealth.logic.buildLevel(state.level, state.seed, 'rivori');
      const goal = target || level.exit;
      const from = new Map([['1,1', null]]);
      const queue = [[1, 1]];
      while (queue.length) {
        const [x, y] = queue.shift();
        for (const [dx, dy] of [[1, 0], [-1, 0], [0, 1], [0, -1]]) {
          const k = `${x + dx},${y + dy}`;
          if (level.grid[y + dy][x + dx] === 1 || from.has(k)) continue;
          from.set(k, [x, y, dx, dy]);
          queue.push([x + dx, y + dy]);
        }
      }
      const steps = [];
      for (let k = `${goal.x},${goal.y}`; from.get(k); ) {
        const [x, y, dx, dy] = from.get(k);
        steps.unshift(`${dx},${dy}`);
        k = `${x},${y}`;
      }
      return steps;
    }, to);

    await body.focus();
    await page.keyboard.press(' ');
    assert.equal(await page.isVisible('.st-overlay'), false);
    // Time stands still while the keys are pressed: no frame runs, so no camera can catch the light.
    for (const step of await route()) await page.keyboard.press(KEY[step]);
    assert.equal(await page.textContent('.st-overlay .st-title'), EN['stealth.clear'].replace('{name}', 'Corktown'));
    assert.equal(await page.textContent('.st-overlay .st-record'), EN['stealth.newRecord']);
    assert.equal(await detail(page), EN['stealth.recordInfo'].replace('{n}', 2).replace('{name}', 'Mexicantown'));
    await restart(page, 'stealth');
    assert.equal(await page.textContent('.st-best'), EN['stealth.best'].replace('{n}', 2));
    assert.deepEqual(await stored(page), { best: 2, level: 2, seed: 0 });

    // A level and a square in it that a camera watches from the start of the sweep for a good while.
    const found = await page.evaluate(() => {
      const L = Widgets.types.stealth.logic;
      for (let seed = 1; seed < 500; seed += 1) {
        const level = L.buildLevel(4, seed, 'rivori');
        for (let y = 1; y < level.rows - 1; y += 1) {
          for (let x = 1; x < level.cols - 1; x += 1) {
            if (level.grid[y][x] === 1) continue;
            let watched = true;
            for (let t = 0; t <= 0.6 && watched; t += 0.01) watched = L.seenAt(level.grid, level.cams, x, y, t);
            if (watched) return { seed, x, y };
          }
        }
      }
      return null;
    });
    assert.ok(found, 'a watched square');
    await page.evaluate((seed) => {
      Object.assign(Store.data.widgets[0].state, { level: 4, seed, best: 2 });
      Widgets.render();
    }, found.seed);
    await body.focus();
    await page.keyboard.press('Enter');
    assert.equal(await page.textContent('.st-level'), EN['stealth.level'].replace('{n}', 4).replace('{name}', 'Hamtramck'));
    assert.equal(await page.textContent('.st-best'), EN['stealth.best'].replace('{n}', 4), 'a level counts as reached once it is loaded');
    for (const step of await route({ x: found.x, y: found.y })) await page.keyboard.press(KEY[step]);
    await page.clock.runFor(90);
    assert.equal(await page.isVisible('.st-overlay'), false, 'within the grace time');
    await page.clock.runFor(150);
    assert.equal(await page.isVisible('.st-overlay.alarm'), true, 'the alarm');
    assert.equal(await page.textContent('.st-overlay .st-title'), EN['stealth.seen'].replace('{name}', 'Hamtramck'));
    assert.equal(await detail(page), EN['stealth.level'].replace('{n}', 4).replace('{name}', 'Hamtramck'));
    await page.clock.runFor(1700);
    assert.equal(await page.isVisible('.st-overlay'), false, 'the level starts again by itself');
    await page.keyboard.press('p');
    assert.equal(await page.textContent('.st-overlay .st-title'), EN['stealth.paused']);
    await page.keyboard.press('Enter');
    assert.equal(await page.isVisible('.st-overlay'), false, 'Enter resumes');
    await page.focus('.lang-opt');
    await page.clock.runFor(20);
    assert.equal(await page.textContent('.st-overlay .st-title'), EN['stealth.paused'], 'the focus leaving the game pauses it');
    assert.deepEqual(errors, []);
    await context.close();
  });
});
