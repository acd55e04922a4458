'use strict';
// Shortcuts on the real board in jsdom; the host bridge is a fake that records what it
// is asked to open and answers the file dialog.
const { test, describe, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const { loadPage } = require('./harness.js');

const SCRIPTS = ['i18n.js', 'store.js', 'persona.js', 'random.js', 'ring.js', 'rivori.js', 'widgets.js', 'widgets/shortcuts.js', 'parent.js'];
const plain = (x) => JSON.parse(JSON.stringify(x));
const real = { setImmediate };
const settle = () => new Promise((r) => real.setImmediate(r));
const idle = () => 0;
const QUIET = { setTimeout: idle, setInterval: idle, clearTimeout() {}, clearInterval() {} };

const pages = [];
afterEach(() => {
  for (const page of pages.splice(0)) page.close();
});

function fakeHost(picked = null) {
  const calls = [];
  return {
    calls,
    openUrl: async (url) => { calls.push(['openUrl', url]); return null; },
    openPath: async (p) => { calls.push(['openPath', p]); return null; },
    pickFile: async (options) => { calls.push(['pickFile', options]); return picked; },
  };
}

/** A board with one shortcuts widget; `host` is the bridge, or absent for the preview. */
function board({ items = [], host, browser = true } = {}) {
  const globals = { ...QUIET };
  if (host) globals.rivoriHost = host;
  const page = loadPage(SCRIPTS, { useIndex: true, globals });
  pages.push(page);
  const opened = [];
  page.window.open = (...args) => { opened.push(args); return null; };
  const Store = page.get('Store');
  Store.data.settings.parent = { browser };
  Store.data.layout = 2;
  Store.data.widgets = [{ id: 's1', type: 'shortcuts', zone: 'right', state: { items } }];
  page.get('Widgets').render();
  const doc = page.document;
  const card = () => doc.querySelector('.w-shortcuts');
  return {
    page, Store, doc, opened,
    logic: page.get('Widgets').types.shortcuts.logic,
    items: () => plain(Store.data.widgets[0].state.items),
    rows: () => [...card().querySelectorAll('.util-sc-open')].map((b) => ({ text: b.textContent, title: b.title })),
    add(text) {
      card().querySelector('.util-sc-input').value = text;
      card().querySelector('.util-sc-form').dispatchEvent(new page.window.Event('submit', { bubbles: true, cancelable: true }));
    },
    card,
  };
}

describe('a typed shortcut', () => {
  const { logic } = board();
  const cases = [
    ['C:\\Games\\Chess.EXE', 'path', 'C:\\Games\\Chess.EXE', 'Chess'],
    ['  d:\\Tools\\Paint.lnk ', 'path', 'd:\\Tools\\Paint.lnk', 'Paint'],
    ['\\\\server\\share\\backup.BAT', 'path', '\\\\server\\share\\backup.BAT', 'backup'],
    ['C:\\Users\\Mila\\Documents\\', 'path', 'C:\\Users\\Mila\\Documents\\', 'Documents'],
    ['C:\\Games\\readme.txt', 'path', 'C:\\Games\\readme.txt', 'readme.txt'],
    ['/usr/bin/gimp', 'path', '/usr/bin/gimp', 'gimp'],
    ['/usr/share/applications/org.gnome.Calculator.desktop', 'path', '/usr/share/applications/org.gnome.Calculator.desktop', 'Calculator'],
    ['/usr/share/applications/firefox-esr.desktop', 'path', '/usr/share/applications/firefox-esr.desktop', 'firefox-esr'],
    ['~/Apps/Krita.AppImage', 'path', '~/Apps/Krita.AppImage', 'Krita'],
    ['~/bin/backup.sh', 'path', '~/bin/backup.sh', 'backup'],
    ['~/Music/', 'path', '~/Music/', 'Music'],
    ['gimp.desktop', 'path', 'gimp.desktop', 'gimp'],
    ['example.org', 'url', 'https://example.org', 'example.org'],
    ['www.example.org/page', 'url', 'https://www.example.org/page', 'example.org'],
    ['HTTP://WWW.Example.org', 'url', 'HTTP://WWW.Example.org', 'example.org'],
    ['https://school.example.nl/rooster?week=2', 'url', 'https://school.example.nl/rooster?week=2', 'school.example.nl'],
    ['my homework site', 'url', 'https://my homework site', 'my homework site'],
  ];
  for (const [typed, kind, target, name] of cases) {
    test(`${JSON.stringify(typed)} → ${kind} named ${name}`, () => {
      assert.deepEqual(plain(logic.parse(typed)), { kind, target, name });
    });
  }
  test('blank text adds nothing', () => {
    assert.equal(logic.parse('   '), null);
    assert.equal(logic.parse(''), null);
  });
});

describe('the widget', () => {
  test('adds through the form, draws icon, name and target, deletes with ×', () => {
    const b = board();
    assert.equal(b.card().querySelector('.util-sc-empty').textContent, 'shortcuts.empty');
    b.add('example.org');
    b.add('/usr/bin/gimp');
    assert.equal(b.card().querySelector('.util-sc-input').value, '');
    b.add('   ');
    assert.deepEqual(b.items(), [
      { kind: 'url', target: 'https://example.org', name: 'example.org' },
      { kind: 'path', target: '/usr/bin/gimp', name: 'gimp' },
    ]);
    assert.deepEqual(b.rows(), [
      { text: '◎example.org', title: 'https://example.org' },
      { text: '▣gimp', title: '/usr/bin/gimp' },
    ]);
    b.card().querySelector('.util-sc-del').click();
    assert.deepEqual(b.items().map((i) => i.name), ['gimp']);
    assert.deepEqual(b.rows().map((r) => r.text), ['▣gimp']);
  });

  test('a path opens with the path opener and an address with the URL opener, each as one whole target', async () => {
    const host = fakeHost();
    const b = board({
      host,
      items: [
        { kind: 'path', target: '/opt/My Tools/run me.sh --all; rm -rf ~', name: 'run me' },
        { kind: 'url', target: 'https://example.org', name: 'example.org' },
      ],
    });
    for (const button of b.card().querySelectorAll('.util-sc-open')) button.click();
    await settle();
    assert.deepEqual(host.calls, [['openPath', '/opt/My Tools/run me.sh --all; rm -rf ~'], ['openUrl', 'https://example.org']]);
  });

  test('stored Windows paths stay and are handed over as they are; damaged items are dropped', async () => {
    const host = fakeHost();
    const b = board({
      host,
      items: [
        { kind: 'path', target: 'C:\\Games\\Chess.exe', name: 'Chess' },
        { kind: 'url', target: 'javascript:alert(1)', name: 'x' },
        { kind: 'program', target: 'calc' },
        null,
        { kind: 'url', target: 'https://example.org' },
      ],
    });
    assert.deepEqual(b.items(), [
      { kind: 'path', target: 'C:\\Games\\Chess.exe', name: 'Chess' },
      { kind: 'url', target: 'javascript:alert(1)', name: 'x' },
      { kind: 'url', target: 'https://example.org', name: 'example.org' },
    ]);
    const errors = [];
    b.page.window.console.error = (...args) => errors.push(args[0]);
    for (const button of b.card().querySelectorAll('.util-sc-open')) button.click();
    await settle();
    // Only web addresses go to the URL opener; anything else of kind "url" is refused and logged.
    assert.deepEqual(host.calls, [['openPath', 'C:\\Games\\Chess.exe'], ['openUrl', 'https://example.org']]);
    assert.deepEqual(errors, ['Openen mislukt']);
  });

  test('with the browser switch off nothing opens and the assistant shows why', async () => {
    const host = fakeHost();
    const b = board({ host, browser: false, items: [{ kind: 'url', target: 'https://example.org', name: 'example.org' }] });
    b.card().querySelector('.util-sc-open').click();
    await settle();
    assert.deepEqual(host.calls, []);
    assert.equal(b.doc.getElementById('rivori-detail').textContent, 'parent.shortcutsOff');
    // The widget itself says so where the child clicked, greys its items and offers no adding.
    const note = b.card().querySelector('.util-sc-off');
    assert.equal(note.hidden, false);
    assert.equal(note.textContent, 'parent.shortcutsOff');
    assert.ok(note.classList.contains('flash'));
    assert.equal(b.card().querySelector('.util-sc-open').getAttribute('aria-disabled'), 'true');
    assert.ok([...b.card().querySelector('.util-sc-form').elements].every((c) => c.disabled));
  });

  test('with the browser switch on the widget shows no switched-off note and adds as usual', () => {
    const b = board({ host: fakeHost() });
    assert.equal(b.card().querySelector('.util-sc-off').hidden, true);
    assert.ok([...b.card().querySelector('.util-sc-form').elements].every((c) => !c.disabled));
    b.add('example.org');
    assert.equal(b.items().length, 1);
  });

  test('without the host an address opens in a new window, a path does nothing, and there is no browse button', () => {
    const b = board({ items: [{ kind: 'path', target: '/usr/bin/gimp', name: 'gimp' }, { kind: 'url', target: 'https://example.org', name: 'example.org' }] });
    assert.equal(b.card().querySelector('.util-sc-browse'), null);
    for (const button of b.card().querySelectorAll('.util-sc-open')) button.click();
    assert.deepEqual(b.opened, [['https://example.org', '_blank', 'noopener']]);
  });

  test('browse asks the file dialog for programs and puts the choice into the field', async () => {
    const host = fakeHost('/home/mila/Apps/Krita.AppImage');
    const b = board({ host });
    b.card().querySelector('.util-sc-browse').click();
    await settle();
    const [[call, options]] = host.calls;
    assert.equal(call, 'pickFile');
    assert.equal(options.filterName, 'shortcuts.programs');
    for (const ext of ['desktop', 'sh', 'AppImage']) assert.ok(options.extensions.includes(ext), ext);
    assert.equal(b.card().querySelector('.util-sc-input').value, '/home/mila/Apps/Krita.AppImage');
    assert.deepEqual(b.items(), [], 'choosing only fills the field');
  });
});
