// The assistant's voice: picks a line of the current persona, shows it under
// the eye, plays its recording (named by the line's content) and the talking
// clock's pieces, queues automatic notices, and owns the sound button.
'use strict';

const Rivori = (() => {
  const FADE_MS = 12000;
  const INFO_MS = 10000;
  const HANDOFF_MS = 2500;
  const PIECE_PAUSE_MS = 220;

  const lastPicked = new Map();
  const queue = [];
  const missing = new Set();
  let token = 0;
  let speaking = false;
  let clip = null;
  let fadeTimer = null;
  let handoffTimer = null;
  // The situation and detail of the line under the eye, while it is there.
  let shown = null;

  const $ = (id) => document.getElementById(id);
  const wait = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const box = () => $('speech') || document.querySelector('.speech');

  function settings() {
    return (Store.data && Store.data.settings) || {};
  }

  const soundOn = () => settings().sound !== false;
  const lang = () => I18n.current;
  const prefix = () => (typeof Persona !== 'undefined' ? Persona.prefix : 'rivori');
  const voiceDir = () => (typeof Persona !== 'undefined' ? Persona.voiceDir(lang()) : `voice/${lang()}`);

  function eye(state) {
    if (typeof Ring !== 'undefined') Ring.setState(state);
  }
  const eyeState = () => (typeof Ring !== 'undefined' ? Ring.state : 'idle');

  /** Milliseconds a line stays when it is not heard: about the time to read it aloud. */
  function readingTime(line) {
    return Math.min(6500, 1600 + 55 * Array.from(line).length);
  }

  /** A random line for the situation, never the one picked last time for the same list. */
  function pick(situation) {
    const key = `${prefix()}.${situation}`;
    const lines = typeof I18n !== 'undefined' ? I18n.list(key) : [];
    const n = lines.length;
    if (!n) return null;
    let i = Math.floor(Math.random() * n);
    if (n > 1 && i === lastPicked.get(key)) i = (i + 1 + Math.floor(Math.random() * (n - 1))) % n;
    lastPicked.set(key, i);
    return lines[i];
  }

  /** Clip code: the first 12 hex digits of the SHA-1 of the NFC-normalised, trimmed, UTF-8 text. */
  async function code(text) {
    const bytes = new TextEncoder().encode(String(text).normalize('NFC').trim());
    const digest = await crypto.subtle.digest('SHA-1', bytes);
    return Array.from(new Uint8Array(digest).subarray(0, 6), (b) => b.toString(16).padStart(2, '0')).join('');
  }

  // Clips come from the program's own files and play through the shared sound
  // module, which never blocks the page and gives up on a clip that hangs.
  // A missing clip is the ordinary case: it resolves false without a message.
  async function playFile(path, my) {
    if (!soundOn() || my !== token || missing.has(path)) return false;
    const playing = Sound.play(path, () => soundOn() && my === token);
    clip = playing;
    const ok = await playing.done;
    if (clip === playing) clip = null;
    if (playing.status === 404) missing.add(path);
    return ok;
  }

  async function playLine(line, my) {
    if (!soundOn() || my !== token) return false;
    let name;
    try {
      name = await code(line);
    } catch {
      return false;
    }
    return playFile(`${voiceDir()}/${name}.mp3`, my);
  }

  function setStatusHidden(hidden) {
    const s = $('status');
    if (s) s.hidden = hidden;
  }

  function setTexts(line, info) {
    const l = $('rivori-line');
    const d = $('rivori-detail');
    if (l) l.textContent = line;
    if (d) d.textContent = info;
  }

  function markSpeaking(on) {
    const b = box();
    if (b) b.classList.toggle('speaking', on);
  }

  function cancelFade() {
    clearTimeout(fadeTimer);
    fadeTimer = null;
  }

  function fadeAfter(ms) {
    cancelFade();
    fadeTimer = setTimeout(() => {
      fadeTimer = null;
      shown = null;
      setTexts('', '');
      setStatusHidden(false);
    }, ms);
  }

  // The end of a line: the voice is free, the text fades later, and the first
  // waiting notice follows after a short pause.
  function endLine() {
    speaking = false;
    eye('idle');
    markSpeaking(false);
    fadeAfter(FADE_MS);
    if (queue.length && !handoffTimer) {
      const next = queue.shift();
      handoffTimer = setTimeout(() => {
        handoffTimer = null;
        sayLater(next.situation, next.info);
      }, HANDOFF_MS);
    }
  }

  /** Speaks a line for the situation now, cutting off whatever plays; pieces follow the line. */
  async function say(situation, info = '', pieces = []) {
    const line = pick(situation);
    if (line === null) return;
    stop();
    const my = token;
    speaking = true;
    cancelFade();
    const reading = wait(readingTime(line));
    shown = { situation, info: info == null ? '' : String(info) };
    setTexts(line, shown.info);
    markSpeaking(true);
    setStatusHidden(true);
    eye('speak');

    const played = await playLine(line, my);
    if (!played) await reading;
    if (pieces && pieces.length && my === token) {
      const dir = voiceDir();
      for (const piece of pieces) {
        await wait(PIECE_PAUSE_MS);
        if (my !== token) break;
        await playFile(`${dir}/klok/${piece}.mp3`, my);
      }
    }
    if (my !== token) return;
    endLine();
  }

  /** Queues an automatic notice: spoken now when the voice is free, else once per situation. */
  function sayLater(situation, info = '') {
    if (!speaking) {
      say(situation, info);
      return;
    }
    if (!queue.some((e) => e.situation === situation)) queue.push({ situation, info });
  }

  /** Shows an information text under the eye, without a line and without sound, for 10 s. */
  function show(info) {
    stop();
    cancelFade();
    shown = null;
    setTexts('', info == null ? '' : String(info));
    setStatusHidden(true);
    if (eyeState() === 'speak') eye('idle');
    markSpeaking(false);
    fadeAfter(INFO_MS);
  }

  /**
   * Something the user asked to open did not open: the console keeps the detail,
   * the user reads why in their own language (a missing target or no program for it).
   */
  function openFailed(err) {
    console.error('Openen mislukt', err);
    const message = String((err && err.message) || err || '');
    const key = /no such file|not found|does not exist|not a valid launcher/i.test(message) ? 'open.missing' : 'open.failed';
    show(typeof I18n !== 'undefined' ? I18n.t(key) : key);
  }

  /** Stops the current utterance; a say in progress ends at its next step. */
  function stop() {
    token += 1;
    speaking = false;
    if (clip) {
      const c = clip;
      clip = null;
      c.stop();
    }
  }

  /** Empties everything on screen and waiting: nothing of another language or persona stays. */
  function clearLine() {
    stop();
    shown = null;
    queue.length = 0;
    clearTimeout(handoffTimer);
    handoffTimer = null;
    cancelFade();
    setTexts('', '');
    setStatusHidden(false);
    markSpeaking(false);
    if (eyeState() === 'speak') eye('idle');
  }

  /** The greeting for the local hour: night before 5, morning before 12, afternoon before 18. */
  function greeting() {
    const h = new Date().getHours();
    let key = 'greeting.evening';
    if (h < 5) key = 'greeting.night';
    else if (h < 12) key = 'greeting.morning';
    else if (h < 18) key = 'greeting.afternoon';
    return say(key);
  }

  /** Redraws the sound button: crossed when muted, with the matching tooltip. */
  function drawSound() {
    const btn = $('btn-sound');
    if (!btn) return;
    const on = soundOn();
    const key = on ? 'sound.on' : 'sound.off';
    btn.classList.toggle('muted', !on);
    btn.dataset.i18nTitle = key;
    const text = typeof I18n !== 'undefined' ? I18n.t(key) : key;
    btn.title = text;
    btn.setAttribute('aria-label', text);
  }

  function toggleSound() {
    const s = Store.data ? Store.data.settings : null;
    if (!s) return;
    const on = !soundOn();
    s.sound = on;
    if (!on && speaking) {
      // The clip stops; the line still ends properly (eye at rest, fade, next notice).
      stop();
      endLine();
    } else if (!on) {
      stop();
    }
    if (typeof Store.persist === 'function') Store.persist();
    drawSound();
  }

  /**
   * A reminder was confirmed (the banner's or the robot's OK): its line under the eye
   * goes at once, spoken or not, and a reminder notice still waiting for it is dropped.
   */
  function settleReminder(text) {
    const detail = text == null ? '' : String(text);
    for (let i = queue.length - 1; i >= 0; i -= 1) {
      if (queue[i].situation === 'reminder' && queue[i].info === detail) queue.splice(i, 1);
    }
    if (!shown || shown.situation !== 'reminder' || shown.info !== detail) return;
    const wasSpeaking = speaking;
    stop();
    if (wasSpeaking) endLine();
    cancelFade();
    shown = null;
    setTexts('', '');
    setStatusHidden(false);
    markSpeaking(false);
  }
  document.addEventListener('reminder-settled', (e) => settleReminder(e.detail));

  document.addEventListener('langchange', () => {
    clearLine();
    drawSound();
  });
  document.addEventListener('modechange', clearLine);

  function bindButton() {
    const btn = $('btn-sound');
    if (btn) btn.addEventListener('click', toggleSound);
  }
  if ($('btn-sound')) bindButton();
  else document.addEventListener('DOMContentLoaded', bindButton);

  return {
    say,
    sayLater,
    show,
    openFailed,
    stop,
    greeting,
    code,
    pick,
    clearLine,
    drawSound,
    readingTime,
    isSpeaking: () => speaking,
    get queued() { return queue.map((e) => e.situation); },
  };
})();

/** The talking clock: names of the recorded pieces that read out a time or a weekday. */
const SpokenClock = (() => {
  /** Pieces for the time of d: Dutch in 24 hours, English in 12 (0 read as 12). */
  function time(d = new Date()) {
    const h = d.getHours();
    const m = d.getMinutes();
    const dutch = typeof I18n !== 'undefined' && I18n.current === 'nl';
    const H = dutch ? h : (h % 12 || 12);
    return m === 0 ? [`u${H}`] : [`h${H}`, `m${m}`];
  }

  /** The piece for the weekday of d: d0 (Sunday) to d6 (Saturday). */
  function weekday(d = new Date()) {
    return `d${d.getDay()}`;
  }

  return { time, weekday };
})();
