'use strict';
const fs = require('node:fs');
const { startProgram, startDisplay, sleep } = require('../tests/e2e/program');

const seconds = Number(process.env.SECONDS_PER_RUN || 30);
const TICKS = 100; // USER_HZ on Linux

function tree(pid) {
  const kids = new Map();
  for (const e of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(e)) continue;
    try {
      const s = fs.readFileSync(`/proc/${e}/stat`, 'utf8');
      const ppid = Number(s.slice(s.lastIndexOf(')') + 2).split(' ')[1]);
      if (!kids.has(ppid)) kids.set(ppid, []);
      kids.get(ppid).push(Number(e));
    } catch { /* gone */ }
  }
  const out = [pid];
  for (let i = 0; i < out.length; i++) out.push(...(kids.get(out[i]) ?? []));
  return out;
}

function cpuTicks(pids) {
  let total = 0;
  for (const pid of pids) {
    try {
      const s = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
      const f = s.slice(s.lastIndexOf(')') + 2).split(' ');
      total += Number(f[11]) + Number(f[12]); // utime + stime
    } catch { /* gone */ }
  }
  return total;
}

async function measure(display, label, env, setup, home) {
  const program = await startProgram({ display, env, home });
  try {
    await program.ready();
    if (setup) await program.eval(setup);
    await sleep(5000); // start-up and greeting settle
    const pids = tree(program.child.pid);
    const before = cpuTicks(pids);
    const t0 = Date.now();
    await sleep(seconds * 1000);
    const used = (cpuTicks(pids) - before) / TICKS;
    const pct = (100 * used) / ((Date.now() - t0) / 1000);
    console.log(`idle CPU, ${label.padEnd(44)} ${pct.toFixed(1)} % of one core`);
  } finally {
    await program.stop();
  }
}

(async () => {
  const display = await startDisplay();
  try {
    await measure(display, 'as shipped (chosen from the machine)', {});
    await measure(display, 'hardware acceleration NEVER', { RIVORI_TEST_GPU_POLICY: '2' });
    await measure(display, 'hardware acceleration ON_DEMAND', { RIVORI_TEST_GPU_POLICY: '0' });
    await measure(display, 'minimised', {}, 'await rivoriHost.window.minimize(); return true;');
    // GTK's "no animations" setting is what the web view reports as reduced motion.
    const home = fs.mkdtempSync(require('node:path').join(require('node:os').tmpdir(), 'rivori-rm-'));
    fs.mkdirSync(`${home}/config/gtk-3.0`, { recursive: true });
    fs.writeFileSync(`${home}/config/gtk-3.0/settings.ini`, '[Settings]\ngtk-enable-animations=false\n');
    await measure(display, 'reduced motion', {}, null, home);
    fs.rmSync(home, { recursive: true, force: true });
  } finally {
    await display.stop();
  }
})().catch((e) => { console.error(e); process.exit(1); });
