// Notes: a notepad saved as you type; the board may hold several.
(() => {
  function mount(body, ctx) {
    const { state, t } = ctx;
    if (typeof state.text !== 'string') state.text = state.text == null ? '' : String(state.text);
    const area = WidgetUtil.el('textarea', 'util-notes');
    area.placeholder = t('notes.placeholder');
    area.setAttribute('aria-label', t('widget.notes'));
    area.spellcheck = true;
    area.value = state.text;
    const store = () => {
      state.text = area.value;
      ctx.save();
    };
    area.addEventListener('input', store);
    body.append(area);
    return {
      unmount() {
        area.removeEventListener('input', store);
      },
    };
  }

  Widgets.register({
    type: 'notes',
    titleKey: 'widget.notes',
    defaultState: () => ({ text: '' }),
    mount,
  });
})();
