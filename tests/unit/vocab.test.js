'use strict';
// The vocabulary quiz: the list parser, the lenient answer check, the drill's order
// and scoring, and the widget's views on the real board in jsdom.
const { test, describe, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const { loadPage } = require('./harness.js');
const { fakeTime } = require('./fake-time.js');

// The assistant (rivori.js and what it needs) is left out on purpose: the widget then plays
// without its remarks, as its guard allows; tests that listen for them pass a stand-in Rivori.
const SCRIPTS = ['i18n.js', 'store.js', 'widgets.js', 'widgets/vocab.js'];
const logic = loadPage(SCRIPTS).get('Widgets').types.vocab.logic;
const plain = (x) => JSON.parse(JSON.stringify(x));

/** A source of random numbers that repeats the given values. */
const seq = (...values) => {
  let i = 0;
  return () => values[i++ % values.length];
};

describe('parsing a list text', () => {
  const cases = [
    ['le chat = the cat\nla maison - the house\nder Hund\tthe dog\n# a comment = no', [['le chat', 'the cat'], ['la maison', 'the house'], ['der Hund', 'the dog']]],
    ['well-known', []],
    ['well-known - bekend', [['well-known', 'bekend']]],
    ['  a = b = c  ', [['a', 'b = c']]],
    ['x - y = z', [['x - y', 'z']]],
    ['= only right\nonly left =\n\n   \n', []],
    ['one=een\r\ntwo=twee', [['one', 'een'], ['two', 'twee']]],
  ];
  for (const [text, pairs] of cases) {
    test(JSON.stringify(text), () => assert.deepEqual(plain(logic.parse(text)).map((p) => [p.a, p.b]), pairs));
  }
});

describe('checking an answer', () => {
  const cases = [
    // expected, typed, right
    ['the cat', 'The Cat.', true],
    ['the cat', 'the  cat', true],
    ['the cat', 'the cat!', true],
    ['the cat', ' the cat!!. ', true],
    ['the cat', 'the cats', false],
    ['the cat', '', false],
    ['the cat', ' . ', false],
    ['de kat / het poesje', 'de kat', true],
    ['de kat / het poesje', 'het poesje', true],
    ['de kat / het poesje', 'de kat / het poesje', true],
    ['de kat / het poesje', 'de hond', false],
    ['(to) walk', 'walk', true],
    ['(to) walk', 'to walk', true],
    ['(to) walk', '(to) walk', true],
    ['(to) walk', 'to', false],
    ['groot, lang', 'lang / groot', true],
    ['groot, lang', 'lang; groot', true],
    ['groot, lang', 'lang / klein', false],
    ['groot; lang', 'groot,', true],
    ['Straße', 'STRASSE', false],
  ];
  for (const [expected, typed, right] of cases) {
    test(`"${typed}" for "${expected}" is ${right ? 'right' : 'wrong'}`, () => assert.equal(logic.check(typed, expected), right));
  }
});

describe('the drill', () => {
  const pairs = (n) => Array.from({ length: n }, (_, i) => ({ a: `w${i}`, b: `v${i}` }));

  test('directions: ab asks a, ba asks b, mix flips a coin per word', () => {
    const q = (dir, rnd) => plain(logic.createQuiz(pairs(2), dir, rnd).items).map((i) => [i.question, i.answer]);
    assert.deepEqual(q('ab', seq(0.9)), [['w0', 'v0'], ['w1', 'v1']]);
    assert.deepEqual(q('ba', seq(0.9)), [['v0', 'w0'], ['v1', 'w1']]);
    assert.deepEqual(q('mix', seq(0.2, 0.7)), [['v0', 'w0'], ['w1', 'v1']]);
  });

  test('the queue is a shuffle of every item', () => {
    for (let seed = 0; seed < 20; seed += 1) {
      const quiz = logic.createQuiz(pairs(7), 'ab', seq((seed * 0.137) % 1, (seed * 0.61) % 1, 0.33));
      assert.deepEqual([...quiz.queue].sort(), [0, 1, 2, 3, 4, 5, 6]);
    }
  });

  for (const [rnd, gap] of [[0.1, 3], [0.9, 4]]) {
    test(`a wrong word comes back after ${gap} other words`, () => {
      const quiz = logic.createQuiz(pairs(8), 'ab', seq(0.99));
      const first = logic.next(quiz);
      assert.equal(logic.answer(quiz, 'nonsense', seq(rnd)).right, false);
      const asked = [];
      for (let i = 0; i <= gap; i += 1) asked.push(logic.next(quiz));
      assert.equal(asked.indexOf(first), gap);
    });
  }

  test('in a list of two a wrong word comes back right after the other one; the drill ends when both were right', () => {
    const quiz = logic.createQuiz(pairs(2), 'ab', seq(0.99));
    const first = logic.next(quiz);
    logic.answer(quiz, 'x', seq(0.1));
    const second = logic.next(quiz);
    assert.notEqual(second, first);
    logic.answer(quiz, `v${second}`, seq(0.1));
    assert.equal(logic.next(quiz), first);
    assert.equal(logic.finished(quiz), false);
    logic.answer(quiz, `v${first}`, seq(0.1));
    assert.equal(logic.next(quiz), null);
    assert.equal(logic.finished(quiz), true);
    assert.deepEqual(plain(logic.score(quiz)), { right: 1, total: 2 });
    assert.deepEqual(plain(logic.wrongPairs(quiz)), [{ a: `w${first}`, b: `v${first}` }]);
  });

  test('override counts a word as right first time, unless it was already wrong earlier', () => {
    const quiz = logic.createQuiz(pairs(2), 'ab', seq(0.99));
    const first = logic.next(quiz);
    logic.answer(quiz, 'typo', seq(0.1));
    assert.equal(logic.override(quiz), true);
    assert.deepEqual([quiz.items[first].wrong, quiz.items[first].done, quiz.queue.includes(first)], [false, true, false]);
    assert.equal(logic.override(quiz), false, 'only once');

    const second = logic.next(quiz);
    logic.answer(quiz, 'x', seq(0.1));
    assert.equal(logic.next(quiz), second);
    logic.answer(quiz, 'typo again', seq(0.1));
    logic.override(quiz);
    assert.equal(quiz.items[second].wrong, true, 'it stays wrong from the first time');
    assert.equal(logic.next(quiz), null);
    assert.deepEqual(plain(logic.score(quiz)), { right: 1, total: 2 });
  });
});

describe('the widget', () => {
  const pages = [];
  afterEach(() => {
    for (const page of pages.splice(0)) page.close();
  });

  function board(state) {
    const clock = fakeTime(Date.UTC(2025, 4, 12, 12));
    const page = loadPage(SCRIPTS, { useIndex: true, globals: clock.globals });
    pages.push(page);
    const Store = page.get('Store');
    Store.data.layout = 2;
    Store.data.widgets = [{ id: 'v1', type: 'vocab', zone: 'center', state }];
    page.get('Widgets').render();
    const doc = page.document;
    const q = (sel) => doc.querySelector(`.w-vocab ${sel}`);
    return {
      page, clock, q, doc,
      state: () => plain(Store.data.widgets[0].state),
      view: () => q('.vocab').dataset.view,
      type(el, value) {
        el.value = value;
        el.dispatchEvent(new page.window.Event('input', { bubbles: true }));
      },
      enter: () => q('.vocab-answer').dispatchEvent(new page.window.KeyboardEvent('keydown', { key: 'Enter', bubbles: true })),
    };
  }

  test('a new list is edited in place with a live count; delete takes two clicks', () => {
    const b = board({ lists: 'broken', dir: 'sideways' });
    assert.deepEqual([b.state().lists, b.state().dir], [[], 'ab']);
    assert.equal(b.q('.vocab-empty').textContent, 'vocab.noLists');
    b.q('.vocab-new').click();
    assert.equal(b.view(), 'edit');
    assert.equal(b.doc.activeElement, b.q('.vocab-name'));
    b.type(b.q('.vocab-name'), 'French 3');
    b.type(b.q('.vocab-text'), 'le chat = the cat\nnope\nla maison - the house');
    assert.equal(b.q('.vocab-count').textContent, 'vocab.count');
    const list = b.state().lists[0];
    assert.deepEqual([list.name, list.text.split('\n').length, b.state().listId], ['French 3', 3, list.id]);
    b.q('.vocab-delete').click();
    assert.equal(b.q('.vocab-delete').textContent, 'vocab.deleteSure');
    assert.equal(b.state().lists.length, 1);
    b.q('.vocab-delete').click();
    assert.deepEqual([b.state().lists, b.state().listId, b.view()], [[], null, 'overview']);
  });

  test('a list without pairs cannot be started', () => {
    const b = board({ lists: [{ id: 'a', name: '', text: 'just words' }] });
    assert.equal(b.q('.vocab-start').disabled, true);
    assert.equal(b.q('.vocab-note').textContent, 'vocab.noPairs');
    assert.equal(b.q('.vocab-choice option').textContent, 'vocab.unnamed (0)');
  });

  test('a drill: right answers move on after a pause, a wrong one waits for Next, the result survives a redraw and offers the wrong ones again', () => {
    const b = board({ lists: [{ id: 'a', name: 'Numbers', text: 'een = one\ntwee = two' }], listId: 'a' });
    b.q('.vocab-start').click();
    assert.equal(b.view(), 'quiz');
    const answers = { een: 'one', twee: 'two' };
    let missed = null;
    for (let step = 0; step < 3; step += 1) {
      const question = b.q('.vocab-question').textContent;
      const answerEl = b.q('.vocab-answer');
      if (!missed) {
        missed = question;
        b.type(answerEl, 'wrong');
        b.enter();
        assert.equal(b.q('.vocab-expected').textContent, answers[question]);
        assert.equal(b.q('.vocab-check').textContent, 'vocab.next');
        b.clock.advance(5000);
        assert.equal(b.q('.vocab-question').textContent, question, 'a wrong answer waits');
        b.enter();
      } else {
        b.type(answerEl, `  ${answers[question].toUpperCase()}. `);
        b.enter();
        assert.equal(b.q('.vocab-feedback').textContent, 'vocab.right');
        b.clock.advance(650);
      }
    }
    assert.equal(b.view(), 'result');
    assert.equal(b.q('.vocab-score').textContent, '1 / 2');
    assert.equal(b.q('.vocab-note').textContent, 'vocab.firstTry');
    b.page.get('Widgets').render(); // as on a language switch: the result is drawn again
    assert.deepEqual([b.view(), b.q('.vocab-score').textContent, b.q('.vocab-note').textContent], ['result', '1 / 2', 'vocab.firstTry']);
    b.q('.vocab-again').click();
    assert.equal(b.q('.vocab-question').textContent, missed);
    b.type(b.q('.vocab-answer'), answers[missed]);
    b.enter();
    b.clock.advance(650);
    assert.equal(b.q('.vocab-score').textContent, '1 / 1');
    assert.equal(b.q('.vocab-note').textContent, 'vocab.perfect');
    assert.equal(b.q('.vocab-again'), null);
  });
});
