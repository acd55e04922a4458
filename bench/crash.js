'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startProgram, startDisplay, sleep } = require('../tests/e2e/program');

const rounds = Number(process.env.ROUNDS || 200);

(async () => {
  const display = await startDisplay();
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'rivori-crash-'));
  let whole = 0;
  const started = Date.now();
  try {
    for (let round = 0; round < rounds; round++) {
      const program = await startProgram({ display, home });
      await program.ready();
      await program.eval(`window.__saving = (async () => {
          for (let i = 0; ; i++) await rivoriHost.invoke('save_store', { data: JSON.stringify({ round: ${round}, i, pad: 'x'.repeat(20000 + i % 5000) }) });
        })(); return true;`);
      await sleep(50 + Math.random() * 1500);
      program.child.kill('SIGKILL');
      await program.exited;
      const dir = program.dataDir;
      const read = (f) => { try { return fs.readFileSync(path.join(dir, f), 'utf8'); } catch { return ''; } };
      const data = read('rivori-data.json');
      const backup = read('rivori-data.bak.json');
      const parses = (t) => { try { JSON.parse(t); return t.length > 0; } catch { return false; } };
      if (parses(data) || (!data && parses(backup))) whole++;
      else console.log(`round ${round}: data file of ${data.length} bytes does not parse`);
      fs.rmSync(path.join(home, 'control.sock'), { force: true });
    }
  } finally {
    await display.stop();
    fs.rmSync(home, { recursive: true, force: true });
  }
  console.log(`crash test: ${whole} of ${rounds} kills left a whole data file (${((Date.now() - started) / 1000).toFixed(0)} s)`);
  if (whole !== rounds) process.exit(1);
})().catch((e) => { console.error(e); process.exit(1); });
