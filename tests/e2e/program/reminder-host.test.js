// A reminder in the real program: banner, spoken line and the window's urgency hint.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startProgram, waitFor } = require('../program');

let program;
before(async () => { program = await startProgram(); await program.ready(); });
after(async () => { await program?.stop(); });

test('an appointment that starts now with "remind at start" raises the banner, the line and the urgency hint', async () => {
  const id = program.xdotool('search', '--onlyvisible', '--name', '^RIVORI$').split('\n')[0];
  // Added through the agenda's own form, for this minute, reminding at the start.
  await program.eval(`
    const pad = (n) => String(n).padStart(2, '0');
    const now = new Date();
    document.getElementById('agenda-add').click();
    const form = document.getElementById('agenda-form');
    form.querySelector('#agenda-input').value = 'Tandarts Zoë';
    const time = form.querySelector('#agenda-time');
    time.value = pad(now.getHours()) + ':' + pad(now.getMinutes());
    time.dispatchEvent(new Event('input', { bubbles: true }));
    time.dispatchEvent(new Event('change', { bubbles: true }));
    const remind = form.querySelector('#agenda-remind');
    remind.value = '0';
    remind.dispatchEvent(new Event('change', { bubbles: true }));
    form.requestSubmit();
    return Store.data.events.length;`);
  const events = await program.eval('return Store.data.events;');
  assert.equal(events.length, 1);
  assert.equal(events[0].remind, 0);
  // Not the active window, so the attention request sets the urgency hint.
  await program.eval('await rivoriHost.window.minimize(); return true;');
  const banner = await waitFor(() => program.eval(`const b = document.getElementById('reminder-banner');
    return b && !b.hidden ? document.getElementById('reminder-text').textContent : null;`), { timeout: 25000, what: 'the banner' });
  assert.match(banner, /Tandarts Zoë/);
  const line = await waitFor(() => program.eval(`const t = document.getElementById('rivori-detail')?.textContent + ' ' +
      document.getElementById('rivori-line')?.textContent; return /Tandarts Zoë/.test(t) ? t : null;`), { what: 'the spoken line' });
  assert.match(line, /Tandarts Zoë/);
  const hints = await waitFor(() => {
    const text = program.xprop('-id', id, 'WM_HINTS');
    return /urgen/i.test(text) ? text : null;
  }, { timeout: 5000, what: 'the urgency hint' });
  assert.match(hints, /urgen/i);
  assert.ok((await program.eval('return Store.data.events[0].notified === true;')), 'marked as notified');
});

test('the reminder lies over the board, is brought by the robot too, and one OK settles banner, robot and line', async () => {
  await program.eval('await rivoriHost.window.restore(); await rivoriHost.window.focus(); return true;');
  const robot = await waitFor(() => program.eval(`const b = document.getElementById('rudu-balloon');
    return b && !b.hidden && /Tandarts Zoë/.test(b.textContent) ? b.textContent : null;`), { timeout: 15000, what: 'the robot\'s balloon' });
  assert.match(robot, /Tandarts Zoë/);
  const boardTop = () => program.eval('return Math.round(document.querySelector(".layout").getBoundingClientRect().top);');
  const withBanner = await boardTop();
  assert.equal(await program.eval('return !document.getElementById("reminder-banner").hidden;'), true);
  await program.click('#reminder-ok');
  await waitFor(() => program.eval('return document.getElementById("reminder-banner").hidden;'), { what: 'the banner closed' });
  await waitFor(() => program.eval(`return document.getElementById('rudu-balloon').hidden
    && !/Tandarts/.test(document.getElementById('rivori-detail').textContent);`), { timeout: 5000, what: 'robot and line settled with it' });
  assert.equal(await boardTop(), withBanner, 'the board did not move when the banner went');
});
