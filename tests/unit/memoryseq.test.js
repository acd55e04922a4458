'use strict';
// Rire's memory: the rules, and rounds on the real board with a hand-turned clock.
const { test, describe, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const { gameBoard, pack } = require('./wordgame-page.js');

const EN = { ...pack('bookgames.en.json'), ...pack('rivori.en.json') };
const T0 = new Date(2025, 4, 5, 16, 0).getTime();

const boards = [];
afterEach(() => {
  for (const b of boards.splice(0)) b.close();
});
async function open(state, options) {
  const b = await gameBoard('memoryseq', T0, state, options);
  boards.push(b);
  return b;
}

describe('rules', () => {
  test('the tempo speeds up per pad to its floor: 200 ms at 17 pads, 280 ms at 22 in the buddy mode', async () => {
    const { tempo } = (await open()).logic;
    const cases = [
      ['rivori', 1, 416, 187], ['rivori', 16, 206, 93], ['rivori', 17, 200, 90], ['rivori', 40, 200, 90],
      ['rire', 1, 566, 255], ['rire', 21, 286, 129], ['rire', 22, 280, 126], ['rire', 50, 280, 126],
    ];
    for (const [mode, n, on, gap] of cases) assert.deepEqual({ ...tempo(mode, n) }, { on, gap }, `${mode} ${n}`);
  });

  test('a press is wrong, the last of the sequence, or on the way; the sequence grows by one pad', async () => {
    const { check, nextSeq } = (await open()).logic;
    assert.equal(check([2, 0, 3], 0, 2), 'ok');
    assert.equal(check([2, 0, 3], 1, 3), 'wrong');
    assert.equal(check([2, 0, 3], 2, 3), 'done');
    assert.equal(check([1], 0, 1), 'done');
    assert.deepEqual([...nextSeq([2, 0], () => 0.99)], [2, 0, 3]);
    assert.deepEqual([...nextSeq([], () => 0)], [0]);
  });
});

describe('playing on the board', () => {
  /** Lets the sequence of `n` pads play out in the assistant mode until the input phase. */
  function watch(b, n) {
    const { on, gap } = b.logic.tempo('rivori', n);
    b.clock.advance(500 + n * (on + gap));
  }

  test('each round adds a pad; a wrong pad ends the game with the last full sequence as a record', async () => {
    const b = await open({ best: 1 });
    b.page.run('Math.random = () => 0.3'); // every new pad is pad 1
    assert.equal(b.$('.ms-msg').textContent, EN['memoryseq.intro']);
    b.keys(['Enter']);
    assert.equal(b.$('.ms-start').hidden, true);
    b.clock.advance(500);
    assert.ok(b.$('.ms-p1').classList.contains('lit'), 'the first pad lights 500 ms after the start');
    assert.equal(b.$('.ms-msg').textContent, EN['memoryseq.watch']);
    b.keys(['2']);
    assert.equal(b.$('.ms-round').textContent, 'Sequence 1', 'presses during the show are ignored');
    watch(b, 1);
    assert.equal(b.$('.ms-msg').textContent, EN['memoryseq.yourTurn'].replace('{n}', 1));
    b.keys(['2']);
    assert.equal(b.$('.ms-msg').textContent, EN['memoryseq.good']);
    b.clock.advance(700);
    assert.equal(b.$('.ms-round').textContent, 'Sequence 2');
    watch(b, 2);
    b.keys(['2']);
    assert.equal(b.$('.ms-msg').textContent, EN['memoryseq.yourTurn'].replace('{n}', 1));
    b.keys(['2']);
    b.clock.advance(700);
    watch(b, 3);
    b.keys(['2', '4']);
    assert.equal(b.$('.ms-msg').textContent, EN['memoryseq.overRecord'].replace('{n}', 2));
    assert.ok(b.$('.ms-p3').classList.contains('shake'));
    assert.equal(b.state().best, 2);
    assert.ok(EN['rivori.game.record'].includes(b.voice().line));
    assert.equal(b.voice().detail, EN['memoryseq.sayInfo'].replace('{n}', 2));
    assert.equal(b.$('.ms-start').textContent, EN['memoryseq.again']);
    b.clock.advance(500);
    assert.ok(!b.$('.ms-p3').classList.contains('shake'), 'the shake mark goes after 500 ms');
  });

  test('failing on the very first pad remembers 0, which is never a record; unmount stops the show', async () => {
    const b = await open({ best: 0 });
    b.page.run('Math.random = () => 0');
    b.$('.ms-start').click();
    watch(b, 1);
    b.keys(['3']);
    assert.equal(b.$('.ms-msg').textContent, EN['memoryseq.over'].replace('{n}', 0));
    assert.ok(EN['rivori.game.lose'].includes(b.voice().line));
    assert.equal(b.state().best, 0);

    b.keys([' ']);
    const pending = b.clock.timers.size;
    assert.ok(pending > 0);
    b.Widgets.render();
    assert.ok(b.clock.timers.size < pending, 'the old mount left no sequence timers');
    b.clock.advance(5000);
    assert.equal(b.$('.ms-round').textContent, '', 'a new mount starts idle');
  });
});
