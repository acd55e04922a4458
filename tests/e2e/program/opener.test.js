// The real program's opener and file dialog. The user's default programs are
// stand-ins registered in the test's own XDG folders: each writes what it was
// asked to open into a marker file.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { startProgram, standInHome, waitFor, sleep } = require('../program');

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

test('a link the host hands over obeys the parental switches, however its scheme is spelled', async () => {
  reset();
  await program.eval(`Store.data.settings.parent = { ...Store.data.settings.parent, mail: false, browser: true };
    const add = (href, top) => { const a = document.createElement('a'); a.href = href; a.textContent = href; a.target = '_blank';
      a.className = 'switch-test'; a.style.cssText = 'position:fixed;left:400px;z-index:99999;font-size:20px;background:#fff;top:' + top + 'px';
      document.body.append(a); };
    add('MAILTO:ouder@example.org', 300);
    add('Tel:+31201234567', 350);
    return true;`);
  const g = program.geometry();
  for (const y of [310, 360]) {
    program.xdotool('mousemove', String(g.X + 410), String(g.Y + y));
    await sleep(150);
    program.xdotool('click', '1');
  }
  await waitFor(() => opened().includes('tel:'), { what: 'the phone link (the browser switch is on)' });
  await sleep(800);
  assert.ok(!/mailto/i.test(opened()), `mail is switched off: ${opened()}`);
  assert.equal(await program.eval(`return document.getElementById('rivori-detail').textContent;`),
    await program.eval(`return I18n.t('parent.mailOff');`));
  await program.eval(`document.querySelectorAll('.switch-test').forEach((a) => a.remove());
    Store.data.settings.parent = { ...Store.data.settings.parent, mail: true, browser: true }; return true;`);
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
             again: again.status, guessed: guessed.status,
             nosniff: first.headers.get('x-content-type-options'), policy: first.headers.get('content-security-policy') };`);
  let sum = 0;
  for (const b of bytes) sum = (sum * 31 + b) >>> 0;
  assert.equal(read.path, target);
  assert.match(read.url, /^picked\/[0-9a-f]{32}$/);
  assert.deepEqual({ status: read.status, length: read.length, sum: read.sum }, { status: 200, length: bytes.length, sum });
  assert.equal(read.again, 404, 'the address is good for one read');
  assert.equal(read.guessed, 404, 'an address never handed out');
  assert.equal(read.nosniff, 'nosniff');
  assert.match(read.policy, /^sandbox\b/);
});

test('a picked pipe, a picked giant and a picked file shown as a page never hang or reach the window', async () => {
  const pipe = path.join(home, 'pipe.zip');
  require('node:child_process').execFileSync('mkfifo', [pipe]);
  const giant = path.join(home, 'giant.zip');
  fs.closeSync(fs.openSync(giant, 'w'));
  fs.truncateSync(giant, 1024 ** 3);  // sparse: 1 GB to the program, nothing on the disk
  const page = path.join(home, 'page.zip');
  fs.writeFileSync(page, '<script>parent.__pwned = typeof parent.rivoriHost</script><p>hi</p>');
  const results = {};
  for (const [name, target] of [['pipe', pipe], ['giant', giant], ['page', page]]) {
    // The dialog carries the page's own title.
    await program.eval(`window.__picked = rivoriHost.pickFile({ filterName: 'Packs', extensions: ['zip'], read: true,
      title: 'Spraakpakket kiezen (RIVORI)' }); return true;`);
    await sleep(1200);
    if (name === 'pipe') {
      assert.ok(program.xdotool('search', '--onlyvisible', '--name', '^Spraakpakket kiezen \\(RIVORI\\)$').length > 0, 'the dialog has the title');
    }
    await typeIntoDialog(target);
    results[name] = await program.eval(`const picked = await window.__picked;
      if (${JSON.stringify(name)} === 'page') {
        const frame = document.createElement('iframe');
        frame.src = picked.url;
        document.body.append(frame);
        await new Promise((r) => setTimeout(r, 1500));
        frame.remove();
        return { pwned: window.__pwned ?? null };
      }
      const started = performance.now();
      const answer = await fetch(picked.url);
      return { status: answer.status, ms: performance.now() - started };`, 20000);
    // The window answered all along.
    assert.equal(await program.eval('return 1;', 3000), 1);
  }
  assert.equal(results.pipe.status, 403);
  assert.ok(results.pipe.ms < 3000, `the pipe was answered in ${results.pipe.ms} ms`);
  assert.equal(results.giant.status, 413);
  assert.equal(results.page.pwned, null, 'the picked page ran nothing and reached nothing');
  const error = await program.eval(`try { await rivoriHost.pickFile({ filterName: 'x', extensions: ['zip'], title: 'a'.repeat(121) }); return null; }
    catch (e) { return e.message; }`);
  assert.match(error, /title/);
});
