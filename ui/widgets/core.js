// The four organiser panels as board widgets. Their markup lives in the holding
// area #parking, where the organiser modules keep it up to date; mounting moves a
// panel into its card, unmounting moves it back.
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
})();
