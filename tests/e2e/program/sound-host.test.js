// Sound never blocks the page, in the real program: a short soak of short sounds
// started, cut off and overlapped through the page's sound paths, with no sound
// server at all, and with a sound server that has only a null sink and is then
// taken away mid-run. The page must keep answering throughout. (The sound device
// is the edge of the machine: a PulseAudio null sink stands in for one.)
'use strict';
const { test, describe, after } = require('node:test');
const assert = require('node:assert/strict');
const { startProgram } = require('../program');
const { startNullSink, soak } = require('../sound-soak');

// Generous: the shared test machine is slow; a frozen page never answers at all.
const STALL_LIMIT_MS = 3000;

function check(result, what, count) {
  assert.equal(result.started, count, 'every sound was started');
  assert.ok(result.longestStall < STALL_LIMIT_MS, `${what}: the page's thread stood still for ${result.longestStall} ms`);
  assert.ok(result.longestRoundTrip < STALL_LIMIT_MS, `${what}: the page took ${result.longestRoundTrip} ms to answer`);
  for (const s of result.slices) assert.equal(s.mediaElements, 0, 'no media element is ever made');
}

describe('sound soak in the real program', () => {
  const programs = [];
  after(async () => { for (const p of programs) await p.stop(); });

  test('without any sound server, 400 short sounds leave the page answering', async () => {
    const program = await startProgram({ env: { PULSE_SERVER: 'unix:/nonexistent/pulse' } });
    programs.push(program);
    await program.ready();
    const result = await soak(program, { count: 400, slice: 200 });
    check(result, 'no server', 400);
    assert.equal(await program.eval('return document.readyState;'), 'complete');
  });

  test('with a null sink that goes away mid-run, the page keeps answering and keeps its data', async (t) => {
    const sink = await startNullSink();
    if (!sink) {
      t.skip('pulseaudio is not installed');
      return;
    }
    try {
      const program = await startProgram({ env: sink.env });
      programs.push(program);
      await program.ready();
      await program.eval('Store.data.tasks.push({ id: "keep", title: "Keep me", due: "", done: false, doneAt: null }); Store.changed(); return true;');
      const result = await soak(program, {
        count: 600,
        slice: 200,
        between: async (done) => { if (done === 200) sink.kill(); },
      });
      check(result, 'null sink, then none', 600);
      assert.ok(result.ended > 0, 'some sounds played to their end on the null sink');
      assert.ok(result.rests > 0, 'the context was suspended and woken again while the sink was there');
      const tasks = await program.eval('return Store.data.tasks.map((t) => t.title);');
      assert.deepEqual(tasks, ['Keep me']);
    } finally {
      await sink.stop();
    }
  });
});
