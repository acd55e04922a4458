'use strict';
// The catching game's rules: the pace over time, spawning, catching, lives and
// movement, stepped by hand with chosen random numbers.
const { test, describe } = require('node:test');
const assert = require('node:assert/strict');
const { loadPage } = require('./harness.js');

const logic = loadPage(['i18n.js', 'store.js', 'widgets.js', 'widgets/catch.js']).get('Widgets').types.catch.logic;

/** A source of random numbers that repeats the given values. */
const seq = (...values) => {
  let i = 0;
  return () => values[i++ % values.length];
};
const near = (a, b, eps = 1e-9) => Math.abs(a - b) < eps;

describe('the pace', () => {
  const cases = [
    // time, fall speed, spawn base, drop chance
    [0, 70, 1.1, 0.2],
    [60, 166, 0.62, 0.32],
    [85, 206, 0.42, 0.37],
    [90, 214, 0.42, 0.38],
    [118.75, 260, 0.42, 0.38],
    [300, 260, 0.42, 0.38],
  ];
  for (const [time, fall, base, chance] of cases) {
    test(`after ${time} s: falls at ${fall} px/s, spawns every ${base} s base, ${chance * 100} % drops`, () => {
      assert.ok(near(logic.fallSpeed(time), fall));
      assert.ok(near(logic.spawnBase(time), base));
      assert.ok(near(logic.dropChance(time), chance));
    });
  }
});

describe('spawning', () => {
  test('the first item comes after 0.6 s; the next wait is 0.77–1.43 s; speed 59.5–80.5 px/s', () => {
    for (const r of [0, 0.999999]) {
      const game = logic.newGame(400, 200);
      let frames = 0;
      while (!game.items.length) {
        logic.step(game, 0.01, 0, seq(r));
        frames += 1;
      }
      assert.ok(frames >= 59 && frames <= 61, `${frames} frames`);
      const [item] = game.items;
      const wait = game.countdown;
      assert.ok(near(wait, r === 0 ? 0.77 : 1.43, 0.01), `wait ${wait}`);
      // 0.85–1.15 of the fall speed at 0.6 s (59.5–80.5 px/s at 0 s).
      assert.ok(near(item.v, logic.fallSpeed(0.6) * (r === 0 ? 0.85 : 1.15), 0.01), `speed ${item.v}`);
      assert.equal(item.kind, r === 0 ? 'drop' : 'lid');
      assert.ok(item.x >= 14 && item.x <= 386);
    }
  });

  test('a new item is a drop with the chance of the moment, else a good kind chosen evenly', () => {
    const kinds = [];
    for (const [chance, pick] of [[0.19, 0.5], [0.21, 0.1], [0.21, 0.5], [0.21, 0.9]]) {
      const game = logic.newGame(400, 200);
      game.countdown = 0;
      // countdown, drop chance, kind, x, v, rot, spin
      logic.step(game, 0.001, 0, seq(0.5, chance, pick, 0.5, 0.5, 0.5, 0.5));
      kinds.push(game.items[0].kind);
    }
    assert.deepEqual(kinds, ['drop', 'crown', 'nut', 'lid']);
  });
});

describe('catching', () => {
  /** A game with the robot (rw px wide) at x 200 and one item just above the catch line. */
  function scene(kind, dx, rw) {
    const game = logic.newGame(400, 200, rw);
    game.countdown = 99;
    game.x = 200;
    game.items.push({ kind, x: 200 + dx, y: logic.catchTop(200) - 9, v: 100, rot: 0, spin: 0, done: false });
    return game;
  }

  test('the robot is 56 px high and as wide as its picture allows; 48 px until the picture has loaded', () => {
    assert.ok(near(logic.robotWidth(226, 300), 56 * 226 / 300));
    assert.equal(logic.robotWidth(0, 0), logic.RUDU_W);
    assert.equal(logic.newGame(400, 200).rw, logic.RUDU_W);
  });

  for (const rw of [logic.RUDU_W, logic.robotWidth(226, 300)]) {
    const reach = rw / 2 - 4;
    test(`a robot ${rw.toFixed(1)} px wide catches an item within ${reach.toFixed(1)} px of its centre and scores; one further out is missed`, () => {
      for (const [dx, caught] of [[0, true], [reach, true], [-reach, true], [reach + 0.5, false], [-reach - 0.5, false]]) {
        const game = scene('nut', dx, rw);
        logic.step(game, 0.02, 0, seq(0.5));
        assert.equal(game.score, caught ? 1 : 0, `dx ${dx}`);
        assert.equal(game.items.length, caught ? 0 : 1);
        assert.equal(game.face, caught ? 'happy' : 'calm');
      }
    });
  }

  test('a drop costs exactly one life; the third one ends the game', () => {
    const game = scene('drop', 0);
    logic.step(game, 0.02, 0, seq(0.5));
    assert.deepEqual([game.lives, game.score, game.face, game.over], [2, 0, 'alert', false]);
    for (let i = 0; i < 40; i += 1) logic.step(game, 0.02, 0, seq(0.5));
    assert.equal(game.face, 'calm', 'the alert face lasts 0.7 s');
    for (let n = 0; n < 2; n += 1) {
      game.items.push({ kind: 'drop', x: 200, y: logic.catchTop(200) - 9, v: 100, rot: 0, spin: 0, done: false });
      logic.step(game, 0.02, 0, seq(0.5));
    }
    assert.deepEqual([game.lives, game.over, game.face], [0, true, 'alert']);
    const before = JSON.stringify(game);
    logic.step(game, 0.02, 0, seq(0.5));
    assert.equal(JSON.stringify(game), before, 'a finished game does not move');
  });

  test('a stalled frame counts as 0.05 s, so an item cannot jump past the robot', () => {
    const game = scene('crown', 0);
    game.items[0].y = logic.catchTop(200) - 20;
    game.items[0].v = 300;
    logic.step(game, 2, 0, seq(0.5));
    assert.ok(near(game.time, 0.05));
    assert.equal(game.score, 1);
  });

  test('items that fall past the bottom are removed', () => {
    const game = logic.newGame(400, 200);
    game.countdown = 99;
    game.items.push({ kind: 'nut', x: 20, y: 215, v: 100, rot: 0, spin: 0, done: false });
    logic.step(game, 0.02, 0, seq(0.5));
    assert.equal(game.items.length, 0);
  });
});

describe('moving', () => {
  test('keys move 380 px/s and forget the pointer target; the pointer pulls at most 600 px/s and arrives exactly', () => {
    const game = logic.newGame(400, 200);
    game.countdown = 99;
    game.target = 100;
    logic.step(game, 0.05, 1, seq(0.5));
    assert.ok(near(game.x, 219));
    assert.equal(game.target, null);
    game.target = 100;
    logic.step(game, 0.05, 0, seq(0.5));
    assert.ok(near(game.x, 189));
    game.target = 170;
    logic.step(game, 0.05, 0, seq(0.5));
    assert.equal(game.x, 170);
  });

  test('the centre stays 26 px from both sides', () => {
    const game = logic.newGame(400, 200);
    game.countdown = 99;
    for (let i = 0; i < 40; i += 1) logic.step(game, 0.05, -1, seq(0.5));
    assert.equal(game.x, 26);
    game.target = 1000;
    for (let i = 0; i < 40; i += 1) logic.step(game, 0.05, 0, seq(0.5));
    assert.equal(game.x, 374);
  });
});
