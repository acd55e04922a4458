// The market widget: prices of the chosen stocks (Yahoo Finance) and coins
// (CoinGecko), with a form to add more. Shown in the RIVORI mode only.

const Market = (() => {
  const MAX_AGE_MS = 4 * 60 * 1000;
  const REFRESH_MS = 5 * 60 * 1000;
  const MAX_SYMBOL = 40;
  const DAY_S = 24 * 60 * 60;

  const isNum = (v) => typeof v === 'number' && Number.isFinite(v);

  /** The chart address of a stock symbol. */
  function stockUrl(symbol) {
    return `${Services.HOSTS.yahoo}/v8/finance/chart/${encodeURIComponent(symbol)}?range=5d&interval=1d`;
  }

  /** The one price address for all coin ids. */
  function coinsUrl(ids) {
    return `${Services.HOSTS.coingecko}/api/v3/simple/price?ids=${ids.map(encodeURIComponent).join(',')}`
      + '&vs_currencies=eur&include_24hr_change=true';
  }

  // Some exchanges quote in the hundredth of a currency, written with a lower-case last
  // letter (London in pence, "GBp"); read as the whole currency they would be 100 times too high.
  const MINOR_UNITS = { GBp: 'GBP', GBX: 'GBP', ZAc: 'ZAR', ILA: 'ILS' };

  /** The price in a currency the locale can write: { price, currency }; EUR when the code is unusable. */
  function currencyOf(text, price) {
    if (typeof text !== 'string' || !/^[A-Za-z]{3}$/.test(text)) return { price, currency: 'EUR' };
    if (Object.hasOwn(MINOR_UNITS, text)) return { price: price / 100, currency: MINOR_UNITS[text] };
    return { price, currency: text.toUpperCase() };
  }

  const usable = (v) => isNum(v) && v !== 0;

  /**
   * The close of the trading day before the latest one in a chart answer, or null: the
   * latest close of a bar on an earlier day than the latest bar (and than the price's own
   * time, when a bar for today is missing), days counted in the exchange's time.
   */
  function previousDayClose(result) {
    const meta = result.meta;
    const times = Array.isArray(result.timestamp) ? result.timestamp : [];
    const quotes = result.indicators && Array.isArray(result.indicators.quote) ? result.indicators.quote : [];
    const closes = quotes[0] && Array.isArray(quotes[0].close) ? quotes[0].close : [];
    const offset = isNum(meta.gmtoffset) ? meta.gmtoffset : 0;
    const dayOf = (t) => Math.floor((t + offset) / DAY_S);
    const count = Math.min(times.length, closes.length);
    let latest = isNum(meta.regularMarketTime) ? dayOf(meta.regularMarketTime) : -Infinity;
    for (let i = 0; i < count; i += 1) if (isNum(times[i])) latest = Math.max(latest, dayOf(times[i]));
    let best = null;
    for (let i = 0; i < count; i += 1) {
      if (!isNum(times[i]) || !usable(closes[i]) || dayOf(times[i]) >= latest) continue;
      if (best === null || times[i] > times[best]) best = i;
    }
    return best === null ? null : closes[best];
  }

  /**
   * A stock's row from its chart answer: { kind, id, name, price, currency, change }, where
   * change is a percentage or null; null when the answer has no price (an unknown symbol).
   * The change is the day's: against the previous trading day's close, else the meta's
   * previousClose, else its chartPreviousClose (which, in a five-day answer, is the
   * close before those five days).
   */
  function parseChart(json, symbol) {
    const result = json && json.chart && Array.isArray(json.chart.result) ? json.chart.result[0] : null;
    const meta = result && result.meta;
    if (!meta || !isNum(meta.regularMarketPrice) || meta.regularMarketPrice === 0) return null;
    const { price, currency } = currencyOf(meta.currency, meta.regularMarketPrice);
    const previous = [previousDayClose(result), meta.previousClose, meta.chartPreviousClose].find(usable) ?? null;
    const name = [meta.shortName, meta.symbol].find((n) => typeof n === 'string' && n.trim());
    return {
      kind: 'stock',
      id: symbol,
      name: Services.tidy(name || symbol, 60),
      price,
      currency,
      change: previous === null ? null : (meta.regularMarketPrice / previous - 1) * 100,
    };
  }

  /** The coins' rows from a price answer, in list order; coins missing from the answer are left out. */
  function parseCoins(json, ids) {
    const rows = [];
    for (const id of ids) {
      const entry = json && typeof json === 'object' && Object.hasOwn(json, id) ? json[id] : null;
      if (!entry || !isNum(entry.eur)) continue;
      rows.push({
        kind: 'coin',
        id,
        name: id.charAt(0).toUpperCase() + id.slice(1),
        price: entry.eur,
        currency: 'EUR',
        change: isNum(entry.eur_24h_change) ? entry.eur_24h_change : null,
      });
    }
    return rows;
  }

  /** A price in the locale's currency format: whole units from 100, else the currency's decimals (at most two). */
  function formatPrice(price, currency, locale) {
    let code = currency;
    let usual;
    try {
      usual = new Intl.NumberFormat(locale, { style: 'currency', currency: code }).resolvedOptions().maximumFractionDigits;
    } catch {
      code = 'EUR';
      usual = 2;
    }
    const digits = Math.abs(price) >= 100 ? 0 : Math.min(2, usual);
    return new Intl.NumberFormat(locale, {
      style: 'currency', currency: code, minimumFractionDigits: digits, maximumFractionDigits: digits,
    }).format(price);
  }

  /** "▲ 1.23%" or "▼ 0.50%" (locale decimals); "" without a change. */
  function formatChange(change, locale) {
    if (!isNum(change)) return '';
    const size = new Intl.NumberFormat(locale, { minimumFractionDigits: 2, maximumFractionDigits: 2 }).format(Math.abs(change));
    return `${change < 0 ? '▼' : '▲'} ${size}%`;
  }

  /** The state's lists after adding typed text as a stock or a coin; the same lists when it adds nothing. */
  function addSymbol(state, text, kind) {
    const raw = String(text ?? '').trim().slice(0, MAX_SYMBOL);
    if (!raw) return state;
    if (kind === 'coin') {
      const id = raw.toLowerCase().replace(/\s+/g, '-');
      return state.coins.includes(id) ? state : { ...state, coins: [...state.coins, id] };
    }
    const symbol = raw.toUpperCase();
    return state.stocks.includes(symbol) ? state : { ...state, stocks: [...state.stocks, symbol] };
  }

  // A damaged list becomes the list of its usable names.
  function cleanList(list, fallback) {
    if (!Array.isArray(list)) return [...fallback];
    return [...new Set(list.filter((s) => typeof s === 'string' && s.trim()).map((s) => s.trim()))];
  }

  const DEFAULTS = { stocks: ['^AEX', 'ASML.AS'], coins: ['bitcoin', 'ethereum'] };

  function mount(body, ctx) {
    const { state, life } = ctx;
    const { el } = WidgetUtil;
    state.stocks = cleanList(state.stocks, DEFAULTS.stocks);
    state.coins = cleanList(state.coins, DEFAULTS.coins);

    const root = el('div', 'info market');
    body.append(root);
    let seq = 0;
    let kind = 'stock';

    function removeButton(row) {
      const x = el('button', 'market-remove', '×');
      x.type = 'button';
      x.title = ctx.t('widgets.remove');
      x.setAttribute('aria-label', `${row.name}: ${ctx.t('widgets.remove')}`);
      x.addEventListener('click', () => {
        const key = row.kind === 'coin' ? 'coins' : 'stocks';
        state[key] = state[key].filter((s) => s !== row.id);
        ctx.save();
        // The redrawn list loses the pressed button: keep the keyboard at the same place.
        load({ removeAt: [...root.querySelectorAll('.market-remove')].indexOf(x) });
      });
      return x;
    }

    function rowOf(row) {
      const locale = DateUtil.locale();
      const line = el('li', `market-row market-${row.kind}`);
      if (row.price === undefined) {
        line.classList.add('market-unknown');
        line.append(el('span', 'market-name', `${row.id}: ${ctx.t('market.unknown')}`));
      } else {
        line.append(el('span', 'market-name', row.name), el('span', 'market-price', formatPrice(row.price, row.currency, locale)));
        const change = el('span', 'market-change', formatChange(row.change, locale));
        if (isNum(row.change)) change.classList.add(row.change < 0 ? 'down' : 'up');
        line.append(change);
      }
      line.append(removeButton({ ...row, name: row.name || row.id }));
      return line;
    }

    function form() {
      const f = el('form', 'market-add');
      f.noValidate = true;
      const input = el('input', 'market-input');
      input.type = 'text';
      input.maxLength = MAX_SYMBOL;
      input.autocomplete = 'off';
      input.spellcheck = false;
      input.placeholder = ctx.t('market.addPlaceholder');
      input.setAttribute('aria-label', input.placeholder);
      const choice = el('select', 'market-kind');
      choice.setAttribute('aria-label', `${ctx.t('market.stock')} / ${ctx.t('market.coin')}`);
      for (const k of ['stock', 'coin']) {
        const option = el('option', null, ctx.t(`market.${k}`));
        option.value = k;
        choice.append(option);
      }
      choice.value = kind;
      choice.addEventListener('change', () => { kind = choice.value; });
      const plus = el('button', 'market-plus', '+');
      plus.type = 'submit';
      plus.title = ctx.t('market.add');
      plus.setAttribute('aria-label', ctx.t('market.add'));
      f.append(input, choice, plus);
      f.addEventListener('submit', (e) => {
        e.preventDefault();
        const next = addSymbol(state, input.value, choice.value);
        input.value = '';
        if (next === state) return;
        state.stocks = next.stocks;
        state.coins = next.coins;
        ctx.save();
        load({ input: true });
      });
      return f;
    }

    // focus: { input: true } after adding, { removeAt: i } after removing the i-th row
    // (the row that moved up into its place, else the text field); none on a plain refresh.
    function show(rows, focus) {
      const list = el('ul', 'market-list');
      for (const row of rows) list.append(rowOf(row));
      root.replaceChildren(list, form(), el('p', 'info-note', ctx.t('market.note')));
      if (!focus) return;
      const target = focus.removeAt >= 0 ? root.querySelectorAll('.market-remove')[focus.removeAt] : null;
      (target || root.querySelector('.market-input')).focus({ preventScroll: true });
    }

    async function load(focus = null) {
      const my = ++seq;
      const current = () => my === seq && life.alive;
      if (!root.querySelector('.market-list')) root.replaceChildren(el('p', 'info-msg info-wait', ctx.t('net.loading')));
      let lastError = null;
      const rows = [];
      // One after another, so that a symbol the service does not know holds nothing back.
      for (const symbol of [...state.stocks]) {
        let row = null;
        try {
          row = parseChart(await Services.get(stockUrl(symbol), { maxAge: MAX_AGE_MS }), symbol);
        } catch (err) {
          lastError = err;
        }
        if (!current()) return;
        rows.push(row || { kind: 'stock', id: symbol });
      }
      if (state.coins.length) {
        const ids = [...state.coins];
        try {
          rows.push(...parseCoins(await Services.get(coinsUrl(ids), { maxAge: MAX_AGE_MS }), ids));
        } catch (err) {
          lastError = err;
        }
        if (!current()) return;
      }
      if (lastError && lastError.message === 'internet-off') {
        root.replaceChildren(el('p', 'info-msg', Net.failText(lastError)));
        return;
      }
      show(rows, focus);
    }

    life.interval(() => load(), REFRESH_MS);
    load();
    return {};
  }

  Widgets.register({
    type: 'market',
    needs: 'internet',
    titleKey: 'widget.market',
    single: true,
    modes: ['rivori'],
    defaultState: () => ({ stocks: [...DEFAULTS.stocks], coins: [...DEFAULTS.coins] }),
    mount,
    logic: { stockUrl, coinsUrl, parseChart, parseCoins, formatPrice, formatChange, addSymbol },
  });

  return { stockUrl, coinsUrl, parseChart, parseCoins, formatPrice, formatChange, addSymbol };
})();
