// The update notice: the version comparison, and the checks of the manifest
// with the footer link, the one spoken notice per version and silent failures.
'use strict';

const { test, describe } = require('node:test');
const assert = require('node:assert/strict');
const { infoPage } = require('./info-page.js');

const HOUR = 60 * 60 * 1000;
const MANIFEST = 'https://dl.vezodarevuv.com/rivori-version.json';
const manifest = (fields) => ({ url: 'https://vezodarevuv.com/rivori/download', notes: { nl: 'Nieuw: de ISS.', en: 'New: the ISS.' }, ...fields });

/** A page whose manifest answer is `next()` (a value, or an Error to fail the request). */
async function updatesPage(next, options = {}) {
  const p = await infoPage({
    host: true,
    ...options,
    answer: (url) => {
      if (!url.startsWith(`${MANIFEST}?t=`)) return { status: 404, body: '' };
      const body = next();
      if (body instanceof Error) throw body;
      return { status: 200, body };
    },
  });
  const link = p.document.getElementById('update-link');
  return { p, link, shown: () => (link.hidden ? null : [link.textContent, link.title]) };
}

describe('version comparison', () => {
  test('three numbers compared in order; anything else is never newer', async () => {
    const p = await infoPage();
    const cases = [
      ['0.13.1', '0.13.0', true],
      ['0.14', '0.13.0', true],
      ['0.14.0', '0.13.0', true],
      ['1.0.0', '0.13.0', true],
      ['0.11.0', '0.10.1', true],
      ['0.10.1', '0.11.0', false],
      ['0.13.0', '0.13.0', false],
      ['0.13', '0.13.0', false],
      ['0.12.9', '0.13.0', false],
      ['0.13.0.9', '0.13.0', false], // only the first three parts count
      ['0.13.1.0', '0.13.0', true],
      [' 0.14.0 ', '0.13.0', true],
      ['1.0.0-beta', '0.13.0', false],
      ['', '0.13.0', false],
      ['x.y.z', '0.13.0', false],
      ['0..14', '0.13.0', false],
      ['v0.14.0', '0.13.0', false],
      ['-1.0.0', '0.13.0', false],
      [0.14, '0.13.0', false],
      [null, '0.13.0', false],
      [undefined, '0.13.0', false],
      ['99999999999999999999.0.0', '0.13.0', false],
    ];
    for (const [offer, running, newer] of cases) assert.equal(p.Updates.isNewer(offer, running), newer, `${JSON.stringify(offer)} vs ${running}`);
    p.close();
  });

  test('the link opens only https addresses on the maker\'s site', async () => {
    const p = await infoPage();
    const cases = [
      ['https://vezodarevuv.com/download', 'https://vezodarevuv.com/download'],
      ['https://dl.vezodarevuv.com/rivori/0.14.0/', 'https://dl.vezodarevuv.com/rivori/0.14.0/'],
      [' HTTPS://VEZODAREVUV.COM/Download ', 'https://vezodarevuv.com/Download'],
      ['http://vezodarevuv.com/download', null],
      ['https://evil.example/download', null],
      ['https://vezodarevuv.com.evil.example/download', null],
      ['https://evilvezodarevuv.com/download', null],
      ['https://vezodarevuv.com@evil.example/download', null],
      ['https://user:secret@vezodarevuv.com/download', null],
      ['https://vezodarevuv.com:8443/download', null],
      [`https://vezodarevuv.com/${'a'.repeat(3000)}`, null],
      ['javascript:alert(1)', null],
      ['data:text/html,x', null],
      ['file:///etc/passwd', null],
      ['/download', null],
      [42, null],
    ];
    for (const [url, expected] of cases) assert.equal(p.Updates.safeUrl(url), expected, String(url));
    p.close();
  });
});

describe('the check', () => {
  test('a newer version shows the link with the notes as tooltip and is announced once, within 20 s of start', async () => {
    let answer = manifest({ version: '0.14.0' });
    const { p, link, shown } = await updatesPage(() => answer);
    p.Updates.init();
    await p.clock.advance(19_999);
    assert.deepEqual(p.requests, []);
    await p.clock.advance(1);
    assert.deepEqual(p.requests, [`${MANIFEST}?t=${Math.floor(p.clock.now() / HOUR)}`]);
    assert.deepEqual(shown(), ['New version 0.14.0 available', 'New: the ISS.']);
    assert.deepEqual(JSON.parse(JSON.stringify(p.said)), [['sayLater', 'update.available', 'New version 0.14.0 available']]);
    assert.equal(p.Store.data.settings.updateSaid, '0.14.0');

    await p.I18n.set('nl');
    p.document.dispatchEvent(new p.window.CustomEvent('langchange', { detail: 'nl' }));
    assert.deepEqual(shown(), ['Nieuwe versie 0.14.0 beschikbaar', 'Nieuw: de ISS.']);

    link.click();
    assert.deepEqual(JSON.parse(JSON.stringify(p.opened)), ['https://vezodarevuv.com/rivori/download']);

    await p.clock.advance(12 * HOUR);
    assert.equal(p.requests.length, 2, 'checked again after 12 hours');
    assert.equal(p.said.length, 1, 'not announced twice');

    answer = manifest({ version: '0.13.0' });
    await p.clock.advance(12 * HOUR);
    assert.equal(shown(), null, 'a withdrawn update hides the link');
    p.close();
  });

  test('after a restart the link shows again without a second announcement', async () => {
    const { p, shown } = await updatesPage(() => manifest({ version: '0.14.0' }), { settings: { updateSaid: '0.14.0' } });
    await p.Updates.check();
    assert.deepEqual(shown(), ['New version 0.14.0 available', 'New: the ISS.']);
    assert.deepEqual(p.said, []);
    assert.equal(p.saves.count, 0);
    p.close();
  });

  test('failures and malformed versions leave the link as it was; no version or an older one hides it', async () => {
    let answer = manifest({ version: '0.14.0' });
    const { p, shown } = await updatesPage(() => answer);
    await p.Updates.check();
    const before = shown();
    for (const broken of [new Error('no route'), 'not json', manifest({ version: '1.0.0-beta' }), manifest({ version: 'x.y.z' }), manifest({ version: 14 })]) {
      answer = broken;
      await p.Updates.check();
      assert.deepEqual(shown(), before, JSON.stringify(String(broken)));
    }
    answer = manifest({ version: '0.15.0', notes: null });
    await p.Updates.check();
    assert.deepEqual(shown(), ['New version 0.15.0 available', ''], 'no notes: no tooltip');
    for (const hiding of [{}, manifest({ version: '' }), manifest({ version: '0.13' })]) {
      answer = manifest({ version: '0.14.0' });
      await p.Updates.check();
      answer = hiding;
      await p.Updates.check();
      assert.equal(shown(), null, JSON.stringify(hiding));
    }
    p.close();
  });

  test('a newer version whose link leads away from the maker\'s site is refused: no link, nothing said', async () => {
    let answer = manifest({ version: '0.14.0', url: 'https://evil.example/rivori-0.14.0.exe' });
    const { p, link, shown } = await updatesPage(() => answer);
    p.Updates.init();
    await p.Updates.check();
    assert.equal(shown(), null);
    assert.deepEqual(p.said, []);
    assert.equal(p.Store.data.settings.updateSaid, undefined);
    link.click();
    assert.deepEqual(p.opened, []);

    // A good offer stays as it was when a later manifest turns foreign (or not https).
    answer = manifest({ version: '0.14.0' });
    await p.Updates.check();
    for (const url of ['https://evil.example/', 'javascript:alert(1)', 'http://vezodarevuv.com/download', undefined]) {
      answer = manifest({ version: '0.15.0', url });
      await p.Updates.check();
      assert.deepEqual(shown(), ['New version 0.14.0 available', 'New: the ISS.'], String(url));
    }
    link.click();
    assert.deepEqual(JSON.parse(JSON.stringify(p.opened)), ['https://vezodarevuv.com/rivori/download']);
    assert.equal(p.said.length, 1);
    p.close();
  });

  test('the manifest is small: a larger answer is refused, long notes are cut', async () => {
    let answer = manifest({ version: '0.14.0', padding: 'x'.repeat(20 * 1024) });
    const { p, shown } = await updatesPage(() => answer);
    await p.Updates.check();
    assert.equal(shown(), null, 'an answer over 16 KiB is not used');
    answer = manifest({ version: '0.14.0', notes: { en: `  ${'n'.repeat(1000)}  `, nl: '' } });
    await p.Updates.check();
    assert.deepEqual(shown(), ['New version 0.14.0 available', 'n'.repeat(300)]);
    p.close();
  });

  test('a preview without the host schedules no check', async () => {
    const { p, shown } = await updatesPage(() => manifest({ version: '0.14.0' }), { host: false });
    p.Updates.init();
    await p.clock.advance(13 * HOUR);
    assert.deepEqual(p.requests, []);
    assert.equal(shown(), null);
    p.close();
  });

  test('with the internet switch off nothing is asked and no link shows', async () => {
    const { p, shown } = await updatesPage(() => manifest({ version: '0.14.0' }), { settings: { parent: { internet: false } } });
    p.Updates.init();
    await p.clock.advance(13 * HOUR);
    assert.deepEqual(p.requests, []);
    assert.equal(shown(), null);
    assert.deepEqual(p.said, []);
    p.close();
  });
});
