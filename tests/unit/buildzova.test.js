'use strict';
// Build Rire: the deck, records and time, and games on the real board with a hand-turned clock.
const { test, describe, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const { gameBoard, pack } = require('./wordgame-page.js');

const EN = { ...pack('bookgames.en.json'), ...pack('rivori.en.json') };
const T0 = new Date(2025, 4, 5, 16, 0).getTime();

const boards = [];
afterEach(() => {
  for (const b of boards.splice(0)) b.close();
});
async function open(state) {
  const b = await gameBoard('buildzova', T0, state);
  boards.push(b);
  return b;
}

describe('rules', () => {
  test('every deck holds each of the eight parts exactly twice, shuffled from the last card down', async () => {
    const { makeDeck, PARTS } = (await open()).logic;
    assert.deepEqual([...PARTS], ['box', 'plate', 'motor', 'chalk', 'bell', 'screws', 'screen', 'cable']);
    let s = 12345;
    const random = () => {
      s = (s * 1103515245 + 12345) % 2147483648;
      return s / 2147483648;
    };
    const orders = new Set();
    for (let i = 0; i < 200; i += 1) {
      const deck = makeDeck(random);
      assert.equal(deck.length, 16);
      for (const part of PARTS) assert.equal(deck.filter((p) => p === part).length, 2, part);
      orders.add(deck.join());
    }
    assert.ok(orders.size > 190, 'decks differ');
    // Draws just below 1 swap every card with itself: the parts in order, twice.
    assert.deepEqual([...makeDeck(() => 0.9999)], [...PARTS, ...PARTS]);
    // Draws of 0 swap each card with the first: the last card ends up in front.
    assert.equal(makeDeck(() => 0)[0], 'plate');
  });

  test('pairs, records and the clock text', async () => {
    const { isPair, isRecord, fmtTime } = (await open()).logic;
    const deck = ['box', 'bell', 'box'];
    assert.equal(isPair(deck, 0, 2), true);
    assert.equal(isPair(deck, 0, 0), false, 'a card is not its own pair');
    assert.equal(isPair(deck, 0, 1), false);
    const best = { turns: 12, secs: 40 };
    const records = [[12, 40, null, true], [11, 90, best, true], [12, 39, best, true], [12, 40, best, false], [13, 5, best, false]];
    for (const [turns, secs, b, want] of records) assert.equal(isRecord(turns, secs, b), want, `${turns} turns ${secs} s`);
    for (const [secs, text] of [[0, '0:00'], [5, '0:05'], [65, '1:05'], [600, '10:00'], [3599, '59:59']]) assert.equal(fmtTime(secs), text);
  });
});

describe('playing on the board', () => {
  test('a third card turns two open non-matching ones back at once; every pair lights a segment; the end is a record', async () => {
    const b = await open({ best: null, played: 2 });
    b.page.run('Math.random = () => 0.9999');
    b.Widgets.render(); // the deck is now the parts in order twice: card i pairs with card i + 8
    const card = (i) => b.$$('.bz-card')[i];
    assert.equal(card(0).getAttribute('aria-label'), EN['buildzova.hidden']);
    b.clock.advance(5000);
    card(0).click();
    b.clock.advance(3000);
    assert.equal(b.$('.bz-clock').textContent, '0:03', 'the first card starts the clock');
    card(1).click();
    assert.equal(b.$('.bz-turns').textContent, 'Turns: 1');
    card(2).click();
    assert.deepEqual(b.$$('.bz-card.up').map((c) => c.dataset.index), ['2'], 'the two turned back and the new card is open');
    card(10).click();
    assert.equal(b.$('.bz-msg').textContent, EN['buildzova.found'].replace('{part}', EN['buildzova.part.motor']));
    assert.equal(card(2).getAttribute('aria-label'), EN['buildzova.part.motor']);
    assert.ok(card(2).disabled && card(10).disabled);
    assert.equal(b.$$('.bz-seg.lit').length, 1);
    assert.equal(b.$('.bz-progress').textContent, '1 of 8');
    card(3).click();
    card(4).click();
    b.clock.advance(900);
    assert.equal(b.$$('.bz-card.up').length, 2, 'a miss turns back after 900 ms');
    for (const i of [0, 1, 3, 4, 5, 6, 7]) {
      card(i).click();
      card(i + 8).click();
    }
    b.clock.advance(41400);
    const s = b.state();
    assert.deepEqual(s, { best: { turns: 10, secs: 4 }, played: 3 });
    assert.equal(b.$$('.bz-seg.lit').length, 8);
    assert.ok(b.$('.bz-robot').classList.contains('complete'));
    assert.equal(b.$('.bz-msg').textContent, EN['buildzova.doneRecord'].replace('{n}', 10).replace('{time}', '0:04'));
    assert.equal(b.$('.bz-clock').textContent, '0:04', 'the clock stopped');
    assert.ok(b.$$('.bz-card').every((c) => c.disabled));
    assert.ok(EN['rivori.game.record'].includes(b.voice().line));
    assert.equal(b.voice().detail, EN['buildzova.sayInfo'].replace('{n}', 10).replace('{time}', '0:04'));
    assert.equal(b.$('.bz-best').textContent, 'Record: 10 turns · 0:04');
  });

  test('played by keyboard, a match keeps the focus in the grid; only the end hands it to Restart', async () => {
    const b = await open({ best: null, played: 0 });
    b.page.run('Math.random = () => 0.9999');
    b.Widgets.render(); // card i pairs with card i + 8
    const card = (i) => b.$$('.bz-card')[i];
    const press = (i) => { card(i).focus(); card(i).click(); };
    press(0);
    press(8);
    assert.equal(b.page.document.activeElement.dataset.index, '9', 'the card after the one just turned has the focus');
    for (const i of [1, 2, 3, 4, 5, 6]) {
      press(i);
      press(i + 8);
      assert.ok(b.$('.bz-grid').contains(b.page.document.activeElement), `after pair ${i} the focus is in the grid`);
    }
    press(7);
    press(15);
    assert.ok(b.page.document.activeElement.classList.contains('bz-restart'), 'a finished game offers a new one');
  });

  test('as many turns in more time is no record; Restart deals afresh and counts nothing', async () => {
    const b = await open({ best: { turns: 8, secs: 20 }, played: 1 });
    b.page.run('Math.random = () => 0.9999');
    b.Widgets.render();
    const card = (i) => b.$$('.bz-card')[i];
    card(0).click();
    b.$('.bz-restart').click();
    assert.equal(b.$$('.bz-card.up').length, 0);
    assert.equal(b.$('.bz-turns').textContent, 'Turns: 0');
    for (let i = 0; i < 8; i += 1) {
      card(i).click();
      b.clock.advance(3000);
      card(i + 8).click();
    }
    assert.deepEqual(b.state(), { best: { turns: 8, secs: 20 }, played: 2 });
    assert.equal(b.$('.bz-msg').textContent, EN['buildzova.done'].replace('{n}', 8).replace('{time}', '0:24'));
    assert.ok(EN['rivori.game.win'].includes(b.voice().line));
  });

  test('a damaged record is dropped on mount', async () => {
    const b = await open({ best: { turns: 'many' }, played: -3 });
    assert.deepEqual(b.state(), { best: null, played: 0 });
    assert.equal(b.$('.bz-best').textContent, '');
  });
});
