// The assistant in the real program: the greeting after start-up, the eye's three
// states as the program draws them, and the switch to the buddy Rire through the
// title bar.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { startProgram, waitFor, sleep } = require('../program');

const LANG = path.join(__dirname, '..', '..', '..', 'ui', 'lang');
const rivoriLines = JSON.parse(fs.readFileSync(path.join(LANG, 'rivori.en.json'), 'utf8'));
const rireLines = JSON.parse(fs.readFileSync(path.join(LANG, 'rire.en.json'), 'utf8'));

const partOfDay = (h) => (h < 5 ? 'night' : h < 12 ? 'morning' : h < 18 ? 'afternoon' : 'evening');

let program;
let start; // what the page saw of its own start-up, in page time (ms since navigation)

/** A real click in the middle of an element. */
const click = (selector) => program.click(selector);

// Watches, from as early in the page's life as the control socket allows, when the
// start-up applied the language (the footer's text turns English) and when the
// first line appeared under the eye.
const WATCH_START = `
  const line = document.getElementById('rivori-line');
  const version = document.getElementById('version');
  if (!line || !version) return null;
  if (!window.__start) {
    const seen = { lineEmpty: line.textContent === '', versionDutch: version.textContent.startsWith('Versie'),
                   languageAt: null, lineAt: null, line: null, hour: null };
    window.__start = seen;
    new MutationObserver(() => {
      if (seen.languageAt === null && version.textContent.startsWith('Version ')) seen.languageAt = performance.now();
    }).observe(version, { childList: true, characterData: true, subtree: true });
    new MutationObserver(() => {
      if (seen.lineAt === null && line.textContent) {
        seen.lineAt = performance.now();
        seen.line = line.textContent;
        seen.hour = new Date().getHours();
      }
    }).observe(line, { childList: true, characterData: true, subtree: true });
  }
  return true;`;

/** The eye as the page draws it now: state, core scale and the iris's inner radius. */
const eyeNow = () => program.eval(`const core = document.querySelector('#ring .eye-core').getAttribute('transform');
  const blade = document.querySelector('#ring .eye-iris path').getAttribute('d');
  const [x, y] = blade.slice(1).split(/[ L]/).map(Number);
  return { state: Ring.state, core: Number(/scale\\(([\\d.]+)\\)/.exec(core)[1]), iris: Math.hypot(x, y) };`);

/** The eye's part of a snapshot, cut out into its own file. */
async function eyeShot(name) {
  const file = path.join(program.home, `eye-${name}.png`);
  await program.snapshot(file);
  const r = await program.eval(`const r = document.getElementById('ring').getBoundingClientRect();
    return { x: Math.round(r.left), y: Math.round(r.top), w: Math.round(r.width), h: Math.round(r.height) };`);
  const crop = path.join(program.home, `eye-${name}-crop.png`);
  execFileSync('convert', [file, '-crop', `${r.w}x${r.h}+${r.x}+${r.y}`, '+repage', crop]);
  return crop;
}

/** Number of pixels that differ by more than a little between two pictures of the same size. */
function differingPixels(a, b) {
  try {
    return Number(execFileSync('compare', ['-metric', 'AE', '-fuzz', '8%', a, b, 'null:'], { encoding: 'utf8', stdio: 'pipe' }));
  } catch (e) {
    // compare exits with 1 when the pictures differ and prints the count on stderr.
    const count = Number(String(e.stderr).trim().split(/\s/)[0]);
    if (Number.isFinite(count)) return count;
    throw e;
  }
}

before(async () => {
  program = await startProgram();
  await waitFor(() => program.eval(WATCH_START).catch(() => null), { interval: 20, what: 'the page' });
  await program.ready();
  start = await waitFor(() => program.eval('return window.__start.lineAt !== null ? window.__start : null;'),
    { timeout: 20000, what: 'the first line' });
});

after(async () => {
  await program?.stop();
  if (program && !process.env.RIVORI_KEEP_E2E) fs.rmSync(program.home, { recursive: true, force: true });
});

test('about 1.2 s after start-up the eye greets with a line for the time of day', (t) => {
  assert.ok(start.lineEmpty && start.versionDutch, `watching began before start-up: ${JSON.stringify(start)}`);
  assert.ok(start.languageAt !== null, 'the language was applied');
  const delay = start.lineAt - start.languageAt;
  t.diagnostic(`greeting ${Math.round(delay)} ms after the language was applied`);
  assert.ok(delay >= 1150 && delay <= 2500, `greeting ${Math.round(delay)} ms after the language was applied`);
  const lines = rivoriLines[`rivori.greeting.${partOfDay(start.hour)}`];
  assert.ok(lines.includes(start.line), `"${start.line}" is a ${partOfDay(start.hour)} greeting of RIVORI`);
});

test('the eye draws idle, think and speak differently', async () => {
  // The greeting's own speak state ends first, so only this test moves the eye.
  await waitFor(() => program.eval('return !Rivori.isSpeaking() && Ring.state === "idle";'), { timeout: 15000, what: 'the greeting to end' });
  await program.eval(`Rivori.show(''); return true;`);

  await program.eval(`Ring.setState('idle'); return true;`);
  const idle = await waitFor(async () => { const e = await eyeNow(); return e.core > 0.995 && e.iris > 33.5 ? e : null; },
    { what: 'the eye at rest, fully open' });
  const idleShot = await eyeShot('idle');

  await program.eval(`Ring.setState('think'); return true;`);
  const think = await waitFor(async () => { const e = await eyeNow(); return Math.abs(e.core - 0.9805) < 0.005 && e.iris < 22.5 ? e : null; },
    { what: 'the eye thinking, iris narrowed' });
  const thinkShot = await eyeShot('think');

  // Contracted to a dot, the speaking eye has few bright lines left; thinking keeps them all.
  const lit = (file) => Number(execFileSync('convert', [file, '-colorspace', 'Gray', '-threshold', '30%', '-format', '%[fx:mean]', 'info:'], { encoding: 'utf8' }));
  const litIdle = lit(idleShot);

  await program.eval(`Ring.setState('speak'); return true;`);
  // The pulse contracts the eye for a fifth of a second in every 1.25 s; a snapshot
  // that comes too late for one trough is taken again at the next.
  let speak;
  let speakShot;
  let litSpeak = 1;
  for (let attempt = 0; attempt < 6 && litSpeak >= litIdle * 0.3; attempt++) {
    speak = await waitFor(async () => { const e = await eyeNow(); return e.core < 0.5 ? e : null; }, { what: 'the speaking eye contracted' });
    speakShot = await eyeShot('speak');
    litSpeak = lit(speakShot);
    await waitFor(async () => (await eyeNow()).core > 0.9, { what: 'the speaking eye opening again' });
  }
  await program.eval(`Ring.setState('idle'); return true;`);

  assert.deepEqual([idle.state, think.state, speak.state], ['idle', 'think', 'speak']);
  assert.ok(idle.iris > think.iris + 10, `iris ${idle.iris} at rest, ${think.iris} thinking`);
  const pairs = { 'idle/think': [idleShot, thinkShot], 'idle/speak': [idleShot, speakShot], 'think/speak': [thinkShot, speakShot] };
  for (const [name, [a, b]] of Object.entries(pairs)) {
    const count = differingPixels(a, b);
    assert.ok(count > 500, `${name}: ${count} pixels differ`);
  }
  assert.ok(litSpeak < litIdle * 0.3, `lit share ${litSpeak} speaking, ${litIdle} at rest`);
  assert.ok(lit(thinkShot) > litIdle * 0.7, `lit share ${lit(thinkShot)} thinking, ${litIdle} at rest`);
});

test('switching to Rire in the title bar (first time: the PIN question, without a PIN) makes the brand "RIRE" and Rire greets', async () => {
  await click('.mode-opt[data-mode="rire"]');
  await waitFor(() => program.eval(`return document.getElementById('settings').open && !!document.querySelector('#settings-body .settings-skip');`),
    { what: 'the PIN question' });
  assert.equal(await program.eval(`return document.getElementById('brand-name').textContent;`), 'RIVORI', 'not switched yet');
  await click('#settings-body .settings-skip');
  await waitFor(() => program.eval(`return document.getElementById('brand-name').textContent === 'RIRE';`), { what: 'the brand RIRE' });
  const page = await program.eval(`return { title: document.title, mode: document.body.dataset.mode, stored: Store.data.settings.mode,
    dialog: document.getElementById('settings').open, on: document.querySelector('.mode-opt.on').dataset.mode };`);
  assert.deepEqual(page, { title: 'RIRE', mode: 'rire', stored: 'rire', dialog: false, on: 'rire' });

  const greeting = await waitFor(() => program.eval(`const t = document.getElementById('rivori-line').textContent;
    return t ? { text: t, hour: new Date().getHours() } : null;`), { what: "Rire's greeting" });
  assert.ok(rireLines[`rire.greeting.${partOfDay(greeting.hour)}`].includes(greeting.text), `"${greeting.text}" is Rire's greeting`);
  await eyeShot('rire');
});
