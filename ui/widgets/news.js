// The news widget: the latest headlines of the NOS or BBC feed for the current
// mode and language.

const News = (() => {
  const MAX_AGE_MS = 15 * 60 * 1000;
  const REFRESH_MS = 20 * 60 * 1000;
  const MAX_ITEMS = 6;
  // A real feed is some tens of kilobytes; anything this large is refused unread
  // (as characters here, and as bytes while it is fetched).
  const MAX_FEED_CHARS = 1024 * 1024;
  // A real headline is a line; a longer one is cut.
  const MAX_TITLE = 300;

  const FEEDS = {
    rivori: {
      nl: { service: 'nos', path: '/nosnieuwsalgemeen', source: 'NOS' },
      en: { service: 'bbc', path: '/news/rss.xml', source: 'BBC News' },
    },
    rire: {
      nl: { service: 'nos', path: '/jeugdjournaal', source: 'NOS Jeugdjournaal' },
      en: { service: 'bbc', path: '/newsround/rss.xml', source: 'BBC Newsround' },
    },
  };

  /** The feed of a mode and screen language: { url, source }. */
  function feedOf(mode, lang) {
    const feed = (FEEDS[mode] || FEEDS.rivori)[lang === 'en' ? 'en' : 'nl'];
    return { url: Services.HOSTS[feed.service] + feed.path, source: feed.source };
  }

  // The first child element with this local name and no namespace (so <media:title> is not a title).
  function child(item, name) {
    for (const node of item.children) {
      if (node.localName === name && !node.namespaceURI) return node;
    }
    return null;
  }

  /**
   * The headlines of a feed text: at most six { title, link, date } in document order,
   * items without a title dropped; link is a checked http(s) address or null. Throws on a
   * body that is too large, declares a document type (entity definitions live there), is
   * not well-formed XML or is not an RSS feed.
   */
  function parseFeed(text, now = Date.now()) {
    if (typeof text !== 'string') throw new Error('feed is not text');
    if (text.length > MAX_FEED_CHARS) throw new Error('feed too large');
    if (/<!DOCTYPE/i.test(text)) throw new Error('feed declares a document type');
    const doc = new DOMParser().parseFromString(text, 'application/xml');
    if (!doc.documentElement || doc.getElementsByTagName('parsererror').length) throw new Error('feed is not XML');
    if (!['rss', 'RDF'].includes(doc.documentElement.localName)) throw new Error('not a news feed');
    const items = [...doc.getElementsByTagName('item')].slice(0, MAX_ITEMS);
    const headlines = [];
    for (const item of items) {
      const title = Services.tidy(child(item, 'title')?.textContent, MAX_TITLE);
      if (!title) continue;
      const link = Services.webLink(child(item, 'link')?.textContent ?? '');
      const stamp = Date.parse(child(item, 'pubDate')?.textContent.trim() ?? '');
      headlines.push({ title, link, date: new Date(Number.isFinite(stamp) ? stamp : now) });
    }
    return headlines;
  }

  function mount(body, ctx) {
    const { life } = ctx;
    const { el } = WidgetUtil;
    const mode = typeof Persona !== 'undefined' ? Persona.mode : 'rivori';
    const feed = feedOf(mode, Services.lang());
    const root = el('div', 'info news');
    body.append(root);
    let seq = 0;

    function showText(text, cls = 'info-msg') {
      root.replaceChildren(el('p', cls, text));
    }

    function show(headlines) {
      const list = el('ul', 'news-list');
      const time = { hour: '2-digit', minute: '2-digit' };
      for (const h of headlines) {
        const row = el('li', 'news-item');
        row.append(el('span', 'news-time', h.date.toLocaleTimeString(DateUtil.locale(), time)));
        row.append(Services.linkButton('news-title info-link', h.title, h.link) || el('span', 'news-title', h.title));
        list.append(row);
      }
      root.replaceChildren(list, el('p', 'info-source', feed.source));
    }

    function load() {
      const my = ++seq;
      if (!root.querySelector('.news-list')) showText(ctx.t('net.loading'), 'info-msg info-wait');
      Services.get(feed.url, { type: 'text', maxAge: MAX_AGE_MS, maxBytes: MAX_FEED_CHARS })
        .then((text) => parseFeed(text))
        .then((headlines) => {
          if (my === seq && life.alive) show(headlines);
        })
        .catch((err) => {
          if (my === seq && life.alive) showText(Net.failText(err));
        });
    }

    life.interval(load, REFRESH_MS);
    load();
    return {};
  }

  Widgets.register({
    type: 'news',
    needs: 'internet',
    titleKey: 'widget.news',
    single: true,
    mount,
    logic: { feedOf, parseFeed },
  });

  return { feedOf, parseFeed, MAX_FEED_CHARS };
})();
