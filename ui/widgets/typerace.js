// Typing race: type a sentence of the current language as fast and as accurately
// as possible; the best speed in words per minute is kept.
(() => {
  const defaultState = () => ({ best: 0 });

  const logic = {
    /** Words per minute: five correct characters make a word; 0 for a zero duration. */
    wpm(correct, ms) {
      return ms > 0 ? Math.round((correct / 5) / (ms / 60000)) : 0;
    },

    /** Accuracy in whole percent of keystrokes without an error; 0 without keystrokes. */
    accuracy(keys, errors) {
      return keys > 0 ? Math.round((100 * (keys - errors)) / keys) : 0;
    },

    /** Keystrokes and errors of one change: only places beyond the previous length count. */
    strokes(before, after, sentence) {
      let keys = 0;
      let errors = 0;
      for (let i = before.length; i < after.length; i += 1) {
        keys += 1;
        if (after[i] !== sentence[i]) errors += 1;
      }
      return { keys, errors };
    },

    /** The number of places where the typed text matches the sentence. */
    correct(typed, sentence) {
      let n = 0;
      for (let i = 0; i < typed.length; i += 1) if (typed[i] === sentence[i]) n += 1;
      return n;
    },

    /** The index of the next sentence of `count`: uniform, never `last` again when there is a choice. */
    pick(count, last, rnd = Math.random) {
      const i = Math.floor(rnd() * count);
      return count > 1 && i === last ? (i + 1) % count : i;
    },
  };

  function sentences() {
    const list = typeof I18n !== 'undefined' && typeof I18n.list === 'function' ? I18n.list('typerace.sentences') : [];
    return list.filter((s) => typeof s === 'string' && s.trim() !== '');
  }

  function mount(body, ctx) {
    const { el } = WidgetUtil;
    const { state, t } = ctx;
    const { life } = ctx;
    if (!Number.isInteger(state.best) || state.best < 0) state.best = 0;

    const list = sentences();
    const root = el('div', 'typerace');
    body.append(root);
    if (!list.length) {
      root.append(el('p', 'widget-empty empty', t('typerace.noSentences')));
      return {};
    }

    const text = el('div', 'typerace-text');
    text.setAttribute('aria-hidden', 'true');
    const spoken = el('div', 'util-sr typerace-sr');
    const input = el('input', 'game-input typerace-input');
    input.type = 'text';
    input.autocomplete = 'off';
    input.spellcheck = false;
    input.setAttribute('autocorrect', 'off');
    input.setAttribute('autocapitalize', 'off');
    input.placeholder = t('typerace.placeholder');
    input.setAttribute('aria-label', t('typerace.placeholder'));
    input.title = t('typerace.keys');
    const result = el('div', 'typerace-result');
    result.setAttribute('aria-live', 'polite');
    const foot = el('div', 'typerace-foot');
    const best = el('span', 'typerace-best');
    const nextBtn = WidgetUtil.el('button', 'btn-plain typerace-next', t('typerace.next'));
    nextBtn.type = 'button';
    foot.append(best, nextBtn);
    root.append(text, spoken, input, result, foot);

    let index = -1;
    let sentence = '';
    let chars = [];
    let startedAt = null;
    let keys = 0;
    let errors = 0;
    let finished = false;
    let typed = '';

    function paint() {
      chars.forEach((span, i) => {
        let cls = 'rest';
        if (i < typed.length) cls = typed[i] === sentence[i] ? 'ok' : 'bad';
        else if (i === typed.length) cls = 'cur';
        span.className = cls;
      });
    }

    function showBest() {
      best.textContent = t('typerace.best', { n: state.best });
    }

    function newSentence(focus) {
      index = logic.pick(list.length, index);
      sentence = list[index];
      chars = [...sentence].map((c) => el('span', null, c));
      text.replaceChildren(...chars);
      spoken.textContent = sentence;
      input.value = '';
      input.readOnly = false;
      input.maxLength = sentence.length;
      typed = '';
      startedAt = null;
      keys = 0;
      errors = 0;
      finished = false;
      result.replaceChildren(t('typerace.hint'));
      result.classList.remove('done');
      showBest();
      paint();
      if (focus) input.focus({ preventScroll: true });
    }

    function finish() {
      finished = true;
      input.readOnly = true;
      const ms = startedAt === null ? 0 : performance.now() - startedAt;
      const speed = logic.wpm(logic.correct(typed, sentence), ms);
      const line = t('typerace.result', { wpm: speed, acc: logic.accuracy(keys, errors) });
      result.replaceChildren(el('span', 'typerace-score', line));
      result.classList.add('done');
      if (speed > state.best) {
        state.best = speed;
        ctx.save();
        result.append(' ', el('span', 'typerace-record', t('typerace.newRecord')));
        if (typeof Rivori !== 'undefined') Rivori.sayLater('game.record', line);
        showBest();
      }
      result.append(' ', el('span', 'typerace-enter', t('typerace.enterNext')));
    }

    life.listen(input, 'input', () => {
      if (finished) {
        input.value = typed;
        return;
      }
      const value = input.value.slice(0, sentence.length);
      if (startedAt === null && value.length > 0) startedAt = performance.now();
      const s = logic.strokes(typed, value, sentence);
      keys += s.keys;
      errors += s.errors;
      typed = value;
      paint();
      if (typed.length >= sentence.length) finish();
    });
    life.listen(input, 'paste', (e) => e.preventDefault());
    life.listen(input, 'drop', (e) => e.preventDefault());
    life.listen(input, 'keydown', (e) => {
      if (e.key !== 'Enter') return;
      e.preventDefault();
      if (finished) newSentence(true);
    });
    life.listen(nextBtn, 'click', () => newSentence(true));

    newSentence(false);
    return {
      unmount() {
        if (!ctx.life) life.stop();
      },
    };
  }

  Widgets.register({
    type: 'typerace',
    titleKey: 'widget.typerace',
    single: true,
    defaultState,
    mount,
    logic,
  });
})();
