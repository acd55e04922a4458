// The real program's opener and file dialog. The user's default programs are
// stand-ins registered in the test's own XDG folders: each writes what it was
// asked to open into a marker file.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { startProgram, standInHome, waitFor, sleep } = require('./program');

let program;
let home;
let marker;
let stand;

function installStandIns() {
  stand = standInHome('opener', ['x-scheme-handler/http', 'x-scheme-handler/https', 'x-scheme-handler/mailto',
    'x-scheme-handler/tel', 'text/plain', 'inode/directory']);
  ({ home, marker } = stand);
  // A program shortcut and a launcher entry the user might pick.
  fs.writeFileSync(path.join(home, 'game.sh'), `#!/bin/sh\nprintf 'game ran\\n' >> '${marker}'\n`, { mode: 0o755 });
  fs.writeFileSync(path.join(home, 'game.desktop'),
    `[Desktop Entry]\nType=Application\nName=Game\nExec=${stand.record} launcher\n`);
  fs.writeFileSync(path.join(home, 'notes.txt'), 'hello');
}

const opened = () => stand.opened();
const reset = () => stand.reset();

before(async () => {
  installStandIns();
  program = await startProgram({ home });
  await program.ready();
});

after(async () => {
  await program?.stop();
  fs.rmSync(home, { recursive: true, force: true });
});

test('web, mail and phone addresses open in the default program; other schemes are refused', async () => {
  reset();
  for (const url of ['https://example.org/a?b=1', 'mailto:ouder@example.org', 'tel:+31201234567']) {
    await program.eval(`await rivoriHost.openUrl(${JSON.stringify(url)}); return true;`);
  }
  await waitFor(() => opened().split('\n').filter(Boolean).length >= 3, { what: 'three opens' });
  assert.match(opened(), /browser https:\/\/example\.org\/a\?b=1/);
  assert.match(opened(), /browser mailto:ouder@example\.org/);
  for (const url of ['file:///etc/passwd', 'javascript:alert(1)', 'ftp://example.org']) {
    const error = await program.eval(`try { await rivoriHost.openUrl(${JSON.stringify(url)}); return null; } catch (e) { return e.message; }`);
    assert.ok(error, `${url} must be refused`);
  }
});

test('a local program runs as one path, a launcher entry starts, a document opens with its handler', async () => {
  reset();
  await program.eval(`await rivoriHost.openPath(${JSON.stringify(path.join(home, 'game.sh'))}); return true;`);
  await waitFor(() => opened().includes('game ran'), { what: 'the program' });
  await program.eval(`await rivoriHost.openPath('~/game.desktop'); return true;`);
  await waitFor(() => opened().includes('launcher'), { what: 'the launcher entry' });
  await program.eval(`await rivoriHost.openPath('~/notes.txt'); return true;`);
  await waitFor(() => opened().includes('notes.txt'), { what: 'the document' });
  const error = await program.eval(`try { await rivoriHost.openPath('game.sh; touch /tmp/x'); return null; } catch (e) { return e.message; }`);
  assert.match(error, /absolute/);
});

test('links for a new window go to the opener; the view never leaves the app', async () => {
  reset();
  await program.eval(`const add = (href, target) => { const a = document.createElement('a'); a.href = href; a.textContent = href;
      if (target) a.target = target; a.style.cssText = 'position:fixed;left:400px;z-index:99999;font-size:20px;background:#fff';
      document.body.append(a); return a; };
    add('https://example.org/blank', '_blank').style.top = '300px';
    add('https://example.org/plain').style.top = '350px';
    return true;`);
  const g = program.geometry();
  program.xdotool('mousemove', String(g.X + 410), String(g.Y + 310));
  await sleep(150);
  program.xdotool('click', '1');
  await waitFor(() => opened().includes('example.org/blank'), { what: 'the _blank link' });
  program.xdotool('mousemove', String(g.X + 410), String(g.Y + 360));
  await sleep(150);
  program.xdotool('click', '1');
  await sleep(800);
  assert.equal(await program.eval('return location.href;'), 'rivori://app/index.html');
  assert.ok(!opened().includes('example.org/plain'), 'a plain link neither navigates nor opens');
});

/** Types a path into the open file dialog's location field and accepts it. */
async function typeIntoDialog(target) {
  await sleep(1200);
  program.xdotool('key', 'ctrl+l');
  await sleep(300);
  program.xdotool('type', '--delay', '20', target);
  await sleep(300);
  program.xdotool('key', 'Return');
}

test('the file dialog answers the chosen path, or nothing when cancelled', async () => {
  const target = path.join(home, 'game.desktop');
  await program.eval(`window.__picked = rivoriHost.pickFile({ filterName: 'Programs', extensions: ['desktop', 'sh'] }); return true;`);
  await typeIntoDialog(target);
  assert.equal(await program.eval('return await window.__picked;'), target);

  await program.eval(`window.__picked = rivoriHost.pickFile({ filterName: 'Programs', extensions: ['desktop'] }); return true;`);
  await sleep(1200);
  program.xdotool('key', 'Escape');
  assert.equal(await program.eval('return await window.__picked;'), null);
});

test('a file picked for reading is read once at its own address, whole', async () => {
  const target = path.join(home, 'pack.zip');
  const bytes = Buffer.alloc(300 * 1024);
  for (let i = 0; i < bytes.length; i += 1) bytes[i] = (i * 7919) % 251;
  fs.writeFileSync(target, bytes);
  await program.eval(`window.__picked = rivoriHost.pickFile({ filterName: 'Packs', extensions: ['zip'], read: true }); return true;`);
  await typeIntoDialog(target);
  const read = await program.eval(`
    const picked = await window.__picked;
    const first = await fetch(picked.url);
    const body = new Uint8Array(await first.arrayBuffer());
    let sum = 0;
    for (const b of body) sum = (sum * 31 + b) >>> 0;
    const again = await fetch(picked.url);
    const guessed = await fetch('picked/' + '0'.repeat(32));
    return { path: picked.path, url: picked.url, status: first.status, length: body.length, sum,
             again: again.status, guessed: guessed.status };`);
  let sum = 0;
  for (const b of bytes) sum = (sum * 31 + b) >>> 0;
  assert.equal(read.path, target);
  assert.match(read.url, /^picked\/[0-9a-f]{32}$/);
  assert.deepEqual({ status: read.status, length: read.length, sum: read.sum }, { status: 200, length: bytes.length, sum });
  assert.equal(read.again, 404, 'the address is good for one read');
  assert.equal(read.guessed, 404, 'an address never handed out');
});
