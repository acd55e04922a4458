'use strict';
// A process and all its descendants, read from /proc: pid → { ppid, ticks, name },
// where ticks is the user and system CPU time so far (USER_HZ). Shared by the benches.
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

module.exports = { processTree };
