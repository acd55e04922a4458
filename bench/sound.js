// Sound soak bench: thousands of short sounds started, cut off and overlapped in
// the real program, with no sound server, with a null sink, and with a null sink
// taken away mid-run. Prints sounds played and the longest stall of the page's
// thread. With --elements it runs the old way (one media element per clip) to
// compare; that way is expected to stall or freeze where the sound path does not.
'use strict';
const { startProgram } = require('../tests/e2e/program');
const { startNullSink, soak } = require('../tests/e2e/sound-soak');

const count = Number(process.env.SOUNDS || 3000);
const elements = process.argv.includes('--elements');

async function run(name, env, between) {
  const program = await startProgram({ env });
  try {
    await program.ready();
    // The same meter with no sound at all: what the machine's load alone costs.
    const idle = await program.eval(`let last = performance.now(), longest = 0;
      const meter = setInterval(() => { const n = performance.now(); longest = Math.max(longest, n - last); last = n; }, 10);
      await new Promise((r) => setTimeout(r, 5000)); clearInterval(meter); return Math.round(longest);`, 60000);
    const t0 = Date.now();
    const r = await soak(program, { count, slice: 250, between, elements });
    const secs = ((Date.now() - t0) / 1000).toFixed(0);
    console.log(`${name.padEnd(28)} sounds started ${String(r.started).padStart(5)}  played to the end ${String(r.ended).padStart(5)}  `
      + `tones ${String(r.tones).padStart(4)}  longest stall ${String(r.longestStall).padStart(5)} ms  `
      + `longest answer ${String(r.longestRoundTrip).padStart(5)} ms  (${secs} s; silent baseline stall ${idle} ms)`);
  } catch (e) {
    console.log(`${name.padEnd(28)} FAILED: ${e.message}`);
  } finally {
    await program.stop();
  }
}

(async () => {
  console.log(`sound soak, ${count} sounds per run, ${elements ? 'media elements (the old way)' : 'the page\'s sound path'}`);
  await run('no sound server', { PULSE_SERVER: 'unix:/nonexistent/pulse' });
  const sink = await startNullSink();
  if (!sink) {
    console.log('pulseaudio not installed: null-sink runs skipped');
    return;
  }
  await run('null sink', sink.env);
  await sink.stop();
  const dying = await startNullSink();
  await run('null sink, killed mid-run', dying.env, async (done) => { if (done >= count / 3) dying.kill(); });
  await dying.stop();
})();
