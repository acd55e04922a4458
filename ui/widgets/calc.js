// Calculator: a school calculator with its own expression rules (the four
// operations, brackets, percentages, squares and roots), a running preview, the
// last five results and a decimal comma in Dutch. The board may hold several.
(() => {
  const MAX_LEN = 80;
  const HISTORY = 5;
  const OPERATORS = '+-*/';
  const SINGLE = '+-*/()%²√';

  class CalcError extends Error {
    constructor(code) {
      super(code);
      this.code = code;
    }
  }
  const fail = (code) => { throw new CalcError(code); };

  /** The tokens of an expression text: numbers as { num } and the single characters as { op }. Throws "syntax". */
  function tokenize(text) {
    const tokens = [];
    const s = String(text);
    let i = 0;
    while (i < s.length) {
      const ch = s[i];
      if (ch === ' ') { i += 1; continue; }
      if (/[0-9.]/.test(ch)) {
        let j = i;
        while (j < s.length && /[0-9.]/.test(s[j])) j += 1;
        const digits = s.slice(i, j);
        if ((digits.match(/\./g) || []).length > 1 || digits === '.') fail('syntax');
        let exp = '';
        const m = /^e[+-]?[0-9]+/.exec(s.slice(j));
        if (m) { exp = m[0]; j += exp.length; }
        tokens.push({ num: Number((digits.endsWith('.') ? digits.slice(0, -1) : digits) + exp) });
        i = j;
        continue;
      }
      if (SINGLE.includes(ch)) { tokens.push({ op: ch }); i += 1; continue; }
      fail('syntax');
    }
    return tokens;
  }

  const finite = (v) => (Number.isFinite(v) ? v : fail('invalid'));

  // Recursive descent over the tokens. Values are { v, pct }: pct marks a value that
  // ends in "%", which an addition or subtraction reads as a share of its left side.
  function parse(tokens) {
    let at = 0;
    const peek = () => tokens[at];
    const isOp = (op) => peek() && peek().op === op;

    function expression() {
      let left = term().v;
      while (isOp('+') || isOp('-')) {
        const sign = peek().op === '+' ? 1 : -1;
        at += 1;
        const right = term();
        const amount = right.pct ? left * right.v : right.v;
        left = finite(left + sign * amount);
      }
      return left;
    }

    function term() {
      let value = unary();
      for (;;) {
        const next = peek();
        if (!next) return value;
        if (next.op === '*' || next.op === '/') {
          at += 1;
          const right = unary();
          if (next.op === '/' && right.v === 0) fail('div0');
          value = { v: finite(next.op === '*' ? value.v * right.v : value.v / right.v), pct: false };
        } else if ('num' in next || next.op === '(' || next.op === '√') {
          const right = unary();
          value = { v: finite(value.v * right.v), pct: false };
        } else {
          return value;
        }
      }
    }

    function unary() {
      const next = peek();
      if (next && next.op === '-') { at += 1; const u = unary(); return { v: -u.v, pct: u.pct }; }
      if (next && next.op === '+') { at += 1; return unary(); }
      if (next && next.op === '√') {
        at += 1;
        const u = unary();
        if (u.v < 0) fail('invalid');
        return { v: Math.sqrt(u.v), pct: false };
      }
      return postfix();
    }

    function postfix() {
      let value = primary();
      while (isOp('²') || isOp('%')) {
        value = peek().op === '²' ? { v: finite(value.v * value.v), pct: false } : { v: value.v / 100, pct: true };
        at += 1;
      }
      return value;
    }

    function primary() {
      const next = peek();
      if (!next) fail('syntax');
      if ('num' in next) { at += 1; return { v: finite(next.num), pct: false }; }
      if (next.op === '(') {
        at += 1;
        const inner = expression();
        if (!isOp(')')) fail('syntax');
        at += 1;
        return { v: inner, pct: false };
      }
      return fail('syntax');
    }

    const result = expression();
    if (at < tokens.length) fail('syntax');
    return result;
  }

  /** An expression text evaluated: a number, or the error code "syntax", "div0" or "invalid". */
  function evaluate(text) {
    try {
      let open = 0;
      for (const ch of String(text)) open += ch === '(' ? 1 : ch === ')' ? -1 : 0;
      const tokens = tokenize(String(text) + ')'.repeat(Math.max(0, open)));
      if (!tokens.length) return 'syntax';
      const v = finite(parse(tokens));
      const rounded = Number(v.toPrecision(12));
      return rounded === 0 ? 0 : rounded;
    } catch (err) {
      if (err instanceof CalcError) return err.code;
      throw err;
    }
  }

  /** A number as text in the internal alphabet: exponent form for the very large and very small. */
  function format(value) {
    const mag = Math.abs(value);
    if (value !== 0 && (mag >= 1e12 || mag < 1e-9)) {
      return value.toExponential(6).replace(/(\.\d*?)0+e/, '$1e').replace(/\.e/, 'e');
    }
    return String(value === 0 ? 0 : value);
  }

  /** An internal text as shown: × ÷ − and the language's decimal sign. */
  function display(text, comma) {
    return String(text).replace(/\*/g, '×').replace(/\//g, '÷').replace(/-/g, '−')
      .replace(/\./g, comma ? ',' : '.');
  }

  const endsWithValue = (expr) => /[0-9)²%]$/.test(expr);
  const count = (expr, ch) => expr.split(ch).length - 1;

  /** Fresh calculator memory over a stored state. */
  function memory(state) {
    return { expr: state.expr, history: state.history, shown: false, error: null };
  }

  /** The number text at the end of the expression, with the index where it starts, or null. */
  function lastNumber(expr) {
    const m = /([0-9.]+(?:e[+-]?[0-9]+)?)$/.exec(expr);
    if (!m) return null;
    const at = expr.length - m[1].length;
    const before = at === 0 ? '' : expr[at - 1];
    if (before && !'+-*/(√'.includes(before)) return null;
    return { at, text: m[1] };
  }

  function takeOverResult(mem) {
    mem.shown = false;
    if (mem.error) mem.expr = '';
    else if (mem.history.length) mem.expr = format(mem.history[0].result);
    mem.error = null;
  }

  function negate(mem) {
    if (mem.shown) takeOverResult(mem);
    const expr = mem.expr;
    const num = lastNumber(expr);
    let next = expr;
    if (!num) {
      if (expr === '') next = '-';
      else if (expr === '-') next = '';
    } else {
      const head = expr.slice(0, num.at);
      const prev = head.slice(-1);
      if (prev === '-' && (head.length === 1 || '+-*/(√'.includes(head[head.length - 2]))) {
        next = head.slice(0, -1) + num.text;
      } else if (OPERATORS.includes(prev) && prev !== '') {
        next = `${head}(-${num.text}`;
      } else {
        next = `${head}-${num.text}`;
      }
    }
    if (next.length > MAX_LEN) return false;
    mem.expr = next;
    return true;
  }

  function equals(mem) {
    if (!mem.expr) return false;
    const result = evaluate(mem.expr);
    if (typeof result === 'number') {
      mem.history.unshift({ expr: mem.expr, result });
      mem.history.length = Math.min(mem.history.length, HISTORY);
      mem.error = null;
    } else {
      mem.error = result;
    }
    mem.shown = true;
    return true;
  }

  function append(mem, key) {
    if (mem.shown) {
      if (/[0-9.(√]/.test(key)) {
        mem.expr = '';
        mem.shown = false;
        mem.error = null;
      } else {
        takeOverResult(mem);
      }
    }
    let expr = mem.expr;
    if (OPERATORS.includes(key)) {
      if (!expr && key !== '-') return false;
      if (OPERATORS.includes(expr.slice(-1))) {
        expr = expr.slice(0, -1);
        mem.expr = expr;
        if (!expr && key !== '-') return true;
      }
      if (key !== '-' && /[(√]$/.test(expr)) return true;
    } else if (key === '.') {
      const run = /[0-9.]*$/.exec(expr)[0];
      if (run.includes('.')) return false;
      if (!/[0-9]$/.test(expr)) key = '0.';
    } else if (key === '²' || key === '%') {
      if (!endsWithValue(expr)) return false;
    } else if (key === ')') {
      if (count(expr, '(') <= count(expr, ')') || !endsWithValue(expr)) return false;
    }
    if (expr.length + key.length > MAX_LEN) return false;
    mem.expr = expr + key;
    return true;
  }

  /**
   * One key on the calculator memory { expr, history, shown, error }: the digits, ".",
   * + - * / ( ) % ² √, "=", "C", "back" and "neg". Answers whether anything changed: a
   * refused key may still have left the result state (after an error, emptying the
   * expression) or dropped a replaced operator, and that stays.
   */
  function press(mem, key) {
    const before = [mem.expr, mem.shown, mem.error, mem.history.length];
    const accepted = pressKey(mem, key);
    return accepted || mem.expr !== before[0] || mem.shown !== before[1] || mem.error !== before[2]
      || mem.history.length !== before[3];
  }

  function pressKey(mem, key) {
    switch (key) {
      case 'C': {
        const changed = mem.expr !== '' || mem.shown;
        mem.expr = '';
        mem.shown = false;
        mem.error = null;
        return changed;
      }
      case 'back':
        if (mem.shown) { mem.shown = false; mem.error = null; return true; }
        if (!mem.expr) return false;
        mem.expr = mem.expr.slice(0, -1);
        return true;
      case '=':
        return equals(mem);
      case 'neg':
        return negate(mem);
      default:
        return append(mem, key);
    }
  }

  /** A history result taken into the expression. */
  function recall(mem, result) {
    const text = format(result);
    if (mem.shown || !mem.expr) {
      mem.expr = text;
    } else {
      const piece = result < 0 ? `(${text})` : text;
      const glue = /[+\-*/(√]$/.test(mem.expr) ? '' : '*';
      if ((mem.expr + glue + piece).length > MAX_LEN) return false;
      mem.expr += glue + piece;
    }
    mem.shown = false;
    mem.error = null;
    return true;
  }

  /** The stored state made sound in place. */
  function repair(state) {
    const okHistory = Array.isArray(state.history) && state.history.every((h) => h && typeof h === 'object'
      && typeof h.expr === 'string' && typeof h.result === 'number' && Number.isFinite(h.result));
    if (!okHistory) state.history = [];
    state.history.length = Math.min(state.history.length, HISTORY);
    if (typeof state.expr !== 'string' || state.expr.length > MAX_LEN || /[^0-9.+\-*/()%²√e]/.test(state.expr)) state.expr = '';
    return state;
  }

  const logic = { MAX_LEN, tokenize, evaluate, format, display, press, recall, memory, repair };

  // Keyboard characters to keys.
  const KEYMAP = {
    '*': '*', x: '*', X: '*', '/': '/', ':': '/', '+': '+', '-': '-', '(': '(', ')': ')', '%': '%',
    '^': '²', '.': '.', ',': '.', r: '√', R: '√', '=': '=', Enter: '=', Backspace: 'back', Escape: 'C', Delete: 'C',
  };

  function mount(body, ctx) {
    const { el } = WidgetUtil;
    const { state, t } = ctx;
    const { life } = ctx;
    repair(state);
    const mem = memory(state);
    const comma = typeof I18n !== 'undefined' && I18n.current === 'nl';

    const root = el('div', 'calc');
    root.tabIndex = 0;
    root.setAttribute('role', 'application');
    root.setAttribute('aria-label', t('widget.calc'));
    const screen = el('div', 'calc-screen');
    const line = el('div', 'calc-expr');
    const result = el('div', 'calc-result');
    result.setAttribute('aria-live', 'polite');
    screen.append(line, result);
    const keys = el('div', 'calc-keys');
    const hist = el('div', 'calc-history');
    root.append(screen, keys, hist);
    body.append(root);

    const LAYOUT = [
      ['C', 'C', 'calc.clear'], ['⌫', 'back', 'calc.back'], ['(', '('], [')', ')'],
      ['x²', '²'], ['√', '√'], ['%', '%'], ['÷', '/'],
      ['7', '7'], ['8', '8'], ['9', '9'], ['×', '*'],
      ['4', '4'], ['5', '5'], ['6', '6'], ['−', '-'],
      ['1', '1'], ['2', '2'], ['3', '3'], ['+', '+'],
      ['±', 'neg', 'calc.negate'], ['0', '0'], [comma ? ',' : '.', '.'], ['=', '='],
    ];
    for (const [label, key, tip] of LAYOUT) {
      const b = el('button', 'calc-key', label);
      b.type = 'button';
      b.tabIndex = -1;
      b.dataset.key = key;
      if (tip) { b.title = t(tip); b.setAttribute('aria-label', t(tip)); }
      if (/[0-9.]/.test(key)) b.classList.add('digit');
      else if (key === '=') b.classList.add('equals');
      else b.classList.add('op');
      keys.append(b);
    }

    function draw() {
      line.textContent = display(mem.expr, comma) + (mem.shown ? ' =' : '');
      line.scrollLeft = line.scrollWidth;
      result.classList.toggle('error', mem.shown && !!mem.error);
      result.classList.toggle('preview', !mem.shown);
      if (mem.shown) {
        result.textContent = mem.error ? t(`calc.${mem.error}`) : display(format(mem.history[0].result), comma);
      } else if (!mem.expr) {
        result.textContent = '0';
      } else {
        const v = evaluate(mem.expr);
        result.textContent = typeof v === 'number' ? display(format(v), comma) : '';
      }
      hist.replaceChildren();
      mem.history.forEach((h, i) => {
        const text = display(format(h.result), comma);
        const b = el('button', 'calc-past', text);
        b.type = 'button';
        b.tabIndex = -1;
        b.dataset.index = String(i);
        b.title = `${display(h.expr, comma)} = ${text}`;
        hist.append(b);
      });
    }

    // The stored expression always follows the memory, so a redraw shows what is shown now.
    function act(fn) {
      const changed = fn();
      if (changed || state.expr !== mem.expr) {
        state.expr = mem.expr;
        ctx.save();
      }
      draw();
    }

    life.listen(keys, 'mousedown', (e) => e.preventDefault());
    life.listen(hist, 'mousedown', (e) => e.preventDefault());
    life.listen(keys, 'click', (e) => {
      const b = e.target.closest('.calc-key');
      if (!b) return;
      act(() => press(mem, b.dataset.key));
      root.focus({ preventScroll: true });
    });
    life.listen(hist, 'click', (e) => {
      const b = e.target.closest('.calc-past');
      const entry = b && mem.history[Number(b.dataset.index)];
      if (!entry) return;
      act(() => recall(mem, entry.result));
      root.focus({ preventScroll: true });
    });
    life.listen(root, 'keydown', (e) => {
      if (e.target !== root || e.ctrlKey || e.altKey || e.metaKey) return;
      const key = /^[0-9]$/.test(e.key) ? e.key : KEYMAP[e.key];
      if (!key) return;
      e.preventDefault();
      act(() => press(mem, key));
      const b = keys.querySelector(`[data-key="${CSS.escape(key)}"]`);
      if (b) {
        b.classList.add('pressed');
        life.timeout(() => b.classList.remove('pressed'), 120);
      }
    });

    draw();
    return { unmount() { life.stop(); } };
  }

  Widgets.register({
    type: 'calc',
    titleKey: 'widget.calc',
    defaultState: () => ({ history: [], expr: '' }),
    logic,
    mount,
  });
})();
