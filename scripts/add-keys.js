// Adds text keys to a pair of language packs, after a given key, keeping the
// files' one-space layout:  node scripts/add-keys.js <pack> <after-key> <keys.json>
// where keys.json is { "key": { "en": "...", "nl": "..." }, ... } and <pack> is
// "" for the screen texts or a pack name such as "games".
'use strict';
const fs = require('node:fs');
const path = require('node:path');

const [pack, after, file] = process.argv.slice(2);
const keys = JSON.parse(fs.readFileSync(file, 'utf8'));
for (const lang of ['en', 'nl']) {
  const target = path.join(__dirname, '..', 'ui', 'lang', pack ? `${pack}.${lang}.json` : `${lang}.json`);
  const table = JSON.parse(fs.readFileSync(target, 'utf8'));
  const out = {};
  const insert = () => { for (const [k, v] of Object.entries(keys)) out[k] = v[lang]; };
  let placed = false;
  for (const [k, v] of Object.entries(table)) {
    if (k in keys) continue;
    out[k] = v;
    if (k === after) { insert(); placed = true; }
  }
  if (!placed) insert();
  fs.writeFileSync(target, JSON.stringify(out, null, 1) + '\n');
}
