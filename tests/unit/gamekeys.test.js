'use strict';
// Every game names the keys it answers to: the element that takes the keyboard carries
// a tooltip from its language pack, in both languages, and every control a screen
// reader can reach in a game has a name.
const { test, describe, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const { gameBoard, pack } = require('./wordgame-page.js');

const T0 = new Date(2025, 4, 5, 16, 0).getTime();

const packs = {};
/** The text of `key` in the family pack `family` of `lang`. */
function text(family, lang, key) {
  const name = `${family}.${lang}.json`;
  packs[name] = packs[name] || pack(name);
  return packs[name][key];
}

// game type → its family pack, its keys text, the element that takes the keys, and
// (for games that show that element only while playing) how to get there.
const GAMES = [
  { type: 'buildzova', family: 'bookgames', key: 'buildzova.keys', target: '.bz-grid' },
  { type: 'catch', family: 'games', key: 'catch.keys', target: null },
  { type: 'codebreak', family: 'bookgames', key: 'codebreak.keys', target: null },
  { type: 'connect4', family: 'classic', key: 'c4.keys', target: '.c4-grid' },
  { type: 'duel', family: 'puzzles', key: 'duel.keys', target: '.duel-grid' },
  { type: 'hangman', family: 'arcade', key: 'hangman.keys', target: null },
  { type: 'mathrace', family: 'games', key: 'mathrace.keys', target: '.mathrace-answer', play: (b) => b.$('.mathrace-start').click() },
  { type: 'memoryseq', family: 'bookgames', key: 'memoryseq.keys', target: null },
  { type: 'mines', family: 'classic', key: 'mines.keys', target: '.mines-grid' },
  { type: 'reaction', family: 'classic', key: 'reaction.keys', target: '.reaction-pad' },
  { type: 'slide', family: 'puzzles', key: 'slide.keys', target: '.slide-board' },
  { type: 'stealth', family: 'arcade', key: 'stealth.keys', target: null },
  { type: 'sudoku', family: 'puzzles', key: 'sudoku.keys', target: '.sudoku-grid' },
  { type: 'typerace', family: 'games', key: 'typerace.keys', target: '.typerace-input' },
  {
    type: 'vocab', family: 'study', key: 'vocab.keys', target: '.vocab-answer',
    state: { lists: [{ id: 'l1', name: 'Dieren', text: 'le chat = the cat\nle chien = the dog' }], listId: 'l1', dir: 'ab' },
    play: (b) => b.$('.vocab-start').click(),
  },
  { type: 'wordday', family: 'games', key: 'wordday.keys', target: null },
  { type: 'wordsearch', family: 'arcade', key: 'wordsearch.keys', target: '.ws-grid' },
];

// jsdom draws nothing: the canvas games get no context, quietly.
const noCanvas = (page) => {
  page.window.HTMLCanvasElement.prototype.getContext = () => null;
};

const boards = [];
afterEach(() => {
  for (const b of boards.splice(0)) b.close();
});
async function open(game, lang) {
  const b = await gameBoard(game.type, T0, game.state ? JSON.parse(JSON.stringify(game.state)) : {}, { lang, prepare: noCanvas });
  boards.push(b);
  if (game.play) game.play(b);
  return b;
}

/** A control's name as the page gives it: aria-label, else a label's text, else its own text. */
function nameOf(node) {
  const label = (node.getAttribute('aria-label') || '').trim();
  if (label) return label;
  if (node.labels && node.labels.length) return [...node.labels].map((l) => l.textContent.trim()).join(' ');
  return node.matches('button, [role="button"]') ? node.textContent.trim() : '';
}

/** Controls a user can reach: form controls and anything with a tabindex, not hidden. */
function reachable(root) {
  return [root, ...root.querySelectorAll('button, input, select, textarea, [tabindex]')]
    .filter((n) => n.matches('button, input, select, textarea, [tabindex]') && !n.closest('[hidden]'));
}

describe('the keys of every game', () => {
  for (const lang of ['en', 'nl']) {
    for (const game of GAMES) {
      test(`${lang}: ${game.type} names its keys where it takes them`, async () => {
        const b = await open(game, lang);
        const keys = text(game.family, lang, game.key);
        assert.equal(typeof keys, 'string', `${game.family}.${lang}: ${game.key}`);
        const target = game.target ? b.$(game.target) : b.body();
        assert.ok(target, game.target || 'the body');
        assert.equal(target.title, keys);
        // It is the element that takes the keyboard: focusable, or a group of focusable cards.
        assert.ok(target.tabIndex >= 0 || target.querySelector('button'), 'takes the focus');
        const title = text(game.family, lang, `widget.${game.type}`);
        if (!game.target) {
          // A body that takes the focus carries the game's name.
          assert.equal(target.getAttribute('aria-label'), title);
          assert.equal(target.getAttribute('role'), 'group');
        }
        for (const node of reachable(b.body())) {
          assert.ok(nameOf(node), `${lang} ${game.type}: unnamed <${node.tagName.toLowerCase()} class="${node.className}">`);
        }
      });
    }
  }

  test('the English and Dutch sentences differ and mention real keys', () => {
    for (const game of GAMES) {
      const en = text(game.family, 'en', game.key);
      const nl = text(game.family, 'nl', game.key);
      assert.notEqual(en, nl, game.type);
      assert.match(en, /Enter|arrow|Tab|Backspace|space/i, game.type);
      assert.match(nl, /Enter|pijltje|Tab|Backspace|spatie/i, game.type);
    }
  });
});

describe('names of the game areas', () => {
  test('a body that took the keys gives back its focus, name and tooltip when the game opens in the big window', async () => {
    for (const type of ['codebreak', 'hangman', 'memoryseq', 'wordday', 'catch', 'stealth']) {
      const b = await open({ type }, 'en');
      const card = b.body();
      assert.equal(card.tabIndex, 0, type);
      b.doc.querySelector(`.w-${type} .widget-enlarge`).click();
      for (const name of ['tabindex', 'role', 'aria-label', 'title']) assert.equal(card.hasAttribute(name), false, `${type}: ${name}`);
      const big = b.doc.querySelector('.widget-dialog-body');
      assert.equal(big.getAttribute('aria-label'), pack(`${GAMES.find((g) => g.type === type).family}.en.json`)[`widget.${type}`], type);
      assert.ok(big.title, type);
    }
  });

  test('in the two pointer-driven games the tooltip steps aside while a round runs and comes back on pause', async () => {
    for (const game of GAMES.filter((g) => g.type === 'catch' || g.type === 'stealth')) {
      const b = await open(game, 'en');
      const keys = text(game.family, 'en', game.key);
      b.keys([' ']);
      assert.equal(b.body().hasAttribute('title'), false, `${game.type} playing`);
      assert.equal(b.body().getAttribute('aria-label'), text(game.family, 'en', `widget.${game.type}`));
      b.keys([' ']);
      assert.equal(b.body().title, keys, `${game.type} paused`);
    }
  });

  test('minesweeper squares say where they are and what they show', async () => {
    const b = await open({ type: 'mines' }, 'en');
    const squares = b.$$('.mines-sq');
    assert.equal(squares[0].getAttribute('aria-label'), 'Row 1, column 1: closed');
    assert.equal(squares[9].getAttribute('aria-label'), 'Row 2, column 2: closed');
    b.keys(['ArrowRight', 'f'], b.$('.mines-grid'));
    assert.equal(b.$$('.mines-sq')[1].getAttribute('aria-label'), 'Row 1, column 2: flag');
    b.keys(['ArrowDown', 'Enter'], b.$('.mines-grid'));
    const opened = b.$$('.mines-sq.open');
    assert.ok(opened.length > 0);
    for (const sq of opened) {
      assert.match(sq.getAttribute('aria-label'), sq.textContent ? new RegExp(`: ${sq.textContent}$`) : /: open, no cameras next to it$/);
    }
  });

  test('noughts and crosses squares carry their number and mark', async () => {
    const b = await open({ type: 'duel', state: { level: 'mild', board: ['X', null, null, null, 'O', null, null, null, null], starter: 'X', over: false } }, 'nl');
    const cells = b.$$('.duel-cell');
    assert.equal(cells[0].getAttribute('aria-label'), 'Vakje 1: X');
    assert.equal(cells[4].getAttribute('aria-label'), 'Vakje 5: O');
    assert.equal(cells[8].getAttribute('aria-label'), 'Vakje 9');
  });
});
