// The page's service addresses and the host's HTTP allow-list name the same
// hosts: every address the page fetches is on the list, every host on the list
// is used by the page, and every picture host is in the page's content policy.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { infoPage } = require('./info-page.js');
const { loadPage } = require('./harness.js');

const CORE = path.join(__dirname, '..', '..', 'host', 'src', 'core');

/** The speech-model base the build chooses unless told otherwise (RIVORI_SPEECH_MODELS). */
function speechModelsDefault() {
  const cmake = fs.readFileSync(path.join(CORE, '..', '..', 'CMakeLists.txt'), 'utf8');
  return /set\(RIVORI_SPEECH_MODELS "([^"]*)" CACHE/.exec(cmake)[1];
}

/** The allow-list rows of the host, as a default build has them: [{ host, subHosts }]. */
function allowList() {
  const header = fs.readFileSync(path.join(CORE, 'allowlist.h'), 'utf8');
  const source = fs.readFileSync(path.join(CORE, 'allowlist.cpp'), 'utf8');
  const named = {
    maker_storage_domain: /maker_storage_domain\s*=\s*"([^"]+)"/.exec(header)[1],
    speech_models_host: new URL(speechModelsDefault()).hostname,
  };
  const table = /k_allowed_hosts\{([\s\S]*?)\n\};/.exec(source)[1];
  const rows = [...table.matchAll(/AllowedHost\{"[^"]*",\s*(\w+|"([^"]+)")(?:,\s*(true|false))?(?:,\s*\w+)?\}/g)];
  return rows.map((m) => ({ host: m[2] ?? named[m[1]], subHosts: m[3] === 'true' }));
}

const allows = (list, host) => list.some((e) => host === e.host || (e.subHosts && host.endsWith(`.${e.host}`)));

test('the allow-list and the page name the same service hosts', async () => {
  const list = allowList();
  assert.ok(list.length >= 9, 'the table was read');
  const p = await infoPage();
  const fetched = new Map(Object.entries(p.Services.HOSTS).map(([name, url]) => [name, new URL(url)]));
  fetched.set('manifest', new URL(p.Updates.MANIFEST));
  // The rain alert asks the forecast service through Net too.
  const weather = loadPage(['i18n.js', 'store.js', 'dateutil.js', 'net.js', 'widgets/weather.js']);
  fetched.set('forecast', new URL(weather.get('Weather').rainUrl({ lat: 52, lon: 5 })));
  weather.close();
  // So does speech, for its model archives.
  const speech = loadPage(['speechmodels.js'], { globals: { TextEncoder } });
  const base = speech.get('SpeechModels').SOURCE.base;
  assert.equal(base, speechModelsDefault(), 'the page\'s default model source is the build\'s');
  fetched.set('speech models', new URL(base));
  speech.close();

  for (const [name, url] of fetched) {
    assert.equal(url.protocol, 'https:', name);
    assert.equal(url.port, '', name);
    assert.ok(allows(list, url.hostname), `${name}: ${url.hostname} is on the host's allow-list`);
  }
  const used = [...fetched.values()].map((u) => u.hostname);
  for (const entry of list) {
    assert.ok(used.some((h) => h === entry.host || (entry.subHosts && h.endsWith(`.${entry.host}`))), `${entry.host} is used by the page`);
  }
  p.close();
});

test('every picture host of the page is in the content policy, and no fetched service is a picture host', async () => {
  const policy = fs.readFileSync(path.join(CORE, 'csp.txt'), 'utf8');
  const images = /^img-src (.*)$/m.exec(policy)[1].split(/\s+/);
  const p = await infoPage();
  for (const host of p.Services.IMAGE_HOSTS) assert.ok(images.includes(`https://${host}`), host);
  assert.ok(!allowList().some((e) => p.Services.IMAGE_HOSTS.includes(e.host)), 'pictures are not fetched through the host');
  p.close();
});
