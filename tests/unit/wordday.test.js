'use strict';
// Word of the day: the letter colours, the word for a local date, and the game on
// the real board with a hand-turned clock.
process.env.TZ = 'Europe/Amsterdam';

const { test, describe, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const { gameBoard, pack } = require('./wordgame-page.js');

const EN = { ...pack('games.en.json'), ...pack('rivori.en.json') };
const NL = pack('games.nl.json');
const at = (y, m, d, h = 12, min = 0, s = 0) => new Date(y, m - 1, d, h, min, s).getTime();

const boards = [];
afterEach(() => {
  for (const b of boards.splice(0)) b.close();
});
async function open(start, state, options) {
  const b = await gameBoard('wordday', start, state, options);
  boards.push(b);
  return b;
}

let cached;
async function logic() {
  if (!cached) {
    const b = await gameBoard('wordday', at(2025, 1, 1));
    cached = b.logic;
    b.close();
  }
  return cached;
}

/** The word of a date key in a language's list, found the way the game finds it. */
function wordOf(L, lang, key) {
  const words = L.prepare((lang === 'nl' ? NL : EN)['wordday.words']);
  return words[L.pickIndex(L.dayNumber(key), words.length)];
}

describe('letter colours', () => {
  // 2 right place, 1 elsewhere (only as often as the word has the letter to spare), 0 absent.
  const cases = [
    ['eagle', 'honey', [1, 0, 0, 0, 0], 'only the first e of two is present'],
    ['otter', 'water', [0, 0, 2, 2, 2], 'the t matched in place leaves the other grey'],
    ['paper', 'apple', [1, 1, 2, 1, 0], 'a doubled answer letter can light two guess letters'],
    ['lolly', 'hello', [0, 1, 2, 2, 0], 'three l against two: both placed, the first stays grey'],
    ['llama', 'hello', [1, 1, 0, 0, 0], 'both l of the guess find an l of the answer'],
    ['eerie', 'there', [1, 0, 1, 0, 2], 'the exact e is taken first, then the leftmost copy'],
    ['robot', 'robot', [2, 2, 2, 2, 2], 'the word itself'],
  ];
  for (const [guess, word, want, why] of cases) {
    test(`${guess} against ${word}: ${why}`, async () => {
      assert.deepEqual([...(await logic()).scoreGuess(guess, word)], want);
    });
  }
});

describe('the word for a date', () => {
  test('day numbers and the previous day count calendar dates, leap years and clock changes included', async () => {
    const L = await logic();
    assert.equal(L.dayNumber('1970-01-01'), 0);
    assert.equal(L.dayNumber('2025-01-01'), 20089);
    assert.equal(L.dayNumber('2025-03-30') - L.dayNumber('2025-03-29'), 1);
    assert.equal(L.dayNumber('2025-10-27') - L.dayNumber('2025-10-26'), 1);
    for (const [key, prev] of [['2025-03-01', '2025-02-28'], ['2024-03-01', '2024-02-29'], ['2025-01-01', '2024-12-31'], ['2025-03-31', '2025-03-30']]) {
      assert.equal(L.prevDay(key), prev);
    }
  });

  test('the index moves on by the step each day and every word comes once before any returns', async () => {
    const L = await logic();
    assert.equal(L.pickIndex(20089, 180), 73);
    assert.equal(L.pickIndex(20089, 166), 111);
    assert.equal(L.pickIndex(20090, 180), (73 + 37) % 180);
    assert.equal(L.step(74), 39, '37 and 38 share a divisor with 74');
    for (const n of [1, 74, 166, 180, 366]) {
      const seen = new Set();
      for (let day = 20000; day < 20000 + n; day += 1) seen.add(L.pickIndex(day, n));
      assert.equal(seen.size, n, `list of ${n}`);
    }
  });

  test('the packs hold enough words that no word comes back within a year', async () => {
    const L = await logic();
    for (const [lang, table] of [['en', EN], ['nl', NL]]) {
      const words = L.prepare(table['wordday.words']);
      assert.ok(words.length >= 366, `${lang}: ${words.length}`);
      const year = new Set();
      for (let day = 20089; day < 20089 + 366; day += 1) year.add(words[L.pickIndex(day, words.length)]);
      assert.equal(year.size, 366, lang);
    }
  });

  test('the list is cleaned: trimmed, lower case, first of duplicates, five letters a–z only', async () => {
    const L = await logic();
    assert.deepEqual([...L.prepare([' Apple', 'apple', 'pear', 'zebra ', 'déjà!', 'beach', 'ROBOT', 12345])], ['apple', 'zebra', 'beach', 'robot']);
  });
});

describe('streaks', () => {
  const fresh = () => ({ day: '', guesses: [], streak: 0, bestStreak: 0, lastWin: '', played: 0, won: 0 });

  test('consecutive days raise the streak, a two-day run above the best is a record, a missed day starts again', async () => {
    const L = await logic();
    const rec = fresh();
    assert.equal(L.finishDay(rec, '2025-01-01', true, 3, 'apple').situation, 'game.win');
    const second = L.finishDay(rec, '2025-01-02', true, 4, 'beach');
    assert.deepEqual(JSON.parse(JSON.stringify(second)), { situation: 'game.record', key: 'wordday.streakInfo', vars: { n: 2 } });
    assert.equal(L.liveStreak(rec, '2025-01-03'), 2, 'yesterday counts');
    assert.equal(L.liveStreak(rec, '2025-01-04'), 0, 'a missed day shows 0');
    assert.equal(L.finishDay(rec, '2025-01-04', true, 1, 'robot').situation, 'game.win');
    assert.equal(rec.streak, 1);
    assert.equal(rec.bestStreak, 2);
    const lost = L.finishDay(rec, '2025-01-05', false, 6, 'zebra');
    assert.equal(lost.situation, 'game.lose');
    assert.equal(lost.vars.w, 'ZEBRA');
    assert.deepEqual([rec.played, rec.won, rec.streak, rec.bestStreak], [4, 3, 0, 2]);
  });
});

describe('playing on the board', () => {
  test('typed guesses colour tiles and keys; a short row is refused; solving is saved and announced', async () => {
    const b = await open(at(2025, 1, 1, 10));
    const word = wordOf(b.logic, 'en', '2025-01-01');
    const wrong = word === 'eagle' ? 'otter' : 'eagle';
    b.keys(['a', 'b', 'Enter']);
    assert.equal(b.$('.wordday-msg').textContent, EN['wordday.short']);
    assert.ok(b.$('.wordday-row').classList.contains('shake'));
    b.keys(['Backspace', 'Backspace', 'x']);
    assert.equal(b.$('.wordday-msg').textContent, EN['wordday.hint'], 'any other key clears the warning');
    b.keys(['Backspace', ...wrong.toUpperCase(), 'Enter']);
    const scores = b.logic.scoreGuess(wrong, word);
    const tiles = b.$$('.wordday-row')[0].querySelectorAll('.wordday-tile');
    assert.deepEqual([...tiles].map((t) => t.textContent).join(''), wrong.toUpperCase());
    assert.deepEqual([...tiles].map((t) => t.className.split(' ')[1]), [...scores].map((s) => `s${s}`));
    b.keys([...word, 'Enter']);
    assert.equal(b.$('.wordday-msg').textContent, `${EN['wordday.win'].replace('{n}', 2)} ${EN['wordday.tomorrow']}`);
    assert.ok(EN['rivori.game.win'].includes(b.voice().line));
    assert.equal(b.voice().detail, EN['wordday.win'].replace('{n}', 2));
    b.keys(['q', 'Enter']);
    assert.equal(b.state().en.guesses.length, 2, 'a finished day ignores keys');
    const rec = b.state().en;
    assert.deepEqual([rec.day, rec.played, rec.won, rec.streak, rec.lastWin], ['2025-01-01', 1, 1, 1, '2025-01-01']);
    assert.equal(b.$('.wordday-stats').textContent, 'Played 1 · won 1 · streak 1');
    const key = b.$(`.wordday-key[data-key="${word[0]}"]`);
    assert.ok(key.classList.contains('s2'));
  });

  test('six wrong guesses reveal the word in upper case and break the streak', async () => {
    const start = at(2025, 1, 2, 9);
    const state = { en: { day: '', guesses: [], streak: 3, bestStreak: 3, lastWin: '2025-01-01', played: 3, won: 3 } };
    const b = await open(start, state);
    const word = wordOf(b.logic, 'en', '2025-01-02');
    const miss = ['eagle', 'otter', 'plant', 'frost', 'jelly', 'magic', 'bread'].filter((w) => w !== word).slice(0, 6);
    for (const w of miss) b.keys([...w, 'Enter']);
    assert.equal(b.$('.wordday-msg').textContent, `${EN['wordday.lose'].replace('{w}', word.toUpperCase())} ${EN['wordday.tomorrow']}`);
    assert.ok(EN['rivori.game.lose'].includes(b.voice().line));
    const rec = b.state().en;
    assert.deepEqual([rec.played, rec.won, rec.streak, rec.bestStreak], [4, 3, 0, 3]);
  });

  test('the word changes at local midnight, also over the night the clocks go forward, and each language keeps its own day', async () => {
    const b = await open(at(2025, 3, 29, 23, 59, 30));
    b.keys([...'otter', 'Enter']);
    assert.equal(b.state().en.guesses.length, 1);
    b.clock.advance(60000);
    assert.equal(b.state().en.day, '2025-03-30', 'the minute check moved on after midnight');
    assert.equal(b.$$('.wordday-tile.s0, .wordday-tile.s1, .wordday-tile.s2').length, 0, 'a fresh grid');
    // The 30th has 23 hours here: at 23:59 it is still the same day, at 00:00 the next.
    b.clock.advance(at(2025, 3, 30, 23, 59) - b.clock.now());
    assert.equal(b.state().en.day, '2025-03-30');
    const word30 = wordOf(b.logic, 'en', '2025-03-30');
    b.clock.set(at(2025, 3, 31, 0, 0, 1));
    b.keys([...word30, 'Enter']);
    const rec = b.state().en;
    assert.equal(rec.day, '2025-03-31', 'a key press after midnight first moves to the new day');
    assert.deepEqual(rec.guesses, [word30]);
    const tiles = b.$$('.wordday-row')[0].querySelectorAll('.wordday-tile');
    const want = [...b.logic.scoreGuess(word30, wordOf(b.logic, 'en', '2025-03-31'))].map((x) => `s${x}`);
    assert.deepEqual([...tiles].map((t) => t.className.split(' ')[1]), want, 'scored against the new day\'s word');

    await b.page.get('I18n').set('nl');
    b.Widgets.render();
    assert.equal(b.$('.wordday-msg').textContent, NL['wordday.hint']);
    b.keys([...wordOf(b.logic, 'nl', '2025-03-31'), 'Enter']);
    const s = b.state();
    assert.equal(s.nl.won, 1);
    assert.equal(s.en.guesses.length, 1, 'the English day is untouched');
  });

  test('a damaged or foreign stored record is repaired; an empty word list shows its message', async () => {
    const b = await open(at(2025, 1, 1), { en: { day: 7, guesses: ['ab', 'APPLE', 'house', 3], streak: -2, won: 'x' } });
    const rec = b.state().en;
    assert.deepEqual(rec.guesses, [], 'a new day clears the kept guesses');
    assert.equal(rec.day, '2025-01-01');
    assert.deepEqual([rec.streak, rec.won, rec.played], [0, 0, 0]);

    b.page.run("I18n.list = () => ['no', 'words here']");
    b.Widgets.render();
    assert.equal(b.$('.widget-empty').textContent, EN['wordday.noWords']);
  });
});
