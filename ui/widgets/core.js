// The four organiser panels as board widgets. Their markup lives in the holding
// area #parking, where the organiser modules keep it up to date; mounting moves a
// panel into its card, unmounting moves it back. Also the games' key area.
(() => {
  /** Registers one fixed panel type: single, titled "widget.<type>", without a state. */
  function fixedPanel(type) {
    Widgets.register({
      type,
      titleKey: `widget.${type}`,
      single: true,
      mount(body) {
        const parking = document.getElementById('parking');
        const panel = parking && parking.querySelector(`[data-fixed="${type}"]`);
        if (!panel) return null;
        body.append(panel);
        if (type === 'clock') Clock.tick();
        return {
          unmount() {
            if (body.contains(panel)) parking.append(panel);
          },
        };
      },
    });
  }

  for (const type of ['clock', 'calendar', 'agenda', 'tasks']) fixedPanel(type);

  /**
   * Makes a game's card body take the keys: focusable, a group named `label` whose
   * tooltip `keys` names them. The end of `life` takes all of it away again; answers
   * the function that does so early.
   */
  WidgetUtil.gameArea = (body, life, label, keys) => {
    const ownTabIndex = !body.hasAttribute('tabindex');
    if (ownTabIndex) body.tabIndex = 0;
    body.setAttribute('role', 'group');
    body.setAttribute('aria-label', label);
    body.title = keys;
    return life.add(() => {
      for (const name of ['role', 'aria-label', 'title']) body.removeAttribute(name);
      if (ownTabIndex) body.removeAttribute('tabindex');
    });
  };
})();
