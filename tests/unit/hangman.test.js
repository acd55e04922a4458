'use strict';
// Hangman: its word lists, rules and the game on the real board.
const { test, describe, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const { gameBoard, pack } = require('./wordgame-page.js');

const EN = { ...pack('arcade.en.json'), ...pack('rivori.en.json') };
const T0 = new Date(2025, 4, 5, 16, 0).getTime();

const boards = [];
afterEach(() => {
  for (const b of boards.splice(0)) b.close();
});
async function open(state, options) {
  const b = await gameBoard('hangman', T0, state, options);
  boards.push(b);
  return b;
}

let cached;
async function logic() {
  if (!cached) cached = (await open()).logic;
  return cached;
}

const playing = (word, extra = {}) => ({ word, cat: 'book', lang: 'en', guessed: [], over: false, win: 0, lose: 0, streak: 0, bestStreak: 0, ...extra });

describe('word lists', () => {
  test('each language has 20 book words of 4–10 letters and 30 everyday words of 5–11, A–Z only, no doubles', async () => {
    const { WORDS } = await logic();
    for (const lang of ['en', 'nl']) {
      const { book, general } = WORDS[lang];
      assert.equal(book.length, 20, lang);
      assert.equal(general.length, 30, lang);
      for (const w of book) assert.ok(/^[A-Z]{4,10}$/.test(w), `${lang} book ${w}`);
      for (const w of general) assert.ok(/^[A-Z]{5,11}$/.test(w), `${lang} general ${w}`);
      assert.equal(new Set([...book, ...general]).size, 50, lang);
    }
    for (const w of ['RIRE', 'RIVORI', 'ROBOT', 'CAMERA', 'DOORBELL', 'CHALKBOARD']) assert.ok(WORDS.en.book.includes(w), w);
    for (const w of ['DEURBEL', 'KRIJTBORD']) assert.ok(WORDS.nl.book.includes(w), w);
    for (const w of ['APPLE', 'PIANO', 'LIGHTHOUSE']) assert.ok(WORDS.en.general.includes(w), w);
    for (const w of ['APPEL', 'PIANO', 'BIBLIOTHEEK']) assert.ok(WORDS.nl.general.includes(w), w);
  });

  test('a draw below 0.5 picks the book, the word just played never comes again, other languages get English', async () => {
    const { pickWord, WORDS } = await logic();
    const draws = (...xs) => () => xs.shift();
    assert.deepEqual({ ...pickWord('nl', draws(0.49, 0)) }, { word: WORDS.nl.book[0], cat: 'book' });
    assert.deepEqual({ ...pickWord('en', draws(0.5, 0.999)) }, { word: WORDS.en.general[29], cat: 'general' });
    assert.equal(pickWord('fr', draws(0.1, 0)).word, WORDS.en.book[0]);
    const last = WORDS.en.book[0];
    for (let i = 0; i < 20; i += 1) assert.notEqual(pickWord('en', draws(0.1, i / 20), last).word, last);
  });
});

describe('rules', () => {
  test('wrong letters, solving and the status', async () => {
    const { wrongCount, isSolved, status } = await logic();
    const cases = [
      ['ROBOT', [], 0, false, 'play'],
      ['ROBOT', ['R', 'O', 'B', 'T'], 0, true, 'win'],
      ['ROBOT', ['X', 'R', 'O', 'B', 'T'], 1, true, 'win'],
      ['ROBOT', ['A', 'C', 'D', 'E', 'F', 'G'], 6, false, 'play'],
      ['ROBOT', ['A', 'C', 'D', 'E', 'F', 'G', 'H'], 7, false, 'lose'],
    ];
    for (const [word, guessed, wrong, solved, st] of cases) {
      assert.equal(wrongCount(word, guessed), wrong, `${word} ${guessed}`);
      assert.equal(isSolved(word, guessed), solved, `${word} ${guessed}`);
      assert.equal(status(word, guessed), st, `${word} ${guessed}`);
    }
  });
  test('a guess: refused, going on, winning (with or without a record) and losing', async () => {
    const { guess } = await logic();
    const six = ['A', 'C', 'D', 'E', 'F', 'G'];
    const cases = [
      ['a letter already tried', playing('ROBOT', { guessed: ['R'] }), 'R', null],
      ['a word that is over', playing('ROBOT', { guessed: ['R'], over: true }), 'O', null],
      ['a right letter', playing('ROBOT'), 'O', { status: 'play', record: false, over: false, guessed: ['O'], win: 0, lose: 0, streak: 0, bestStreak: 0 }],
      ['a wrong letter', playing('ROBOT'), 'Z', { status: 'play', record: false, over: false, guessed: ['Z'], win: 0, lose: 0, streak: 0, bestStreak: 0 }],
      ['the last letter, beyond the best streak', playing('ROBOT', { guessed: ['R', 'O', 'B'], win: 2, streak: 2, bestStreak: 2 }), 'T',
        { status: 'win', record: true, over: true, guessed: ['R', 'O', 'B', 'T'], win: 3, lose: 0, streak: 3, bestStreak: 3 }],
      ['the last letter, short of the best streak', playing('ROBOT', { guessed: ['R', 'O', 'B'], win: 2, streak: 0, bestStreak: 2 }), 'T',
        { status: 'win', record: false, over: true, guessed: ['R', 'O', 'B', 'T'], win: 3, lose: 0, streak: 1, bestStreak: 2 }],
      ['the seventh wrong letter', playing('ROBOT', { guessed: six, streak: 4, bestStreak: 5 }), 'H',
        { status: 'lose', record: false, over: true, guessed: [...six, 'H'], win: 0, lose: 1, streak: 0, bestStreak: 5 }],
    ];
    for (const [why, game, letter, want] of cases) {
      const before = JSON.stringify(game);
      const move = guess(game, letter);
      assert.equal(JSON.stringify(game), before, `${why}: the game passed in stays as it was`);
      if (!want) {
        assert.equal(move, null, why);
        continue;
      }
      const { status, record, ...fields } = want;
      assert.deepEqual({ status: move.status, record: move.record }, { status, record }, why);
      for (const [k, v] of Object.entries(fields)) assert.deepEqual(JSON.parse(JSON.stringify(move.game[k])), v, `${why}: ${k}`);
    }
  });

  test('leaving a started, unfinished word breaks the streak; a fresh or finished one keeps it', async () => {
    const { streakAfterLeaving } = await logic();
    assert.equal(streakAfterLeaving(playing('ROBOT', { streak: 3, guessed: ['R'] })), 0);
    assert.equal(streakAfterLeaving(playing('ROBOT', { streak: 3 })), 3);
    assert.equal(streakAfterLeaving(playing('ROBOT', { streak: 3, guessed: ['R', 'O', 'B', 'T'], over: true })), 3);
  });
});

describe('playing on the board', () => {
  test('the seventh wrong letter ends the word; a repeated letter does not count; the robot loses its pieces in order', async () => {
    const b = await open(playing('ROBOT', { streak: 2, bestStreak: 4 }));
    b.keys(['a', 'a', 'c']);
    assert.deepEqual(b.state().guessed, ['A', 'C']);
    assert.equal(b.$('.hangman-info').textContent, EN['hangman.left'].replace('{n}', 5));
    const gone = () => b.$$('.hm-part.gone').length;
    assert.equal(gone(), 2);
    b.keys(['r', 'd', 'e', 'f', 'g']);
    assert.equal(gone(), 6);
    assert.equal(b.state().over, false);
    b.keys(['h']);
    const s = b.state();
    assert.equal(s.over, true);
    assert.deepEqual([s.lose, s.streak, s.bestStreak], [1, 0, 4]);
    assert.ok(b.$('.hangman-robot').classList.contains('dark'), 'the lamp goes dark');
    assert.equal(b.$('.hangman-info').textContent, EN['hangman.lose'].replace('{w}', 'ROBOT'));
    assert.deepEqual(b.$$('.hangman-slot').map((x) => [x.textContent, x.classList.contains('missed')]),
      [['R', false], ['O', true], ['B', true], ['O', true], ['T', true]]);
    assert.ok(EN['rivori.game.lose'].includes(b.voice().line));
    b.keys(['o']);
    assert.equal(b.state().guessed.length, 8, 'an ended word takes no letters');
    b.keys(['Enter']);
    assert.equal(b.state().over, false);
    assert.equal(b.state().guessed.length, 0);
    assert.notEqual(b.state().word, 'ROBOT');
  });

  test('wins build a streak, a run above the best is a record; giving up breaks it, a new word after a win does not', async () => {
    const b = await open(playing('RIRE', { streak: 1, bestStreak: 1, win: 1 }));
    b.keys(['r', 'i', 'e']);
    let s = b.state();
    assert.deepEqual([s.over, s.win, s.streak, s.bestStreak], [true, 2, 2, 2]);
    assert.equal(b.$('.hangman-info').textContent, EN['hangman.win']);
    assert.ok(EN['rivori.game.record'].includes(b.voice().line));
    assert.equal(b.voice().detail, EN['hangman.streak'].replace('{n}', 2));
    assert.equal(b.$('.hangman-stats').textContent, 'Won 2 · streak 2 · best streak 2');

    b.$('.hangman-new').click();
    assert.equal(b.state().streak, 2, 'a new word after a finished one keeps the streak');
    const next = b.state().word;
    b.keys([[...'QXZJ'].find((l) => !next.includes(l)).toLowerCase()]);
    b.$('.hangman-new').click();
    s = b.state();
    assert.equal(s.streak, 0, 'giving up a started word breaks it');
    assert.equal(b.doc.activeElement, b.body(), 'the widget has the focus back');
  });

  test('the letter buttons play, and are disabled once used or when the word is over', async () => {
    const b = await open(playing('MOTOR'));
    const button = (l) => b.$(`.hangman-letter[data-letter="${l}"]`);
    button('O').click();
    assert.ok(button('O').disabled && button('O').classList.contains('hit'));
    button('Z').click();
    assert.ok(button('Z').classList.contains('miss'));
    for (const l of 'MTR') button(l).click();
    assert.equal(b.state().over, true);
    assert.ok(b.$$('.hangman-letter').every((x) => x.disabled));
  });

  test('mounting: a damaged word is replaced; an untouched word of the other language is replaced, a started one kept', async () => {
    let b = await open({ word: 'robot!', guessed: 'x', win: -1 });
    let s = b.state();
    assert.ok(/^[A-Z]+$/.test(s.word));
    assert.deepEqual([s.guessed, s.win, s.lang], [[], 0, 'en']);

    b = await open(playing('FIETS', { lang: 'nl' }));
    assert.equal(b.state().lang, 'en');
    b = await open(playing('FIETS', { lang: 'nl', guessed: ['E'] }));
    assert.equal(b.state().word, 'FIETS');
  });
});
