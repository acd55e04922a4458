// What each voice folder must hold: one clip per line of the persona's phrase pack,
// named by the line's clip code exactly as the page computes it, and the talking
// clock's pieces with the words they say. No sound is made here.
'use strict';
const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');

/** The four voice folders: persona prefix and language of each. */
const FOLDERS = {
  nl: { persona: 'rivori', lang: 'nl' },
  en: { persona: 'rivori', lang: 'en' },
  'rire-nl': { persona: 'rire', lang: 'nl' },
  'rire-en': { persona: 'rire', lang: 'en' },
};

/** Clip code: the first 12 hex digits of the SHA-1 of the NFC-normalised, trimmed, UTF-8 text. */
function clipCode(text) {
  const bytes = Buffer.from(String(text).normalize('NFC').trim(), 'utf8');
  return crypto.createHash('sha1').update(bytes).digest('hex').slice(0, 12);
}

const WEEKDAYS = {
  nl: ['zondag', 'maandag', 'dinsdag', 'woensdag', 'donderdag', 'vrijdag', 'zaterdag'],
  en: ['Sunday', 'Monday', 'Tuesday', 'Wednesday', 'Thursday', 'Friday', 'Saturday'],
};

/**
 * The talking clock's pieces for a language, as { name, text }. Dutch reads the
 * clock in 24 hours ("dertien uur" + "vijfenveertig"), English in 12 ("one" +
 * "forty-five", "seven" + "oh five"). An hour before minutes ends on a comma so
 * that the synthesiser keeps the voice up for what follows; a full hour and the
 * minutes end on a full stop. Numbers are left as digits: the synthesiser's own
 * number reading is right in both languages.
 */
function clockPieces(lang) {
  const pieces = WEEKDAYS[lang].map((day, n) => ({ name: `d${n}`, text: `${day}.` }));
  const hours = lang === 'nl' ? range(0, 23) : range(1, 12);
  for (const h of hours) pieces.push({ name: `u${h}`, text: lang === 'nl' ? `${h} uur.` : `${h} o'clock.` });
  for (const h of hours) pieces.push({ name: `h${h}`, text: lang === 'nl' ? `${h} uur,` : `${h},` });
  for (const m of range(1, 59)) pieces.push({ name: `m${m}`, text: lang === 'en' && m < 10 ? `oh ${m}.` : `${m}.` });
  return pieces;
}

function range(from, to) {
  return Array.from({ length: to - from + 1 }, (_, i) => from + i);
}

// Words the synthesiser would misread, respelt for speaking only; the clip keeps
// the code of the line as written.
const RESPELL = [[/\bISS\b/g, 'I.S.S.']];

/** The text handed to the synthesiser for a line. */
function spokenText(line) {
  let text = String(line).normalize('NFC').trim();
  for (const [pattern, said] of RESPELL) text = text.replace(pattern, said);
  return text;
}

/** Every line of a phrase pack under the persona's keys (lists only), in pack order. */
function packLines(pack, persona) {
  const lines = [];
  for (const [key, value] of Object.entries(pack)) {
    if (!key.startsWith(`${persona}.`) || !Array.isArray(value)) continue;
    for (const line of value) if (typeof line === 'string' && line.trim()) lines.push(line);
  }
  return lines;
}

function packFile(uiDir, folder) {
  const { persona, lang } = FOLDERS[folder];
  return path.join(uiDir, 'lang', `${persona}.${lang}.json`);
}

/**
 * The clips a voice folder must hold, as { file, text, kind } with file relative
 * to the folder ("3f2a…c1.mp3", "klok/h9.mp3"). Lines that are the same text
 * share one clip.
 */
function folderPlan(uiDir, folder) {
  const { persona, lang } = FOLDERS[folder];
  const pack = JSON.parse(fs.readFileSync(packFile(uiDir, folder), 'utf8'));
  const clips = new Map();
  for (const line of packLines(pack, persona)) {
    const file = `${clipCode(line)}.mp3`;
    if (!clips.has(file)) clips.set(file, { file, text: spokenText(line), line, kind: 'line' });
  }
  for (const piece of clockPieces(lang)) {
    clips.set(`klok/${piece.name}.mp3`, { file: `klok/${piece.name}.mp3`, text: piece.text, line: piece.text, kind: 'piece' });
  }
  return [...clips.values()];
}

module.exports = { FOLDERS, clipCode, clockPieces, spokenText, packLines, packFile, folderPlan };
