'use strict';
// Figures for the classic games' searches and generators, printed, not judged:
// four in a row at "max" from middle-game positions, 9×9 number puzzles over 200
// seeds, and opening the largest minesweeper board.
const { performance } = require('node:perf_hooks');
const { loadPage } = require('../tests/unit/harness.js');
const Random = require('../ui/random.js');

const page = loadPage(['random.js', 'i18n.js', 'store.js', 'widgets.js', 'widgets/connect4.js', 'widgets/sudoku.js', 'widgets/mines.js'], { useIndex: true });
const types = page.get('Widgets').types;

const pct = (list, p) => list.slice().sort((a, b) => a - b)[Math.min(list.length - 1, Math.floor(list.length * p))];
const ms = (v) => `${v.toFixed(1)} ms`;

function connect4() {
  const c4 = types.connect4.logic;
  if (!c4 || !c4.pickMove) return;
  const positions = [];
  for (let seed = 1; positions.length < 25; seed += 1) {
    const rnd = Random.seeded(seed);
    const board = c4.empty();
    const stones = 8 + (seed % 7);
    let p = 1;
    let ok = true;
    for (let k = 0; k < stones; k += 1) {
      const cols = [0, 1, 2, 3, 4, 5, 6].filter((c) => c4.dropRow(board, c) >= 0);
      const c = cols[Math.floor(rnd() * cols.length)];
      board[c4.dropRow(board, c) * 7 + c] = p;
      p = 3 - p;
      if (c4.winner(board)) { ok = false; break; }
    }
    if (ok && p === 2) positions.push(board);
  }
  // The first five only warm up the compiler; the twenty after them are timed.
  for (const board of positions.splice(0, 5)) c4.pickMove(board, 'max', () => 0.5);
  const times = positions.map((board) => {
    const t0 = performance.now();
    c4.pickMove(board, 'max', () => 0.5);
    return performance.now() - t0;
  });
  const empty = performance.now();
  c4.pickMove(c4.empty(), 'max');
  const first = performance.now() - empty;
  console.log(`four in a row, "max" from ${positions.length} middle-game positions: median ${ms(pct(times, 0.5))}, slowest ${ms(Math.max(...times))} (goal < 150 ms); empty board ${ms(first)}`);
}

function sudoku() {
  const sd = types.sudoku && types.sudoku.logic;
  if (!sd || !sd.generate) return;
  const times = [];
  const givens = [];
  for (let seed = 1001; seed <= 1010; seed += 1) sd.generate(9, Random.seeded(seed), () => performance.now());
  for (let seed = 1; seed <= 200; seed += 1) {
    const t0 = performance.now();
    const p = sd.generate(9, Random.seeded(seed), () => performance.now());
    times.push(performance.now() - t0);
    givens.push(p.givens.filter((v) => v).length);
  }
  console.log(`number puzzle 9×9 over 200 seeds: median ${ms(pct(times, 0.5))}, 95th percentile ${ms(pct(times, 0.95))} (goal < 50 ms), slowest ${ms(Math.max(...times))}; givens ${Math.min(...givens)}–${Math.max(...givens)} (target 32)`);
}

function mines() {
  const mn = types.mines && types.mines.logic;
  if (!mn || !mn.layMines) return;
  const { w, h, count } = mn.SIZES.l;
  const times = [];
  for (let seed = 1; seed <= 200; seed += 1) {
    const t0 = performance.now();
    const game = mn.newGame('l');
    game.grid = mn.layMines(w, h, count, 78, Random.seeded(seed));
    mn.reveal(game, 78);
    times.push(performance.now() - t0);
  }
  console.log(`minesweeper 12×12 first opening (lay + flood) over 200 seeds: median ${ms(pct(times, 0.5))}, 95th percentile ${ms(pct(times, 0.95))}, slowest ${ms(Math.max(...times))} (goal < 5 ms)`);
}

connect4();
sudoku();
mines();
page.close();
