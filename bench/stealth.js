'use strict';
// Times the stealth game's level build, solvability check included, over many seeds
// per level; the goal is under 50 ms for the largest level. Figures, not pass/fail.
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

const SEEDS = Number(process.env.SEEDS || 100);

/** The widget's rules, loaded the way the page loads its script. */
function stealthLogic() {
  let descriptor = null;
  const context = vm.createContext({ Widgets: { register: (d) => { descriptor = d; } }, Math });
  const file = path.join(__dirname, '..', 'ui', 'widgets', 'stealth.js');
  vm.runInContext(fs.readFileSync(file, 'utf8'), context, { filename: file });
  return descriptor.logic;
}

const logic = stealthLogic();
const figures = (times) => {
  const sorted = times.slice().sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  const mean = times.reduce((s, x) => s + x, 0) / times.length;
  return { mean, median: at(0.5), p95: at(0.95), max: sorted[sorted.length - 1] };
};
const ms = (x) => `${x.toFixed(1).padStart(6)} ms`;

// Warm the engine up before measuring.
for (let s = 1; s <= 20; s += 1) logic.buildLevel(14, s, 'rivori');

console.log(`stealth level build with solvability check, ${SEEDS} seeds per row`);
console.log('wall-clock time per build (the machine\'s load counts), then processor time (mean, p95)');
console.log('level  mode    field   cams  mean       median     p95        max          cpu mean   cpu p95');
let worst = null;
for (const level of [1, 4, 10, 13, 20]) {
  for (const mode of ['rivori', 'rire']) {
    const times = [];
    const cpu = [];
    let cams = 0;
    for (let seed = 1; seed <= SEEDS; seed += 1) {
      const t0 = process.hrtime.bigint();
      const c0 = process.cpuUsage();
      const built = logic.buildLevel(level, seed * 7919, mode);
      const c1 = process.cpuUsage(c0);
      times.push(Number(process.hrtime.bigint() - t0) / 1e6);
      cpu.push((c1.user + c1.system) / 1000);
      cams += built.cams.length;
    }
    const f = figures(times);
    const c = figures(cpu);
    if (level >= 13 && (!worst || f.p95 > worst.p95)) worst = { ...f, cpu: c, level, mode };
    const { cols, rows } = logic.sizeFor(level);
    console.log(`${String(level).padStart(5)}  ${mode.padEnd(6)}  ${`${cols}x${rows}`.padEnd(6)}  ${(cams / SEEDS).toFixed(1).padStart(4)}  ${ms(f.mean)}  ${ms(f.median)}  ${ms(f.p95)}  ${ms(f.max)}   cpu ${ms(c.mean)} ${ms(c.p95)}`);
  }
}
console.log(`largest level (29x15), slowest row: wall mean ${worst.mean.toFixed(1)} ms, p95 ${worst.p95.toFixed(1)} ms, max ${worst.max.toFixed(1)} ms;`
  + ` processor mean ${worst.cpu.mean.toFixed(1)} ms, p95 ${worst.cpu.p95.toFixed(1)} ms, max ${worst.cpu.max.toFixed(1)} ms`);
console.log(`goal under 50 ms for the largest level (p95 of processor time): ${worst.cpu.p95 < 50 ? 'met' : 'NOT met'}`);
