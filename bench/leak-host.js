'use strict';
// One kind of action repeated in the real program, with the web process's memory
// before, right after and some minutes after, to tell a leak from late collection.
//
//   node bench/leak-host.js <action> [types…]
//     action render    full board redraws (ROUNDS)
//            add       each type added and removed again (ROUNDS per type)
//            big       each type's big window opened and closed (ROUNDS per type)
//            idle      nothing: the board left alone for WAIT_S
//   BOARD=every|only   the board: every type (default) or only the types named
//   WAIT_S             seconds to wait afterwards, sampling every 30 s (180)
const { startProgram, sleep } = require('../tests/e2e/program');
const { processTree, memoryOf } = require('../tests/e2e/proctree');
const { everyTypeBoard } = require('../tests/e2e/every-type');

const ROUNDS = Number(process.env.ROUNDS || 20);
const WAIT_S = Number(process.env.WAIT_S || 180);

function sample(root) {
  const out = {};
  for (const [pid, p] of processTree(root)) {
    const name = p.name.replace(/^WebKit/, '').slice(0, 10);
    const m = memoryOf(pid);
    out[name] = ((out[name] || 0) + m.private / 1024);
  }
  return Object.entries(out).map(([k, v]) => `${k} ${v.toFixed(1)}`).join('  ');
}

async function main() {
  const [action = 'render', ...only] = process.argv.slice(2);
  const program = await startProgram();
  const t0 = Date.now();
  const note = (label) => console.log(`${String(Math.round((Date.now() - t0) / 1000)).padStart(5)}s ${label.padEnd(12)} ${sample(program.child.pid)}`);
  try {
    await program.ready();
    await program.eval(everyTypeBoard({ id: 'soak', only: process.env.BOARD === 'only' ? only : [] }));
    const types = await program.eval('return Object.keys(Widgets.types);');
    await sleep(45000);
    note('settled');
    const list = only.length ? only : types;
    const started = Date.now();
    if (action === 'render') {
      for (let i = 0; i < ROUNDS; i++) await program.eval('Widgets.render(); await new Promise((r) => setTimeout(r, 100)); return 1;');
    } else if (action === 'add' || action === 'big') {
      for (const type of list) {
        await program.eval(`
          const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
          const type = ${JSON.stringify(type)};
          for (let i = 0; i < ${ROUNDS}; i++) {
            if (${JSON.stringify(action)} === 'add') {
              const record = { id: 'x' + i + type, type, zone: 'left', state: null };
              Store.data.widgets.push(record);
              Widgets.render();
              await sleep(100);
              Store.data.widgets.splice(Store.data.widgets.indexOf(record), 1);
              Widgets.render();
            } else {
              const e = document.querySelector('.widget.w-' + type + ' .widget-enlarge');
              if (!e) return 0;
              e.click();
              await sleep(200);
              Widgets.closeBig();
            }
            await sleep(50);
          }
          return 1;`, 600000);
      }
    }
    if (action !== 'idle') note(`${action} ${((Date.now() - started) / 1000).toFixed(0)}s`);
    for (let s = 0; s < WAIT_S; s += 30) {
      await sleep(30000);
      note('after');
    }
  } finally {
    await program.stop();
  }
}

main().catch((err) => {
  console.error(err);
  process.exit(1);
});
