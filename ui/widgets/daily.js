// Line of the day: one sentence of the current persona per local day, in a fixed rotation.
(() => {
  const REFRESH_MS = 60000;
  const DAY_MS = 86400000;

  const mode = () => (Persona.mode === 'rire' ? 'rire' : 'rivori');
  const personaName = () => Persona.name;

  const logic = {
    /** Whole local days since 1 January 1970: the time shifted by the local UTC offset. */
    dayNumber(date) {
      return Math.floor((date.getTime() - date.getTimezoneOffset() * 60000) / DAY_MS);
    },

    /** The line of the day for `date` from `lines`; "" without lines. */
    lineFor(lines, date) {
      if (!lines.length) return '';
      const n = lines.length;
      return String(lines[((logic.dayNumber(date) % n) + n) % n]);
    },
  };

  function mount(body, ctx) {
    const { el } = WidgetUtil;
    const { life } = ctx;
    const figure = el('figure', 'util-daily');
    const quote = el('blockquote', 'util-daily-line');
    const signature = el('figcaption', 'util-daily-sign', `— ${personaName()}`);
    figure.append(quote, signature);
    body.append(figure);

    const key = `${mode()}.daily`;
    const refresh = () => {
      const line = logic.lineFor(I18n.list(key), new Date());
      if (quote.textContent !== line) quote.textContent = line;
    };
    refresh();
    const stop = life.interval(refresh, REFRESH_MS);
    return {
      unmount() {
        stop();
        if (!ctx.life) life.stop();
      },
    };
  }

  Widgets.register({
    type: 'daily',
    get titleKey() { return `widget.daily.${mode()}`; },
    single: true,
    wide: true,
    mount,
    logic,
  });
})();
