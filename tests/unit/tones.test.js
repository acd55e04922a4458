'use strict';
// The tone synthesiser against a fake audio graph that logs every scheduled change:
// the envelope each kind of caller asks for, the glide, and the clean-up after the end.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { loadPage } = require('./harness.js');

function fakeAudio() {
  const log = [];
  const param = (name) => ({
    setValueAtTime: (v, t) => log.push([name, 'set', v, t]),
    linearRampToValueAtTime: (v, t) => log.push([name, 'lin', v, t]),
    exponentialRampToValueAtTime: (v, t) => log.push([name, 'exp', v, t]),
  });
  const gain = { gain: param('gain'), connected: null, connect(to) { gain.connected = to; }, disconnect() { gain.connected = null; } };
  const osc = {
    frequency: param('freq'),
    connect(to) { osc.connected = to; },
    start(t) { log.push(['osc', 'start', t]); },
    stop(t) { log.push(['osc', 'stop', t]); },
  };
  return { log, osc, gain, audio: { destination: 'speakers', createOscillator: () => osc, createGain: () => gain } };
}

const Tones = loadPage(['tones.js']).get('Tones');

test('each envelope is scheduled as its caller asks', () => {
  const cases = [
    {
      what: 'a chime from silence: linear rise, exponential fall',
      asks: { freq: 440, start: 2, peak: 0.18, rise: 2.03, end: 2.28, stop: 2.3 },
      type: 'sine',
      expect: [['freq', 'set', 440, 2], ['gain', 'set', 0, 2], ['gain', 'lin', 0.18, 2.03], ['gain', 'exp', 0.001, 2.28], ['osc', 'start', 2], ['osc', 'stop', 2.3]],
    },
    {
      what: 'a beep from a whisper that glides down: exponential both ways',
      asks: { type: 'square', freq: 1800, glide: 1700, start: 5.01, from: 0.0001, peak: 0.07, rise: 5.02, floor: 0.0001, end: 5.09, stop: 5.11 },
      type: 'square',
      expect: [['freq', 'set', 1800, 5.01], ['freq', 'exp', 1700, 5.09], ['gain', 'set', 0.0001, 5.01], ['gain', 'exp', 0.07, 5.02],
        ['gain', 'exp', 0.0001, 5.09], ['osc', 'start', 5.01], ['osc', 'stop', 5.11]],
    },
    {
      what: 'a held pitch has no glide',
      asks: { type: 'sawtooth', freq: 130, glide: 130, start: 0, peak: 0.08, rise: 0.02, end: 0.38, stop: 0.4 },
      type: 'sawtooth',
      expect: [['freq', 'set', 130, 0], ['gain', 'set', 0, 0], ['gain', 'lin', 0.08, 0.02], ['gain', 'exp', 0.001, 0.38], ['osc', 'start', 0], ['osc', 'stop', 0.4]],
    },
  ];
  for (const c of cases) {
    const f = fakeAudio();
    Tones.tone(f.audio, c.asks);
    assert.deepEqual(f.log, c.expect, c.what);
    assert.equal(f.osc.type, c.type, c.what);
    assert.equal(f.osc.connected, f.gain, c.what);
    assert.equal(f.gain.connected, 'speakers', c.what);
  }
});

test('the gain leaves the graph once its oscillator has ended', () => {
  const f = fakeAudio();
  const osc = Tones.tone(f.audio, { freq: 440, start: 0, peak: 0.1, rise: 0.03, end: 0.28, stop: 0.3 });
  assert.equal(f.gain.connected, 'speakers');
  osc.onended();
  assert.equal(f.gain.connected, null);
});
