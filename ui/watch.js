// The watchers: the assistant speaks up about a low battery, a nearly full disk,
// tasks past their due date and a long time without use — each at most once per
// occasion. Findings go to the voice's notice queue (Rivori.sayLater), so a
// warning waits until the voice is free.
'use strict';

const Watch = (() => {
  const IDLE_MS = 7200000;
  const BATTERY_WARN = 15;
  const BATTERY_REARM = 20;
  const FIRST_OVERDUE_MS = 9000;
  const FIRST_DISK_MS = 20000;
  const CHECK_MS = 60000;
  const DISK_MS = 1800000;
  const INPUT_EVENTS = ['pointermove', 'pointerdown', 'keydown', 'wheel'];

  let started = false;
  let lastInput = 0;
  let idleWarned = false;
  let batteryWarned = false;

  function notice(situation, detail) {
    Rivori.sayLater(situation, detail);
  }

  /** The day memos in the data file, created empty on first use. */
  function memo() {
    const settings = Store.data.settings;
    const w = settings.watch;
    if (!w || typeof w !== 'object' || Array.isArray(w)) settings.watch = {};
    return settings.watch;
  }

  function host() {
    return SystemInfo.host();
  }

  // ---- battery ----

  function checkBattery(status) {
    const pct = Math.round(Number(status.level) * 100);
    if (status.charging || pct > BATTERY_REARM) {
      batteryWarned = false;
      return;
    }
    if (pct <= BATTERY_WARN && !batteryWarned) {
      batteryWarned = true;
      notice('battery.low', `${pct}%`);
    }
  }

  async function watchBattery() {
    let status = null;
    try {
      status = await SystemInfo.battery();
    } catch {
      status = null;
    }
    if (!status) return;
    const check = () => checkBattery(status);
    check();
    status.addEventListener('levelchange', check);
    status.addEventListener('chargingchange', check);
  }

  // ---- disk ----

  function driveName(mount) {
    return SystemInfo.driveName(mount);
  }

  async function checkDisk() {
    const h = host();
    const today = DateUtil.today();
    if (!h || memo().diskDay === today) return;
    let answer;
    try {
      answer = await h.invoke('system_status');
    } catch (err) {
      console.error('Laden mislukt', 'system_status', err);
      return;
    }
    const disks = answer && Array.isArray(answer.disks) ? answer.disks : [];
    // free / total <= 0.10, kept in whole numbers so that exactly 10 % counts.
    const full = disks.find((d) => d && Number(d.total) > 0 && Number(d.free) * 10 <= Number(d.total));
    if (!full) return;
    memo().diskDay = DateUtil.today();
    Store.persist();
    notice('disk.low', `${driveName(full.mount)} ${WidgetUtil.bytes(Math.max(0, Number(full.free) || 0))}`);
  }

  // ---- overdue tasks ----

  function checkOverdue() {
    const today = DateUtil.today();
    if (memo().overdueDay === today) return;
    const tasks = Array.isArray(Store.data.tasks) ? Store.data.tasks : [];
    const overdue = tasks.filter((task) => task && !task.done && typeof task.due === 'string' && task.due !== '' && task.due < today);
    if (!overdue.length) return;
    memo().overdueDay = today;
    Store.persist();
    notice('task.overdue', overdue.slice(0, 3).map((task) => String(task.title ?? '')).join(' · '));
  }

  // ---- idle ----

  function onInput() {
    lastInput = Date.now();
    idleWarned = false;
  }

  function checkIdle() {
    if (idleWarned || Date.now() - lastInput <= IDLE_MS) return;
    idleWarned = true;
    notice('idle');
  }

  /** Begins all watching; later calls do nothing. */
  function start() {
    if (started) return;
    started = true;
    lastInput = Date.now();
    for (const type of INPUT_EVENTS) window.addEventListener(type, onInput, { capture: true, passive: true });
    watchBattery();
    setTimeout(checkOverdue, FIRST_OVERDUE_MS);
    setTimeout(checkDisk, FIRST_DISK_MS);
    setInterval(() => {
      checkIdle();
      checkOverdue();
    }, CHECK_MS);
    setInterval(checkDisk, DISK_MS);
  }

  return { start };
})();
