// The shortcuts widget in the real program, used as a user would: added in the
// board's edit mode, filled by typing, opened with real clicks. The program it
// starts is a harmless local script and the default browser a stand-in; both
// write into one marker file.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { startProgram, standInHome, waitFor, sleep } = require('../program');

const SITE = 'example.org/rivori-shortcut';

let program;
let home;
let marker;
let tool;

let stand;
const opened = () => stand.opened();

function installStandIns() {
  stand = standInHome('shortcuts', ['x-scheme-handler/http', 'x-scheme-handler/https']);
  ({ home, marker } = stand);
  tool = path.join(home, 'tool.sh');
  fs.writeFileSync(tool, `#!/bin/sh\nprintf 'tool ran %s\\n' "$#" >> '${marker}'\n`, { mode: 0o755 });
}

/** A real click in the middle of an element. */
const click = (selector) => program.click(selector);

/** Types text into the focused field through the keyboard and presses Enter. */
async function typeLine(text) {
  program.xdotool('type', '--delay', '15', text);
  await sleep(150);
  program.xdotool('key', 'Return');
}

const items = () => program.eval(`const r = Store.data.widgets.find((w) => w.type === 'shortcuts'); return r ? r.state.items : null;`);
const detail = () => program.eval(`return document.getElementById('rivori-detail').textContent;`);

before(async () => {
  installStandIns();
  program = await startProgram({ home });
  await program.ready();
});

after(async () => {
  await program?.stop();
  if (home) fs.rmSync(home, { recursive: true, force: true });
});

test('a shortcuts widget added in edit mode takes a program and a website, and keeps them in the data file', async () => {
  await click('#widgets-edit');
  await waitFor(() => program.eval('return Widgets.editing;'), { what: 'edit mode' });
  await click('[data-zone="center"] > .widget-add .widget-add-btn[data-type="shortcuts"]');
  await waitFor(() => program.eval(`return !!document.querySelector('[data-zone="center"] > .w-shortcuts .util-sc-input');`),
    { what: 'the shortcuts card' });

  await click('.w-shortcuts .util-sc-input');
  await typeLine(tool);
  await waitFor(async () => (await items()).length === 1, { what: 'the program shortcut' });
  await click('.w-shortcuts .util-sc-input');
  await typeLine(SITE);
  await waitFor(async () => (await items()).length === 2, { what: 'the website shortcut' });
  assert.deepEqual(await items(), [
    { kind: 'path', target: tool, name: 'tool' },
    { kind: 'url', target: `https://${SITE}`, name: 'example.org' },
  ]);
  const labels = await program.eval(`return [...document.querySelectorAll('.w-shortcuts .util-sc-open')].map((b) => b.textContent);`);
  assert.deepEqual(labels, ['▣tool', '◎example.org']);

  await click('#widgets-edit');
  await waitFor(async () => !(await program.eval('return Widgets.editing;')), { what: 'edit mode ends' });
  const stored = await waitFor(() => {
    try {
      const data = JSON.parse(fs.readFileSync(path.join(program.dataDir, 'rivori-data.json'), 'utf8'));
      const record = (data.widgets || []).find((w) => w.type === 'shortcuts');
      return record && record.state.items.length === 2 ? record : null;
    } catch { return null; }
  }, { what: 'the shortcuts in the data file' });
  assert.equal(stored.zone, 'center');
  assert.equal(stored.state.items[0].target, tool);
});

test('clicking the shortcuts runs the program and opens the website in the default browser', async () => {
  fs.rmSync(marker, { force: true });
  await click('.w-shortcuts .util-sc-open.path');
  await waitFor(() => opened().includes('tool ran 0'), { what: 'the program to run, with no arguments' });
  await click('.w-shortcuts .util-sc-open.url');
  await waitFor(() => opened().includes(`browser https://${SITE}`), { what: 'the website in the stand-in browser' });
  assert.equal(opened().trim().split('\n').length, 2, `each opened once: ${opened()}`);
});

test('a shortcut whose program is gone is answered in the user\'s language, and opens again once it is back', async () => {
  const away = `${tool}.away`;
  fs.renameSync(tool, away);
  try {
    for (const [lang, text] of [['en', 'That shortcut points to something that is no longer there.'],
      ['nl', 'Die snelkoppeling wijst naar iets dat er niet meer is.']]) {
      await program.eval(`await I18n.set('${lang}'); Rivori.show(''); return true;`);
      await click('.w-shortcuts .util-sc-open.path');
      await waitFor(async () => (await detail()) === text, { what: `the ${lang} answer for a missing program` });
    }
  } finally {
    fs.renameSync(away, tool);
    await program.eval(`await I18n.set('en'); return true;`);
  }
  fs.rmSync(marker, { force: true });
  await click('.w-shortcuts .util-sc-open.path');
  await waitFor(() => opened().includes('tool ran 0'), { what: 'the program to run again' });
  assert.equal((await items()).length, 2, 'the shortcut itself stays');
});

test('with the browser switch off (set in the dialog) nothing opens and "Shortcuts are switched off." shows', async () => {
  await click('#btn-settings');
  await waitFor(() => program.eval(`return document.getElementById('settings').open;`), { what: 'the settings dialog' });
  await click('[data-focus="parent-browser"]');
  await waitFor(() => program.eval('return Store.data.settings.parent.browser === false;'), { what: 'the browser switch off' });
  await click('#settings-close');
  await waitFor(async () => !(await program.eval(`return document.getElementById('settings').open;`)), { what: 'the dialog to close' });

  fs.rmSync(marker, { force: true });
  for (const kind of ['path', 'url']) {
    await program.eval(`Rivori.show(''); return true;`);
    await click(`.w-shortcuts .util-sc-open.${kind}`);
    await waitFor(async () => (await detail()) === 'Shortcuts are switched off.', { what: `the refusal for the ${kind} shortcut` });
  }
  await sleep(2000);
  assert.equal(opened(), '', 'nothing was started or opened');
  assert.equal((await items()).length, 2, 'the shortcuts themselves stay');
});
