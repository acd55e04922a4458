'use strict';
process.env.TZ = 'Europe/Amsterdam';

const { test, describe } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { webcrypto } = require('node:crypto');
const { TextEncoder } = require('node:util');
const { loadPage, UI } = require('./harness.js');
const { fakeTime, settle: settleTurns } = require('./fake-time.js');

const real = { setTimeout };
const settle = () => settleTurns(4);

/**
 * The page's files: ui/ from disk (the language packs), 404 for anything
 * missing (every recording, since none exist here). Requests are counted.
 */
function files() {
  const requests = [];
  const fetch = async (url) => {
    const p = String(url);
    requests.push(p);
    const file = path.join(UI, p);
    if (!fs.existsSync(file)) return { ok: false, status: 404 };
    const text = fs.readFileSync(file, 'utf8');
    return { ok: true, status: 200, json: async () => JSON.parse(text), blob: async () => text };
  };
  return { fetch, requests };
}

async function voice({ lang = 'en', sound = false, start = new Date(2025, 2, 10, 13, 45).getTime(), mode } = {}) {
  const time = fakeTime(start, { settle: 4 });
  const srv = files();
  const page = loadPage(['i18n.js', 'store.js', 'persona.js', 'random.js', 'ring.js', 'tones.js', 'sound.js', 'rivori.js'], {
    useIndex: true,
    globals: { ...time.globals, fetch: srv.fetch, TextEncoder },
  });
  // The window's own crypto has no digest; the page's engine does.
  Object.defineProperty(page.window, 'crypto', { value: webcrypto, configurable: true });
  await settle();
  const I18n = page.get('I18n');
  await I18n.set(lang);
  const Store = page.get('Store');
  Store.data.settings.sound = sound;
  if (mode) Store.data.settings.mode = mode;
  const $ = (id) => page.document.getElementById(id);
  const packs = {
    rivori: JSON.parse(fs.readFileSync(path.join(UI, 'lang', `rivori.${lang}.json`), 'utf8')),
    rire: JSON.parse(fs.readFileSync(path.join(UI, 'lang', `rire.${lang}.json`), 'utf8')),
  };
  return {
    ...page,
    time,
    srv,
    Rivori: page.get('Rivori'),
    SpokenClock: page.get('SpokenClock'),
    Ring: page.get('Ring'),
    Store,
    I18n,
    line: () => $('rivori-line').textContent,
    detail: () => $('rivori-detail').textContent,
    statusShown: () => !$('status').hidden,
    speakingMarked: () => $('speech').classList.contains('speaking'),
    /** The situation whose list holds the line on screen, or null. */
    situation: (prefix = 'rivori') => {
      const text = $('rivori-line').textContent;
      const hit = Object.entries(packs[prefix]).find(([k, v]) => Array.isArray(v) && v.includes(text));
      return hit ? hit[0].slice(prefix.length + 1) : null;
    },
  };
}

describe('picking a line', () => {
  test('a one-line list gives its line every time; two lines never come twice in a row', async () => {
    const p = await voice();
    p.I18n.list = (key) => ({ 'rivori.one': ['only'], 'rivori.two': ['a', 'b'] }[key] ?? []);
    for (let i = 0; i < 20; i++) assert.equal(p.Rivori.pick('one'), 'only');
    let prev = p.Rivori.pick('two');
    for (let i = 0; i < 200; i++) {
      const next = p.Rivori.pick('two');
      assert.notEqual(next, prev);
      prev = next;
    }
    assert.equal(p.Rivori.pick('none'), null);
    p.close();
  });

  test('no immediate repeat in a real list, and the memory is kept per list', async () => {
    const p = await voice();
    let prev = null;
    for (let i = 0; i < 100; i++) {
      const a = p.Rivori.pick('greeting.morning');
      p.Rivori.pick('greeting.night');
      assert.notEqual(a, prev);
      prev = a;
    }
    p.close();
  });

  test('a situation without lines leaves the line on screen alone', async () => {
    const p = await voice();
    p.Rivori.say('time', '13:45');
    const shown = p.line();
    p.Rivori.say('no.such.situation', 'x');
    assert.equal(p.line(), shown);
    assert.equal(p.Rivori.isSpeaking(), true);
    p.close();
  });
});

describe('clip codes', () => {
  test('the code is the first 12 hex digits of the SHA-1 of the normalised, trimmed line', async () => {
    const p = await voice();
    const cases = [
      ['Good morning. I was already awake.', 'ebce2c05f5d9'],
      ['  Goedemorgen. Ik was al wakker.\n', 'cad88501fc89'],
      ['Huh? Dat snap ik niet helemaal.', '26e1d285df94'],
    ];
    for (const [text, code] of cases) assert.equal(await p.Rivori.code(text), code, text);
    assert.equal(await p.Rivori.code('Cafe\u0301'), await p.Rivori.code('Caf\u00e9'), 'NFC before hashing');
    p.close();
  });

  test('with sound on, the line asks for its clip in the persona\'s voice folder; a missing clip is no error', async () => {
    const p = await voice({ sound: true, mode: 'rire', lang: 'nl' });
    const errors = [];
    p.window.console.error = (...a) => errors.push(a);
    p.Rivori.say('greeting.morning');
    const code = await p.Rivori.code(p.line());
    for (let i = 0; i < 50 && !p.srv.requests.some((r) => r.startsWith('voice/')); i++) {
      await new Promise((r) => real.setTimeout(r, 5));
    }
    assert.deepEqual(p.srv.requests.filter((r) => r.startsWith('voice/')), [`voice/rire-nl/${code}.mp3`]);
    await p.time.advance(p.Rivori.readingTime(p.line()));
    assert.equal(p.Rivori.isSpeaking(), false, 'text-only timing after the missing clip');
    assert.deepEqual(errors, []);
    p.close();
  });
});

describe('speaking', () => {
  test('reading time is min(6500, 1600 + 55 per character)', async () => {
    const p = await voice();
    assert.equal(p.Rivori.readingTime('x'.repeat(40)), 3800);
    assert.equal(p.Rivori.readingTime('x'.repeat(89)), 6495);
    assert.equal(p.Rivori.readingTime('x'.repeat(90)), 6500);
    assert.equal(p.Rivori.readingTime('x'.repeat(300)), 6500);
    p.close();
  });

  test('a line shows with its detail, holds for its reading time, then the eye rests and the text fades after 12 s', async () => {
    const p = await voice();
    p.Rivori.say('task.done', 'Buy bread');
    assert.equal(p.situation(), 'task.done');
    assert.equal(p.detail(), 'Buy bread');
    assert.equal(p.statusShown(), false);
    assert.equal(p.speakingMarked(), true);
    assert.equal(p.Ring.state, 'speak');
    const ms = p.Rivori.readingTime(p.line());
    await p.time.advance(ms - 1);
    assert.equal(p.Rivori.isSpeaking(), true);
    await p.time.advance(1);
    assert.equal(p.Rivori.isSpeaking(), false);
    assert.equal(p.Ring.state, 'idle');
    assert.equal(p.speakingMarked(), false);
    assert.equal(p.detail(), 'Buy bread', 'the line stays readable for a while');
    await p.time.advance(12000);
    assert.equal(p.line(), '');
    assert.equal(p.detail(), '');
    assert.equal(p.statusShown(), true);
    p.close();
  });

  test('sound off at 07:00: the time line for its reading time, then one 220 ms pause for the piece', async () => {
    const p = await voice({ start: new Date(2025, 2, 10, 7, 0).getTime() });
    const pieces = p.SpokenClock.time();
    assert.deepEqual([...pieces], ['u7']);
    p.Rivori.say('time', '07:00', pieces);
    const ms = p.Rivori.readingTime(p.line());
    await p.time.advance(ms + 219);
    assert.equal(p.Rivori.isSpeaking(), true);
    assert.equal(p.Ring.state, 'speak');
    await p.time.advance(1);
    assert.equal(p.Rivori.isSpeaking(), false);
    assert.equal(p.Ring.state, 'idle');
    assert.deepEqual(p.srv.requests.filter((r) => r.startsWith('voice/')), [], 'nothing is fetched with sound off');
    p.close();
  });

  test('a user request cuts a notice off; the notice is not repeated', async () => {
    const p = await voice();
    p.Rivori.sayLater('battery.low', '9%');
    assert.equal(p.situation(), 'battery.low');
    await p.time.advance(500);
    p.Rivori.say('time', '13:45');
    assert.equal(p.situation(), 'time');
    assert.equal(p.detail(), '13:45');
    await p.time.advance(30000);
    assert.equal(p.situation(), null, 'faded, and no battery line came back');
    assert.equal(p.Rivori.isSpeaking(), false);
    p.close();
  });

  test('three battery warnings while busy make one queued warning, spoken 2.5 s after the line ends', async () => {
    const p = await voice();
    p.Rivori.say('time', '13:45');
    for (const pct of ['9%', '8%', '7%']) p.Rivori.sayLater('battery.low', pct);
    p.Rivori.sayLater('disk.low', 'C:\\');
    assert.deepEqual([...p.Rivori.queued], ['battery.low', 'disk.low']);
    await p.time.advance(p.Rivori.readingTime(p.line()));
    assert.equal(p.Rivori.isSpeaking(), false);
    await p.time.advance(2499);
    assert.equal(p.situation(), 'time');
    await p.time.advance(1);
    assert.equal(p.situation(), 'battery.low');
    assert.equal(p.detail(), '9%', 'the waiting notice keeps its first detail');
    assert.deepEqual([...p.Rivori.queued], ['disk.low']);
    p.close();
  });

  test('a notice handed on while another line has started goes back into the queue', async () => {
    const p = await voice();
    p.Rivori.say('time');
    p.Rivori.sayLater('battery.low', '9%');
    await p.time.advance(p.Rivori.readingTime(p.line()) + 1000);
    p.Rivori.say('task.done', 'Homework');
    await p.time.advance(1500);
    assert.equal(p.situation(), 'task.done');
    assert.deepEqual([...p.Rivori.queued], ['battery.low']);
    p.close();
  });

  test('show during a line stops it, rests the eye and leaves only the detail for 10 s', async () => {
    const p = await voice();
    p.Rivori.say('weather', 'Sunny');
    p.Rivori.show('The mode is locked.');
    assert.equal(p.line(), '');
    assert.equal(p.detail(), 'The mode is locked.');
    assert.equal(p.Ring.state, 'idle');
    assert.equal(p.speakingMarked(), false);
    assert.equal(p.Rivori.isSpeaking(), false);
    assert.equal(p.statusShown(), false);
    await p.time.advance(9999);
    assert.equal(p.detail(), 'The mode is locked.', 'the cut line never comes back to end itself');
    await p.time.advance(1);
    assert.equal(p.detail(), '');
    assert.equal(p.statusShown(), true);
    p.close();
  });

  test('a language or mode switch clears the line and drops waiting notices', async () => {
    for (const event of ['langchange', 'modechange']) {
      const p = await voice();
      p.Rivori.say('time');
      p.Rivori.sayLater('battery.low', '9%');
      p.document.dispatchEvent(new p.window.CustomEvent(event, { detail: 'nl' }));
      assert.equal(p.line(), '', event);
      assert.equal(p.Ring.state, 'idle', event);
      assert.deepEqual([...p.Rivori.queued], [], event);
      await p.time.advance(20000);
      assert.equal(p.line(), '', `${event}: nothing follows`);
      p.close();
    }
  });
});

describe('greeting', () => {
  test('the greeting follows the local hour', async () => {
    const cases = [[4, 59, 'greeting.night'], [5, 0, 'greeting.morning'], [11, 59, 'greeting.morning'],
      [12, 0, 'greeting.afternoon'], [17, 59, 'greeting.afternoon'], [18, 0, 'greeting.evening'], [0, 0, 'greeting.night']];
    const p = await voice();
    for (const [h, m, situation] of cases) {
      p.time.set(new Date(2025, 2, 10, h, m).getTime());
      p.Rivori.greeting();
      assert.equal(p.situation(), situation, `${h}:${m}`);
    }
    p.close();
  });

  test('in Rire mode the buddy greets with its own lines', async () => {
    const p = await voice({ mode: 'rire', start: new Date(2025, 2, 10, 9, 0).getTime() });
    p.Rivori.greeting();
    assert.equal(p.situation('rire'), 'greeting.morning');
    p.close();
  });
});

describe('sound button', () => {
  test('a click mutes and unmutes, with the matching tooltip; muting stops the line and rests the eye', async () => {
    const p = await voice({ sound: true });
    const btn = p.document.getElementById('btn-sound');
    p.Rivori.drawSound();
    assert.equal(btn.classList.contains('muted'), false);
    assert.equal(btn.title, p.I18n.t('sound.on'));
    p.Rivori.say('time');
    btn.click();
    assert.equal(p.Store.data.settings.sound, false);
    assert.equal(btn.classList.contains('muted'), true);
    assert.equal(btn.title, p.I18n.t('sound.off'));
    assert.equal(p.Rivori.isSpeaking(), false);
    assert.equal(p.Ring.state, 'idle');
    btn.click();
    assert.equal(p.Store.data.settings.sound, true);
    assert.equal(btn.classList.contains('muted'), false);
    p.close();
  });
});

describe('talking clock', () => {
  test('pieces for the times of the table, in Dutch and English', async () => {
    const p = await voice();
    const table = [
      ['00:00', ['u0'], ['u12']],
      ['00:30', ['h0', 'm30'], ['h12', 'm30']],
      ['07:05', ['h7', 'm5'], ['h7', 'm5']],
      ['12:00', ['u12'], ['u12']],
      ['13:45', ['h13', 'm45'], ['h1', 'm45']],
      ['23:59', ['h23', 'm59'], ['h11', 'm59']],
    ];
    for (const lang of ['nl', 'en']) {
      await p.I18n.set(lang);
      for (const [hhmm, nl, en] of table) {
        const [h, m] = hhmm.split(':').map(Number);
        assert.deepEqual([...p.SpokenClock.time(new Date(2025, 0, 1, h, m))], lang === 'nl' ? nl : en, `${lang} ${hhmm}`);
      }
    }
    const days = [5, 6, 7, 8, 9, 10, 11].map((d) => p.SpokenClock.weekday(new Date(2025, 0, d)));
    assert.deepEqual(days, ['d0', 'd1', 'd2', 'd3', 'd4', 'd5', 'd6']);
    p.close();
  });
});
