'use strict';
// Dodge the cameras: mazes, camera sight, a run through a level and, for many seeds and
// every level, an independent search showing that each level handed out can be won.
const { test, describe } = require('node:test');
const assert = require('node:assert/strict');
const { loadPage } = require('./harness.js');
const Random = require('../../ui/random.js');

const logic = loadPage(['random.js', 'store.js', 'widgets.js', 'widgets/stealth.js']).get('Widgets').types.stealth.logic;
const json = (x) => JSON.stringify(x);

/** A grid from rows of text: "#" wall, anything else floor. */
const grid = (...rows) => rows.map((r) => [...r].map((c) => (c === '#' ? 1 : 0)));

describe('levels: names and sizes', () => {
  test('district names run through sixteen names, then add II to V', () => {
    const cases = [[1, 'Corktown'], [8, 'Eastern Market'], [16, 'Downtown'], [17, 'Corktown II'], [32, 'Downtown II'],
      [33, 'Corktown III'], [49, 'Corktown IV'], [65, 'Corktown V'], [71, 'Greektown V'], [200, 'Eastern Market V']];
    for (const [level, name] of cases) assert.equal(logic.districtName(level), name, `level ${level}`);
  });

  test('the field grows to 29 × 15', () => {
    const cases = [[1, 17, 9], [2, 17, 9], [3, 19, 9], [4, 19, 11], [10, 25, 15], [12, 27, 15], [13, 29, 15], [40, 29, 15]];
    for (const [level, cols, rows] of cases) assert.deepEqual({ ...logic.sizeFor(level) }, { cols, rows }, `level ${level}`);
  });
});

describe('mazes', () => {
  test('without braiding a perfect maze over the odd squares; braiding only opens walls between two floors', () => {
    for (const seed of [1, 2, 3, 99]) {
      const [cols, rows] = [21, 13];
      const perfect = logic.makeMaze(cols, rows, Random.seeded(seed), 0);
      let floor = 0;
      let cells = 0;
      for (let y = 0; y < rows; y += 1) {
        for (let x = 0; x < cols; x += 1) {
          const border = x === 0 || y === 0 || x === cols - 1 || y === rows - 1;
          if (border || (x % 2 === 0 && y % 2 === 0)) assert.equal(perfect[y][x], 1, `wall at ${x},${y}`);
          if (x % 2 === 1 && y % 2 === 1) {
            cells += 1;
            assert.notEqual(logic.pathLength(perfect, { x: 1, y: 1 }, { x, y }), -1, `cell ${x},${y} reachable`);
          }
          floor += perfect[y][x] === 0 ? 1 : 0;
        }
      }
      assert.equal(floor, 2 * cells - 1, 'a tree: one passage fewer than cells');
      const braided = logic.makeMaze(cols, rows, Random.seeded(seed), 1);
      for (let y = 0; y < rows; y += 1) {
        for (let x = 0; x < cols; x += 1) if (perfect[y][x] === 0) assert.equal(braided[y][x], 0);
      }
      assert.ok(braided.flat().filter((c) => c === 0).length > floor, 'with chance 1 walls open');
    }
  });

  test('shortest paths in hand-made mazes', () => {
    const m = grid(
      '#######',
      '#  #  #',
      '# ## ##',
      '#     #',
      '### # #',
      '#   # #',
      '#######',
    );
    const cases = [
      [{ x: 1, y: 1 }, { x: 1, y: 1 }, 0, 'the same square'],
      [{ x: 1, y: 1 }, { x: 2, y: 1 }, 1, 'a neighbour'],
      [{ x: 1, y: 1 }, { x: 5, y: 1 }, 8, 'round the wall'],
      [{ x: 1, y: 1 }, { x: 1, y: 5 }, 8, 'down and back along the bottom'],
      [{ x: 1, y: 1 }, { x: 5, y: 5 }, 8, 'down the right side'],
      [{ x: 1, y: 1 }, { x: 3, y: 1 }, -1, 'a wall'],
      [{ x: 1, y: 1 }, { x: 9, y: 9 }, -1, 'outside the grid'],
    ];
    for (const [a, b, steps, why] of cases) assert.equal(logic.pathLength(m, a, b), steps, why);
    const closed = grid('#####', '# # #', '#####');
    assert.equal(logic.pathLength(closed, { x: 1, y: 1 }, { x: 3, y: 1 }), -1, 'walled off');
  });

  test('isWall is true outside the grid', () => {
    const m = grid('###', '# #', '###');
    assert.deepEqual([[1, 1], [0, 1], [-1, 1], [3, 1], [1, -1], [1, 3]].map(([x, y]) => logic.isWall(m, x, y)),
      [false, true, true, true, true, true]);
  });
});

describe('camera sight', () => {
  // A long corridor with a camera on the left end wall looking right (angle 0).
  const corridor = grid(
    '###########',
    '#         #',
    '#### ######',
    '#         #',
    '###########',
  );
  const cam = { tx: 0, ty: 1, x: 0.92, y: 1.5, base: 0, amp: 1, half: 0.42, range: 5, period: 4, phase: 0 };

  test('sees along its cone within its reach; walls, distance and angle hide a square', () => {
    const cases = [
      [1, 1, 0, true, 'the next square'],
      [5, 1, 0, true, 'four squares on'],
      [6, 1, 0, false, 'beyond its reach'],
      [4, 3, 0, false, 'behind a wall'],
      [3, 1, Math.PI / 2, false, 'looking away'],
      [4, 1, 0.3, true, 'inside the edge of the cone'],
      [4, 1, -0.5, false, 'just outside the cone'],
      [4, 1, 2 * Math.PI, true, 'angles are taken round the circle'],
    ];
    for (const [x, y, a, sees, why] of cases) assert.equal(logic.seesTile(corridor, cam, a, x, y), sees, why);
  });

  test('its own wall square does not block it; a ray stops at the first other wall', () => {
    const wallCam = { ...cam, tx: 4, ty: 2, x: 4.5, y: 2.08, base: -Math.PI / 2 };
    assert.equal(logic.seesTile(corridor, wallCam, -Math.PI / 2, 4, 1), true);
    assert.ok(Math.abs(logic.rayLength(corridor, { ...cam, range: 12 }, 0) - 9.08) < 0.041, 'to the far end wall');
    assert.equal(logic.rayLength(corridor, cam, 0), cam.range, 'or its reach when the wall is further');
    assert.ok(Math.abs(logic.rayLength(corridor, cam, Math.PI / 2) - 0.52) < 0.041, 'the corridor wall below');
    const open = grid('#####################', '#                   #', '#####################');
    assert.equal(logic.rayLength(open, cam, 0), cam.range, 'nothing in the way: the full reach');
  });

  test('the sweep swings round the base by the amplitude over the period', () => {
    const c = { base: 1, amp: 0.5, phase: 0, period: 4 };
    assert.equal(logic.angleAt(c, 0), 1);
    assert.ok(Math.abs(logic.angleAt(c, 1) - 1.5) < 1e-12);
    assert.ok(Math.abs(logic.angleAt(c, 3) - 0.5) < 1e-12);
  });
});

describe('a run through a level', () => {
  // Start top left, exit top right; a fixed camera on the left wall watches the lower corridor.
  const level = {
    grid: grid('#######', '#     #', '### ###', '#     #', '#######'),
    start: { x: 1, y: 1 },
    exit: { x: 5, y: 1 },
    cams: [{ tx: 0, ty: 3, x: 0.92, y: 3.5, base: 0, amp: 0, half: 0.42, range: 9, period: 4, phase: 0 }],
  };
  const at = (x, y, extra = {}) => ({ ...logic.newRun(level), x, y, ...extra });
  const frames = (run, n, dt, grace) => {
    for (let i = 0; i < n; i += 1) logic.frame(level, run, dt, grace);
    return run;
  };

  test('a move goes one square unless a wall is there; the exit clears the run, and a cleared run stays put', () => {
    const cases = [
      [at(1, 1), 1, false, { x: 1, y: 1, over: null }, 'into the side wall'],
      [at(1, 1), 3, false, { x: 1, y: 1, over: null }, 'into the top wall'],
      [at(1, 1), 0, true, { x: 2, y: 1, over: null }, 'along the corridor'],
      [at(3, 1), 2, true, { x: 3, y: 2, over: null }, 'down through the gap'],
      [at(4, 1), 0, true, { x: 5, y: 1, over: 'clear' }, 'onto the exit'],
      [at(4, 1, { over: 'seen' }), 0, false, { x: 4, y: 1, over: 'seen' }, 'after the run has ended'],
    ];
    for (const [run, dir, moved, want, why] of cases) {
      assert.equal(logic.move(level, run, dir), moved, why);
      assert.deepEqual({ x: run.x, y: run.y, over: run.over }, want, why);
    }
  });

  test('exposure grows while seen and drains twice as fast unseen; beyond the grace the run is seen', () => {
    const { rivori, rire } = logic.GRACE;
    const cases = [
      [at(3, 3), 2, 0.05, rivori, null, 'seen for less than the grace'],
      [at(3, 3), 3, 0.05, rivori, 'seen', 'seen past the grace'],
      [at(3, 3), 6, 0.05, rire, null, 'the buddy mode forgives longer'],
      [at(3, 3), 8, 0.05, rire, 'seen', 'but not for ever'],
      [at(3, 1), 100, 0.05, rivori, null, 'never seen in the upper corridor'],
      [at(3, 3), 1, 5, rivori, null, 'a long pause counts as one short frame'],
    ];
    for (const [run, n, dt, grace, over, why] of cases) assert.equal(frames(run, n, dt, grace).over, over, why);

    const draining = at(3, 1, { exposure: 0.1 });
    logic.frame(level, draining, 0.02, rivori);
    assert.ok(Math.abs(draining.exposure - 0.06) < 1e-12, 'drained by twice the frame');
    assert.equal(draining.spotted, false);
    const capped = frames(at(3, 1), 1, 1, rivori);
    assert.equal(capped.time, logic.MAX_DT, 'time runs at most one capped frame');
  });

  test('a held key moves once after its first pause, then every step, until the exit', () => {
    const run = at(1, 1, { held: { dir: 0, left: logic.HOLD_FIRST } });
    const xs = [];
    for (let i = 0; i < 16; i += 1) {
      logic.frame(level, run, 0.05, logic.GRACE.rivori);
      xs.push(run.x);
    }
    assert.deepEqual(xs, [1, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 5]);
    assert.equal(run.over, 'clear');
    assert.equal(logic.frame(level, run, 0.05, logic.GRACE.rivori), 'clear', 'an ended run stands still');
  });

  test('progress keeps the furthest level reached and tells a record', () => {
    const cases = [
      [0, 1, { level: 1, best: 1, record: true }],
      [3, 2, { level: 2, best: 3, record: false }],
      [3, 3, { level: 3, best: 3, record: false }],
      [3, 4, { level: 4, best: 4, record: true }],
    ];
    for (const [best, reached, want] of cases) assert.deepEqual({ ...logic.progress(best, reached) }, want, `${best} → ${reached}`);
  });
});

// ---- an independent check of every level handed out ----

/** Whether a camera sees square (sx, sy) looking in direction a, written out from the rules of sight. */
function sees(g, c, a, sx, sy) {
  const cx = sx + 0.5;
  const cy = sy + 0.5;
  const d = Math.sqrt((cx - c.x) ** 2 + (cy - c.y) ** 2);
  if (d > c.range) return false;
  let diff = Math.atan2(cy - c.y, cx - c.x) - a;
  diff = diff - 2 * Math.PI * Math.ceil((diff - Math.PI) / (2 * Math.PI));
  if (Math.abs(diff) > c.half) return false;
  const n = Math.ceil(d / 0.05);
  for (let i = 1; i < n; i += 1) {
    const qx = Math.floor(c.x + ((cx - c.x) * i) / n);
    const qy = Math.floor(c.y + ((cy - c.y) * i) / n);
    if (qx === c.tx && qy === c.ty) continue;
    if (g[qy] === undefined || g[qy][qx] !== 0) return false;
  }
  return true;
}
const look = (c, t) => c.base + c.amp * Math.sin(c.phase + (2 * Math.PI * t) / c.period);

/** Breadth-first search over (square, tick of 0.16 s): wait or step, never onto a wall or a square in view. */
function winnable(level) {
  const { grid: g, cams, start, exit } = level;
  const free = (x, y, t) => g[y][x] === 0 && !cams.some((c) => sees(g, c, look(c, t), x, y));
  let now = new Set([`${start.x},${start.y}`]);
  for (let k = 0; k < 563 && now.size; k += 1) {
    const later = new Set();
    for (const key of now) {
      const [x, y] = key.split(',').map(Number);
      for (const [dx, dy] of [[0, 0], [1, 0], [-1, 0], [0, 1], [0, -1]]) {
        const nx = x + dx;
        const ny = y + dy;
        const id = `${nx},${ny}`;
        if (later.has(id) || !free(nx, ny, (k + 0.5) * 0.16) || !free(nx, ny, (k + 1) * 0.16)) continue;
        if (nx === exit.x && ny === exit.y) return true;
        later.add(id);
      }
    }
    now = later;
  }
  return false;
}

describe('levels handed out', () => {
  test('the same level, seed and mode give the identical level; another seed another maze', () => {
    for (const [level, seed, mode] of [[1, 1, 'rivori'], [7, 123456, 'rire'], [14, 2 ** 31 - 5, 'rivori']]) {
      assert.equal(json(logic.buildLevel(level, seed, mode)), json(logic.buildLevel(level, seed, mode)));
    }
    assert.notEqual(json(logic.buildLevel(5, 1, 'rivori').grid), json(logic.buildLevel(5, 2, 'rivori').grid));
  });

  test('for many seeds and every level of both modes: the start is safe, cameras keep their places, and the exit can be reached unseen', () => {
    let withCams = 0;
    for (let level = 1; level <= 16; level += 1) {
      for (const mode of ['rivori', 'rire']) {
        for (let s = 0; s < 4; s += 1) {
          const seed = (level * 7919 + s * 104729 + (mode === 'rire' ? 31 : 0)) >>> 0;
          const built = logic.buildLevel(level, seed, mode);
          const where = `level ${level} ${mode} seed ${seed}`;
          const { cols, rows } = logic.sizeFor(level);
          assert.deepEqual([built.cols, built.rows, built.grid.length, built.grid[0].length], [cols, rows, rows, cols], where);
          assert.deepEqual({ ...built.start }, { x: 1, y: 1 });
          assert.deepEqual({ ...built.exit }, { x: cols - 2, y: rows - 2 });
          assert.equal(built.name, logic.districtName(level));
          assert.ok(built.cams.length <= Math.min(12, mode === 'rire' ? level : level + 1), where);
          if (built.cams.length) withCams += 1;
          for (const c of built.cams) {
            assert.equal(built.grid[c.ty][c.tx], 1, `${where}: mounted on a wall`);
            assert.equal(built.grid[Math.floor(c.y)][Math.floor(c.x)], 1, `${where}: the lens sits in its wall square`);
            assert.ok(Math.hypot(c.tx - 1, c.ty - 1) >= 4.5, `${where}: away from the start`);
            assert.ok(Math.hypot(c.tx - built.exit.x, c.ty - built.exit.y) >= 1.5, `${where}: off the exit`);
            assert.equal(c.range, Math.min(6, 4 + 0.15 * level));
            for (let k = 0; k <= 32; k += 1) {
              assert.ok(!sees(built.grid, c, c.base + c.amp * Math.sin((k / 32) * 2 * Math.PI), 1, 1), `${where}: start in view`);
            }
          }
          for (const a of built.cams) {
            for (const b of built.cams) if (a !== b) assert.ok(Math.hypot(a.tx - b.tx, a.ty - b.ty) >= 3, `${where}: cameras apart`);
          }
          assert.ok(winnable(built), `${where}: the exit can be reached unseen`);
        }
      }
    }
    assert.ok(withCams > 120, `levels with cameras: ${withCams} of 128`);
  });

  test('the solver answers −1 when a camera watches the only way out, and the arrival tick otherwise', () => {
    const g = grid('#######', '#     #', '#######');
    const start = { x: 1, y: 1 };
    const exit = { x: 5, y: 1 };
    assert.equal(logic.solvable(g, [], start, exit), 4);
    // A camera in the end wall staring down the corridor without sweeping.
    const stare = { tx: 6, ty: 1, x: 6.08, y: 1.5, base: Math.PI, amp: 0, half: 0.42, range: 3, period: 4, phase: 0 };
    assert.equal(logic.solvable(g, [stare], start, exit), -1);
    // Sweeping away from the corridor for part of the time lets a patient player through.
    const sweep = { ...stare, amp: 1.2, period: 8 };
    assert.ok(logic.solvable(g, [sweep], start, exit) > 4, 'after waiting for the camera to turn');
  });
});
