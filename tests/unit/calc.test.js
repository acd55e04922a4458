'use strict';
// The calculator's expression rules and key rules, and the widget on the real board in jsdom.
const { test, describe } = require('node:test');
const assert = require('node:assert/strict');
const { loadPage } = require('./harness.js');

const SCRIPTS = ['i18n.js', 'store.js', 'widgets.js', 'widgets/calc.js'];
const page = loadPage(SCRIPTS, { useIndex: true });
const logic = page.get('Widgets').types.calc.logic;
const plain = (x) => JSON.parse(JSON.stringify(x));

describe('evaluating an expression', () => {
  const cases = [
    ['0.1+0.2', 0.3], ['1/3', 0.333333333333], ['2*3+4', 10], ['2+3*4', 14], ['10-4-3', 3], ['8/2/2', 2],
    ['.5+5.', 5.5], ['2(3+4)', 14], ['2√9', 6], ['(2+3', 5], ['((2', 2], ['-3²', -9], ['√9²', 9], ['2²%', 0.04],
    ['200+10%', 220], ['200-10%', 180], ['100+10%+10%', 121], ['10%', 0.1], ['50%', 0.5], ['50*10%', 5],
    ['200+(10%)', 200.1], ['200+10%²', 200.01], ['200+-10%', 180], ['√16%', 0.4], ['3+(-5', -2],
    ['1.5e+21*2', 3e21], ['2 + 2', 4], ['-0', 0], ['0*-1', 0],
    ['5/0', 'div0'], ['0/0', 'div0'], ['5/(2-2)', 'div0'], ['√-4', 'invalid'], ['√(-4)', 'invalid'],
    ['9²²²²²²²²²', 'invalid'], ['1e308*10', 'invalid'],
    ['', 'syntax'], ['2+', 'syntax'], ['*2', 'syntax'], ['2+3)', 'syntax'], ['()', 'syntax'], ['1.2.3', 'syntax'],
    ['.', 'syntax'], ['2a', 'syntax'], ['5e', 'syntax'], ['%', 'syntax'], ['√', 'syntax'],
  ];
  for (const [expr, want] of cases) {
    test(`${JSON.stringify(expr)} → ${want}`, () => assert.equal(logic.evaluate(expr), want));
  }
  test('the result never has a negative zero', () => assert.ok(Object.is(logic.evaluate('-0'), 0)));
});

describe('a number as text', () => {
  const cases = [[0, '0'], [0.3, '0.3'], [-42, '-42'], [1.5e21, '1.5e+21'], [1e21, '1e+21'], [1e12, '1e+12'],
    [999999999999, '999999999999'], [1.5e-7, '1.5e-7'], [1.5e-10, '1.5e-10'], [0.000001, '0.000001'], [1.23456789e15, '1.234568e+15']];
  for (const [v, text] of cases) test(`${v} → ${text}`, () => assert.equal(logic.format(v), text));
  test('the Dutch display uses a comma and the sum signs', () => {
    assert.equal(logic.display('1.5*2-3/4', true), '1,5×2−3÷4');
    assert.equal(logic.display('1.5', false), '1.5');
  });
});

/** Presses keys on a fresh memory; answers the memory. */
function keys(seq, start = {}) {
  const mem = logic.memory({ expr: '', history: [], ...start });
  for (const k of seq) logic.press(mem, k);
  return mem;
}

describe('pressing keys', () => {
  const cases = [
    ['an operator on an empty expression is ignored, minus is not', ['*', '+', '-', '5'], '-5'],
    ['an operator replaces the one before it', ['5', '+', '*', '2'], '5*2'],
    ['only minus follows an open bracket', ['(', '*', '-', '2'], '(-2'],
    ['only minus follows a root', ['√', '+', '-'], '√-'],
    ['a second decimal point in one number is ignored', ['1', '.', '5', '.', '2'], '1.52'],
    ['a point without digits gets a 0 first', ['2', '+', '.', '5'], '2+0.5'],
    ['squares and percents only follow a value', ['²', '%', '(', '%', '3', '%', '²'], '(3%²'],
    ['a closing bracket needs an open one and a value', [')', '(', ')', '4', ')', ')'], '(4)'],
    ['Backspace removes one character', ['1', '2', '+', 'back'], '12'],
    ['C clears', ['1', '+', '2', 'C'], ''],
    ['± on 3+5 gives 3+(-5, again gives 3+(5', ['3', '+', '5', 'neg'], '3+(-5'],
    ['± twice on 3+5', ['3', '+', '5', 'neg', 'neg'], '3+(5'],
    ['± on a plain number', ['5', 'neg'], '-5'],
    ['± removes a leading sign', ['5', 'neg', 'neg'], '5'],
    ['± after an open bracket', ['(', '5', 'neg'], '(-5'],
    ['± on empty, then again', ['neg'], '-'],
    ['± on only a minus empties it', ['neg', 'neg'], ''],
    ['± after a closing bracket does nothing', ['(', '2', ')', 'neg'], '(2)'],
  ];
  for (const [name, seq, want] of cases) test(name, () => assert.equal(keys(seq).expr, want));

  test('after 7 × 6 = 42, + continues from 42 and 5 starts anew', () => {
    const mem = keys(['7', '*', '6', '=']);
    assert.equal(mem.shown, true);
    assert.deepEqual(plain(mem.history[0]), { expr: '7*6', result: 42 });
    const cont = keys(['7', '*', '6', '=', '+']);
    assert.equal(cont.expr, '42+');
    assert.equal(keys(['7', '*', '6', '=', '5']).expr, '5');
    assert.equal(keys(['7', '*', '6', '=', '(']).expr, '(');
    assert.equal(keys(['7', '*', '6', '=', 'neg']).expr, '-42');
    assert.equal(keys(['7', '*', '6', '=', 'back']).expr, '7*6');
  });

  test('an error is remembered; the next operator starts from an empty expression', () => {
    const mem = keys(['5', '/', '0', '=']);
    assert.equal(mem.error, 'div0');
    assert.equal(mem.history.length, 0);
    logic.press(mem, '-');
    assert.equal(mem.expr, '-');
    assert.equal(mem.error, null);
  });

  test('after an error every other key goes on from an empty expression, also when the key itself is refused', () => {
    const cases = [
      // [key, expression after it, whether the press counts as a change]
      ['+', '', true], ['*', '', true], ['²', '', true], ['%', '', true], [')', '', true],
      ['-', '-', true], ['5', '5', true], ['(', '(', true], ['.', '0.', true], ['√', '√', true],
    ];
    for (const [key, expr, changed] of cases) {
      const mem = keys(['5', '/', '0', '=']);
      assert.equal(logic.press(mem, key), changed, key);
      assert.deepEqual([mem.expr, mem.shown, mem.error], [expr, false, null], key);
    }
    // After a result a refused key keeps what taking over the result did.
    const mem = keys(['5', '+', '(', '=']);
    assert.equal(mem.error, 'syntax');
    assert.equal(logic.press(mem, ')'), true);
    assert.equal(mem.expr, '');
    const ok = keys(['4', '=']);
    logic.press(ok, ')');
    assert.deepEqual([ok.expr, ok.shown], ['4', false], 'a refused ")" after a result still continues from it');
  });

  test('= on an empty expression does nothing; the history keeps five, newest first', () => {
    assert.equal(keys(['=']).shown, false);
    const seq = [];
    for (let i = 1; i <= 7; i += 1) seq.push(String(i), '=', 'C');
    assert.deepEqual(plain(keys(seq).history.map((h) => h.result)), [7, 6, 5, 4, 3]);
  });

  test('the expression never grows beyond 80 characters', () => {
    const mem = keys(Array(100).fill('9'));
    assert.equal(mem.expr.length, 80);
    logic.press(mem, '+');
    assert.equal(mem.expr.length, 80);
  });

  test('a past result is recalled, glued with × after a value and bracketed when negative', () => {
    const m1 = keys(['2', '+']); logic.recall(m1, -3); assert.equal(m1.expr, '2+(-3)');
    const m2 = keys(['2']); logic.recall(m2, 4); assert.equal(m2.expr, '2*4');
    const m3 = keys(['1', '=']); logic.recall(m3, 4); assert.equal(m3.expr, '4');
    assert.equal(logic.evaluate(m1.expr), -1);
  });

  test('a damaged stored state is reset', () => {
    assert.deepEqual(plain(logic.repair({ history: 'x', expr: 5 })), { history: [], expr: '' });
    assert.deepEqual(plain(logic.repair({ history: [{ expr: '1', result: 1 }, { expr: 2 }], expr: 'alert(1)' })), { history: [], expr: '' });
  });
});

test('the widget: Dutch keys and display, focus stays on the calculator', () => {
  const p = loadPage(SCRIPTS, { useIndex: true });
  const Store = p.get('Store');
  Object.defineProperty(p.get('I18n'), 'current', { get: () => 'nl', configurable: true });
  Store.data.layout = 2;
  Store.data.widgets = [{ id: 'c1', type: 'calc', zone: 'center', state: { expr: 7, history: null } }];
  p.get('Widgets').render();
  const doc = p.document;
  const root = doc.querySelector('.calc');
  const key = (k) => root.dispatchEvent(new p.window.KeyboardEvent('keydown', { key: k, bubbles: true }));
  root.focus();
  for (const k of ['1', ',', '5', 'x', '2']) key(k);
  assert.equal(doc.querySelector('.calc-expr').textContent, '1,5×2');
  assert.equal(doc.querySelector('.calc-result').textContent, '3');
  key('Enter');
  assert.equal(doc.querySelector('.calc-expr').textContent, '1,5×2 =');
  doc.querySelector('.calc-key[data-key="C"]').click();
  for (const k of ['2', ':', '4', '=']) key(k);
  assert.equal(doc.querySelector('.calc-result').textContent, '0,5');
  assert.equal(doc.activeElement, root);
  for (const k of ['5', '/', '0', '=']) key(k);
  assert.equal(doc.querySelector('.calc-result').textContent, 'calc.div0');
  assert.ok(doc.querySelector('.calc-result').classList.contains('error'));
  assert.equal(doc.querySelectorAll('.calc-past').length, 2);
  assert.equal(doc.querySelector('.calc-past').title, '2÷4 = 0,5');
  assert.deepEqual(plain(Store.data.widgets[0].state.history.map((h) => h.result)), [0.5, 3]);
  // 5 ÷ 0 = then +: the display is empty and so is the stored expression, so a redraw
  // (a language or mode switch) shows the same.
  key('+');
  assert.equal(doc.querySelector('.calc-expr').textContent, '');
  assert.equal(Store.data.widgets[0].state.expr, '');
  p.get('Widgets').render();
  assert.equal(doc.querySelector('.calc-expr').textContent, '');
  assert.equal(doc.querySelector('.calc-result').textContent, '0');
});
