'use strict';
// Mental maths: the sums of every level over many seeds, the answer check, and a run
// on the real board in jsdom with a hand-turned clock.
const { test, describe, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const { loadPage } = require('./harness.js');
const Random = require('../../ui/random.js');
const { fakeTime } = require('./fake-time.js');

// The assistant (rivori.js and what it needs) is left out on purpose: the widget then plays
// without its remarks, as its guard allows; tests that listen for them pass a stand-in Rivori.
const SCRIPTS = ['i18n.js', 'store.js', 'widgets.js', 'widgets/mathrace.js'];
const logic = loadPage(SCRIPTS).get('Widgets').types.mathrace.logic;
const plain = (x) => JSON.parse(JSON.stringify(x));

describe('the sums of every level', () => {
  const SIGN = { '+': '+', '-': '−', '×': '×', '÷': '÷' };
  const rules = {
    easy: { ops: ['+', '-'], limit: 20, times: 10 },
    medium: { ops: ['+', '-', '×'], limit: 100, times: 10 },
    hard: { ops: ['+', '-', '×', '÷'], limit: 100, times: 12 },
  };
  for (const [level, rule] of Object.entries(rules)) {
    test(`${level}: ${rule.ops.join(' ')} only, always correct and within range over 4000 sums`, () => {
      const seen = new Set();
      const rnd = Random.seeded(level.length * 7919);
      for (let i = 0; i < 4000; i += 1) {
        const q = logic.question(level, rnd);
        seen.add(q.op);
        assert.ok(rule.ops.includes(q.op), `${q.op} on ${level}`);
        assert.equal(q.text, `${q.a} ${SIGN[q.op]} ${q.b}`);
        assert.ok([q.a, q.b, q.answer].every(Number.isInteger), q.text);
        if (q.op === '+') {
          assert.equal(q.answer, q.a + q.b);
          assert.ok(q.a >= (level === 'easy' ? 1 : 5) && q.b >= 1 && q.answer <= rule.limit, q.text);
        } else if (q.op === '-') {
          assert.equal(q.answer, q.a - q.b);
          assert.ok(q.a >= (level === 'easy' ? 2 : 10) && q.a <= rule.limit && q.b >= 1 && q.answer >= 0, q.text);
        } else if (q.op === '×') {
          assert.equal(q.answer, q.a * q.b);
          assert.ok(q.a >= 2 && q.b >= 2 && q.a <= rule.times && q.b <= rule.times, q.text);
        } else {
          assert.equal(q.a, q.b * q.answer);
          assert.ok(q.b >= 2 && q.b <= 12 && q.answer >= 2 && q.answer <= 12, q.text);
        }
      }
      assert.deepEqual([...seen].sort(), [...rule.ops].sort(), 'every operation comes up');
    });
  }

  test('the extremes of the ranges are reached', () => {
    const low = () => 0;
    const high = () => 0.999999;
    assert.equal(logic.question('easy', low).text, '1 + 1');
    assert.deepEqual(plain(logic.question('easy', high)), { a: 20, op: '-', b: 20, answer: 0, text: '20 − 20' });
    assert.deepEqual(plain(logic.question('hard', high)), { a: 144, op: '÷', b: 12, answer: 12, text: '144 ÷ 12' });
  });
});

describe('reading an answer', () => {
  const cases = [
    ['7', 7, true], ['07', 7, true], [' 7 ', 7, true], ['7.0', 7, false], ['7a', 7, false], ['', 0, false],
    ['0', 0, true], ['-3', -3, true], ['−3', -3, true], ['+7', 7, false], ['8', 7, false], ['1e1', 10, false],
  ];
  for (const [typed, answer, right] of cases) {
    test(`"${typed}" for ${answer} is ${right ? 'right' : 'wrong'}`, () => assert.equal(logic.isRight(typed, answer), right));
  }
});

describe('a run on the board', () => {
  const pages = [];
  afterEach(() => {
    for (const page of pages.splice(0)) page.close();
  });

  test('the level is locked during a run; a wrong answer keeps the sum; the record is kept per level', () => {
    const clock = fakeTime(Date.UTC(2025, 4, 12, 12));
    const page = loadPage(SCRIPTS, { useIndex: true, globals: clock.globals });
    pages.push(page);
    const Store = page.get('Store');
    Store.data.layout = 2;
    Store.data.widgets = [{ id: 'm1', type: 'mathrace', state: { level: 'expert', best: [3] } }];
    page.get('Widgets').render();
    const state = () => plain(Store.data.widgets[0].state);
    assert.deepEqual(state(), { level: 'easy', best: { easy: 0, medium: 0, hard: 0 } });
    const q = (sel) => page.document.querySelector(`.w-mathrace ${sel}`);
    const level = (name) => q(`[data-level="${name}"]`);
    level('hard').click();
    assert.equal(state().level, 'hard');
    q('.mathrace-start').click();
    assert.equal(level('easy').disabled, true);
    level('easy').click();
    assert.equal(state().level, 'hard');

    const input = q('.mathrace-answer');
    const solve = () => {
      const [a, op, b] = q('.mathrace-question').textContent.split(' ');
      const x = Number(a);
      const y = Number(b);
      return { '+': x + y, '−': x - y, '×': x * y, '÷': x / y }[op];
    };
    const type = (text) => {
      input.value = text;
      input.dispatchEvent(new page.window.KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    };
    const before = q('.mathrace-question').textContent;
    type(String(solve() + 1));
    assert.equal(q('.mathrace-question').textContent, before);
    assert.ok(q('.mathrace-question').classList.contains('shake'));
    for (let i = 0; i < 4; i += 1) type(String(solve()));
    clock.advance(50 * 1000);
    assert.equal(q('.mathrace-time').textContent, 'mathrace.time');
    assert.ok(q('.mathrace-time').classList.contains('warn'));
    clock.advance(10 * 1000);
    assert.equal(q('.mathrace-answer').hidden, true);
    assert.equal(q('.mathrace-message').textContent, 'mathrace.newRecord');
    assert.deepEqual(state().best, { easy: 0, medium: 0, hard: 4 });
    assert.equal(level('easy').disabled, false);
    assert.equal(clock.intervals(), 0, 'the tick stopped');
  });
});
