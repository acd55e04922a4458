// The weather widget (current weather for one chosen place, read aloud once a
// day) and the rain alert, a background check for rain within the next 45
// minutes at that place. The widget asks Open-Meteo through the page's own
// fetch; the rain alert goes through Net and so obeys the internet switch.

const Weather = (() => {
  const GEOCODING = 'https://geocoding-api.open-meteo.com';
  const FORECAST = Services.HOSTS.forecast;
  const REFRESH_MS = 30 * 60 * 1000;
  const SPEAK_DELAY_MS = 14 * 1000;
  const MAX_RESULTS = 5;
  const SOURCE = 'Open-Meteo';

  /** The description key of a WMO weather code ("weather.code." + key). */
  function codeKey(code) {
    const c = typeof code === 'number' || (typeof code === 'string' && code.trim() !== '') ? Number(code) : NaN;
    if (!Number.isFinite(c)) return 'overcast';
    if (c === 0) return 'clear';
    if (c === 1 || c === 2) return 'partly';
    if (c === 3) return 'overcast';
    if (c === 45 || c === 48) return 'fog';
    if (c >= 51 && c <= 57) return 'drizzle';
    if (c >= 61 && c <= 67) return 'rain';
    if (c >= 71 && c <= 77) return 'snow';
    if (c >= 80 && c <= 82) return 'showers';
    if (c === 85 || c === 86) return 'snow';
    if (c >= 95) return 'thunder';
    return 'overcast';
  }

  const describe = (code) => I18n.t(`weather.code.${codeKey(code)}`);
  const round = (n) => String(Math.round(n) || 0);
  const isNum = (v) => typeof v === 'number' && Number.isFinite(v);

  /** A stored report when it has every field, else null. */
  function reportOf(cache) {
    if (!cache || typeof cache !== 'object') return null;
    return ['temp', 'code', 'wind', 'min', 'max'].every((k) => isNum(cache[k])) ? cache : null;
  }

  /** One line for under the spoken sentence: "Utrecht · 5° · Half bewolkt"; "" without place or report. */
  function summary(state) {
    const place = state && Net.placeOf(state.place);
    const report = state && reportOf(state.cache);
    if (!place || !report) return '';
    return `${place.name} · ${round(report.temp)}° · ${describe(report.code)}`;
  }

  /** The geocoding search address for a typed place name. */
  function searchUrl(name, lang) {
    return `${GEOCODING}/v1/search?count=${MAX_RESULTS}&format=json&language=${encodeURIComponent(lang)}&name=${encodeURIComponent(name)}`;
  }

  /** The current-weather address for a place { lat, lon }. */
  function weatherUrl(place) {
    return `${FORECAST}/v1/forecast?latitude=${place.lat}&longitude=${place.lon}`
      + '&current=temperature_2m,weather_code,wind_speed_10m'
      + '&daily=temperature_2m_max,temperature_2m_min&timezone=auto&forecast_days=1';
  }

  /** The quarter-hour precipitation address for a place { lat, lon }. */
  function rainUrl(place) {
    return `${FORECAST}/v1/forecast?latitude=${place.lat}&longitude=${place.lon}`
      + '&minutely_15=precipitation&forecast_minutely_15=6&timezone=auto';
  }

  /** The report fields of a forecast answer, or null when one is missing. */
  function parseForecast(json) {
    const current = json && json.current;
    const daily = json && json.daily;
    if (!current || !daily) return null;
    const first = (list) => (Array.isArray(list) ? list[0] : undefined);
    const report = {
      temp: current.temperature_2m,
      code: current.weather_code,
      wind: current.wind_speed_10m,
      min: first(daily.temperature_2m_min),
      max: first(daily.temperature_2m_max),
    };
    return reportOf(report);
  }

  /** The usable results of a geocoding answer, in the service's order, at most five. */
  function parseResults(json) {
    const results = json && Array.isArray(json.results) ? json.results : [];
    return results
      .filter((r) => r && typeof r.name === 'string' && r.name && isNum(r.latitude) && isNum(r.longitude))
      .slice(0, MAX_RESULTS);
  }

  /** "Name, province, country" with the empty parts left out. */
  function resultLabel(r) {
    return [r.name, r.admin1, r.country].filter((part) => typeof part === 'string' && part.trim()).join(', ');
  }

  async function fetchJson(url, signal) {
    const res = await fetch(url, { signal });
    if (!res.ok) throw new Error(`http ${res.status}`);
    return res.json();
  }

  function say(situation, detail, later) {
    if (later) Rivori.sayLater(situation, detail);
    else Rivori.say(situation, detail);
  }

  function mount(body, ctx) {
    const { state, life } = ctx;
    const { el } = WidgetUtil;

    // Damaged stored state is repaired quietly.
    const stored = Net.placeOf(state.place);
    state.place = stored ? { name: stored.name, lat: stored.lat, lon: stored.lon } : null;
    if (!reportOf(state.cache)) state.cache = null;
    if (typeof state.saidDay !== 'string') state.saidDay = '';

    const root = el('div', 'weather');
    body.append(root);
    let seq = 0; // the latest request; answers to older ones are dropped
    let searching = false; // the user opened the search view
    let choices = [];
    let speakPending = false;

    const current = (my) => my === seq && life.alive;

    // Redrawing a view must not drop the keyboard: the control with the same role keeps it.
    function redraw(...nodes) {
      const active = document.activeElement;
      const act = active && root.contains(active) ? active.dataset.act : null;
      root.replaceChildren(...nodes);
      const again = act && root.querySelector(`[data-act="${act}"]`);
      if (again) again.focus({ preventScroll: true });
    }

    function message(key) {
      return el('p', 'weather-msg', ctx.t(key));
    }

    function showWaiting() {
      root.className = 'weather weather-wait';
      redraw(message('net.loading'));
    }

    function showReport(stale) {
      const report = state.cache;
      const place = state.place;
      root.className = stale ? 'weather weather-report stale' : 'weather weather-report';

      const now = el('button', 'weather-now');
      now.type = 'button';
      now.title = 'RIVORI';
      now.dataset.act = 'speak';
      now.append(el('span', 'weather-temp', `${round(report.temp)}°`), el('span', 'weather-desc', describe(report.code)));

      const details = el('div', 'weather-details',
        `${ctx.t('weather.minmax', { min: round(report.min), max: round(report.max) })} · ${ctx.t('weather.wind', { wind: round(report.wind) })}`);

      const change = el('button', 'weather-place', place.name);
      change.type = 'button';
      change.title = ctx.t('weather.change');
      change.setAttribute('aria-label', `${place.name}: ${ctx.t('weather.change')}`);
      change.dataset.act = 'change';
      const source = el('span', 'weather-source', stale ? ctx.t('weather.stale') : SOURCE);
      const foot = el('div', 'weather-foot');
      foot.append(change, source);

      redraw(now, details, foot);
    }

    function showSearch({ note = null, focus = false } = {}) {
      seq += 1;
      choices = [];
      root.className = 'weather weather-search';
      const form = el('form', 'weather-form');
      form.noValidate = true;
      const input = el('input', 'weather-input');
      input.type = 'text';
      input.maxLength = 100;
      input.autocomplete = 'off';
      input.spellcheck = false;
      input.placeholder = ctx.t('weather.placePlaceholder');
      input.setAttribute('aria-label', input.placeholder);
      input.value = state.place ? state.place.name : '';
      const go = el('button', 'weather-go', ctx.t('weather.search'));
      go.type = 'submit';
      form.append(input, go);
      const results = el('div', 'weather-results');
      results.setAttribute('aria-live', 'polite');
      if (note) results.append(message(note));
      root.replaceChildren(form, results);
      // Only take the keyboard when asked for, or when nothing else has it.
      const idle = !document.activeElement || document.activeElement === document.body;
      if (focus || idle) input.focus({ preventScroll: true });
    }

    function speakDaily() {
      speakPending = false;
      const today = DateUtil.today();
      if (state.saidDay === today || !reportOf(state.cache)) return;
      state.saidDay = today;
      ctx.save();
      say('weather', summary(state), true);
    }

    /** Shows the stored report (last known) and asks for a fresh one. */
    function load() {
      searching = false;
      if (!state.place) {
        showSearch();
        return;
      }
      const my = ++seq;
      if (state.cache) showReport(true);
      else showWaiting();
      fetchJson(weatherUrl(state.place), life.signal)
        .then((json) => {
          if (!current(my)) return;
          const report = parseForecast(json);
          if (!report) throw new Error('incomplete weather answer');
          state.cache = { ...report, at: Date.now() };
          ctx.save();
          showReport(false);
          // The day's first report waits, so that it follows the start-up greeting.
          if (state.saidDay !== DateUtil.today() && !speakPending) {
            speakPending = true;
            life.timeout(speakDaily, SPEAK_DELAY_MS);
          }
        })
        .catch(() => {
          if (!current(my)) return;
          if (state.cache) showReport(true);
          else showSearch({ note: 'weather.offline' });
        });
    }

    function search(text) {
      const results = root.querySelector('.weather-results');
      const my = ++seq;
      choices = [];
      results.replaceChildren(message('weather.loading'));
      fetchJson(searchUrl(text, I18n.current), life.signal)
        .then((json) => {
          if (!current(my)) return;
          choices = parseResults(json);
          if (!choices.length) {
            results.replaceChildren(message('weather.notFound'));
            return;
          }
          const list = el('div', 'weather-choices');
          choices.forEach((r, i) => {
            const b = el('button', 'weather-choice', resultLabel(r));
            b.type = 'button';
            b.dataset.act = 'choose';
            b.dataset.index = String(i);
            list.append(b);
          });
          results.replaceChildren(list);
        })
        .catch(() => {
          if (current(my)) results.replaceChildren(message('weather.offline'));
        });
    }

    function choose(r) {
      state.place = { name: r.name, lat: r.latitude, lon: r.longitude };
      state.cache = null;
      ctx.save();
      load();
    }

    life.listen(root, 'click', (e) => {
      const target = e.target.closest('[data-act]');
      if (!target || !root.contains(target)) return;
      const act = target.dataset.act;
      if (act === 'speak') say('weather', summary(state), false);
      else if (act === 'change') {
        searching = true;
        showSearch({ focus: true });
      } else if (act === 'choose') {
        const r = choices[Number(target.dataset.index)];
        if (r) choose(r);
      }
    });
    life.listen(root, 'submit', (e) => {
      e.preventDefault();
      const input = root.querySelector('.weather-input');
      const text = input ? input.value.trim() : '';
      if (text) search(text);
    });
    // Escape leaves a search the user opened, back to the chosen place.
    life.listen(root, 'keydown', (e) => {
      if (e.key === 'Escape' && searching && state.place && root.classList.contains('weather-search')) {
        e.preventDefault();
        load();
        const place = root.querySelector('.weather-place');
        if (place) place.focus({ preventScroll: true });
      }
    });
    life.interval(() => {
      if (state.place && !searching) load();
    }, REFRESH_MS);

    load();
    return {};
  }

  // Guarded so that a page without the board still gets Weather and Rain.
  Widgets.register({
    type: 'weather',
    needs: 'internet',
    titleKey: 'widget.weather',
    single: true,
    defaultState: () => ({ place: null, cache: null, saidDay: '' }),
    mount,
  });

  return { codeKey, summary, searchUrl, weatherUrl, rainUrl, parseForecast, parseResults, resultLabel };
})();

const Rain = (() => {
  const FIRST_CHECK_MS = 30 * 1000;
  const EVERY_MS = 15 * 60 * 1000;
  const MAX_AGE_MS = 10 * 60 * 1000;
  const QUARTER_MS = 15 * 60 * 1000;
  const DRY = 0.1; // mm per quarter: below this it counts as dry
  const WET = 0.2; // mm per quarter: from this on it counts as rain

  let warned = false; // the current shower has been announced
  let started = false;

  /** A local time "YYYY-MM-DDTHH:MM" as milliseconds, read as the computer's local time; null when unreadable. */
  function parseLocal(text) {
    const m = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2})/.exec(String(text));
    if (!m) return null;
    return new Date(+m[1], +m[2] - 1, +m[3], +m[4], +m[5]).getTime();
  }

  /**
   * The outlook from the quarter-hour lists at time `now`: { dry, minutes, clear }, where
   * minutes (15, 30, 45 or null) is how far ahead the first wet quarter lies and clear says
   * that all four quarters are dry; null when there are no values. Missing values count as 0.
   */
  function assess(times, values, now) {
    if (!Array.isArray(times) || !Array.isArray(values)) return null;
    let at = times.findIndex((t) => {
      const start = parseLocal(t);
      return start !== null && start + QUARTER_MS > now;
    });
    if (at === -1) at = 0;
    const four = values.slice(at, at + 4).map((v) => (typeof v === 'number' && Number.isFinite(v) ? v : 0));
    if (!four.length) return null;
    const ahead = four.slice(1).findIndex((v) => v >= WET);
    return {
      dry: four[0] < DRY,
      minutes: ahead === -1 ? null : (ahead + 1) * 15,
      clear: four.every((v) => v < DRY),
    };
  }

  /** One check: announces rain that starts within 45 minutes while it is dry now, once per shower. */
  async function check() {
    try {
      const home = Net.home();
      if (!home || !Net.allowed()) return;
      const json = await Net.get(Weather.rainUrl(home), { maxAge: MAX_AGE_MS });
      const q = json && json.minutely_15;
      const outlook = q ? assess(q.time, q.precipitation, Date.now()) : null;
      if (!outlook) return;
      if (outlook.dry && outlook.minutes && !warned) {
        warned = true;
        Rivori.sayLater('rain.soon', I18n.t('rain.inMinutes', { min: outlook.minutes, place: home.name }));
      }
      if (outlook.clear) warned = false;
    } catch {
      // The rain alert stays silent on every failure.
    }
  }

  /** Schedules the checks: 30 s after start-up, then every 15 minutes. */
  function init() {
    if (started) return;
    started = true;
    setTimeout(() => {
      check();
      setInterval(check, EVERY_MS);
    }, FIRST_CHECK_MS);
  }

  return {
    init,
    check,
    assess,
    /** Whether the current shower has been announced. */
    get warned() { return warned; },
  };
})();
