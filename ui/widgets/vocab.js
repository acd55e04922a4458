// Vocabulary quiz: word lists typed as plain text, one pair a line, quizzed in
// either direction or mixed. A wrong word comes back a few words later until every
// word was answered right once; answers are checked leniently.
(() => {
  const NAME_MAX = 60;
  const RIGHT_PAUSE_MS = 650;
  const DIRS = ['ab', 'ba', 'mix'];
  const SEPARATORS = ['=', '\t', ' - '];
  const ALTERNATIVES = /[/,;]/;

  const defaultState = () => ({ lists: [], listId: null, dir: 'ab' });

  // ---- the quiz rules, free of the page ----

  /** Pairs { a, b } of a list text: one a line, "#" lines and lines without a separator skipped. */
  function parse(text) {
    const pairs = [];
    for (const raw of String(text ?? '').split(/\r?\n/)) {
      const line = raw.trim();
      if (!line || line.startsWith('#')) continue;
      const sep = SEPARATORS.find((s) => line.includes(s));
      if (!sep) continue;
      const at = line.indexOf(sep);
      const a = line.slice(0, at).trim();
      const b = line.slice(at + sep.length).trim();
      if (a && b) pairs.push({ a, b });
    }
    return pairs;
  }

  /** Lower case, white space runs as one space, trimmed, without final full stops and exclamation marks. */
  function normalize(text) {
    return String(text ?? '').toLowerCase().replace(/\s+/g, ' ').trim().replace(/[.!]+$/, '').trim();
  }

  /** Every form of the expected answer that counts as right. */
  function accepted(expected) {
    const forms = new Set();
    const add = (s) => {
      const n = normalize(s);
      if (n) forms.add(n);
    };
    add(expected);
    for (const part of String(expected ?? '').split(ALTERNATIVES)) {
      add(part);
      add(part.replace(/\([^)]*\)/g, ' '));
      add(part.replace(/[()]/g, ''));
    }
    return forms;
  }

  /** Whether an input is right for the expected answer; several typed alternatives must each be right. */
  function check(input, expected) {
    const typed = normalize(input);
    if (!typed) return false;
    const forms = accepted(expected);
    if (forms.has(typed)) return true;
    if (!ALTERNATIVES.test(typed)) return false;
    const parts = typed.split(ALTERNATIVES).map(normalize).filter(Boolean);
    return parts.length > 0 && parts.every((p) => forms.has(p));
  }

  /** A quiz over the pairs in direction "ab", "ba" or "mix"; `rnd()` gives uniform numbers in [0, 1). */
  function createQuiz(pairs, dir, rnd) {
    const items = pairs.map((pair) => {
      const reversed = dir === 'ba' || (dir === 'mix' && rnd() < 0.5);
      return {
        question: reversed ? pair.b : pair.a,
        answer: reversed ? pair.a : pair.b,
        pair,
        wrong: false,
        done: false,
      };
    });
    const queue = items.map((_, i) => i);
    for (let i = queue.length - 1; i > 0; i -= 1) {
      const j = Math.floor(rnd() * (i + 1));
      [queue[i], queue[j]] = [queue[j], queue[i]];
    }
    return { items, queue, current: null, lastWrong: null };
  }

  /** The next item to ask (its number), or null when none is left. */
  function next(quiz) {
    quiz.lastWrong = null;
    quiz.current = quiz.queue.length ? quiz.queue.shift() : null;
    return quiz.current;
  }

  /** Checks an input for the current item: { right, expected }. A wrong item returns 3 or 4 words later. */
  function answer(quiz, input, rnd) {
    const item = quiz.items[quiz.current];
    const right = check(input, item.answer);
    if (right) {
      item.done = true;
    } else {
      quiz.lastWrong = { index: quiz.current, wasWrong: item.wrong };
      item.wrong = true;
      const at = rnd() < 0.5 ? 3 : 4;
      if (quiz.queue.length < at) quiz.queue.push(quiz.current);
      else quiz.queue.splice(at, 0, quiz.current);
    }
    return { right, expected: item.answer };
  }

  /** "I was right anyway": undoes the last wrong answer and counts the item as answered right. */
  function override(quiz) {
    const last = quiz.lastWrong;
    if (!last) return false;
    const pos = quiz.queue.lastIndexOf(last.index);
    if (pos !== -1) quiz.queue.splice(pos, 1);
    const item = quiz.items[last.index];
    item.wrong = last.wasWrong;
    item.done = true;
    quiz.lastWrong = null;
    return true;
  }

  const finished = (quiz) => quiz.items.every((i) => i.done);
  const doneCount = (quiz) => quiz.items.filter((i) => i.done).length;
  const score = (quiz) => ({ right: quiz.items.filter((i) => !i.wrong).length, total: quiz.items.length });
  const wrongPairs = (quiz) => quiz.items.filter((i) => i.wrong).map((i) => i.pair);

  const logic = { parse, normalize, accepted, check, createQuiz, next, answer, override, finished, doneCount, score, wrongPairs };

  // ---- the widget ----

  // The overview, editor or result a widget was showing, by record id, so that a language
  // switch (which remounts the board) redraws the same view. A quiz never survives a remount.
  const views = new Map();

  function repair(state) {
    if (!Array.isArray(state.lists)) state.lists = [];
    state.lists = state.lists.filter((l) => l && typeof l === 'object' && !Array.isArray(l));
    for (const list of state.lists) {
      if (typeof list.id !== 'string' || !list.id) list.id = Store.uid();
      list.name = typeof list.name === 'string' ? list.name.slice(0, NAME_MAX) : '';
      if (typeof list.text !== 'string') list.text = '';
    }
    if (!DIRS.includes(state.dir)) state.dir = 'ab';
    if (!state.lists.some((l) => l.id === state.listId)) state.listId = state.lists.length ? state.lists[0].id : null;
  }

  const { button } = WidgetUtil;

  function mount(body, ctx) {
    const { el } = WidgetUtil;
    const { state, t } = ctx;
    const { life } = ctx;
    repair(state);

    const root = el('div', 'vocab');
    body.append(root);
    const remembered = views.get(ctx.id);
    let view = remembered && state.lists.some((l) => l.id === remembered.listId) ? remembered.name : 'overview';
    let cancelPause = () => {};

    const chosen = () => state.lists.find((l) => l.id === state.listId) || state.lists[0] || null;
    const nameOf = (list) => list.name.trim() || t('vocab.unnamed');

    function show(name) {
      cancelPause();
      view = name;
      if (name === 'overview' || name === 'edit') views.set(ctx.id, { name, listId: state.listId });
      root.replaceChildren();
      root.dataset.view = name;
    }

    function overview() {
      show('overview');
      if (!state.lists.length) {
        root.append(el('p', 'vocab-empty', t('vocab.noLists')));
        const add = button('btn-accent vocab-new', t('vocab.newList'));
        add.addEventListener('click', newList);
        root.append(add);
        return;
      }
      const list = chosen();
      const row = el('div', 'vocab-row');
      const select = el('select', 'study-input vocab-choice');
      select.setAttribute('aria-label', t('widget.vocab'));
      for (const l of state.lists) {
        const option = el('option', null, `${nameOf(l)} (${parse(l.text).length})`);
        option.value = l.id;
        option.selected = l === list;
        select.append(option);
      }
      select.addEventListener('change', () => {
        state.listId = select.value;
        ctx.save();
        overview();
        root.querySelector('.vocab-choice').focus();
      });
      const edit = button('btn-plain vocab-edit', t('vocab.edit'));
      edit.addEventListener('click', () => editor());
      row.append(select, edit);

      const dirs = el('div', 'vocab-dirs');
      dirs.setAttribute('role', 'group');
      for (const d of DIRS) {
        const b = button('vocab-dir', t(`vocab.dir.${d}`));
        b.dataset.dir = d;
        b.classList.toggle('on', state.dir === d);
        b.setAttribute('aria-pressed', String(state.dir === d));
        b.addEventListener('click', () => {
          state.dir = d;
          ctx.save();
          for (const other of dirs.children) {
            other.classList.toggle('on', other === b);
            other.setAttribute('aria-pressed', String(other === b));
          }
        });
        dirs.append(b);
      }

      const pairs = parse(list.text);
      const actions = el('div', 'vocab-actions');
      const start = button('btn-accent vocab-start', t('vocab.start'));
      start.disabled = pairs.length === 0;
      start.addEventListener('click', () => quiz(pairs, list));
      const add = button('vocab-link vocab-new', t('vocab.newList'));
      add.addEventListener('click', newList);
      actions.append(start, add);
      root.append(row, dirs, actions);
      if (!pairs.length) root.append(el('p', 'vocab-note', t('vocab.noPairs')));
    }

    function newList() {
      const list = { id: Store.uid(), name: '', text: '' };
      state.lists.push(list);
      state.listId = list.id;
      ctx.save();
      editor();
    }

    function editor(focus = true) {
      const list = chosen();
      if (!list) return overview();
      show('edit');
      const name = el('input', 'study-input vocab-name');
      name.type = 'text';
      name.maxLength = NAME_MAX;
      name.placeholder = t('vocab.namePh');
      name.value = list.name;
      name.setAttribute('aria-label', t('vocab.namePh'));
      const text = el('textarea', 'study-input vocab-text');
      text.spellcheck = false;
      text.rows = 7;
      text.placeholder = t('vocab.textPh');
      text.setAttribute('aria-label', t('vocab.listLabel'));
      text.value = list.text;
      const counter = el('div', 'vocab-count');
      const recount = () => { counter.textContent = t('vocab.count', { n: parse(list.text).length }); };
      recount();
      name.addEventListener('input', () => {
        list.name = name.value.slice(0, NAME_MAX);
        ctx.save();
      });
      text.addEventListener('input', () => {
        list.text = text.value;
        recount();
        ctx.save();
      });
      const actions = el('div', 'vocab-actions');
      const ready = button('btn-accent vocab-ready', t('vocab.ready'));
      ready.addEventListener('click', () => {
        overview();
        root.querySelector('.vocab-start, .vocab-new')?.focus();
      });
      const del = button('btn-plain vocab-delete', t('vocab.delete'));
      let sure = false;
      del.addEventListener('click', () => {
        if (!sure) {
          sure = true;
          del.textContent = t('vocab.deleteSure');
          del.classList.add('sure');
          return;
        }
        state.lists = state.lists.filter((l) => l !== list);
        state.listId = state.lists.length ? state.lists[0].id : null;
        ctx.save();
        overview();
      });
      actions.append(ready, del);
      root.append(name, text, counter, actions);
      if (focus) (list.name ? text : name).focus({ preventScroll: true });
    }

    function quiz(pairs, list) {
      show('quiz');
      const run = createQuiz(pairs, state.dir, Math.random);
      const progress = el('div', 'vocab-progress');
      const bar = el('div', 'vocab-bar');
      const fill = el('div', 'vocab-bar-fill');
      bar.append(fill);
      const numbers = el('span', 'vocab-numbers');
      progress.append(bar, numbers);
      const question = el('div', 'vocab-question');
      const input = el('input', 'study-input vocab-answer');
      input.type = 'text';
      input.placeholder = t('vocab.answerPh');
      input.spellcheck = false;
      input.autocomplete = 'off';
      input.setAttribute('autocorrect', 'off');
      input.setAttribute('autocapitalize', 'off');
      input.setAttribute('aria-label', t('vocab.answerPh'));
      input.title = t('vocab.keys');
      const feedback = el('div', 'vocab-feedback');
      feedback.setAttribute('aria-live', 'polite');
      const actions = el('div', 'vocab-actions');
      const checkBtn = button('btn-accent vocab-check', t('vocab.check'));
      const stop = button('btn-plain vocab-stop', t('vocab.stop'));
      actions.append(checkBtn, stop);
      root.append(progress, question, input, feedback, actions);

      let waiting = false; // a wrong answer shown, waiting for "next"

      function ask() {
        if (next(run) === null) return finish();
        const total = run.items.length;
        const done = doneCount(run);
        numbers.textContent = `${done} / ${total}`;
        fill.style.width = `${(100 * done) / total}%`;
        question.textContent = run.items[run.current].question;
        input.value = '';
        input.readOnly = false;
        feedback.replaceChildren();
        feedback.className = 'vocab-feedback';
        checkBtn.textContent = t('vocab.check');
        waiting = false;
        input.focus({ preventScroll: true });
      }

      function finish() {
        const { right, total } = score(run);
        if (typeof Rivori !== 'undefined') Rivori.sayLater('study.listDone', t('vocab.scoreSay', { right, total }));
        result({ right, total, wrong: wrongPairs(run) }, list);
      }

      function submit() {
        if (waiting) return ask();
        if (input.readOnly) return;
        if (!normalize(input.value)) {
          input.focus();
          return;
        }
        input.readOnly = true;
        const { right, expected } = answer(run, input.value, Math.random);
        if (right) {
          feedback.className = 'vocab-feedback right';
          feedback.textContent = t('vocab.right');
          cancelPause = life.timeout(ask, RIGHT_PAUSE_MS);
          return;
        }
        feedback.className = 'vocab-feedback wrong';
        const override = button('vocab-link vocab-override', t('vocab.override'));
        override.addEventListener('click', () => {
          logic.override(run);
          ask();
        });
        feedback.append(el('span', null, `${t('vocab.wrong')} `), el('strong', 'vocab-expected', expected), el('br'), override);
        checkBtn.textContent = t('vocab.next');
        waiting = true;
        checkBtn.focus({ preventScroll: true });
      }

      checkBtn.addEventListener('click', submit);
      input.addEventListener('keydown', (e) => {
        if (e.key !== 'Enter') return;
        e.preventDefault();
        submit();
      });
      stop.addEventListener('click', () => overview());
      ask();
    }

    /** The result of a finished quiz: { right, total, wrong pairs }. */
    function result(summary, list, focus = true) {
      show('result');
      views.set(ctx.id, { name: 'result', listId: list.id, summary });
      const { right, total, wrong } = summary;
      root.append(el('div', 'vocab-result-name', nameOf(list)), el('div', 'vocab-score', `${right} / ${total}`));
      root.append(el('p', 'vocab-note', right === total ? t('vocab.perfect') : t('vocab.firstTry', { right, total })));
      const actions = el('div', 'vocab-actions');
      if (wrong.length) {
        const again = button('btn-accent vocab-again', t('vocab.again'));
        again.addEventListener('click', () => quiz(wrong, list));
        actions.append(again);
      }
      const back = button('btn-plain vocab-back', t('vocab.back'));
      back.addEventListener('click', () => overview());
      actions.append(back);
      root.append(actions);
      if (focus) actions.firstChild.focus({ preventScroll: true });
    }

    if (view === 'edit') editor(false);
    else if (view === 'result') result(remembered.summary, state.lists.find((l) => l.id === remembered.listId), false);
    else overview();

    return {
      unmount() {
        cancelPause();
        if (!ctx.life) life.stop();
      },
    };
  }

  Widgets.register({
    type: 'vocab',
    titleKey: 'widget.vocab',
    defaultState,
    mount,
    logic,
  });
})();
