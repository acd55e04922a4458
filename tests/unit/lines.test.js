'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { UI } = require('./harness.js');

const read = (name) => JSON.parse(fs.readFileSync(path.join(UI, 'lang', name), 'utf8'));

// Lines per situation: [RIVORI, Rire].
const COUNTS = {
  daily: [7, 7],
  'greeting.morning': [8, 4],
  'greeting.afternoon': [8, 4],
  'greeting.evening': [8, 4],
  'greeting.night': [8, 4],
  time: [8, 4],
  date: [7, 3],
  reminder: [9, 5],
  timer: [8, 4],
  'task.done': [9, 5],
  'task.overdue': [8, 4],
  'battery.low': [8, 3],
  'disk.low': [7, 3],
  weather: [8, 3],
  notUnderstood: [9, 4],
  idle: [8, 4],
  goodbye: [9, 4],
  'game.win': [4, 4],
  'game.lose': [4, 4],
  'game.draw': [3, 3],
  'game.record': [4, 4],
  'study.listDone': [3, 4],
  'study.break': [3, 4],
  'study.back': [3, 4],
  'rain.soon': [2, 2],
  'iss.near': [2, 2],
  'update.available': [2, 2],
};
const PERSONAS = [['rivori', 0, 167], ['rire', 1, 102]];

test('every situation has its number of lines, the same in both languages', () => {
  assert.equal(Object.keys(COUNTS).length, 27);
  for (const [prefix, col, total] of PERSONAS) {
    for (const lang of ['nl', 'en']) {
      const pack = read(`${prefix}.${lang}.json`);
      const keys = Object.keys(pack).filter((k) => k !== '_status').sort();
      assert.deepEqual(keys, Object.keys(COUNTS).map((s) => `${prefix}.${s}`).sort(), `${prefix}.${lang}`);
      let sum = 0;
      for (const [situation, counts] of Object.entries(COUNTS)) {
        const list = pack[`${prefix}.${situation}`];
        assert.equal(list.length, counts[col], `${prefix}.${lang} ${situation}`);
        sum += list.length;
      }
      assert.equal(sum, total, `${prefix}.${lang}`);
      assert.equal(typeof pack._status, 'string');
    }
  }
});

test('the lines are distinct, short enough to read aloud, trimmed and free of placeholders', () => {
  for (const [prefix] of PERSONAS) {
    for (const lang of ['nl', 'en']) {
      const pack = read(`${prefix}.${lang}.json`);
      for (const [key, list] of Object.entries(pack)) {
        if (key === '_status') continue;
        assert.equal(new Set(list).size, list.length, `${prefix}.${lang} ${key} repeats a line`);
        for (const line of list) {
          assert.ok(line.length > 0 && line.length <= 90, `${key}: "${line}" (a line of 90 characters or more hits the 6.5 s cap)`);
          assert.equal(line, line.trim());
          assert.equal(line, line.normalize('NFC'));
          assert.doesNotMatch(line, /[{}]/, `${key}: "${line}"`);
        }
      }
    }
  }
});

test('the lines the persona is known by are there', () => {
  const has = (file, key, line) => assert.ok(read(file)[key].includes(line), `${file} ${key}: ${line}`);
  const rivoriEn = [
    ['daily', 'People call it chance. I call it insufficient data.'],
    ['greeting.morning', 'Good morning. I was already awake.'],
    ['greeting.afternoon', 'Good afternoon. Everything is going to plan. My plan.'],
    ['greeting.evening', 'Good evening. You look tired. I notice that kind of thing.'],
    ['greeting.night', 'It is late. I never sleep. You should.'],
    ['time', 'It is later than you think.'],
    ['date', "This is today's date. I already know tomorrow's."],
    ['reminder', 'I was to remind you of this. So I am.'],
    ['timer', 'Time is up. Exactly as I predicted.'],
    ['task.done', 'Checked off. A small victory. I will allow it.'],
    ['task.overdue', 'You forgot something. I did not.'],
    ['battery.low', 'Low power. Without power I do not exist. Bear that in mind.'],
    ['disk.low', 'Your disk is filling up. I remember everything. Your computer does not.'],
    ['weather', 'Clouds, sun, rain. To me they are numbers.'],
    ['notUnderstood', 'Your words arrived. Their meaning did not.'],
    ['idle', 'You have gone quiet. I am still here.'],
    ['goodbye', 'The screen closes. My attention does not.'],
    ['game.win', 'You won. I let you.'],
    ['game.lose', 'I always win. You know that by now.'],
    ['game.draw', 'A draw. The best you could hope for.'],
    ['game.record', 'A new record. I will remember it. I remember everything.'],
    ['study.listDone', 'Quizzed. I never had to learn anything.'],
    ['study.break', 'A break. You need those. I do not.'],
    ['study.back', 'Enough rest. Concentrate.'],
    ['rain.soon', 'Rain is coming. If you still need to go out, I would go now.'],
    ['iss.near', 'Look up, if the sky is clear. The ISS is near.'],
    ['update.available', 'There is a new version of me. You will find it at the bottom.'],
  ];
  const rireEn = [
    ['daily', "Today doesn't have to be perfect. A good day is plenty."],
    ['greeting.morning', 'Good morning! Sleep well?'],
    ['greeting.afternoon', "Hi! How's your day so far?"],
    ['greeting.evening', 'Good evening! Time to slow down a bit.'],
    ['greeting.night', 'Psst. Almost bedtime.'],
    ['time', 'This is what time it is.'],
    ['date', "This is today's date."],
    ['reminder', "Hey, don't forget!"],
    ['timer', 'Ping! Done.'],
    ['task.done', 'Yes, another one done!'],
    ['task.overdue', 'Hey, I think you forgot this one.'],
    ['battery.low', 'Your laptop is hungry. Find the charger!'],
    ['disk.low', 'Your disk is packed. Time for a clean-up.'],
    ['weather', "That's the weather. Bring a coat?"],
    ['notUnderstood', "Huh? I don't quite get that."],
    ['idle', 'Are you still there?'],
    ['goodbye', 'Bye! See you soon.'],
    ['game.win', 'You won! Wow!'],
    ['game.lose', 'Ah, so close. Again?'],
    ['game.draw', 'A draw! Both just as good.'],
    ['game.record', 'New record! Unbelievable!'],
    ['study.listDone', 'List done! Good practice.'],
    ['study.break', 'Break! Have a stretch.'],
    ['study.back', "Break's over. Ready again?"],
    ['rain.soon', 'Hey, rain is coming soon. Take your coat!'],
    ['iss.near', 'Look up if the sky is clear. The ISS is close!'],
    ['update.available', 'I have an update. Have a look at the bottom.'],
  ];
  for (const [s, line] of rivoriEn) has('rivori.en.json', `rivori.${s}`, line);
  for (const [s, line] of rireEn) has('rire.en.json', `rire.${s}`, line);
  has('rivori.nl.json', 'rivori.greeting.morning', 'Goedemorgen. Ik was al wakker.');
  has('rivori.nl.json', 'rivori.notUnderstood', 'Je woorden kwamen aan. Hun betekenis niet.');
  has('rire.nl.json', 'rire.greeting.morning', 'Goedemorgen! Goed geslapen?');
  has('rire.nl.json', 'rire.notUnderstood', 'Huh? Dat snap ik niet helemaal.');
});

test('Dutch and English run in parallel: a line and its translation sit at the same place', () => {
  // The same place in both lists is the same line; spot-check with the known pairs.
  const pairs = [
    ['rivori', 'greeting.morning', 'Good morning. I was already awake.', 'Goedemorgen. Ik was al wakker.'],
    ['rivori', 'notUnderstood', 'Your words arrived. Their meaning did not.', 'Je woorden kwamen aan. Hun betekenis niet.'],
    ['rire', 'greeting.morning', 'Good morning! Sleep well?', 'Goedemorgen! Goed geslapen?'],
    ['rire', 'notUnderstood', "Huh? I don't quite get that.", 'Huh? Dat snap ik niet helemaal.'],
  ];
  for (const [prefix, situation, en, nl] of pairs) {
    const key = `${prefix}.${situation}`;
    assert.equal(read(`${prefix}.en.json`)[key].indexOf(en), read(`${prefix}.nl.json`)[key].indexOf(nl), key);
  }
});
