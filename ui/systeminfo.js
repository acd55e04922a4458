// SystemInfo: what the system report, the meters and the watchers share about
// the computer itself — the host bridge, the drive names and the battery status.
//
// Battery status: the web engine of the installed program has no
// navigator.getBattery, so SystemInfo.battery() gives an object shaped like the
// web's BatteryManager (level 0–1, charging, chargingTime, dischargingTime and
// the events "levelchange", "chargingchange", "chargingtimechange",
// "dischargingtimechange"), fed by the host's battery_status. It asks the host
// once a minute, and only while something listens for those events; a reading
// without listeners asks afresh when the last answer is older than STALE_MS.
// Where the engine has navigator.getBattery (the preview in Chromium) that is
// used instead. No battery (the host answers null) or no host: null.
'use strict';

const SystemInfo = (() => {
  const POLL_MS = 60000;
  const STALE_MS = 20000;
  const EVENTS = ['levelchange', 'chargingchange', 'chargingtimechange', 'dischargingtimechange'];

  /** The host bridge, or null when the page runs as a preview. */
  function host() {
    const h = typeof window !== 'undefined' ? window.rivoriHost : null;
    return h && typeof h.invoke === 'function' ? h : null;
  }

  /** A drive's name: its mount path without the trailing backslash or slash ("C:\" → "C:", "/" stays "/"). */
  function driveName(mount) {
    const text = String(mount ?? '');
    return text.length > 1 ? text.replace(/[\\/]$/, '') : text;
  }

  /** The host's battery answer as BatteryManager figures; null when it names no battery. */
  function figures(answer) {
    if (!answer || typeof answer !== 'object') return null;
    const level = Number(answer.level);
    if (answer.level === null || !Number.isFinite(level)) return null;
    const time = (v) => (v === null || v === undefined || !Number.isFinite(Number(v)) ? Infinity : Math.max(0, Number(v)));
    return {
      level: Math.min(1, Math.max(0, level)),
      charging: answer.charging === true,
      chargingTime: time(answer.charging_time),
      dischargingTime: time(answer.discharging_time),
    };
  }

  /** A BatteryManager look-alike over the host's battery_status; built from a first answer. */
  function hostBattery(h, first, now) {
    const target = new EventTarget();
    let current = first;
    let readAt = now();
    let timer = null;
    let failing = false;

    async function refresh() {
      let answer;
      try {
        answer = await h.invoke('battery_status');
        failing = false;
      } catch (err) {
        if (!failing) console.error('Laden mislukt', 'battery_status', err);
        failing = true;
        return;
      }
      readAt = now();
      const next = figures(answer);
      // A battery that vanishes keeps its last figures; the machine did not change.
      if (!next) return;
      const before = current;
      current = next;
      const changed = (name) => before[name] !== next[name];
      if (changed('level')) target.dispatchEvent(new Event('levelchange'));
      if (changed('charging')) target.dispatchEvent(new Event('chargingchange'));
      if (changed('chargingTime')) target.dispatchEvent(new Event('chargingtimechange'));
      if (changed('dischargingTime')) target.dispatchEvent(new Event('dischargingtimechange'));
    }

    // Event listeners of the change events, by type; the host is polled while any exist.
    const listening = new Map(EVENTS.map((type) => [type, new Set()]));
    const count = () => [...listening.values()].reduce((n, set) => n + set.size, 0);

    function follow() {
      if (count() && timer === null) timer = setInterval(refresh, POLL_MS);
      else if (!count() && timer !== null) {
        clearInterval(timer);
        timer = null;
      }
    }

    return {
      get level() { return current.level; },
      get charging() { return current.charging; },
      get chargingTime() { return current.chargingTime; },
      get dischargingTime() { return current.dischargingTime; },
      /** Asks the host now when nobody keeps the figures fresh and the last answer is old. */
      async freshen() {
        if (timer === null && now() - readAt >= STALE_MS) await refresh();
      },
      addEventListener(type, fn, options) {
        target.addEventListener(type, fn, options);
        if (listening.has(type) && fn) listening.get(type).add(fn);
        follow();
      },
      removeEventListener(type, fn, options) {
        target.removeEventListener(type, fn, options);
        if (listening.has(type)) listening.get(type).delete(fn);
        follow();
      },
      dispatchEvent: (event) => target.dispatchEvent(event),
      /** Whether the host is being asked on a timer (someone listens). */
      get polling() { return timer !== null; },
    };
  }

  let shared = null; // promise of the host-fed battery object (or null), once it answered

  /**
   * The battery status like the web's navigator.getBattery(): resolves an object with
   * level, charging, chargingTime, dischargingTime and change events, or null when the
   * computer has no battery or the page has no way to know.
   */
  async function battery() {
    const nav = typeof navigator !== 'undefined' ? navigator : null;
    if (nav && typeof nav.getBattery === 'function') {
      try {
        return (await nav.getBattery()) || null;
      } catch {
        return null;
      }
    }
    const h = host();
    if (!h) return null;
    if (!shared) {
      shared = h.invoke('battery_status').then(
        (answer) => {
          const first = figures(answer);
          return first ? hostBattery(h, first, () => Date.now()) : null;
        },
        (err) => {
          // Asked again next time: a failing bridge says nothing about the battery.
          console.error('Laden mislukt', 'battery_status', err);
          shared = null;
          return null;
        },
      );
      return shared;
    }
    const status = await shared;
    if (status) await status.freshen();
    return status;
  }

  /** The host's system_status, with drives of size 0 left out; rejects when the host fails. */
  async function status() {
    const h = host();
    if (!h) throw new Error('no host');
    const answer = await h.invoke('system_status');
    const disks = Array.isArray(answer && answer.disks) ? answer.disks : [];
    return {
      memTotal: Number(answer && answer.mem_total) || 0,
      memUsed: Number(answer && answer.mem_used) || 0,
      disks: disks
        .filter((d) => d && Number(d.total) > 0)
        .map((d) => ({ mount: String(d.mount ?? ''), total: Number(d.total), free: Math.max(0, Number(d.free) || 0) })),
    };
  }

  /** Percentage of a part in a whole, rounded; 0 when the whole is 0. */
  function pct(part, whole) {
    return whole > 0 ? Math.round((part / whole) * 100) : 0;
  }

  /**
   * The report's rows, [{ label, value, warn, dim }], from the battery status (or null),
   * the host's status (or null when there is no host or it failed) and whether a host exists.
   */
  function reportRows(bat, sys, hasHost, t) {
    const rows = [];
    if (bat) {
      const p = Math.round(bat.level * 100);
      if (bat.charging && p === 100 && bat.chargingTime === 0) {
        rows.push({ label: t('system.power'), value: t('system.mains'), warn: false });
      } else {
        rows.push({
          label: t('system.battery'),
          value: t(bat.charging ? 'system.batteryCharging' : 'system.batteryPct', { pct: p }),
          warn: p <= 15 && !bat.charging,
        });
      }
    }
    if (!hasHost) {
      rows.push({ label: t('system.memory'), value: t('system.onlyInApp'), warn: false, dim: true });
    } else if (sys) {
      const memPct = pct(sys.memUsed, sys.memTotal);
      rows.push({
        label: t('system.memory'),
        value: t('system.memoryUse', { pct: memPct, total: WidgetUtil.bytes(sys.memTotal) }),
        warn: memPct >= 90,
      });
      for (const d of sys.disks) {
        const freePct = pct(d.free, d.total);
        rows.push({
          label: t('system.disk', { name: driveName(d.mount) }),
          value: t('system.diskFree', { free: WidgetUtil.bytes(d.free), pct: freePct }),
          warn: freePct <= 10,
        });
      }
    }
    return rows;
  }

  return { host, driveName, battery, status, reportRows, POLL_MS, STALE_MS };
})();
