// The page's services and the host's HTTP allow-list come from one table
// (ui/servicehosts.js): every address the page fetches is a service of that table
// (or the build's speech-model source), every service is used by the page, and every
// picture host is in the page's content policy.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { infoPage } = require('./info-page.js');
const { loadPage } = require('./harness.js');

const HOST = path.join(__dirname, '..', '..', 'host');

/** The speech-model base the build chooses unless told otherwise (RIVORI_SPEECH_MODELS). */
function speechModelsDefault() {
  const cmake = fs.readFileSync(path.join(__dirname, '..', '..', 'cmake', 'rivori.cmake'), 'utf8');
  return /set\(RIVORI_SPEECH_MODELS "([^"]*)" CACHE/.exec(cmake)[1];
}

/** The table as the build reads it: the object literal of ui/servicehosts.js, parsed as JSON. */
function tableAsJson() {
  const text = fs.readFileSync(path.join(__dirname, '..', '..', 'ui', 'servicehosts.js'), 'utf8');
  return JSON.parse(text.slice(text.indexOf('{'), text.lastIndexOf('}') + 1));
}

test('the service table is plain JSON, and the page reads the same table', () => {
  const json = tableAsJson();
  const page = loadPage(['servicehosts.js']);
  assert.deepEqual(JSON.parse(JSON.stringify(page.get('ServiceHosts'))), json);
  page.close();
  const names = json.services.map((s) => s.name);
  assert.equal(new Set(names).size, names.length, 'each name once');
  assert.ok(names.includes('maker'), 'the maker\'s storage domain is a service');
  for (const s of json.services) {
    assert.match(s.host, /^[a-z0-9-]+(\.[a-z0-9-]+)+$/, s.name);
    assert.equal(typeof s.about, 'string', s.name);
  }
  assert.deepEqual(json.services.filter((s) => s.subHosts).map((s) => s.name), ['maker'], 'only the maker allows hosts below it');
});

test('every address the page fetches is a service of the table, and every service is used', async () => {
  const services = tableAsJson().services;
  const p = await infoPage();
  const fetched = new Map(Object.entries(p.Services.HOSTS).map(([name, url]) => [name, new URL(url)]));
  fetched.set('manifest', new URL(p.Updates.MANIFEST));
  // The rain alert asks the forecast service through Net too.
  const weather = loadPage(['i18n.js', 'store.js', 'dateutil.js', 'net.js', 'servicehosts.js', 'services.js', 'widgets.js', 'widgets/weather.js']);
  fetched.set('rain alert', new URL(weather.get('Weather').rainUrl({ lat: 52, lon: 5 })));
  weather.close();
  // Speech asks the build's model source, which the host puts on its allow-list itself.
  const speech = loadPage(['speechmodels.js'], { globals: { TextEncoder } });
  const base = speech.get('SpeechModels').SOURCE.base;
  assert.equal(base, speechModelsDefault(), 'the page\'s default model source is the build\'s');
  speech.close();

  for (const [name, url] of fetched) {
    assert.equal(url.protocol, 'https:', name);
    assert.equal(url.port, '', name);
    assert.ok(services.some((s) => s.host === url.hostname), `${name}: ${url.hostname} is a service of the table`);
  }
  const used = [...fetched.values()].map((u) => u.hostname);
  for (const s of services) assert.ok(used.includes(s.host), `${s.host} is used by the page`);
  assert.equal(new URL(base).protocol, 'https:');
  p.close();
});

test('every picture host of the page is in the content policy, and no fetched service is a picture host', async () => {
  const policy = fs.readFileSync(path.join(HOST, 'src', 'core', 'csp.txt'), 'utf8');
  const images = /^img-src (.*)$/m.exec(policy)[1].split(/\s+/);
  const p = await infoPage();
  for (const host of p.Services.IMAGE_HOSTS) assert.ok(images.includes(`https://${host}`), host);
  assert.ok(!tableAsJson().services.some((s) => p.Services.IMAGE_HOSTS.includes(s.host)), 'pictures are not fetched through the host');
  p.close();
});
