// Appointment reminders: a pass every 15 s marks each appointment whose reminder
// moment has come, and announces it unless its start is more than an hour past.
const Reminders = (() => {
  const INTERVAL_MS = 15000;
  const GRACE_MS = 3600000;
  let timer = null;

  /** The local start moment of a timed appointment, or NaN when it has no valid date and time. */
  function startOf(ev) {
    const time = /^(\d{1,2}):(\d{2})$/.exec(typeof ev.time === 'string' ? ev.time : '');
    if (!time || typeof ev.date !== 'string' || !/^\d{4}-\d{2}-\d{2}$/.test(ev.date)) return NaN;
    const d = DateUtil.parse(ev.date);
    d.setHours(Number(time[1]), Number(time[2]), 0, 0);
    return d.getTime();
  }

  /** One pass over all appointments; marks are saved once per pass. */
  function check(now = Date.now()) {
    const events = Store.data.events;
    if (!Array.isArray(events)) return;
    let marked = false;
    for (const ev of events) {
      if (!ev || ev.notified === true || ev.remind === null || ev.remind === undefined || !ev.time) continue;
      const start = startOf(ev);
      const minutes = Number(ev.remind);
      if (!Number.isFinite(start) || !Number.isFinite(minutes)) continue;
      if (now < start - minutes * 60000) continue;
      ev.notified = true;
      marked = true;
      if (now < start + GRACE_MS) announce(ev);
    }
    if (marked) Store.changed();
  }

  // One reminder, one answer: banner, voice and robot (through "rivori-reminder") come
  // together when it reaches the banner, so reminders due together come one after the other.
  function announce(ev) {
    const text = `${ev.time} · ${ev.title ?? ''}`;
    Notify.show({ labelKey: 'reminder.label', text, say: 'reminder', signal: 'rivori-reminder' });
  }

  /** Checks now and then every 15 seconds while the program runs. */
  function start() {
    if (timer !== null) return;
    timer = setInterval(() => check(), INTERVAL_MS);
    check();
  }

  return { start, check, startOf };
})();
