'use strict';
// Peak memory of the whole program (every process, RSS) while the page downloads a
// speech model through the host's fetch: a 50 MB body against a 1 MB one. The model
// site's name is sent to a local TLS server (the test build's connect-to and CA seams);
// the allow-list, the fetch, the bridge's flow control and the page's own download code
// are the real ones. Goal: the peak grows by less than twice the difference in body size.
//   node bench/download-memory.js     (SIZES=1,50 in MB; ROUNDS=2)
const fs = require('node:fs');
const https = require('node:https');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { startProgram } = require('../tests/e2e/program.js');
const { processTree, memoryOf } = require('../tests/e2e/proctree.js');

const SIZES = (process.env.SIZES || '1,50').split(',').map(Number);
const ROUNDS = Number(process.env.ROUNDS || 2);
const HOST = 'alphacephei.com';
const MB = 1024 * 1024;

function certificate(dir) {
  const key = path.join(dir, 'key.pem');
  const cert = path.join(dir, 'cert.pem');
  execFileSync('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '1', '-keyout', key, '-out', cert,
    '-subj', `/CN=${HOST}`, '-addext', `subjectAltName=DNS:${HOST}`], { stdio: 'ignore' });
  return { key: fs.readFileSync(key), cert: fs.readFileSync(cert), certFile: cert };
}

/** Serves /vosk/models/<n>mb.bin: n MiB of varied bytes, in 64 KiB writes that wait for the socket. */
function serve({ key, cert }) {
  const block = Buffer.alloc(64 * 1024);
  for (let i = 0; i < block.length; i += 1) block[i] = (i * 131) % 256;
  const server = https.createServer({ key, cert }, (req, res) => {
    const m = /\/(\d+)mb\.bin$/.exec(req.url);
    if (!m) { res.writeHead(404); res.end(); return; }
    let left = Number(m[1]) * MB;
    res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': String(left) });
    const more = () => {
      while (left > 0) {
        const piece = block.subarray(0, Math.min(block.length, left));
        left -= piece.length;
        if (!res.write(piece)) { res.once('drain', more); return; }
      }
      res.end();
    };
    more();
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

/** RSS of the program and every process below it, in bytes. */
function rss(root) {
  let total = 0;
  for (const pid of processTree(root).keys()) total += memoryOf(pid).rss * 1024;
  return total;
}

async function measure(program, sizeMb) {
  const root = program.child.pid;
  const before = rss(root);
  let peak = before;
  const timer = setInterval(() => { peak = Math.max(peak, rss(root)); }, 50);
  const started = Date.now();
  const got = await program.eval(`
    const source = { base: 'https://${HOST}/vosk/models/', zip: { en: '${sizeMb}mb.bin' } };
    const { bytes } = await SpeechModels.download('en', () => {}, { source });
    return bytes.length;`, 600000);
  const seconds = (Date.now() - started) / 1000;
  clearInterval(timer);
  peak = Math.max(peak, rss(root));
  if (got !== sizeMb * MB) throw new Error(`${sizeMb} MB: the page got ${got} bytes`);
  // Let the page drop the body before the next round.
  await program.eval('if (window.gc) gc(); return true;');
  await new Promise((r) => setTimeout(r, 3000));
  return { before, peak, growth: peak - before, seconds };
}

(async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'rivori-dlmem-'));
  const tls = certificate(dir);
  const server = await serve(tls);
  const program = await startProgram({
    env: { RIVORI_TEST_CA_FILE: tls.certFile, RIVORI_TEST_CONNECT_TO: `${HOST}:443:127.0.0.1:${server.address().port}` },
  });
  const rows = {};
  try {
    await program.ready();
    await new Promise((r) => setTimeout(r, 5000));
    for (let round = 1; round <= ROUNDS; round += 1) {
      for (const size of SIZES) {
        const r = await measure(program, size);
        (rows[size] ||= []).push(r);
        console.log(`round ${round} ${String(size).padStart(3)} MB: before ${(r.before / MB).toFixed(0)} MB, peak ${(r.peak / MB).toFixed(0)} MB,` +
          ` growth ${(r.growth / MB).toFixed(1)} MB, ${r.seconds.toFixed(1)} s`);
      }
    }
  } finally {
    await program.stop();
    server.close();
    fs.rmSync(dir, { recursive: true, force: true });
  }
  const median = (list) => { const s = [...list].sort((a, b) => a - b); return s[Math.floor((s.length - 1) / 2)]; };
  const small = Math.min(...SIZES);
  const large = Math.max(...SIZES);
  const g = (size) => median(rows[size].map((r) => r.growth));
  const extra = g(large) - g(small);
  const bodies = (large - small) * MB;
  console.log(`\npeak growth: ${small} MB body ${(g(small) / MB).toFixed(1)} MB, ${large} MB body ${(g(large) / MB).toFixed(1)} MB`);
  console.log(`difference ${(extra / MB).toFixed(1)} MB for ${(bodies / MB).toFixed(0)} MB more body: ${(extra / bodies).toFixed(2)}× (goal < 2×)`);
})().catch((e) => { console.error(e); process.exit(1); });
