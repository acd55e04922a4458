'use strict';
// Memory of the real program over a long day: a board of every widget type, offline,
// left untouched, then churned (every type added, used, enlarged and removed, the big
// window opened and closed) — printing the process tree's memory each minute.
//
//   UNTOUCHED_MIN  minutes left alone (30 by default)
//   CHURN_MIN      minutes of churning (30 by default)
//
// Each line: minute, phase, PSS of the whole tree and of the web process, and the
// tree's private memory (what other programs cannot share), all in MB. The summary
// gives the untouched half's growth (goal: under 5 MB) and where the churned half ended
// against its start (goal: within 15 %).
const { startProgram, sleep } = require('../tests/e2e/program');
const { processTree, memoryOf } = require('../tests/e2e/proctree');
const { everyTypeBoard } = require('../tests/e2e/every-type');

const UNTOUCHED_MIN = Number(process.env.UNTOUCHED_MIN || 30);
const CHURN_MIN = Number(process.env.CHURN_MIN || 30);

function sample(root) {
  const out = { pss: 0, private: 0, web: 0 };
  for (const [pid, p] of processTree(root)) {
    const m = memoryOf(pid);
    out.pss += m.pss;
    out.private += m.private;
    if (/^WebKitWebProc/.test(p.name)) out.web += m.pss;
  }
  return out;
}

const mb = (kb) => (kb / 1024).toFixed(1);

// One round of churn for one type, through the board's own controls: add it from the
// add card, press a few of its buttons, open and close its big window, remove it and
// let the undo time run out. Answers false when the type could not be added.
const CHURN_ONE = (type) => `
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const type = ${JSON.stringify(type)};
  if (!Widgets.editing) Widgets.setEditing(true);
  const chip = document.querySelector('.widget-add-btn[data-type="' + type + '"]');
  if (!chip) return false;
  chip.click();
  await sleep(300);
  const cards = [...document.querySelectorAll('.widget.w-' + type)];
  const card = cards[cards.length - 1];
  if (!card) return false;
  for (const b of [...card.querySelectorAll('.widget-body button:not(:disabled)')].slice(0, 6)) {
    b.click();
    await sleep(60);
  }
  const enlarge = card.querySelector('.widget-enlarge');
  if (enlarge) {
    Widgets.setEditing(false);
    enlarge.click();
    await sleep(600);
    Widgets.closeBig();
    await sleep(300);
    Widgets.setEditing(true);
  }
  const again = [...document.querySelectorAll('.widget.w-' + type)].pop();
  const remove = again && again.querySelector('.widget-remove');
  if (remove) remove.click();
  return true;`;

async function main() {
  const program = await startProgram();
  try {
    await program.ready();
    const count = (await program.eval(everyTypeBoard({ id: 'soak' }))).length;
    console.log(`# ${count} widget types on the board; ${UNTOUCHED_MIN} min untouched, then ${CHURN_MIN} min churned`);
    console.log('minute  phase      PSS MB   web PSS MB   private MB');
    const rows = [];
    const note = (minute, phase) => {
      const s = sample(program.child.pid);
      rows.push({ minute, phase, ...s });
      console.log(`${String(minute).padStart(6)}  ${phase.padEnd(9)} ${mb(s.pss).padStart(7)}  ${mb(s.web).padStart(11)}  ${mb(s.private).padStart(11)}`);
    };
    await sleep(60000); // start-up settles: the first figure is taken after a minute
    note(0, 'untouched');
    for (let m = 1; m <= UNTOUCHED_MIN; m++) {
      await sleep(60000);
      note(m, 'untouched');
    }
    const types = await program.eval('return Object.keys(Widgets.types);');
    const end = Date.now() + CHURN_MIN * 60000;
    let nextNote = Date.now() + 60000;
    let minute = UNTOUCHED_MIN;
    let i = 0;
    while (Date.now() < end) {
      await program.eval(CHURN_ONE(types[i++ % types.length]), 60000).catch(() => false);
      if (Date.now() >= nextNote) {
        minute += 1;
        note(minute, 'churn');
        nextNote += 60000;
      }
    }
    // The last removals' undo runs out, then the board is as it was.
    await program.eval('Widgets.setEditing(false); return true;');
    await sleep(15000);
    note(minute + 1, 'churn');
    const untouched = rows.filter((r) => r.phase === 'untouched');
    const churn = rows.filter((r) => r.phase === 'churn');
    const grow = untouched[untouched.length - 1].private - untouched[0].private;
    console.log(`# untouched: private memory grew ${mb(grow)} MB over ${UNTOUCHED_MIN} min (goal: under 5 MB); PSS ${mb(untouched[0].pss)} -> ${mb(untouched[untouched.length - 1].pss)} MB`);
    if (churn.length) {
      const start = untouched[untouched.length - 1].pss;
      const last = churn[churn.length - 1].pss;
      console.log(`# churned: PSS ${mb(start)} -> ${mb(last)} MB, ${(((last - start) / start) * 100).toFixed(1)} % (goal: within 15 %)`);
    }
  } finally {
    await program.stop();
  }
}

main().catch((err) => {
  console.error(err);
  process.exit(1);
});
