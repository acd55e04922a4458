// The real program closed and started again in the same home: a card removed just
// before closing stays removed, and the first painted frame already shows the user's
// own mode and colour instead of the default look.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { execFile, execFileSync } = require('node:child_process');
const { promisify } = require('node:util');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startProgram, startDisplay, waitFor, sleep } = require('../program');

let display;
let home;

before(async () => {
  display = await startDisplay();
  home = fs.mkdtempSync(path.join(os.tmpdir(), 'rivori-restart-'));
});

after(async () => {
  await display?.stop();
  if (home && !process.env.RIVORI_KEEP_E2E) fs.rmSync(home, { recursive: true, force: true });
});

const storedTypes = () => {
  const file = path.join(home, 'data', 'com.vezodarevuv.rivori', 'rivori-data.json');
  return JSON.parse(fs.readFileSync(file, 'utf8')).widgets.map((w) => w.type);
};

/**
 * The colour of the eye's lines in a screen area of a PNG screenshot: the mean { r, g, b }
 * of its bright pixels (the background is near black), with their count.
 */
function lineColour(file, area, env) {
  const raw = execFileSync('convert', [file, '-crop', `${area.w}x${area.h}+${area.x}+${area.y}`, '+repage', '-depth', '8', 'rgb:-'],
    { env, maxBuffer: 64 * 1024 * 1024 });
  const sum = { r: 0, g: 0, b: 0, n: 0 };
  for (let i = 0; i + 2 < raw.length; i += 3) {
    if (Math.max(raw[i], raw[i + 1], raw[i + 2]) < 110) continue;
    sum.r += raw[i];
    sum.g += raw[i + 1];
    sum.b += raw[i + 2];
    sum.n += 1;
  }
  const n = Math.max(1, sum.n);
  return { r: Math.round(sum.r / n), g: Math.round(sum.g / n), b: Math.round(sum.b / n), n: sum.n };
}

test('a card removed just before closing stays removed, and the next start paints the own colours from the first frame', async () => {
  // First run: Rire mode in purple (the eye alone), then a card removed and the window closed at once.
  const first = await startProgram({ display, home });
  try {
    await first.ready();
    await first.eval(`Store.data.settings.parent = { ...(Store.data.settings.parent || {}), rireAsked: true };
      Persona.setMode('rire', { force: true }); Persona.setColor('purple'); Widgets.setEditing(true); return true;`);
    await waitFor(() => first.eval('return !!document.querySelector(".w-notes .widget-remove:not([hidden])");'), { what: 'edit mode' });
    await first.click('.w-notes .widget-remove');
    await waitFor(() => first.eval('return !!document.querySelector(".widget-removed .widget-undo");'), { what: 'the undo in its place' });
    await first.click('#btn-close');
    const exit = await Promise.race([first.exited, sleep(20000).then(() => null)]);
    assert.ok(exit, 'the program closed');
  } finally {
    await first.stop();
  }
  assert.equal(storedTypes().includes('notes'), false, 'the data file no longer holds the removed card');

  // Second run: screenshots from the moment the window shows until the page has started.
  const second = await startProgram({ display, home });
  const shots = [];
  try {
    await waitFor(() => {
      try { return second.xdotool('search', '--onlyvisible', '--name', '^(RIVORI|RIRE)$').split('\n')[0]; } catch { return null; }
    }, { what: 'visible window' });
    // Taken one after another without blocking, so the wait for the page goes on meanwhile.
    let started = false;
    const ready = second.ready().then(() => { started = true; });
    const shoot = promisify(execFile);
    for (let i = 0; !started && i < 120; i += 1) {
      const file = path.join(home, `shot-${String(i).padStart(3, '0')}.png`);
      await shoot('import', ['-window', 'root', file], { env: second.env });
      shots.push(file);
    }
    await ready;
    await sleep(1500);
    const last = path.join(home, 'shot-last.png');
    second.screen(last);
    shots.push(last);

    assert.equal(await second.eval('return Store.data.widgets.some((w) => w.type === "notes");'), false, 'not back on the board');
    assert.equal(await second.eval('return document.querySelectorAll(".w-notes").length;'), 0);

    // The eye's inner area on the screen, where its colour shows.
    const g = second.geometry();
    const rect = await second.eval(`const r = document.getElementById('ring').getBoundingClientRect();
      return { x: r.left, y: r.top, w: r.width, h: r.height };`);
    const area = { x: Math.round(g.X + rect.x), y: Math.round(g.Y + rect.y), w: Math.round(rect.w), h: Math.round(rect.h) };
    const settled = lineColour(last, area, second.env);
    // Purple (#ac8ef8) has more red than green; the default ice (#50a8de) far less.
    assert.ok(settled.r > settled.g, `the started page shows purple: ${JSON.stringify(settled)}`);
    const painted = shots.map((file) => ({ file, c: lineColour(file, area, second.env) })).filter(({ c }) => c.n > 50);
    assert.ok(painted.length > 0, 'some frame shows the eye');
    for (const { file, c } of painted) {
      assert.ok(c.r > c.g, `${path.basename(file)} shows the eye in the own colour, not the default: ${JSON.stringify(c)}`);
    }
    assert.equal(await second.eval('return document.title;'), 'RIRE');
  } finally {
    await second.stop();
  }
});
