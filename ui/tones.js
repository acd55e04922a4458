// The one tone synthesiser: an oscillator through a gain envelope, scheduled on an
// audio context. The assistant's chimes, the robot's beeps and the memory game's
// pads are all made here; each caller owns only its numbers.
const Tones = (() => {
  /**
   * Schedules one tone on `audio` (an AudioContext) and answers its oscillator.
   * The wave `type` sounds at `freq` from `start`, gliding to `glide` by `end`; the gain
   * goes from `from` to `peak` by `rise`, falls to `floor` by `end`; the tone stops at `stop`.
   * The rise is linear from silence and exponential from a small level, as an exponential
   * ramp cannot leave zero. Times are the context's seconds.
   */
  function tone(audio, { type = 'sine', freq, glide = freq, start, from = 0, peak, rise, floor = 0.001, end, stop }) {
    const osc = audio.createOscillator();
    const gain = audio.createGain();
    osc.type = type;
    osc.frequency.setValueAtTime(freq, start);
    if (glide !== freq) osc.frequency.exponentialRampToValueAtTime(glide, end);
    gain.gain.setValueAtTime(from, start);
    if (from > 0) gain.gain.exponentialRampToValueAtTime(peak, rise);
    else gain.gain.linearRampToValueAtTime(peak, rise);
    gain.gain.exponentialRampToValueAtTime(floor, end);
    osc.connect(gain);
    gain.connect(audio.destination);
    osc.onended = () => {
      try { gain.disconnect(); } catch { /* already gone */ }
    };
    osc.start(start);
    osc.stop(stop);
    return osc;
  }

  return { tone };
})();
