'use strict';
// Typed commands on the real page scripts in jsdom: the shell, the voice, the board and
// the timer and weather widgets are real; the host bridge is a fake that records opens
// and serves the data file, and the page's files come from disk.
process.env.TZ = 'Europe/Amsterdam';

const { test, describe, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { webcrypto } = require('node:crypto');
const { TextEncoder } = require('node:util');
const { loadPage, UI } = require('./harness.js');
const { fakeDate, settle } = require('./fake-time.js');

const SCRIPTS = [
  'i18n.js', 'store.js', 'dateutil.js', 'persona.js', 'random.js', 'ring.js', 'rivori.js', 'notify.js', 'net.js', 'servicehosts.js', 'services.js', 'widgets.js',
  'widgets/core.js', 'widgets/weather.js', 'widgets/timer.js', 'widgets/shortcuts.js', 'widgets/news.js', 'widgets/market.js', 'widgets/space.js', 'parent.js', 'commands.js', 'app.js',
];
const NOW = new Date(2025, 11, 12, 14, 5, 30).getTime(); // a Friday
const MIN = 60000;

const pack = (file) => JSON.parse(fs.readFileSync(path.join(UI, 'lang', file), 'utf8'));
const TEXT = { nl: pack('nl.json'), en: pack('en.json') };
const LINES = { nl: pack('rivori.nl.json'), en: pack('rivori.en.json') };
const plain = (x) => JSON.parse(JSON.stringify(x));

/** Timers that never fire on their own: the page stands still at NOW. */
function stillTime(now) {
  let seq = 1;
  const none = () => seq++;
  return { Date: fakeDate(() => now), setTimeout: none, setInterval: none, clearTimeout() {}, clearInterval() {} };
}

/** The page's own files from disk; anything else (the internet, recordings) is not found. */
async function pageFetch(url) {
  const p = String(url);
  const file = path.join(UI, p);
  if (/^[a-z]+:/i.test(p) || !fs.existsSync(file)) return { ok: false, status: 404, json: async () => ({}) };
  const text = fs.readFileSync(file, 'utf8');
  return { ok: true, status: 200, json: async () => JSON.parse(text), blob: async () => text };
}

/** A fake host bridge: serves the data text and records what the page asks it to open. */
function fakeHost(model) {
  const opened = [];
  const host = {
    opened,
    invoke: async (cmd) => {
      if (cmd === 'load_store') return JSON.stringify(model);
      if (cmd === 'store_status') return { set_aside: [] };
      return null;
    },
    openUrl: async (url) => { opened.push(['url', url]); return null; },
    openPath: async (p) => { opened.push(['path', p]); return null; },
    window: { requestAttention: async () => null, close: async () => null },
    listeners: {},
    on: (event, handler) => { host.listeners[event] = handler; return () => {}; },
  };
  return host;
}

const weatherRecord = (withReport) => ({
  id: 'w1', type: 'weather', zone: 'right',
  state: {
    place: { name: 'Utrecht', lat: 52.09, lon: 5.12 },
    cache: withReport ? { temp: 4.6, code: 2, wind: 12, min: 1, max: 6, at: NOW - 10 * MIN } : null,
    saidDay: '2025-12-12',
  },
});

// Every page a test opened is closed after it, also when the test fails.
const pages = [];
afterEach(() => {
  for (const page of pages.splice(0)) page.close();
});

/** Starts the page in `lang` with the given data file members, sound off. */
async function start({ lang = 'en', data = {} } = {}) {
  const model = {
    version: 1, events: [], tasks: [], layout: 2,
    settings: { browserUrl: 'https://example.org/', sound: false, parent: { browser: true, mail: true } },
    widgets: [{ id: 'n1', type: 'notes', zone: 'center', state: { text: '' } }],
    ...data,
  };
  const host = fakeHost(model);
  const page = loadPage(SCRIPTS, {
    useIndex: true,
    globals: { ...stillTime(NOW), fetch: pageFetch, TextEncoder, rivoriHost: host },
  });
  pages.push(page);
  Object.defineProperty(page.window, 'crypto', { value: webcrypto, configurable: true });
  page.window.localStorage.setItem('rivori.lang', lang);
  await settle();
  await page.get('I18n').set(lang);
  await settle();
  const $ = (id) => page.document.getElementById(id);
  const Store = page.get('Store');
  return {
    page, host, Store,
    Commands: page.get('Commands'),
    /** What the assistant did: the situation of the line on screen (or null) and the detail line. */
    reply() {
      const line = $('rivori-line').textContent;
      const hit = Object.entries(LINES[lang]).find(([, v]) => Array.isArray(v) && v.includes(line));
      return { said: hit ? hit[0].replace(/^rivori\./, '') : (line || null), detail: $('rivori-detail').textContent };
    },
    timer: () => plain(Store.data.widgets.filter((r) => r.type === 'timer')),
    tasks: () => plain(Store.data.tasks).map((t) => t.title),
    $,
  };
}

describe('Commands.run', () => {
  const help = (lang) => TEXT[lang]['cmd.help'];
  const timerOf = (minutes) => [{ mode: 'timer', minutes, end: NOW + minutes * MIN }];

  const cases = [
    { lang: 'nl', text: 'Rivori, hoe laat is het?', said: 'time', detail: '14:05' },
    { lang: 'nl', text: 'rivori: tijd', said: 'time', detail: '14:05' },
    { lang: 'nl', text: 'rivoritijd', said: 'time', detail: '14:05' },
    { lang: 'en', text: '  What time is it  ', said: 'time', detail: '14:05' },
    { lang: 'en', text: 'time please', said: 'time', detail: '14:05' },
    { lang: 'nl', text: 'rivori', said: null, detail: '', ran: null },
    { lang: 'nl', text: '   ', said: null, detail: '', ran: null },
    { lang: 'nl', text: 'vandaag', said: 'date', detail: 'vrijdag 12 december 2025' },
    { lang: 'en', text: 'what day is it', said: 'date', detail: new Date(NOW).toLocaleDateString('en-GB', { weekday: 'long', day: 'numeric', month: 'long', year: 'numeric' }) },
    { lang: 'nl', text: 'wekker over 25', said: null, detail: 'Timer: 25 min', timers: timerOf(25) },
    { lang: 'en', text: 'timer 10 minutes', said: null, detail: 'Timer: 10 min', timers: timerOf(10) },
    { lang: 'en', text: 'timer 5', said: null, detail: 'Timer: 5 min', timers: timerOf(5), note: 'a word matches only whole: not "time"' },
    { lang: 'nl', text: 'timer 0', said: 'notUnderstood', detail: help('nl'), timers: [] },
    { lang: 'en', text: 'timer 1000', said: 'notUnderstood', detail: help('en'), timers: [] },
    { lang: 'en', text: 'timer abc', said: 'notUnderstood', detail: help('en'), timers: [] },
    { lang: 'en', text: 'timer -5', said: 'notUnderstood', detail: help('en'), timers: [] },
    { lang: 'en', text: 'Task Buy Bread', said: null, detail: 'Task added: Buy Bread', tasks: ['Buy Bread'] },
    { lang: 'en', text: 'RIVORI: Task  Buy Bread ', said: null, detail: 'Task added: Buy Bread', tasks: ['Buy Bread'] },
    { lang: 'en', text: 'task', said: 'notUnderstood', detail: help('en'), tasks: [] },
    { lang: 'en', text: 'add task call Grandma', said: null, detail: 'Task added: call Grandma', tasks: ['call Grandma'] },
    { lang: 'en', text: 'todo Feed the cat', said: null, detail: 'Task added: Feed the cat', tasks: ['Feed the cat'] },
    { lang: 'nl', text: 'todo Kat voeren', said: null, detail: 'Taak toegevoegd: Kat voeren', tasks: ['Kat voeren'] },
    { lang: 'nl', text: 'nieuwe taak Brood kopen', said: null, detail: 'Taak toegevoegd: Brood kopen', tasks: ['Brood kopen'] },
    { lang: 'en', text: 'task İstanbul trip', said: null, detail: 'Task added: İstanbul trip', tasks: ['İstanbul trip'], note: 'a capital whose lower case is longer' },
    { lang: 'en', text: '?', said: null, detail: help('en') },
    { lang: 'nl', text: 'opdrachten', said: null, detail: help('nl') },
    { lang: 'en', text: 'sing a song', said: 'notUnderstood', detail: help('en') },
    { lang: 'en', text: 'weather', said: null, detail: TEXT.en['cmd.noWeather'], widgets: [weatherRecord(false)] },
    { lang: 'en', text: 'weather', said: null, detail: TEXT.en['cmd.noWeather'], widgets: [] },
    { lang: 'en', text: 'weather today', said: 'weather', detail: 'Utrecht · 5° · Partly cloudy', widgets: [weatherRecord(true)] },
    { lang: 'nl', text: 'weer', said: 'weather', detail: 'Utrecht · 5° · Half bewolkt', widgets: [weatherRecord(true)] },
  ];

  for (const c of cases) {
    test(`${c.lang} "${c.text}"${c.note ? ` (${c.note})` : ''}`, async () => {
      const data = c.widgets ? { widgets: c.widgets } : {};
      const p = await start({ lang: c.lang, data });
      const ran = p.Commands.run(c.text);
      assert.deepEqual(p.reply(), { said: c.said, detail: c.detail });
      if ('ran' in c) assert.equal(ran, c.ran);
      if (c.timers) assert.deepEqual(p.timer().map((r) => r.state).map(({ mode, minutes, end }) => ({ mode, minutes, end })), c.timers);
      if (c.tasks) {
        assert.deepEqual(p.tasks(), c.tasks);
        for (const task of plain(p.Store.data.tasks)) {
          assert.deepEqual({ ...task, id: typeof task.id }, { id: 'string', title: task.title, due: '', done: false, doneAt: null });
        }
      }
      assert.deepEqual(p.host.opened, []);
    });
  }
});

describe('the talking clock after a time or date command', () => {
  // NOW is Friday 14:05: the voice gets a list of recorded pieces, never a text to spell out.
  const cases = [
    { lang: 'nl', text: 'tijd', pieces: ['h14', 'm5'] },
    { lang: 'en', text: 'time', pieces: ['h2', 'm5'] },
    { lang: 'nl', text: 'datum', pieces: ['d5'] },
    { lang: 'nl', text: 'rivori welke dag', pieces: ['d5'] },
    { lang: 'en', text: 'date', pieces: ['d5'] },
    { lang: 'en', text: 'today', pieces: ['d5'] },
  ];
  for (const c of cases) {
    test(`${c.lang} "${c.text}" plays ${c.pieces.join(', ')}`, async () => {
      const p = await start({ lang: c.lang });
      const calls = [];
      p.page.get('Rivori').say = (situation, info, pieces) => { calls.push({ situation, pieces: plain(pieces) }); };
      p.Commands.run(c.text);
      assert.equal(calls.length, 1);
      assert.deepEqual(calls[0].pieces, c.pieces);
    });
  }
});

describe('the timer command and the board', () => {
  test('without a timer widget one is added without a zone and drawn in the centre, running at 10:00', async () => {
    const p = await start({ lang: 'en' });
    assert.equal(p.Commands.run('timer 10'), 'timer');
    const [record] = p.timer();
    assert.equal(record.zone, undefined);
    assert.deepEqual(record.state, { mode: 'timer', minutes: 10, end: NOW + 10 * MIN, alarm: '07:00', alarmOn: false, alarmDay: '' });
    assert.equal(p.Store.data.widgets.at(-1).type, 'timer');
    const card = p.page.document.querySelector('[data-zone="center"] > .w-timer');
    assert.ok(card, 'the timer card is in the centre zone');
    assert.equal(card.querySelector('.util-timer-display').textContent, '10:00');
  });

  test('a timer widget on its alarm tab is switched to the timer and restarted; no second record', async () => {
    const alarm = { id: 't1', type: 'timer', zone: 'left', state: { mode: 'alarm', minutes: 3, end: NOW + 60000, alarm: '06:30', alarmOn: true, alarmDay: '' } };
    const p = await start({ lang: 'nl', data: { widgets: [alarm] } });
    p.Commands.run('timer 25');
    const records = p.timer();
    assert.equal(records.length, 1);
    assert.deepEqual(records[0].state, { ...alarm.state, mode: 'timer', minutes: 25, end: NOW + 25 * MIN });
    const card = p.page.document.querySelector('[data-zone="left"] > .w-timer');
    assert.equal(card.querySelector('.util-tab.on').textContent, 'Timer');
    assert.equal(card.querySelector('.util-timer-display').textContent, '25:00');
  });
});

describe('mail and browser', () => {
  test('open through the host, the browser with the stored home page', async () => {
    const p = await start({ lang: 'en' });
    p.Commands.run('e-mail');
    p.Commands.run('internet please');
    await settle();
    assert.deepEqual(p.host.opened, [['url', 'mailto:'], ['url', 'https://example.org/']]);
  });

  test('when the host cannot open it, the assistant says so in the user\'s language', async () => {
    const cases = [
      { lang: 'nl', error: 'Operation not supported: no application for mailto', text: TEXT.nl['open.failed'] },
      { lang: 'en', error: 'Operation not supported: no application for mailto', text: TEXT.en['open.failed'] },
      { lang: 'en', error: 'no such file or folder: /home/x/gone.desktop', text: TEXT.en['open.missing'] },
    ];
    for (const c of cases) {
      const p = await start({ lang: c.lang });
      p.page.window.console.error = () => {};
      p.host.openUrl = async () => { throw new Error(c.error); };
      p.Commands.run('mail');
      await settle();
      assert.equal(p.reply().detail, c.text, c.error);
    }
  });

  test('with the switches off nothing opens and the opener says why', async () => {
    const p = await start({ lang: 'nl', data: { settings: { browserUrl: 'https://example.org/', sound: false, parent: { mail: false, browser: false } } } });
    p.Commands.run('mail');
    assert.equal(p.reply().detail, 'Mail staat uit.');
    p.Commands.run('web');
    assert.equal(p.reply().detail, 'De browser staat uit.');
    await settle();
    assert.deepEqual(p.host.opened, []);
  });
  test('the switches go by the scheme as the URL parser reads it, however it is spelled, also for links the host hands over', async () => {
    const MAIL_OFF = { mail: false, browser: true };
    const WEB_OFF = { mail: true, browser: false };
    const mailOff = TEXT.en['parent.mailOff'];
    const webOff = TEXT.en['parent.browserOff'];
    const failed = TEXT.en['open.failed'];
    // address, switches, what opens (null: nothing), the text under the eye
    const cases = [
      ['MAILTO:kid@example.org', MAIL_OFF, null, mailOff],
      ['  Mailto:kid@example.org', MAIL_OFF, null, mailOff],
      ['mai\tlto:kid@example.org', MAIL_OFF, null, mailOff],
      ['MAILTO:kid@example.org', WEB_OFF, 'mailto:kid@example.org', ''],
      ['Tel:+31201234567', WEB_OFF, null, webOff],
      [' TEL:+31201234567', MAIL_OFF, 'tel:+31201234567', ''],
      ['HTTPS://Example.org/a', WEB_OFF, null, webOff],
      ['HTTPS://Example.org/a', MAIL_OFF, 'https://example.org/a', ''],
      ['javascript:alert(1)', WEB_OFF, null, webOff],
      ['javascript:alert(1)', MAIL_OFF, null, failed],
      ['file:///etc/passwd', MAIL_OFF, null, failed],
      ['', MAIL_OFF, null, failed],
    ];
    for (const [address, parent, opens, text] of cases) {
      for (const road of ['command', 'host link']) {
        const p = await start({ lang: 'en', data: { settings: { browserUrl: address, sound: false, parent } } });
        p.page.window.console.error = () => {};
        if (road === 'command') p.Commands.run('browser');
        else p.host.listeners['open-link']({ url: address });
        await settle();
        const what = `${JSON.stringify(address)} ${JSON.stringify(parent)} by ${road}`;
        assert.deepEqual(p.host.opened, opens ? [['url', opens]] : [], what);
        assert.equal(p.reply().detail, text, what);
      }
    }
  });
});

test('the form runs what was typed and empties the field', async () => {
  const p = await start({ lang: 'en' });
  const input = p.$('cmd-input');
  input.value = 'Task Water the plants';
  const submit = new p.page.window.Event('submit', { bubbles: true, cancelable: true });
  p.$('cmd-form').dispatchEvent(submit);
  assert.equal(submit.defaultPrevented, true);
  assert.equal(input.value, '');
  assert.deepEqual(p.tasks(), ['Water the plants']);
});

test('the command words of both packs: the same keys, the English sound-alike wake word', () => {
  for (const key of ['time', 'date', 'weather', 'mail', 'browser', 'timer', 'task', 'help', 'wake']) {
    for (const lang of ['nl', 'en']) {
      const words = TEXT[lang][`cmd.words.${key}`];
      assert.ok(Array.isArray(words) && words.length > 0, `${lang} cmd.words.${key}`);
      for (const w of words) assert.equal(w, w.toLowerCase().trim());
    }
  }
  assert.equal(TEXT.en['cmd.words.wake'].length, 3);
});

describe('what a parent switched off is not offered', () => {
  const cases = [
    { parent: {}, help: { en: 'Commands: time · date · weather · mail · browser · timer 10 · task buy bread' }, hidden: [] },
    { parent: { mail: false }, help: { en: 'Commands: time · date · weather · browser · timer 10 · task buy bread' }, hidden: [] },
    { parent: { browser: false }, help: { nl: 'Opdrachten: tijd · datum · weer · mail · timer 10 · taak brood kopen' }, hidden: ['shortcuts'] },
    { parent: { mail: false, browser: false }, help: { en: 'Commands: time · date · weather · timer 10 · task buy bread' }, hidden: ['shortcuts'] },
    { parent: { internet: false }, help: { en: TEXT.en['cmd.help'] }, hidden: ['weather', 'news', 'market', 'iss', 'photo', 'history'] },
  ];
  for (const c of cases) {
    const [lang, help] = Object.entries(c.help)[0];
    test(`${JSON.stringify(c.parent)}: the help line and the add card leave out ${c.hidden.join(', ') || 'nothing'}`, async () => {
      const p = await start({ lang, data: { settings: { browserUrl: 'https://example.org/', sound: false, parent: { mail: true, browser: true, internet: true, ...c.parent } } } });
      p.Commands.run('help');
      assert.equal(p.reply().detail, help);
      p.Commands.run('sing a song');
      assert.equal(p.reply().detail, help, 'a command not understood gets the same help');
      const Widgets = p.page.get('Widgets');
      Widgets.setEditing(true);
      const offered = [...p.page.document.querySelectorAll('.widget-add-btn')].map((b) => b.dataset.type);
      for (const type of ['shortcuts', 'weather', 'news', 'market', 'iss', 'photo', 'history']) {
        assert.ok(Widgets.order.includes(type), `${type} is registered`);
        assert.equal(offered.includes(type), !c.hidden.includes(type), `${type} offered`);
      }
    });
  }
});
