// Speech in the real program: the recogniser's library is not loaded at start-up, and
// the microphone is granted only while speech commands asked for it.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startProgram } = require('./program');

let program;
before(async () => {
  program = await startProgram();
  await program.ready();
});
after(async () => { await program?.stop(); });

const ask = () => program.eval(`try {
    const s = await navigator.mediaDevices.getUserMedia({ audio: true });
    s.getTracks().forEach((t) => t.stop());
    return 'granted';
  } catch (e) { return e.name; }`);

test('the recogniser library is not loaded at start-up', async () => {
  const resources = await program.eval(`return performance.getEntriesByType('resource').map((e) => e.name)
    .concat([...document.scripts].map((s) => s.src));`);
  assert.ok(resources.length > 0);
  assert.ok(!resources.some((r) => /vosk|fflate/.test(r)), resources.join('\n'));
  assert.equal(await program.eval('return typeof Vosk;'), 'undefined');
});

test('the microphone gate takes only a yes or a no; without a capture device nothing is granted', async () => {
  // Machines without a capture device (this one) answer before any permission is asked,
  // so the gate's decision itself cannot be seen here.
  assert.notEqual(await ask(), 'granted');
  await program.eval(`await rivoriHost.invoke('microphone_allow', { allow: true }); return true;`);
  await program.eval(`await rivoriHost.invoke('microphone_allow', { allow: false }); return true;`);
  await assert.rejects(program.eval(`return await rivoriHost.invoke('microphone_allow', { allow: 'yes' });`), /allow/);
});

test('the model source is the one the program was built with, and its host is on the fetch allow-list', async () => {
  const source = await program.eval(`const s = await SpeechModels.builtSource();
    let status;
    try { status = (await rivoriHost.fetch(s.base + 'x', { method: 'HEAD' })).status; } catch (e) { status = String(e.message || e); }
    let other;
    try { other = (await rivoriHost.fetch('https://models.example.org/vosk-nl.tar.gz')).status; } catch (e) { other = String(e.message || e); }
    return { base: s.base, zip: !!s.zip, status, other };`);
  assert.equal(source.base, 'https://alphacephei.com/vosk/models/');
  assert.equal(source.zip, true);
  // No internet here: the request is let through and fails at the network, never at the allow-list.
  assert.doesNotMatch(String(source.status), /not allowed/);
  assert.match(String(source.other), /not allowed/);
});
