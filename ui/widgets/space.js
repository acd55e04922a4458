// The space widgets: the space station on a small world map ('iss'), the
// picture of the day ('photo') and three events of this day in history ('history').

const Space = (() => {
  const POSITION_AGE_MS = 10 * 1000;
  const POSITION_EVERY_MS = 15 * 1000;
  const COUNTRY_AGE_MS = 60 * 1000;
  const COUNTRY_EVERY_MS = 120 * 1000;
  const FEATURED_AGE_MS = 60 * 60 * 1000;
  const WIKITEXT_AGE_MS = 6 * 60 * 60 * 1000;
  const PASS_KM = 1000;
  const PASS_QUIET_MS = 60 * 60 * 1000;
  const TRAIL = 120;
  const MAP_W = 360;
  const MAP_H = 180;
  const STATION = 25544;
  const MONTHS_NL = ['januari', 'februari', 'maart', 'april', 'mei', 'juni', 'juli', 'augustus', 'september',
    'oktober', 'november', 'december'];

  const isNum = (v) => typeof v === 'number' && Number.isFinite(v);
  const pad = (n) => String(n).padStart(2, '0');

  // ---- the space station

  /** The map point { x, y } of a position: plain longitude/latitude on 360 × 180 points. */
  function project(lat, lon) {
    return { x: ((lon + 180) / 360) * MAP_W, y: ((90 - lat) / 180) * MAP_H };
  }

  /** The station's position { lat, lon, alt, speed } from the service's answer, or null. */
  function parsePosition(json) {
    if (!json || typeof json !== 'object') return null;
    const { latitude: lat, longitude: lon, altitude: alt, velocity: speed } = json;
    if (![lat, lon, alt, speed].every(isNum) || Math.abs(lat) > 90 || Math.abs(lon) > 180) return null;
    return { lat, lon, alt, speed };
  }

  function positionUrl() {
    return `${Services.HOSTS.iss}/v1/satellites/${STATION}`;
  }

  function countryUrl(pos) {
    return `${Services.HOSTS.iss}/v1/coordinates/${pos.lat.toFixed(3)},${pos.lon.toFixed(3)}`;
  }

  /** The name of the country below, in the locale; null over sea (or for an unreadable code). */
  function countryName(json, locale) {
    const code = json && typeof json.country_code === 'string' ? json.country_code.trim().toUpperCase() : '';
    if (!/^[A-Z]{2}$/.test(code)) return null;
    try {
      return new Intl.DisplayNames([locale], { type: 'region' }).of(code) || code;
    } catch {
      return code;
    }
  }

  /** Whether a pass at this distance is to be spoken now, given the time of the last notice. */
  function passDue(km, saidPass, now) {
    return isNum(km) && km < PASS_KM && now - (Number(saidPass) || 0) > PASS_QUIET_MS;
  }

  // Theme colours, read from the style sheet so every theme draws its own map.
  function colours(node) {
    const css = getComputedStyle(node);
    const accent = css.getPropertyValue('--accent-rgb').trim() || '80, 168, 222';
    const cream = css.getPropertyValue('--cream').trim();
    const m = /^#([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$/i.exec(cream);
    const creamRgb = m ? m.slice(1).map((h) => parseInt(h, 16)).join(', ') : '248, 222, 196';
    return { accent: (a) => `rgba(${accent}, ${a})`, cream: (a) => `rgba(${creamRgb}, ${a})` };
  }

  function drawMap(canvas, trail, home) {
    const ctx2d = canvas.getContext && canvas.getContext('2d');
    if (!ctx2d) return;
    const ratio = window.devicePixelRatio || 1;
    if (canvas.width !== MAP_W * ratio) {
      canvas.width = MAP_W * ratio;
      canvas.height = MAP_H * ratio;
    }
    const c = colours(canvas);
    ctx2d.setTransform(ratio, 0, 0, ratio, 0, 0);
    ctx2d.clearRect(0, 0, MAP_W, MAP_H);
    ctx2d.strokeStyle = c.accent(0.15);
    ctx2d.lineWidth = 1;
    ctx2d.beginPath();
    for (let lon = -180; lon <= 180; lon += 30) {
      const { x } = project(0, lon);
      ctx2d.moveTo(x, 0);
      ctx2d.lineTo(x, MAP_H);
    }
    for (let lat = -90; lat <= 90; lat += 30) {
      const { y } = project(lat, 0);
      ctx2d.moveTo(0, y);
      ctx2d.lineTo(MAP_W, y);
    }
    ctx2d.stroke();
    if (home) {
      const p = project(home.lat, home.lon);
      ctx2d.fillStyle = c.cream(0.8);
      ctx2d.fillRect(p.x - 2, p.y - 2, 4, 4);
    }
    ctx2d.fillStyle = c.accent(0.5);
    for (const pos of trail) {
      const p = project(pos.lat, pos.lon);
      ctx2d.fillRect(p.x - 1, p.y - 1, 2, 2);
    }
    const now = trail[trail.length - 1];
    if (now) {
      const p = project(now.lat, now.lon);
      ctx2d.save();
      ctx2d.shadowColor = c.accent(1);
      ctx2d.shadowBlur = 10;
      ctx2d.fillStyle = c.accent(1);
      ctx2d.beginPath();
      ctx2d.arc(p.x, p.y, 4, 0, Math.PI * 2);
      ctx2d.fill();
      ctx2d.restore();
    }
  }

  function mountIss(body, ctx) {
    const { state, life } = ctx;
    const { el } = WidgetUtil;
    if (!isNum(state.saidPass)) state.saidPass = 0;

    const root = el('div', 'info iss');
    const canvas = el('canvas', 'iss-map');
    canvas.width = MAP_W;
    canvas.height = MAP_H;
    canvas.setAttribute('role', 'img');
    canvas.setAttribute('aria-label', ctx.t('widget.iss'));
    const info = el('p', 'iss-info info-wait', ctx.t('net.loading'));
    info.setAttribute('aria-live', 'polite');
    const below = el('p', 'iss-below');
    root.append(canvas, info, below, el('p', 'info-source', 'wheretheiss.at'));
    body.append(root);

    const trail = [];
    let countryStarted = false;
    let countrySeq = 0;
    const number = (n) => new Intl.NumberFormat(DateUtil.locale(), { maximumFractionDigits: 0 }).format(n);

    function askCountry() {
      const pos = trail[trail.length - 1];
      if (!pos) return;
      const my = ++countrySeq;
      Services.get(countryUrl(pos), { maxAge: COUNTRY_AGE_MS })
        .then((json) => {
          if (my !== countrySeq || !life.alive) return;
          const where = countryName(json, DateUtil.locale()) ?? ctx.t('iss.ocean');
          below.textContent = ctx.t('iss.above', { where });
        })
        .catch(() => {
          if (my === countrySeq && life.alive) below.textContent = '';
        });
    }

    function show(pos) {
      // Read at every position: a place chosen in the weather widget counts from the next one.
      const home = Net.home();
      trail.push(pos);
      if (trail.length > TRAIL) trail.splice(0, trail.length - TRAIL);
      const km = home ? Math.round(Net.distanceKm(home, pos)) : null;
      let text = ctx.t('iss.info', { alt: Math.round(pos.alt), speed: number(Math.round(pos.speed)) });
      if (km !== null) text += ` · ${ctx.t('iss.distance', { km: number(km), place: home.name })}`;
      info.textContent = text;
      info.classList.remove('info-wait');
      const now = Date.now();
      if (km !== null && passDue(km, state.saidPass, now)) {
        state.saidPass = now;
        ctx.save();
        Rivori.sayLater('iss.near', ctx.t('iss.distance', { km: String(km), place: home.name }));
      }
      drawMap(canvas, trail, home);
      if (!countryStarted) {
        countryStarted = true;
        askCountry();
        life.interval(askCountry, COUNTRY_EVERY_MS);
      }
    }

    let seq = 0;
    function locate() {
      const my = ++seq;
      Services.get(positionUrl(), { maxAge: POSITION_AGE_MS })
        .then((json) => {
          const pos = parsePosition(json);
          if (!pos) throw new Error('no position in the answer');
          if (my === seq && life.alive) show(pos);
        })
        .catch((err) => {
          if (my !== seq || !life.alive) return;
          info.textContent = Net.failText(err);
          info.classList.remove('info-wait');
        });
    }

    drawMap(canvas, trail, Net.home());
    life.interval(locate, POSITION_EVERY_MS);
    locate();
    return {};
  }

  // ---- the featured feed: picture of the day and the English events

  /** The featured-content address for a language and a local date. */
  function featuredUrl(lang, date) {
    return `${Services.HOSTS.wikimedia}/feed/v1/wikipedia/${lang === 'en' ? 'en' : 'nl'}/featured/`
      + `${date.getFullYear()}/${pad(date.getMonth() + 1)}/${pad(date.getDate())}`;
  }

  /** What the picture widget shows: { src, caption, page, artist }, or null without a usable picture. */
  function parsePhoto(json) {
    const image = json && json.image;
    const src = image && image.thumbnail ? Services.imageLink(image.thumbnail.source) : null;
    if (!src) return null;
    const text = (v) => (v && typeof v.text === 'string' ? v.text : '');
    const caption = Services.tidy(text(image.description) || (typeof image.title === 'string' ? image.title : ''), 220);
    return {
      src,
      caption,
      page: Services.webLink(image.file_page),
      artist: Services.tidy(text(image.artist), 60),
    };
  }

  function mountPhoto(body, ctx) {
    const { life } = ctx;
    const { el } = WidgetUtil;
    const root = el('div', 'info photo');
    root.append(el('p', 'info-msg info-wait', ctx.t('net.loading')));
    body.append(root);
    Services.get(featuredUrl(Services.lang(), new Date()), { maxAge: FEATURED_AGE_MS })
      .then((json) => {
        if (!life.alive) return;
        const photo = parsePhoto(json);
        if (!photo) throw new Error('no picture');
        const img = el('img', 'photo-img');
        img.alt = photo.caption;
        img.referrerPolicy = 'no-referrer';
        img.decoding = 'async';
        img.addEventListener('error', () => img.remove(), { once: true });
        img.src = photo.src;
        const parts = [img, el('p', 'photo-caption', photo.caption)];
        const more = Services.linkButton('info-link photo-more', ctx.t('photo.more'), photo.page);
        if (more) parts.push(more);
        parts.push(el('p', 'info-source', photo.artist ? `Wikimedia Commons · ${photo.artist}` : 'Wikimedia Commons'));
        root.replaceChildren(...parts);
      })
      .catch((err) => {
        if (life.alive) root.replaceChildren(el('p', 'info-msg', Net.failText(err)));
      });
    return {};
  }

  // ---- on this day

  /** The English events of a featured answer: [{ year, text }]. */
  function parseOnThisDay(json) {
    const list = json && Array.isArray(json.onthisday) ? json.onthisday : [];
    return list
      .filter((e) => e && Number.isInteger(e.year) && typeof e.text === 'string')
      .map((e) => ({ year: e.year, text: Services.tidy(e.text) }))
      .filter((e) => e.text);
  }

  /** The Dutch date page's address for a local date ("3_februari"). */
  function dutchDayUrl(date) {
    const page = `${date.getDate()}_${MONTHS_NL[date.getMonth()]}`;
    return `${Services.HOSTS.wikipediaNl}/w/api.php?action=parse&page=${encodeURIComponent(page)}`
      + '&prop=wikitext&format=json&formatversion=2&origin=*';
  }

  // ---- wiki markup as plain text
  //
  // The page's text comes from the internet, so its cleaning must not take more than
  // time in proportion to its length, whatever the text: a line is cut to MAX_LINE
  // characters, and each step below reads it once from left to right. A search for
  // the next ">" or "]" never starts again from an earlier place: its last answer is
  // kept until the reading has passed it.
  const MAX_LINE = 4000;

  /** A finder of the next match of a global `re` at or after a place that only ever moves on. */
  function finder(text, re) {
    let match; // undefined: not yet searched; null: none left
    return (at) => {
      if (match === null) return null;
      if (match === undefined || match.index < at) {
        re.lastIndex = at;
        match = re.exec(text);
      }
      return match;
    };
  }

  /** Without reference tags: self-closing ones and whole reference elements. */
  function dropRefs(s) {
    const nextGt = finder(s, />/g);
    const nextClose = finder(s, /<\/ref\s*>/gi);
    const open = /<ref(?!\w)/iy;
    const parts = [];
    let from = 0;
    for (let i = s.indexOf('<'); i !== -1; i = s.indexOf('<', i)) {
      open.lastIndex = i;
      if (!open.test(s)) {
        i += 1;
        continue;
      }
      const gt = nextGt(i);
      if (!gt) break; // no tag ends after this point
      let end = gt.index + 1;
      if (s[gt.index - 1] !== '/') {
        const close = nextClose(end);
        // An element that is never closed keeps its tag, for the last step to remove.
        if (!close) {
          i = end;
          continue;
        }
        end = close.index + close[0].length;
      }
      parts.push(s.slice(from, i));
      from = i = end;
    }
    parts.push(s.slice(from));
    return parts.join('');
  }

  /** Without templates in double braces, nested ones included; an unclosed "{{" stays as text. */
  function dropTemplates(s) {
    const kept = []; // start, end, start, end, … of the pieces of s that stay
    const opens = []; // kept.length at each "{{" still open
    let from = 0;
    let i = 0;
    while (i < s.length - 1) {
      const opening = s[i] === '{' && s[i + 1] === '{';
      if (!opening && !(s[i] === '}' && s[i + 1] === '}' && opens.length)) {
        i += 1;
        continue;
      }
      if (i > from) kept.push(from, i);
      if (opening) {
        opens.push(kept.length);
        kept.push(i, i + 2);
      } else {
        kept.length = opens.pop(); // the template and all it held
      }
      i += 2;
      from = i;
    }
    if (from < s.length) kept.push(from, s.length);
    const parts = [];
    for (let k = 0; k < kept.length; k += 2) parts.push(s.slice(kept[k], kept[k + 1]));
    return parts.join('');
  }

  /** Links as text: a piped link by its label, a plain link by its target. */
  function unlink(s) {
    const nextBracket = finder(s, /\]/g);
    const parts = [];
    let from = 0;
    for (let i = s.indexOf('[['); i !== -1; i = s.indexOf('[[', i)) {
      const bracket = nextBracket(i + 2);
      if (!bracket) break; // no link ends after this point
      if (s[bracket.index + 1] !== ']') {
        i += 1;
        continue;
      }
      const inner = s.slice(i + 2, bracket.index);
      const bar = inner.indexOf('|');
      parts.push(s.slice(from, i), bar === -1 ? inner : inner.slice(bar + 1));
      from = i = bracket.index + 2;
    }
    parts.push(s.slice(from));
    return parts.join('');
  }

  /** Without bold and italic quote marks and without any remaining markup tags. */
  function dropMarks(s) {
    const nextGt = finder(s, />/g);
    const marks = /'{2,}|</g;
    const parts = [];
    let from = 0;
    for (let m = marks.exec(s); m; m = marks.exec(s)) {
      let end = m.index + m[0].length;
      if (m[0] === '<') {
        const gt = nextGt(m.index);
        if (!gt) continue; // a "<" that starts no tag is text
        end = gt.index + 1;
        marks.lastIndex = end;
      }
      parts.push(s.slice(from, m.index));
      from = end;
    }
    parts.push(s.slice(from));
    return parts.join('');
  }

  /** Wiki markup of one event line as plain text. */
  function cleanWikitext(text) {
    const s = dropMarks(unlink(dropTemplates(dropRefs(String(text).slice(0, MAX_LINE)))));
    return s.replace(/\s+/g, ' ').trim();
  }

  /** The events of a Dutch date page's wikitext: [{ year, text }] from its "Gebeurtenissen" section. */
  function parseDutchEvents(wikitext) {
    if (typeof wikitext !== 'string') return [];
    const lines = wikitext.split('\n').map((l) => l.slice(0, MAX_LINE));
    const start = lines.findIndex((l) => /^==\s*Gebeurtenissen\s*==\s*$/.test(l.trim()));
    if (start === -1) return [];
    const events = [];
    for (const line of lines.slice(start + 1)) {
      if (line.startsWith('== ')) break;
      const m = /^\*+\s*\[\[(\d{1,4})\]\]\s*[-–]\s*(.+)$/.exec(line.trim());
      if (!m) continue;
      const text = cleanWikitext(m[2]);
      if (text) events.push({ year: Number(m[1]), text });
    }
    return events;
  }

  /** Three events picked with the random source (all of them when three or fewer), by year. */
  function pickEvents(events, random = Math.random) {
    const pool = [...events];
    const chosen = [];
    while (chosen.length < 3 && pool.length) chosen.push(pool.splice(Math.floor(random() * pool.length), 1)[0]);
    return chosen.sort((a, b) => a.year - b.year);
  }

  async function loadEvents(lang, date) {
    if (lang === 'en') return parseOnThisDay(await Services.get(featuredUrl('en', date), { maxAge: FEATURED_AGE_MS }));
    const json = await Services.get(dutchDayUrl(date), { maxAge: WIKITEXT_AGE_MS });
    return parseDutchEvents(json && json.parse ? json.parse.wikitext : null);
  }

  function mountHistory(body, ctx) {
    const { life } = ctx;
    const { el } = WidgetUtil;
    const root = el('div', 'info history');
    body.append(root);
    let seq = 0;

    function load(refocus = false) {
      const my = ++seq;
      root.replaceChildren(el('p', 'info-msg info-wait', ctx.t('net.loading')));
      loadEvents(Services.lang(), new Date())
        .then((events) => {
          if (my !== seq || !life.alive) return;
          if (!events.length) throw new Error('no events');
          const list = el('ul', 'history-list');
          for (const e of pickEvents(events)) {
            const row = el('li', 'history-item');
            row.append(el('span', 'history-year', e.year), el('span', 'history-text', e.text));
            list.append(row);
          }
          const more = el('button', 'info-link history-more', ctx.t('history.more'));
          more.type = 'button';
          more.addEventListener('click', () => load(true));
          root.replaceChildren(list, more, el('p', 'info-source', 'Wikipedia'));
          if (refocus) more.focus({ preventScroll: true });
        })
        .catch((err) => {
          if (my === seq && life.alive) root.replaceChildren(el('p', 'info-msg', Net.failText(err)));
        });
    }

    load();
    return {};
  }

  const logic = {
    project, parsePosition, countryName, passDue, positionUrl, countryUrl, featuredUrl, parsePhoto,
    parseOnThisDay, dutchDayUrl, cleanWikitext, parseDutchEvents, pickEvents,
  };

  Widgets.register({
    type: 'iss', needs: 'internet', titleKey: 'widget.iss', single: true, defaultState: () => ({ saidPass: 0 }), mount: mountIss, logic,
  });
  Widgets.register({ type: 'photo', needs: 'internet', titleKey: 'widget.photo', single: true, wide: true, mount: mountPhoto, logic });
  Widgets.register({ type: 'history', needs: 'internet', titleKey: 'widget.history', single: true, mount: mountHistory, logic });

  return logic;
})();
