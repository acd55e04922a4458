// The real program under Xvfb: window, data file commands, window controls, closing.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startProgram, waitFor, sleep } = require('../program');

let program;
let windowId;

const geometry = () => {
  const text = program.xdotool('getwindowgeometry', '--shell', windowId);
  return Object.fromEntries(text.split('\n').map((l) => l.split('=')).map(([k, v]) => [k, Number(v)]));
};

/** Screen point of the centre of a page element. */
const centreOf = (selector) => program.pointIn(selector);
const click = (selector, repeat = 1) => program.click(selector, repeat);

const pageState = () => program.eval('return await rivoriHost.window.state();');

before(async () => {
  program = await startProgram();
  windowId = await waitFor(() => {
    try { return program.xdotool('search', '--onlyvisible', '--name', '^RIVORI$').split('\n')[0]; } catch { return null; }
  }, { what: 'visible window' });
  // The first frame, before the page is drawn, is already dark.
  const shot = path.join(program.home, 'first.png');
  program.screen(shot);
  const g = geometry();
  const mean = execFileSync('convert', [shot, '-crop', `${g.WIDTH}x${g.HEIGHT}+${g.X}+${g.Y}`, '-resize', '1x1!', '-format',
    '%[fx:int(255*r)],%[fx:int(255*g)],%[fx:int(255*b)]', 'info:'], { encoding: 'utf8' });
  program.firstFrame = mean.split(',').map(Number);
  await program.ready();
});

after(async () => { await program?.stop(); });

test('the window opens at 1280x780, centred, titled RIVORI, with a dark first frame', () => {
  const g = geometry();
  assert.equal(g.WIDTH, 1280);
  assert.equal(g.HEIGHT, 780);
  assert.equal(g.X, (1920 - 1280) / 2);
  assert.equal(g.Y, (1080 - 780) / 2);
  assert.ok(program.firstFrame.every((c) => c < 40), `first frame colour ${program.firstFrame}`);
});

test('the page is served from the program with its security policy and runs in a secure context', async () => {
  const info = await program.eval(`const r = await fetch('widgets/../index.html');
    return { secure: isSecureContext, csp: r.headers.get('content-security-policy'), type: r.headers.get('content-type'),
             missing: (await fetch('no/such/file')).headers.get('content-type') };`);
  assert.equal(info.secure, true);
  assert.match(info.csp, /default-src 'self'/);
  assert.match(info.type, /^text\/html/);
  assert.match(info.missing, /^text\/html/, 'a missing file is answered with index.html');
});

test('the bridge refuses unknown commands and bad arguments with a clear error', async () => {
  const errors = await program.eval(`const out = [];
    for (const [cmd, args] of [['no_such', {}], ['save_store', {}], ['save_store', { data: 5 }], ['open_url', { url: 'file:///etc/passwd' }],
                               ['window_begin_resize', { edge: 'middle' }], ['pick_file', { filterName: 'x', extensions: ['a;b'] }]]) {
      try { await rivoriHost.invoke(cmd, args); out.push('answered'); } catch (e) { out.push(e.message); }
    }
    return out;`);
  assert.equal(errors.length, 6);
  for (const e of errors) assert.notEqual(e, 'answered');
  assert.match(errors[0], /unknown command/);
});

test('save_store and load_store keep the text byte for byte and rotate the backup', async () => {
  await sleep(1500); // let the page's own start-up saves settle
  const first = '{"naam":"Zoë — café ☕","emoji":"🦊"}';
  const second = '{"tweede":"ĳsvogel"}';
  const loaded = await program.eval(`await rivoriHost.invoke('save_store', { data: ${JSON.stringify(first)} });
    await rivoriHost.invoke('save_store', { data: ${JSON.stringify(second)} });
    return await rivoriHost.invoke('load_store');`);
  assert.equal(loaded, second);
  assert.equal(fs.readFileSync(path.join(program.dataDir, 'rivori-data.json'), 'utf8'), second);
  assert.equal(fs.readFileSync(path.join(program.dataDir, 'rivori-data.bak.json'), 'utf8'), first);
  assert.ok(!fs.existsSync(path.join(program.dataDir, 'rivori-data.tmp')), 'no temporary file remains');
});

test('double click on a drag area toggles maximised; on a title-bar button it does not', async () => {
  await click('#brand-name', 2);
  await waitFor(async () => (await pageState()).maximized, { what: 'maximised' });
  assert.equal(geometry().WIDTH, 1920);
  await click('#brand-name', 2);
  await waitFor(async () => !(await pageState()).maximized, { what: 'restored' });
  assert.equal(geometry().WIDTH, 1280);

  await click('#btn-settings', 2);
  await sleep(600);
  assert.equal((await pageState()).maximized, false);
  await program.eval(`document.querySelector('#settings')?.close?.(); return true;`);
});

test('the maximise button toggles, the minimise button iconifies and focus restores', async () => {
  await click('#btn-max');
  await waitFor(async () => (await pageState()).maximized, { what: 'maximised' });
  await click('#btn-max');
  await waitFor(async () => !(await pageState()).maximized, { what: 'restored' });
  await click('#btn-min');
  await waitFor(async () => (await pageState()).minimized, { what: 'minimised' });
  await program.eval('await rivoriHost.window.restore(); return true;');
  await waitFor(async () => !(await pageState()).minimized, { what: 'shown again' });
});

test('focus moving to another window and back is reported to the page; meanwhile the eye paints in coarser steps', async () => {
  await waitFor(() => program.eval(`return Ring.state === 'idle' && !Rivori.isSpeaking();`), { timeout: 20000, what: 'the eye at rest' });
  await program.eval(`window.__focus = []; rivoriHost.on('window-state', (s) => window.__focus.push(s.focused)); return true;`);
  // The wait the loop chose last: once the eye has settled it is the same for every paint.
  const interval = async () => {
    let last = 0;
    return waitFor(async () => {
      await sleep(300);
      const now = await program.eval('return Ring.interval;');
      const steady = now > 0 && Math.abs(now - last) < now * 0.01;
      last = now;
      return steady ? now : null;
    }, { what: 'a steady wait between paints' });
  };
  const focused = await interval();
  const other = await program.otherWindow();
  let background;
  try {
    background = await interval();
  } finally {
    other.kill();
  }
  await waitFor(async () => (await pageState()).focused, { what: 'the focus back' });
  assert.deepEqual(await program.eval('return window.__focus;'), [false, true]);
  assert.ok(focused > 0.02 && focused < 0.1, `with the focus the eye paints about 20 times a second (every ${focused} s)`);
  assert.ok(Math.abs(background / focused - 3) < 0.3, `in the background every ${background} s vs ${focused} s`);
  assert.ok(Math.abs((await interval()) - focused) < focused * 0.05, 'smooth again with the focus back');
});

test('a tooltip goes away when the page is clicked, so it never stays over what the click opened', async () => {
  // The toolkit shows a tooltip as a window of its own beside the program's window.
  const windows = () => {
    try { return program.xdotool('search', '--onlyvisible', '--class', 'com.vezodarevuv.rivori').split('\n').filter(Boolean); } catch { return []; }
  };
  const point = await centreOf('#btn-sound');
  // Come in from outside the window, as a pointer does.
  program.xdotool('mousemove', '2', '2');
  await sleep(300);
  program.xdotool('mousemove', String(point.x), String(point.y));
  await waitFor(() => windows().length === 2, { what: 'the tooltip of the sound button' });
  program.xdotool('click', '1');
  await waitFor(() => windows().length === 1, { what: 'the tooltip gone after a click' });
  await program.eval('document.getElementById("btn-sound").click(); return true;'); // sound as it was
});

test('dragging the right edge resizes the frameless window', async () => {
  const g = geometry();
  const x = g.X + g.WIDTH - 2;
  const y = g.Y + Math.round(g.HEIGHT / 2);
  program.xdotool('mousemove', String(x), String(y));
  await sleep(150);
  program.xdotool('mousedown', '1');
  await sleep(150);
  for (let i = 1; i <= 10; i++) { program.xdotool('mousemove', String(x + i * 10), String(y)); await sleep(30); }
  program.xdotool('mouseup', '1');
  await waitFor(() => geometry().WIDTH >= 1360, { what: 'wider window' });
  program.xdotool('windowsize', windowId, '1280', '780');
  await sleep(300);
});

test('the window cannot be made smaller than 1040x620', async () => {
  program.xdotool('windowsize', windowId, '600', '400');
  await sleep(500);
  const g = geometry();
  assert.ok(g.WIDTH >= 1040 && g.HEIGHT >= 620, `size ${g.WIDTH}x${g.HEIGHT}`);
  program.xdotool('windowsize', windowId, '1280', '780');
  await sleep(300);
});

test('two clicks on close end the program at once with status 0', async () => {
  const { x, y } = await centreOf('#btn-close');
  program.xdotool('mousemove', String(x), String(y));
  await sleep(100);
  program.xdotool('click', '1');
  await sleep(150);
  const second = Date.now();
  try { program.xdotool('click', '1'); } catch { /* already gone */ }
  const { code } = await Promise.race([program.exited, sleep(4000).then(() => ({ code: 'still running' }))]);
  assert.equal(code, 0);
  assert.ok(Date.now() - second < 2000, 'the second click closes at once');
});

test('a close request from the window manager runs the page close sequence and exits 0', async () => {
  const other = await startProgram();
  try {
    await other.ready();
    const id = await waitFor(() => {
      try { return other.xdotool('search', '--onlyvisible', '--name', '^RIVORI$').split('\n')[0]; } catch { return null; }
    }, { what: 'window' });
    await other.eval(`window.__closeAsked = 0; rivoriHost.on('close-requested', () => { window.__closeAsked++; }); return true;`);
    other.xdotool('windowactivate', '--sync', id);
    other.xdotool('key', 'alt+F4');
    await waitFor(async () => (await other.eval('return window.__closeAsked;').catch(() => 1)) >= 1, { what: 'close-requested event' });
    const { code } = await Promise.race([other.exited, sleep(12000).then(() => ({ code: 'still running' }))]);
    assert.equal(code, 0);
  } finally {
    await other.stop();
  }
});

test('without a display the program says it cannot start and fails', () => {
  const { PROGRAM } = require('../program');
  let failed = null;
  try {
    execFileSync(PROGRAM, [], { env: { PATH: process.env.PATH, HOME: os.tmpdir() }, stdio: 'pipe' });
  } catch (e) { failed = e; }
  assert.ok(failed, 'the program must fail');
  assert.notEqual(failed.status, 0);
  assert.match(String(failed.stderr), /RIVORI kon niet starten/);
});
