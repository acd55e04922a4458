// The system report widget: battery, memory and drives (SystemInfo gives the figures).
'use strict';

Widgets.register({
  type: 'system',
  titleKey: 'widget.system',
  single: true,
  mount(body, ctx) {
    const { el } = WidgetUtil;
    const { life } = ctx;
    const list = el('dl', 'sys-report');
    body.append(list);
    let round = 0;

    async function refresh() {
      const mine = ++round;
      const h = SystemInfo.host();
      const bat = await SystemInfo.battery();
      let sys = null;
      if (h) {
        try {
          sys = await SystemInfo.status();
        } catch (err) {
          console.error('Laden mislukt', 'system_status', err);
        }
      }
      if (!life.alive || mine !== round) return;
      const rows = SystemInfo.reportRows(bat, sys, !!h, ctx.t);
      list.replaceChildren(...rows.flatMap((r) => {
        const dt = el('dt', 'sys-label', r.label);
        const dd = el('dd', 'sys-value', r.value);
        if (r.warn) dd.classList.add('warn');
        if (r.dim) dd.classList.add('dim');
        return [dt, dd];
      }));
    }

    refresh();
    life.interval(refresh, 30000);
    return { unmount: () => life.stop() };
  },
});
