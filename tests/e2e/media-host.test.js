// Sound in the real program: a clip made into a Blob plays without any user gesture,
// as the greeting 1.2 s after start needs.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startProgram } = require('./program');

let program;
before(async () => { program = await startProgram(); await program.ready(); });
after(async () => { await program?.stop(); });

test('a Blob clip plays without a user gesture', async () => {
  const result = await program.eval(`
    const rate = 8000, n = rate;
    const buf = new ArrayBuffer(44 + n * 2);
    const v = new DataView(buf);
    const w = (o, s) => { for (let i = 0; i < s.length; i++) v.setUint8(o + i, s.charCodeAt(i)); };
    w(0, 'RIFF'); v.setUint32(4, 36 + n * 2, true); w(8, 'WAVE'); w(12, 'fmt ');
    v.setUint32(16, 16, true); v.setUint16(20, 1, true); v.setUint16(22, 1, true);
    v.setUint32(24, rate, true); v.setUint32(28, rate * 2, true); v.setUint16(32, 2, true); v.setUint16(34, 16, true);
    w(36, 'data'); v.setUint32(40, n * 2, true);
    for (let i = 0; i < n; i++) v.setInt16(44 + i * 2, Math.sin(i / 5) * 8000, true);
    const audio = new Audio(URL.createObjectURL(new Blob([buf], { type: 'audio/wav' })));
    try { await audio.play(); } catch (e) { return { refused: e.name }; }
    await new Promise((r) => setTimeout(r, 500));
    return { time: audio.currentTime, paused: audio.paused };`);
  assert.equal(result.refused, undefined, 'playback is not refused');
  assert.ok(result.time > 0.1, `the clip advances (${result.time} s)`);
});
