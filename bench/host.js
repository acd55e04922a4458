// Measures the real program (test build) under Xvfb and prints figures:
// exec → first page paint (median of several starts), memory (PSS) of the
// program and WebKit's helper processes, and the bridge round trip.
'use strict';
const { startProgram, startDisplay, sleep } = require('../tests/e2e/program');
const { processTree, memoryOf } = require('../tests/e2e/proctree');

const median = (xs) => { const s = [...xs].sort((a, b) => a - b); return s[Math.floor(s.length / 2)]; };

async function firstPaint(display, env = {}) {
  const program = await startProgram({ display, env });
  try {
    await program.ready();
    // WebKitGTK has no paint timing entries; the page notes its first frames instead.
    const paint = await program.eval(`return window.__rivoriFirstFrame ?? null;`);
    return paint ? paint - program.startedAt : NaN;
  } finally {
    await program.stop();
  }
}

(async () => {
  const display = await startDisplay();
  try {
    const runs = Number(process.env.RUNS || 5);
    const times = [];
    for (let i = 0; i < runs; i++) times.push(await firstPaint(display));
    console.log(`exec -> first page paint: median ${median(times).toFixed(0)} ms over ${runs} starts (${times.map((t) => t.toFixed(0)).join(', ')})`);

    const program = await startProgram({ display });
    try {
      await program.ready();
      await sleep(3000);
      let total = 0;
      for (const [pid, { name }] of processTree(program.child.pid)) {
        const kib = memoryOf(pid).pss;
        if (!kib) continue;
        total += kib;
        console.log(`memory (PSS): ${name.padEnd(22)} ${(kib / 1024).toFixed(1)} MiB`);
      }
      console.log(`memory (PSS): total                  ${(total / 1024).toFixed(1)} MiB`);

      // The engine's clock is coarse (1 ms), so time batches of calls rather than single ones.
      const rt = await program.eval(`const batches = [];
        for (let b = 0; b < 10; b++) {
          const t = performance.now();
          for (let i = 0; i < 100; i++) await rivoriHost.invoke('window_state');
          batches.push((performance.now() - t) / 100);
        }
        batches.sort((a, b) => a - b);
        return { median: batches[5], best: batches[0] };`, 60000);
      console.log(`bridge round trip: median ${rt.median.toFixed(3)} ms per call (10 batches of 100 sequential calls; best batch ${rt.best.toFixed(3)} ms)`);
    } finally {
      await program.stop();
    }
  } finally {
    await display.stop();
  }
})().catch((e) => { console.error(e); process.exit(1); });
