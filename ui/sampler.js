// The system sampler: one loop that asks the host for live figures every two
// seconds while anything subscribes (made-up figures in the preview), and keeps
// the last samples for the meters' graphs.
'use strict';

const Sampler = (() => {
  const TICK_MS = 2000;
  const HISTORY = 90;
  const MiB = 1024 ** 2;
  const GiB = 1024 ** 3;

  const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));
  const num = (v) => (Number.isFinite(Number(v)) && v !== null ? Number(v) : 0);

  /** One sample from a live_stats answer and the battery status (or null). */
  function sampleOf(answer, battery, t) {
    const a = answer && typeof answer === 'object' ? answer : {};
    const memTotal = Math.max(0, num(a.mem_total));
    const memUsed = Math.max(0, num(a.mem_used));
    const secs = Math.max(0.001, num(a.secs));
    return {
      t,
      cpu: clamp(num(a.cpu), 0, 100),
      cpuName: typeof a.cpu_name === 'string' ? a.cpu_name : '',
      cores: Array.isArray(a.cores) ? a.cores : [],
      mem: memTotal > 0 ? (memUsed / memTotal) * 100 : 0,
      memUsed,
      memTotal,
      down: Math.max(0, num(a.rx)) / secs,
      up: Math.max(0, num(a.tx)) / secs,
      bat: battery ? Math.round(num(battery.level) * 100) : null,
      charging: battery ? battery.charging === true : false,
    };
  }

  /** A made-up live_stats answer for the preview; k counts the ticks, rng gives 0 to 1. */
  function demoAnswer(k, rng = Math.random) {
    const w = (a, p) => a * Math.sin(k / p);
    return {
      cpu: Math.max(2, 28 + w(18, 3) + 14 * rng()),
      cores: [],
      cpu_name: 'Demo-processor',
      mem_total: 16 * GiB,
      mem_used: (9.2 + w(0.6, 9)) * GiB,
      rx: 2 * Math.max(0, 1.5 + w(1.2, 4) + rng()) * MiB,
      tx: 2 * Math.max(0, 0.2 + 0.3 * rng()) * MiB,
      secs: 2,
    };
  }

  const subscribers = new Set();
  const history = [];
  let timer = null;
  let busy = false;
  let firstDropped = false;
  let ticks = 0;
  let batteryAsked = false;
  let battery = null;
  let lastAsked = null;
  // Listening keeps a host-fed battery status polled while the meters sample.
  const keepFresh = () => {};

  function followBattery(on) {
    if (!battery || typeof battery.addEventListener !== 'function') return;
    for (const type of ['levelchange', 'chargingchange']) {
      if (on) battery.addEventListener(type, keepFresh);
      else battery.removeEventListener(type, keepFresh);
    }
  }

  async function tick() {
    if (busy) return;
    busy = true;
    lastAsked = Date.now();
    try {
      if (!batteryAsked) {
        batteryAsked = true;
        try {
          battery = await SystemInfo.battery();
        } catch {
          battery = null;
        }
        if (timer !== null) followBattery(true);
      }
      const h = SystemInfo.host();
      let answer;
      if (h) {
        try {
          answer = await h.invoke('live_stats');
        } catch (err) {
          console.error('Measurement failed', err);
          return;
        }
        // The host's first processor figure is always 0.
        if (!firstDropped) {
          firstDropped = true;
          return;
        }
      } else {
        ticks += 1;
        answer = demoAnswer(ticks);
      }
      const sample = sampleOf(answer, battery, Date.now());
      history.push(sample);
      if (history.length > HISTORY) history.splice(0, history.length - HISTORY);
      for (const fn of [...subscribers]) {
        try {
          fn(sample, history);
        } catch (err) {
          console.error('Meter failed to draw', err);
        }
      }
    } finally {
      busy = false;
    }
  }

  // A board redraw unmounts and remounts every meter within one task. Restarting keeps
  // the 2 s rhythm of the last request instead of asking again at once: the newest sample
  // is shown meanwhile, and the host's figures stay averaged over whole intervals.
  function start() {
    const wait = lastAsked === null ? 0 : Math.max(0, lastAsked + TICK_MS - Date.now());
    const run = () => {
      timer = setInterval(tick, TICK_MS);
      tick();
    };
    if (wait > 0) timer = setTimeout(run, wait);
    else run();
    followBattery(true);
  }

  function stop() {
    clearTimeout(timer);
    clearInterval(timer);
    timer = null;
    followBattery(false);
  }

  /**
   * Calls fn(sample, history) with every new sample; the newest one at once when there is
   * one. The first subscriber starts the sampling; answers the unsubscribe function, which
   * stops it when no subscriber is left. The history stays.
   */
  function subscribe(fn) {
    if (subscribers.has(fn)) return () => {};
    subscribers.add(fn);
    if (history.length) fn(history[history.length - 1], history);
    if (timer === null) start();
    let done = false;
    return () => {
      if (done) return;
      done = true;
      subscribers.delete(fn);
      if (!subscribers.size && timer !== null) stop();
    };
  }

  return {
    subscribe,
    /** The kept samples, oldest first (a copy). */
    get history() { return history.slice(); },
    /** Whether the sampling loop runs. */
    get running() { return timer !== null; },
    logic: { sampleOf, demoAnswer, TICK_MS, HISTORY },
  };
})();
