// The book: cover, author and genre, blurb, and a link to its page on the maker's website.
(() => {
  const BOOK_URL = 'https://vezodarevuv.com/rire/';
  const TITLE = 'RIRE';

  /** The cover picture of a screen language: English for English, else Dutch. */
  const coverOf = (lang) => (lang === 'en' ? 'img/cover-rire-en.webp' : 'img/cover-rire-nl.webp');

  /**
   * Shown in RIVORI mode always; in Rire mode only while a parent has switched the book on
   * (it is for ages 14 and up), so a switch that was never set keeps it hidden there.
   */
  function allowed() {
    if (Persona.mode !== 'rire') return true;
    const p = Store.data.settings.parent;
    return Parent.allows('bookRire') && !!p && p.bookRire === true;
  }

  function browserAllowed() {
    return Parent.allows('browser');
  }

  function mount(body, ctx) {
    const { el } = WidgetUtil;
    const { t } = ctx;
    const root = el('div', 'util-book');
    const cover = el('img', 'util-book-cover');
    cover.src = coverOf(I18n.current);
    cover.alt = TITLE;
    cover.width = 92;
    cover.height = 138;
    cover.decoding = 'async';

    const text = el('div', 'util-book-text');
    const title = el('h4', 'util-book-title', TITLE);
    const meta = el('p', 'util-book-meta', t('book.meta'));
    const blurb = el('p', 'util-book-blurb', t('book.blurb'));
    const page = el('button', 'btn-accent util-book-page', t('book.page'));
    page.type = 'button';
    if (browserAllowed()) {
      page.addEventListener('click', () => {
        if (typeof openExternal === 'function') openExternal(BOOK_URL);
      });
    } else {
      page.disabled = true;
      page.title = t('parent.browserOff');
    }
    text.append(title, meta, blurb, page);
    root.append(cover, text);
    body.append(root);
    return null;
  }

  Widgets.register({
    type: 'book',
    titleKey: 'widget.book',
    single: true,
    wide: true,
    allowed,
    mount,
    logic: { coverOf, allowed, BOOK_URL },
  });
})();
