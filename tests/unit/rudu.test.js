'use strict';
// The helper robot in jsdom with a hand-turned clock: its own acts, dozing, bounds in a
// narrow window, its sounds against a fake audio graph, and what it must never block.
const { test, describe, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const { loadPage, fetchUiFile, uiFile } = require('./harness.js');
const { fakeTime } = require('./fake-time.js');
const Random = require('../../ui/random.js');

const MIN = 60000;
const EN = JSON.parse(uiFile('lang/rudu.en.json'));
const NL = JSON.parse(uiFile('lang/rudu.nl.json'));
const plain = (x) => JSON.parse(JSON.stringify(x));
/** A balloon text as shown: the beep's asterisks only mark its italics. */
const shown = (key) => EN[key].replace(/\*/g, '');

/**
 * A fake audio graph: every oscillator and gain the robot makes, with each call on
 * their parameters, against a context whose time stands at `currentTime`.
 */
function fakeAudio() {
  const made = { contexts: 0, oscillators: [] };
  const param = (log) => ({
    setValueAtTime: (v, t) => log.push(['set', v, t]),
    exponentialRampToValueAtTime: (v, t) => log.push(['exp', v, t]),
    linearRampToValueAtTime: (v, t) => log.push(['lin', v, t]),
  });
  class FakeAudioContext {
    constructor() {
      made.contexts += 1;
      this.currentTime = 5;
      this.state = 'running';
      this.destination = { name: 'speakers' };
    }
    createOscillator() {
      const osc = { type: 'sine', freq: [], gain: null, startAt: null, stopAt: null };
      osc.frequency = param(osc.freq);
      osc.connect = (g) => { osc.gain = g.log; };
      osc.start = (t) => { osc.startAt = t; };
      osc.stop = (t) => { osc.stopAt = t; };
      made.oscillators.push(osc);
      return osc;
    }
    createGain() {
      const log = [];
      return { log, gain: param(log), connect() {} };
    }
  }
  return { made, FakeAudioContext };
}

const pages = [];
afterEach(() => {
  for (const p of pages.splice(0)) p.close();
});

/**
 * A page with the robot started at a fixed time, in English. Frames come every 16 ms of
 * the fake clock; `reduced` makes the page prefer reduced motion.
 */
async function robot({ rudu, sound, width = 1280, height = 780, reduced = false, seed = 7 } = {}) {
  const clock = fakeTime(new Date(2025, 2, 3, 10, 0).getTime(), { settle: 1 });
  const audio = fakeAudio();
  const page = loadPage(['i18n.js', 'store.js', 'tones.js', 'sound.js', 'rudu.js'], {
    useIndex: true,
    globals: {
      ...clock.globals,
      fetch: fetchUiFile,
      requestAnimationFrame: (fn) => clock.globals.setTimeout(() => fn(clock.now()), 16),
      cancelAnimationFrame: (id) => clock.globals.clearTimeout(id),
      matchMedia: (q) => ({ matches: reduced && q.includes('reduce'), media: q, addEventListener() {}, removeEventListener() {} }),
      AudioContext: audio.FakeAudioContext,
    },
  });
  pages.push(page);
  const { window, document } = page;
  Object.defineProperty(window, 'innerWidth', { configurable: true, value: width });
  Object.defineProperty(window, 'innerHeight', { configurable: true, value: height });
  const Store = page.get('Store');
  if (rudu) Store.data.settings.rudu = rudu;
  if (sound !== undefined) Store.data.settings.sound = sound;
  await page.get('I18n').set('en');
  const Rudu = page.get('Rudu');
  Rudu.random = Random.minStd(seed);
  Rudu.init();
  const $ = (id) => document.getElementById(id);
  const fire = (target, type, init = {}) => {
    const Ctor = type.startsWith('pointer') ? (window.PointerEvent || window.MouseEvent) : type.startsWith('key') ? window.KeyboardEvent : window.MouseEvent;
    target.dispatchEvent(new Ctor(type, { bubbles: true, cancelable: true, ...init }));
  };
  return {
    page, clock, audio, Store, Rudu, document, window, $,
    balloon: () => ($('rudu-balloon').hidden ? null : $('rudu-balloon').textContent),
    settings: () => plain(Store.data.settings.rudu),
    fire,
    key: (key) => fire(document.body, 'keydown', { key }),
    resize(w) {
      Object.defineProperty(window, 'innerWidth', { configurable: true, value: w });
      window.dispatchEvent(new window.Event('resize'));
    },
  };
}

describe('acting by itself', () => {
  const { decide, EVERY_MIN } = loadPage(['rudu.js']).get('Rudu').logic;

  test('the often table: minutes between tips or gifts, and the glance chance per check', () => {
    const cases = [
      { often: 1, every: 40, glance: 0.12 },
      { often: 2, every: 15, glance: 0.24 },
      { often: 3, every: 5, glance: 0.36 },
    ];
    for (const c of cases) {
      assert.equal(EVERY_MIN[c.often], c.every);
      const state = (sinceAction) => ({ now: 100 * MIN, lastInput: 100 * MIN, lastAction: 100 * MIN - sinceAction, often: c.often, pose: 'stil' });
      // Exactly at the interval it only glances; just past it, a tip or a gift.
      assert.notEqual(decide(state(c.every * MIN), () => 0).act, 'tip', `often ${c.often}`);
      assert.equal(decide(state(c.every * MIN + 1), () => 0.74).act, 'tip', `often ${c.often}`);
      assert.equal(decide(state(c.every * MIN + 1), () => 0.75).act, 'gift', `often ${c.often}`);
      // Glances at the table's rate over many checks of a seeded source.
      const random = Random.minStd(c.often * 101);
      let glances = 0;
      const N = 20000;
      for (let i = 0; i < N; i += 1) if (decide(state(MIN), random).act === 'glance') glances += 1;
      assert.ok(Math.abs(glances / N - c.glance) < 0.015, `often ${c.often}: ${glances / N}`);
    }
  });

  test('over two busy hours, tips and gifts come just after each interval; never with often 0', async () => {
    for (const often of [0, 1, 2, 3]) {
      const r = await robot({ rudu: { often, follow: false, paused: false, hidden: false }, reduced: true, seed: 11 + often });
      const acts = [];
      for (let s = 20; s <= 120 * 60; s += 20) {
        if (s % 60 === 0) r.key('Shift');
        await r.clock.advance(20000);
        // Every tip or gift balloon is gone before the next check.
        const text = r.balloon();
        if (text) acts.push({ s, text });
      }
      const tips = EN['rudu.tips'];
      const gifts = EN['rudu.act.gift'];
      if (often === 0) {
        assert.deepEqual(acts, [], 'often 0 never acts');
        continue;
      }
      assert.ok(acts.length >= 2, `often ${often}: ${acts.length} acts`);
      for (const a of acts) assert.ok([...tips, ...gifts].map((x) => x.replace(/\*/g, '')).includes(a.text), a.text);
      const gaps = acts.map((a, i) => a.s - (i ? acts[i - 1].s : 0));
      const every = [0, 40, 15, 5][often] * 60;
      // The first check past the interval, measured from the last act or the start.
      for (const gap of gaps) assert.ok(gap > every && gap <= every + 20, `often ${often}: gap ${gap} s`);
    }
  });

  test('dozes after 30 minutes without input and wakes at the first check after new input', async () => {
    const r = await robot({ rudu: { often: 1, follow: true, paused: false, hidden: false } });
    await r.clock.advance(30 * MIN);
    assert.notEqual(r.Rudu.pose, 'slapen');
    await r.clock.advance(20000);
    assert.equal(r.Rudu.pose, 'slapen');
    await r.clock.advance(10 * MIN);
    assert.equal(r.Rudu.pose, 'slapen', 'it keeps sleeping without input');
    r.fire(r.window, 'wheel');
    assert.equal(r.Rudu.pose, 'slapen', 'input alone does not wake it before the next check');
    await r.clock.advance(20000);
    assert.notEqual(r.Rudu.pose, 'slapen');
    assert.equal(r.settings().paused, false, 'dozing is not pausing');
  });
});

describe('place and bounds', () => {
  test('in a narrow window every programme keeps the robot 8 px inside the edge', async () => {
    const r = await robot({ width: 200 });
    const max = 200 - 90 - 8;
    let furthest = 0;
    const watch = async (ms) => {
      for (let t = 0; t < ms; t += 16) {
        await r.clock.advance(16);
        furthest = Math.max(furthest, r.Rudu.x);
        assert.ok(r.Rudu.x >= 8, `x ${r.Rudu.x}`);
      }
    };
    r.document.dispatchEvent(new r.window.CustomEvent('task-done', { detail: { title: 'Bins' } }));
    await watch(8000);
    assert.equal(furthest, max);
    assert.equal(r.Rudu.x, 26);
    assert.equal(r.Rudu.busy, false);
    r.document.dispatchEvent(new r.window.CustomEvent('rivori-reminder', { detail: '09:00 · Dentist' }));
    await watch(3000);
    assert.equal(r.Rudu.x, 10, 'half the width minus the robot');
    r.$('rudu-balloon').querySelector('[data-name="ok"]').click();
    await watch(3000);
    // A window that shrinks pulls the robot in.
    r.Rudu.driveTo(100, 130);
    await watch(2000);
    r.resize(150);
    assert.equal(r.Rudu.x, 150 - 98);
    assert.equal(r.$('rudu').style.left, '52px');
  });

  test('placement rules of the balloon and the menu', () => {
    const { balloonPlace, menuPlace, followTarget } = loadPage(['rudu.js']).get('Rudu').logic;
    const win = { width: 1280, height: 780 };
    assert.deepEqual(plain(balloonPlace(26, win, { width: 270, height: 80 })), { left: 31, top: 780 - 34 - 120 - 80 - 10, tail: 40 });
    assert.deepEqual(plain(balloonPlace(200, { width: 300, height: 200 }, { width: 270, height: 80 })), { left: 22, top: 48, tail: 223 }, 'left limited by the right edge, top by the title bar');
    assert.deepEqual(plain(menuPlace(1200, win, { width: 290, height: 150 })), { left: 1280 - 290 - 8, top: 466 });
    // Following the pointer: home at least, 170 px from home at most.
    assert.deepEqual([0, 71, 200, 600].map(followTarget), [26, 26, 155, 196]);
  });

  test('with reduced motion a drive is a jump, facing the way it went', async () => {
    const r = await robot({ reduced: true });
    assert.equal(await r.Rudu.driveTo(300, 130, 'vasthouden'), true);
    assert.equal(r.Rudu.x, 300);
    assert.equal(r.Rudu.pose, 'vasthouden');
    r.Rudu.driveTo(100);
    assert.equal(r.Rudu.facing, -1);
    assert.equal(r.$('rudu').querySelector('.rudu-body').style.transform, 'scaleX(-1)');
  });

  test('driving bumps along: alternate poses every 0.18 s, lifted on odd steps, a tick each step', async () => {
    const r = await robot();
    const poses = [];
    r.Rudu.driveTo(26 + 130, 130);
    for (let t = 0; t < 1100; t += 16) {
      await r.clock.advance(16);
      if (poses[poses.length - 1] !== r.Rudu.pose) poses.push(r.Rudu.pose);
      if (r.Rudu.pose === 'ingetrokken') assert.match(r.$('rudu').querySelector('.rudu-body').style.transform, /translateY\(-2px\)/);
    }
    assert.deepEqual(poses.slice(0, 5), ['stil', 'ingetrokken', 'stil', 'ingetrokken', 'stil']);
    assert.equal(r.Rudu.x, 156);
    assert.equal(r.Rudu.pose, 'stil');
    const ticks = r.audio.made.oscillators.filter((o) => o.freq[0][1] === 3000);
    assert.equal(ticks.length, 5, 'one tick per step over a one-second drive');
  });
});

describe('stored settings', () => {
  test('damaged or missing robot settings are repaired at start-up; sound values and unknown members are kept', async () => {
    const D = { often: 2, follow: true, paused: false, hidden: false };
    const cases = [
      { stored: undefined, want: D },
      { stored: null, want: D },
      { stored: 'often', want: D },
      { stored: [1, 2], want: D },
      { stored: { often: 7, follow: 'yes', paused: 1, hidden: null }, want: D },
      { stored: { often: 1.5 }, want: D },
      { stored: { often: '3', follow: false }, want: { ...D, follow: false } },
      { stored: { often: 0, follow: false, paused: true, hidden: false, later: 'kept' }, want: { often: 0, follow: false, paused: true, hidden: false, later: 'kept' } },
    ];
    for (const c of cases) {
      const r = await robot({ rudu: c.stored });
      assert.deepEqual(r.settings(), c.want, JSON.stringify(c.stored));
      assert.equal(r.Rudu.pose, c.want.paused ? 'slapen' : 'stil', JSON.stringify(c.stored));
      assert.equal(r.$('rudu').hidden, false);
    }
  });
});

describe('gifts and glances', () => {
  test('a gift: carried raised to 186, put down lowered with its own text, then home happy and free', async () => {
    // Each seed's first pick chooses one gift: 0 cap, 1 nut, 2 top.
    const firstPick = (seed) => Math.floor(Random.minStd(seed)() * 3);
    for (const kind of [0, 1, 2]) {
      let seed = 1;
      while (firstPick(seed) !== kind) seed += 1;
      const r = await robot({ seed });
      r.Rudu.gift();
      assert.deepEqual(plain(r.Rudu.carried), { kind: ['cap', 'nut', 'top'][kind], raised: true });
      assert.equal(r.Rudu.busy, true);
      for (let t = 0; t < 3000 && r.Rudu.pose !== 'pakken'; t += 16) await r.clock.advance(16);
      assert.equal(r.Rudu.x, 186);
      assert.deepEqual(plain(r.Rudu.carried), { kind: ['cap', 'nut', 'top'][kind], raised: false });
      assert.equal(r.balloon(), EN['rudu.act.gift'][kind].replace(/\*/g, ''));
      await r.clock.advance(1700);
      assert.equal(r.Rudu.pose, 'blij');
      assert.equal(r.Rudu.carried, null);
      await r.clock.advance(4000);
      assert.equal(r.Rudu.x, 26);
      assert.equal(r.Rudu.pose, 'stil');
      assert.equal(r.Rudu.busy, false);
    }
  });

  test('a glance looks about silently and rests again within 1.8 to 3.3 s', async () => {
    // With often 3 and a source that always answers 0, every check glances.
    const r = await robot({ rudu: { often: 3, follow: false, paused: false, hidden: false } });
    r.Rudu.random = () => 0;
    await r.clock.advance(20000);
    assert.equal(r.Rudu.pose, 'kijkt-omlaag');
    assert.equal(r.balloon(), null);
    assert.equal(r.audio.made.oscillators.length, 0);
    await r.clock.advance(1790);
    assert.equal(r.Rudu.pose, 'kijkt-omlaag');
    await r.clock.advance(20);
    assert.equal(r.Rudu.pose, 'stil');
  });
});

describe('sounds against a fake audio graph', () => {
  const close = (a, b) => Math.abs(a - b) < 1e-9;
  /** What one call of beep(name) put on the graph: per tone { wave, from, to, start, end, level }. */
  const play = (r, name) => {
    r.audio.made.oscillators.length = 0;
    r.Rudu.beep(name);
    return r.audio.made.oscillators.map((o) => {
      const [[, from, start]] = o.freq;
      const end = o.gain[2][2];
      // Every tone: set 10 ms after the call (the context stands at 5 s), an exponential glide
      // to its end pitch (none for a steady tone), a 10 ms rise, a fall at its end, a stop 20 ms later.
      assert.ok(start >= 5.01 - 1e-9, `${name}: starts ${start}`);
      if (o.freq.length > 1) assert.deepEqual([o.freq[1][0], o.freq[1][2]], ['exp', end], name);
      assert.deepEqual(o.gain.map(([kind]) => kind), ['set', 'exp', 'exp'], name);
      assert.ok(close(o.gain[0][1], 0.0001) && close(o.gain[2][1], 0.0001), `${name}: from and back to silence`);
      assert.ok(close(o.gain[0][2], start) && close(o.gain[1][2], start + 0.01), `${name}: a 10 ms rise`);
      assert.ok(close(o.startAt, start) && close(o.stopAt, end + 0.02), `${name}: stops 20 ms after its end`);
      return { wave: o.type, from, to: o.freq.length > 1 ? o.freq[1][1] : from, start, end, level: o.gain[1][1] };
    });
  };

  test('each sound the robot makes is a short, quiet tone pattern of its own kind', async () => {
    const r = await robot();
    const heard = Object.fromEntries(['beep', 'double', 'question', 'happy', 'sleep', 'tick'].map((name) => [name, play(r, name)]));
    for (const [name, tones] of Object.entries(heard)) {
      assert.ok(tones.length >= 1, `${name} is heard`);
      for (const t of tones) {
        assert.ok(t.from >= 100 && t.from <= 5000 && t.to >= 100 && t.to <= 5000, `${name}: audible pitch`);
        assert.ok(t.level > 0 && t.level <= 0.1, `${name}: quiet (${t.level})`);
        assert.ok(t.end - t.start > 0 && t.end - t.start <= 1, `${name}: short`);
      }
      tones.slice(1).forEach((t, i) => assert.ok(t.start >= tones[i].end, `${name}: tones one after another`));
    }
    assert.equal(heard.double.length, 2, 'double: two tones');
    assert.ok(heard.question[0].to > heard.question[0].from, 'a question rises');
    assert.equal(heard.sleep[0].wave, 'sine');
    assert.ok(heard.sleep[0].to < heard.sleep[0].from, 'falling asleep sinks');
    const longest = (tones) => Math.max(...tones.map((t) => t.end - t.start));
    assert.ok(Object.values(heard).every((tones) => longest(heard.sleep) >= longest(tones)), 'sleep is the longest tone');
    assert.ok(Object.values(heard).every((tones) => longest(heard.tick) <= longest(tones)), 'a tick is the shortest');
    assert.ok(Object.values(heard).every((tones) => heard.tick[0].level <= tones[0].level), 'a tick is the quietest');
    assert.ok(heard.happy.length === 3 && heard.happy.every((t, i) => t.from === t.to && (i === 0 || t.from > heard.happy[i - 1].from)),
      'happy: three steady tones going up');
    assert.deepEqual(play(r, 'no-such-sound'), [], 'an unknown sound is silent');
    assert.equal(r.audio.made.contexts, 1, 'the page\'s one audio context, made at the first beep');
  });

  test('with sound off no synthesiser is made, yet the robot moves and talks', async () => {
    const r = await robot({ sound: false });
    r.Rudu.pause();
    r.Rudu.resume();
    r.document.dispatchEvent(new r.window.CustomEvent('task-done', { detail: { title: 'x' } }));
    await r.clock.advance(3000);
    assert.ok(r.Rudu.x > 26);
    assert.equal(r.balloon(), shown('rudu.act.pickup'));
    assert.equal(r.audio.made.contexts, 0);
  });
});

describe('programmes', () => {
  test('ticking off with often at never does nothing; a reminder is brought even then, and ends by itself after 15 s', async () => {
    const r = await robot({ rudu: { often: 0, follow: true, paused: false, hidden: false } });
    r.document.dispatchEvent(new r.window.CustomEvent('task-done', { detail: { title: 'x' } }));
    await r.clock.advance(5000);
    assert.equal(r.Rudu.x, 26);
    assert.equal(r.Rudu.busy, false);
    r.document.dispatchEvent(new r.window.CustomEvent('rivori-reminder', { detail: '14:00 · Swimming' }));
    assert.equal(r.Rudu.carried.kind, 'note');
    await r.clock.advance(4000);
    assert.equal(r.Rudu.x, 446);
    assert.equal(r.balloon(), `${shown('rudu.act.bring')}14:00 · SwimmingOK`);
    assert.equal(r.$('rudu-balloon').querySelector('.rudu-beep').textContent, 'Beep beep!');
    // It arrived after about 2.5 s, so the balloon goes at about 17.5 s.
    await r.clock.advance(13000);
    assert.ok(r.balloon(), 'still shown just before 15 s');
    await r.clock.advance(1000);
    assert.equal(r.balloon(), null);
    assert.equal(r.Rudu.carried, null);
    await r.clock.advance(4000);
    assert.equal(r.Rudu.x, 26);
    assert.equal(r.Rudu.busy, false);
    assert.equal(r.Rudu.pose, 'stil');
  });

  test('a reminder raised before the robot was started is brought once it starts', async () => {
    const clock = fakeTime(Date.now(), { settle: 1 });
    const page = loadPage(['i18n.js', 'store.js', 'tones.js', 'sound.js', 'rudu.js'], { useIndex: true, globals: { ...clock.globals, fetch: fetchUiFile } });
    pages.push(page);
    await page.get('I18n').set('en');
    page.document.dispatchEvent(new page.window.CustomEvent('rivori-reminder', { detail: '09:00 · Early' }));
    const Rudu = page.get('Rudu');
    Rudu.init();
    assert.equal(Rudu.busy, true);
    assert.equal(Rudu.carried.kind, 'note');
  });

  test('reminders arriving together are brought one after the other; a reminder confirmed elsewhere is let go', async () => {
    const r = await robot({ rudu: { often: 0, follow: false, paused: false, hidden: false } });
    const settled = [];
    r.document.addEventListener('reminder-settled', (e) => settled.push(e.detail));
    const remind = (text) => r.document.dispatchEvent(new r.window.CustomEvent('rivori-reminder', { detail: text }));
    remind('14:00 · Swimming');
    remind('14:00 · Piano');
    remind('14:00 · Tea');
    await r.clock.advance(4000);
    assert.ok(r.balloon().includes('Swimming'), 'the first is shown');
    assert.deepEqual(plain(r.Rudu.reminders), ['14:00 · Swimming', '14:00 · Piano', '14:00 · Tea']);
    // Its own OK: the others hear it was confirmed, and the next one comes.
    r.$('rudu-balloon').querySelector('button[data-name="ok"]').click();
    assert.deepEqual(settled, ['14:00 · Swimming']);
    await r.clock.advance(1000);
    assert.ok(r.balloon().includes('Piano'), 'the second follows, not over the first');
    // The third is confirmed elsewhere before its turn: it is not brought.
    r.document.dispatchEvent(new r.window.CustomEvent('reminder-settled', { detail: '14:00 · Tea' }));
    assert.deepEqual(plain(r.Rudu.reminders), ['14:00 · Piano']);
    // The second's own 15 s end: not a confirmation; home and free.
    await r.clock.advance(16000);
    assert.equal(r.balloon(), null);
    assert.deepEqual(settled, ['14:00 · Swimming', '14:00 · Tea'], 'only the test\'s own word for Tea');
    await r.clock.advance(5000);
    assert.equal(r.Rudu.x, 26);
    assert.equal(r.Rudu.busy, false);
    // Confirmed elsewhere while shown: the balloon goes without a second confirmation.
    remind('15:00 · Bus');
    await r.clock.advance(4000);
    r.document.dispatchEvent(new r.window.CustomEvent('reminder-settled', { detail: '15:00 · Bus' }));
    assert.equal(r.balloon(), null);
    assert.deepEqual(settled, ['14:00 · Swimming', '14:00 · Tea', '15:00 · Bus'], 'the robot does not answer it again');
    await r.clock.advance(5000);
    assert.equal(r.Rudu.busy, false);
  });

  test('a reminder is not brought while paused or hidden', async () => {
    for (const rudu of [{ paused: true }, { hidden: true }]) {
      const r = await robot({ rudu: { often: 2, follow: true, paused: false, hidden: false, ...rudu } });
      r.document.dispatchEvent(new r.window.CustomEvent('rivori-reminder', { detail: '14:00 · x' }));
      await r.clock.advance(5000);
      assert.equal(r.Rudu.x, 26, JSON.stringify(rudu));
      assert.equal(r.balloon(), null);
    }
  });

  test('following: only the bottom 200 px, at most 170 px from home, home again 5 s after arriving', async () => {
    const r = await robot();
    const move = (clientX, clientY) => r.fire(r.window, 'pointermove', { clientX, clientY });
    move(900, 100);
    await r.clock.advance(3000);
    assert.equal(r.Rudu.x, 26, 'the top of the window never draws it');
    move(900, 700);
    await r.clock.advance(1000);
    assert.ok(r.Rudu.x > 26 && r.Rudu.x < 196);
    await r.clock.advance(1000);
    assert.equal(r.Rudu.x, 196);
    assert.equal(r.Rudu.facing, 1);
    await r.clock.advance(4400);
    assert.equal(r.Rudu.x, 196);
    await r.clock.advance(3000);
    assert.equal(r.Rudu.x, 26);
    r.Store.data.settings.rudu.follow = false;
    move(900, 700);
    await r.clock.advance(2000);
    assert.equal(r.Rudu.x, 26, 'follow off');
  });
});

describe('never in the way', () => {
  test('hidden: nothing shown, no timer left running; the footer link brings it back', async () => {
    const r = await robot();
    r.Rudu.tip();
    r.document.dispatchEvent(new r.window.CustomEvent('task-done', { detail: { title: 'x' } }));
    await r.clock.advance(300);
    r.fire(r.$('rudu'), 'contextmenu');
    r.$('rudu-menu').querySelector('[data-name="hide"]').click();
    assert.equal(r.$('rudu').hidden, true);
    assert.equal(r.$('rudu-show').hidden, false);
    assert.equal(r.balloon(), null);
    assert.equal(r.Rudu.checking, false);
    assert.equal(r.Rudu.pending, 0);
    assert.equal(r.clock.timers.size, 2, 'only the store\'s pending save and the sound\'s rest are left');
    await r.clock.advance(60 * MIN);
    assert.equal(r.Rudu.pose, 'stil');
    r.$('rudu-show').click();
    assert.equal(r.$('rudu').hidden, false);
    assert.equal(r.$('rudu-show').hidden, true);
    assert.equal(r.Rudu.checking, true);
    assert.equal(r.settings().hidden, false);
  });

  test('the menu: Escape and a press outside close it; presses inside and on the robot do not', async () => {
    const r = await robot();
    const menu = r.$('rudu-menu');
    const open = () => r.fire(r.$('rudu'), 'contextmenu');
    open();
    assert.equal(menu.hidden, false);
    assert.equal(menu.querySelector('.rudu-seg.on').textContent, 'Sometimes');
    r.fire(menu.querySelector('.rudu-menu-question'), 'pointerdown');
    assert.equal(menu.hidden, false);
    r.key('Escape');
    assert.equal(menu.hidden, true);
    open();
    r.fire(r.document.querySelector('.titlebar'), 'pointerdown');
    assert.equal(menu.hidden, true);
    // Choosing "Rarely" is saved and marked at once; unticking follow is saved.
    open();
    menu.querySelector('[data-often="1"]').click();
    assert.equal(r.settings().often, 1);
    assert.equal(menu.querySelector('.rudu-seg.on').dataset.often, '1');
    const box = menu.querySelector('input[type=checkbox]');
    box.checked = false;
    box.dispatchEvent(new r.window.Event('change', { bubbles: true }));
    assert.equal(r.settings().follow, false);
    menu.querySelector('[data-name="pause"]').click();
    assert.equal(menu.hidden, true);
    assert.equal(r.settings().paused, true);
    assert.equal(r.Rudu.pose, 'slapen');
    assert.equal(r.balloon(), shown('rudu.act.sleep'));
  });

  test('by keyboard: Enter opens the help, Shift+F10 the menu on its current choice; Escape gives focus back', async () => {
    const r = await robot();
    const robotEl = r.$('rudu');
    robotEl.focus();
    r.fire(robotEl, 'keydown', { key: 'Enter' });
    assert.equal(r.$('rudu-balloon').querySelectorAll('button').length, 8);
    r.fire(robotEl, 'keydown', { key: ' ' });
    assert.equal(r.balloon(), null, 'Space closes the open help again');
    r.fire(robotEl, 'keydown', { key: 'F10', shiftKey: true });
    assert.equal(r.$('rudu-menu').hidden, false);
    assert.equal(r.document.activeElement, r.$('rudu-menu').querySelector('[data-often="2"]'));
    r.fire(r.document.activeElement, 'keydown', { key: 'Escape' });
    assert.equal(r.$('rudu-menu').hidden, true);
    assert.equal(r.document.activeElement, robotEl);
  });

  test('help on click: topics, back, close; a click while paused wakes it instead; no help during a programme', async () => {
    const r = await robot({ rudu: { often: 2, follow: true, paused: true, hidden: false } });
    assert.equal(r.Rudu.pose, 'slapen');
    r.$('rudu').click();
    assert.equal(r.settings().paused, false);
    assert.equal(r.balloon(), shown('rudu.act.wake'));
    await r.clock.advance(3000);
    r.$('rudu').click();
    const names = () => [...r.$('rudu-balloon').querySelectorAll('button')].map((b) => b.dataset.name);
    assert.deepEqual(names(), ['agenda', 'tasks', 'widgets', 'commands', 'voice', 'rivori', 'rudu', 'close']);
    assert.equal(r.Rudu.pose, 'schuin');
    r.$('rudu-balloon').querySelector('[data-name="rudu"]').click();
    assert.equal(r.balloon(), `${shown('rudu.help.rudu.text')}‹${EN['rudu.help.close']}`);
    assert.equal(r.Rudu.pose, 'kijkt-naar-jou');
    r.$('rudu-balloon').querySelector('[data-name="back"]').click();
    assert.equal(names().length, 8);
    await r.clock.advance(60000);
    assert.ok(r.balloon(), 'the help has no time limit');
    r.$('rudu').click();
    assert.equal(r.balloon(), null);
    assert.equal(r.Rudu.busy, false);
    r.document.dispatchEvent(new r.window.CustomEvent('task-done', { detail: { title: 'x' } }));
    r.$('rudu').click();
    assert.equal(r.$('rudu-balloon').querySelector('[data-name="agenda"]'), null);
  });

  test('a language switch renews the tooltip and the footer link, and reopens an open help in the new language', async () => {
    const r = await robot();
    assert.equal(r.$('rudu').title, 'Didi · Click for help · right-click for settings');
    r.$('rudu').click();
    await r.page.get('I18n').set('nl');
    assert.equal(r.$('rudu').title, `Rudu · ${NL['rudu.title']}`);
    assert.equal(r.$('rudu-show').textContent, 'Rudu tonen');
    assert.equal(r.$('rudu-balloon').querySelector('.rudu-text').textContent, NL['rudu.help.intro'].replace(/\*/g, ''));
    assert.equal(r.$('rudu-balloon').querySelector('[data-name="agenda"]').textContent, 'Agenda');
    r.$('rudu-balloon').querySelector('[data-name="close"]').click();
    r.Rudu.tip();
    await r.page.get('I18n').set('en');
    assert.equal(r.balloon(), null, 'a tip balloon goes when the language changes');
  });
});
