'use strict';
// The typing race: speed, accuracy and keystroke counting, the sentences of both
// packs, and a sentence typed on the real board in jsdom with a hand-set clock.
const { test, describe, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const { loadPage, uiFile } = require('./harness.js');

// The assistant (rivori.js and what it needs) is left out on purpose: the widget then plays
// without its remarks, as its guard allows; tests that listen for them pass a stand-in Rivori.
const SCRIPTS = ['i18n.js', 'store.js', 'widgets.js', 'widgets/typerace.js'];
const logic = loadPage(SCRIPTS).get('Widgets').types.typerace.logic;

describe('speed and accuracy', () => {
  const speeds = [[50, 60000, 10], [50, 30000, 20], [44, 12000, 44], [0, 5000, 0], [50, 0, 0], [7, 60000, 1]];
  for (const [correct, ms, wpm] of speeds) {
    test(`${correct} correct characters in ${ms} ms is ${wpm} wpm`, () => assert.equal(logic.wpm(correct, ms), wpm));
  }
  const accuracies = [[10, 0, 100], [10, 1, 90], [3, 1, 67], [0, 0, 0]];
  for (const [keys, errors, acc] of accuracies) {
    test(`${keys} keystrokes with ${errors} errors is ${acc}%`, () => assert.equal(logic.accuracy(keys, errors), acc));
  }

  test('only characters beyond the previous length count as keystrokes', () => {
    const cases = [
      ['', 'T', { keys: 1, errors: 0 }],
      ['T', 'Tx', { keys: 1, errors: 1 }],
      ['Tx', 'T', { keys: 0, errors: 0 }],
      ['T', 'Thx', { keys: 2, errors: 1 }],
      ['The', 'Th', { keys: 0, errors: 0 }],
    ];
    for (const [before, after, want] of cases) assert.deepEqual({ ...logic.strokes(before, after, 'The cat') }, want, `${before} → ${after}`);
  });

  test('a new sentence is never the one just shown when there is a choice', () => {
    assert.equal(logic.pick(5, 2, () => 0.5), 3);
    assert.equal(logic.pick(5, 4, () => 0.9), 0);
    assert.equal(logic.pick(5, 1, () => 0.5), 2);
    assert.equal(logic.pick(1, 0, () => 0.5), 0);
  });
});

describe('the sentences', () => {
  for (const lang of ['en', 'nl']) {
    test(`${lang}: 31 everyday sentences of 32 to 56 characters, each ending in a full stop, none twice`, () => {
      const list = JSON.parse(uiFile(`lang/games.${lang}.json`))['typerace.sentences'];
      assert.equal(list.length, 31);
      assert.equal(new Set(list).size, 31);
      for (const s of list) {
        assert.ok(s.length >= 32 && s.length <= 56, `${s} (${s.length})`);
        assert.match(s, /^[A-Z][^\n]*[^.]\.$/, s);
      }
    });
  }
});

describe('typing a sentence', () => {
  const pages = [];
  afterEach(() => {
    for (const page of pages.splice(0)) page.close();
  });

  test('one wrong character: speed from the others, accuracy counts the corrected keystrokes too', () => {
    const page = loadPage(SCRIPTS, { useIndex: true });
    pages.push(page);
    let now = 1000;
    Object.defineProperty(page.window, 'performance', { value: { now: () => now }, configurable: true });
    const I18n = page.get('I18n');
    const sentence = 'The cat sleeps in the sun on the windowsill.';
    I18n.list = (key) => (key === 'typerace.sentences' ? [sentence, '  '] : []);
    I18n.t = (key, vars) => (vars ? `${key} ${JSON.stringify(vars)}` : key);
    const Store = page.get('Store');
    Store.data.layout = 2;
    Store.data.widgets = [{ id: 'y1', type: 'typerace', state: { best: 'fast' } }];
    page.get('Widgets').render();
    const q = (sel) => page.document.querySelector(`.w-typerace ${sel}`);
    const input = q('.typerace-input');
    const type = (value) => {
      input.value = value;
      input.dispatchEvent(new page.window.Event('input', { bubbles: true }));
    };
    assert.equal(input.maxLength, sentence.length);
    assert.equal(q('.typerace-result').textContent, 'typerace.hint');
    // Two keystrokes go wrong; one is corrected, the other is left.
    type('Tg');
    now += 500;
    type('T');
    const rest = sentence.slice(1, -5);
    for (let i = 1; i <= rest.length; i += 1) type(`T${rest.slice(0, i)}`);
    assert.equal(q('.typerace-text .bad'), null);
    type(`${sentence.slice(0, -5)}xill`);
    assert.equal(q('.typerace-text .bad').textContent, 's');
    now = 1000 + 12000;
    type(`${sentence.slice(0, -5)}xill.`);
    // 43 of 44 right in 12 s: (43 / 5) / 0.2 = 43 wpm; 46 keystrokes of which 2 wrong: 96 %.
    assert.equal(Store.data.widgets[0].state.best, 43);
    assert.equal(input.readOnly, true);
    assert.deepEqual([...q('.typerace-result').children].map((c) => c.className), ['typerace-score', 'typerace-record', 'typerace-enter']);
    assert.equal(q('.typerace-score').textContent, 'typerace.result {"wpm":43,"acc":96}');
    input.dispatchEvent(new page.window.KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    assert.deepEqual([input.value, input.readOnly, q('.typerace-result').textContent], ['', false, 'typerace.hint']);
  });
});
