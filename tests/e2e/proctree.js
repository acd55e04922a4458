'use strict';
// A process and all its descendants, read from /proc: pid → { ppid, ticks, name },
// where ticks is the user and system CPU time so far (USER_HZ), and one process's memory.
// Shared by the end-to-end tests and the benches.
const fs = require('node:fs');

function processTree(root) {
  const all = new Map();
  for (const e of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(e)) continue;
    try {
      const s = fs.readFileSync(`/proc/${e}/stat`, 'utf8');
      const f = s.slice(s.lastIndexOf(')') + 2).split(' ');
      all.set(Number(e), { ppid: Number(f[1]), ticks: Number(f[11]) + Number(f[12]), name: s.slice(s.indexOf('(') + 1, s.lastIndexOf(')')) });
    } catch { /* gone */ }
  }
  const out = new Map();
  const queue = [root];
  while (queue.length) {
    const pid = queue.shift();
    if (all.has(pid)) out.set(pid, all.get(pid));
    for (const [child, s] of all) if (s.ppid === pid && !out.has(child)) queue.push(child);
  }
  return out;
}

/** { rss, pss, private } in kB of one process, from smaps_rollup; zeros when it is gone. */
function memoryOf(pid) {
  try {
    const text = fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
    const kb = (name) => Number((new RegExp(`^${name}:\\s+(\\d+)`, 'm').exec(text) || [])[1] || 0);
    return { rss: kb('Rss'), pss: kb('Pss'), private: kb('Private_Clean') + kb('Private_Dirty') };
  } catch {
    return { rss: 0, pss: 0, private: 0 };
  }
}

/** The command line of a process as one text, or '' when it is gone. */
function commandLine(pid) {
  try { return fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').replace(/\0/g, ' ').trim(); } catch { return ''; }
}

module.exports = { processTree, memoryOf, commandLine };
