// The page-host boundary in the real program: only the app's own document reaches
// the host, a page that crashes or hangs comes back with the user's data, and a
// data folder that cannot be written is seen and caught up once it can.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { startProgram, startDisplay, waitFor, sleep } = require('../program');

let display;
let program;

before(async () => {
  display = await startDisplay();
  // A short stall limit, so the hang test need not wait the full quarter minute.
  program = await startProgram({ display, env: { RIVORI_TEST_STALL_MS: '12000' } });
  await program.ready();
});

after(async () => {
  await program?.stop();
  await display?.stop();
});

/** Resolves once a new page (without `marker`) has started up and shows the restart notice. */
async function recoveredPage(marker) {
  await waitFor(() => program.eval(`return !window.${marker} && typeof Store !== 'undefined' && Store.data.tasks.length > 0
      && !document.getElementById('reminder-banner').hidden;`).catch(() => false),
  { timeout: 60000, interval: 250, what: 'the page to come back' });
}

const restartText = () => program.eval(`return I18n.t('store.restarted');`);

test('the view never leaves the app, and nothing but the app\'s own document is answered by the host', async () => {
  const left = await program.eval(`window.__stay = 1;
    location.href = 'data:text/html,<script>window.webkit.messageHandlers.rivori.postMessage("{}")</script>';
    await new Promise((r) => setTimeout(r, 1500));
    window.open('data:text/html,hi', '_self');
    await new Promise((r) => setTimeout(r, 500));
    return location.href;`).catch(() => null);
  await sleep(500);
  const still = await program.eval('return { href: location.href, stay: window.__stay };');
  assert.match(still.href, /^rivori:\/\/app\//, `the page is still the app (${left})`);
  assert.equal(still.stay, 1, 'the same document: it was never navigated away');

  // A message straight to the handler, without this run's token, is refused.
  const raw = await program.eval(`try {
      await window.webkit.messageHandlers.rivori.postMessage(JSON.stringify({ cmd: 'load_store', args: {} }));
      return 'answered';
    } catch (e) { return String(e && e.message || e); }`);
  assert.match(raw, /only the app's own page/);
  assert.equal(typeof await program.eval(`return await rivoriHost.invoke('load_store');`), 'string', 'the bridge itself works');

  // No frame loads inside the page, not even one of the app's own origin (it could reach
  // parent.rivoriHost), and no script runs in an inline frame.
  const framed = await program.eval(`const frame = document.createElement('iframe');
    frame.style.display = 'none';
    frame.src = 'rivori://app/index.html';
    document.body.appendChild(frame);
    const inline = document.createElement('iframe');
    inline.style.display = 'none';
    inline.srcdoc = '<script>parent.__reached = typeof parent.rivoriHost<' + '/script>';
    document.body.appendChild(inline);
    await new Promise((r) => setTimeout(r, 2000));
    let href = null;
    let bridge = null;
    try {
      href = frame.contentWindow.location.href;
      bridge = typeof frame.contentWindow.rivoriHost;
    } catch (e) { href = 'unreadable'; }
    const seen = { href, bridge, reached: window.__reached ?? null, app: typeof frame.contentWindow?.Store };
    frame.remove();
    inline.remove();
    return seen;`);
  assert.notEqual(framed.href, 'rivori://app/index.html', 'the app\'s page did not load into a frame');
  assert.equal(framed.app, 'undefined', 'no app in the frame');
  assert.notEqual(framed.bridge, 'object');
  assert.equal(framed.reached, null, 'no script ran in the inline frame');
});

test('the page\'s policy refuses frames, plug-ins, a base address and form targets, and the forms still work', async () => {
  const policy = await program.eval(`return (await fetch('index.html')).headers.get('content-security-policy');`);
  for (const directive of ["frame-src 'none'", "object-src 'none'", "base-uri 'none'", "form-action 'none'"]) {
    assert.ok(policy.includes(directive), `${directive} in ${policy}`);
  }
  // The command field is a form: its submit handler runs, the policy never sees a submission.
  const run = await program.eval(`const violations = [];
    document.addEventListener('securitypolicyviolation', (e) => violations.push(e.violatedDirective));
    const input = document.getElementById('cmd-input');
    input.value = 'task Formulier werkt';
    document.getElementById('cmd-form').requestSubmit();
    await new Promise((r) => setTimeout(r, 500));
    return { tasks: Store.data.tasks.map((t) => t.title), field: input.value, href: location.href, violations };`);
  assert.ok(run.tasks.includes('Formulier werkt'), JSON.stringify(run));
  assert.equal(run.field, '');
  assert.equal(run.href, 'rivori://app/index.html');
  assert.deepEqual(run.violations, []);
});

test('the web process killed with SIGKILL comes back with the user\'s data, and says so once', async () => {
  await program.eval(`Store.data.tasks.push({ id: 'kill-1', title: 'Na de klap', done: false, created: Date.now() });
    Store.changed(); return await Store.flush();`);
  await program.eval('window.__before = 1; return true;');
  const pids = program.webProcesses();
  assert.ok(pids.length >= 1, 'a web process is running');
  for (const pid of pids) process.kill(pid, 'SIGKILL');

  await recoveredPage('__before');
  const page = await program.eval(`return { tasks: Store.data.tasks.map((t) => t.title), notice: document.getElementById('reminder-text').textContent };`);
  assert.ok(page.tasks.includes('Na de klap'), `the task is back: ${page.tasks}`);
  assert.equal(page.notice, await restartText());
  assert.equal(await program.eval(`return await rivoriHost.invoke('page_recovery');`), null, 'told once');
  assert.ok(JSON.parse(fs.readFileSync(path.join(program.dataDir, 'rivori-data.json'), 'utf8')).tasks.some((t) => t.id === 'kill-1'));
});

test('a page that stops answering is reloaded by the host with the data intact', async () => {
  await program.eval(`Store.data.tasks.push({ id: 'stall-1', title: 'Voor het hangen', done: false, created: Date.now() });
    Store.changed(); return await Store.flush();`);
  await program.eval(`document.getElementById('reminder-ok').click(); window.__beforeStall = 1; return true;`);
  await program.stall();
  await recoveredPage('__beforeStall');
  const tasks = await program.eval(`return Store.data.tasks.map((t) => t.id);`);
  assert.ok(tasks.includes('stall-1') && tasks.includes('kill-1'), `tasks: ${tasks}`);
  assert.equal(await program.eval(`return document.getElementById('reminder-text').textContent;`), await restartText());
  assert.match(program.output, /stalled/);
});

test('a data folder that cannot be written shows the notice, and the changes are saved once it can', async () => {
  // Root writes into a read-only folder, so the folder's path is made no folder at all.
  const dir = program.dataDir;
  const away = `${dir}.away`;
  const line = () => program.eval(`const l = document.getElementById('save-state'); return l && !l.hidden ? l.textContent : null;`);
  assert.equal(await line(), null);
  fs.renameSync(dir, away);
  fs.writeFileSync(dir, 'in the way');
  try {
    await program.eval(`Store.data.tasks.push({ id: 'ro-1', title: 'Tijdens het blokkeren', done: false, created: Date.now() });
      Store.changed(); return true;`);
    const shown = await waitFor(line, { timeout: 20000, what: 'the not-saved line' });
    assert.equal(shown, await program.eval(`return I18n.t('store.unsaved');`));
  } finally {
    fs.rmSync(dir);
    fs.renameSync(away, dir);
  }
  // The next try (back-off of a few seconds) catches up without any further change.
  await waitFor(async () => (await line()) === null, { timeout: 60000, interval: 250, what: 'the line to go' });
  const saved = JSON.parse(fs.readFileSync(path.join(dir, 'rivori-data.json'), 'utf8'));
  assert.ok(saved.tasks.some((t) => t.id === 'ro-1'), 'the change made while blocked is on disk');
  const mode = (p) => fs.statSync(p).mode & 0o777;
  assert.equal(mode(dir), 0o700);
  assert.equal(mode(path.join(dir, 'rivori-data.json')), 0o600);
});

test('a page that keeps crashing ends the program with the start-up failure message', async () => {
  const looping = await startProgram({ display });
  try {
    await looping.ready();
    // Each new page is killed once it runs (killing a web process while it is still being
    // launched is a different fault, one the web engine itself does not survive).
    for (let round = 0; round < 6 && looping.child.exitCode === null; round += 1) {
      const running = await waitFor(() => looping.eval('return location.href.startsWith("rivori://app/");').catch(() => false),
        { timeout: 60000, what: 'the page running again' }).catch(() => false);
      if (!running) break;
      for (const pid of looping.webProcesses()) { try { process.kill(pid, 'SIGKILL'); } catch { /* already gone */ } }
      await sleep(300);
    }
    const exit = await Promise.race([looping.exited, sleep(30000).then(() => null)]);
    assert.ok(exit, 'the program ended');
    assert.deepEqual(exit, { code: 1, signal: null }, looping.output.slice(-1500));
    assert.match(looping.output, /RIVORI kon niet starten: /);
  } finally {
    await looping.stop();
  }
});
