// Speech commands: the microphone button, the listening badge under the eye, the
// offline recogniser (loaded on the first switch-on), and what is heard turned into
// the typed commands: first the assistant's name, then the command.
const Speech = (() => {
  const ATTENTIVE_MS = 6000;
  const DICTATION_MS = 8000;
  const LOAD_LIMIT_MS = 120000;
  const BLOCK = 4096;
  const COMMAND_KEYS = ['time', 'date', 'weather', 'mail', 'browser', 'timer', 'task', 'help'];
  const NUMBER_WORDS = {
    nl: ['een', 'twee', 'drie', 'vier', 'vijf', 'zes', 'zeven', 'acht', 'negen', 'tien', 'elf', 'twaalf', 'dertien',
      'veertien', 'vijftien', 'zestien', 'zeventien', 'achttien', 'negentien', 'twintig'],
    en: ['one', 'two', 'three', 'four', 'five', 'six', 'seven', 'eight', 'nine', 'ten', 'eleven', 'twelve', 'thirteen',
      'fourteen', 'fifteen', 'sixteen', 'seventeen', 'eighteen', 'nineteen', 'twenty'],
  };
  const TENS = {
    nl: [['dertig', 30], ['veertig', 40], ['vijftig', 50], ['zestig', 60], ['vijfenveertig', 45]],
    en: [['thirty', 30], ['forty', 40], ['fifty', 50], ['sixty', 60], ['forty five', 45]],
  };

  // ---- pure rules ----

  /** The number words of `lang` with their values, in table order. */
  function numberWords(lang) {
    const ones = (NUMBER_WORDS[lang] || NUMBER_WORDS.en).map((w, i) => [w, i + 1]);
    return [...ones, ...(TENS[lang] || TENS.en)];
  }

  /** Replaces whole-word number words by digits, longest first ("forty five" before "forty"). */
  function numbersToDigits(text, numbers) {
    const ordered = [...numbers].sort((a, b) => b[0].length - a[0].length);
    let out = text;
    for (const [word, value] of ordered) {
      const escaped = word.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
      out = out.replace(new RegExp(`(^|\\s)${escaped}(?=\\s|$)`, 'g'), `$1${value}`);
    }
    return out;
  }

  /**
   * The command grammar: "[unk]", each wake word alone and before every command word,
   * the timer words with every number (with and without a wake word), and every command
   * word alone; lower case, without repeats, in that order.
   */
  function buildGrammar({ wake, commands, numbers }) {
    const phrases = new Set(['[unk]']);
    const add = (p) => phrases.add(p.toLowerCase().replace(/\s+/g, ' ').trim());
    const words = (key) => commands[key] || [];
    for (const w of wake) {
      add(w);
      for (const key of COMMAND_KEYS) for (const c of words(key)) add(`${w} ${c}`);
    }
    for (const c of words('timer')) {
      for (const [n] of numbers) {
        for (const w of wake) add(`${w} ${c} ${n}`);
        add(`${c} ${n}`);
      }
    }
    for (const key of COMMAND_KEYS) for (const c of words(key)) add(c);
    return [...phrases];
  }

  /** Cleans a recognised text: "[unk]" out, white space collapsed. */
  const clean = (text) => String(text || '').replace(/\[unk\]/g, ' ').replace(/\s+/g, ' ').trim();

  /**
   * What a final result of the command recogniser means. `state` holds attentiveUntil
   * (ms, 0 = closed). Answers { action, text?, attentiveUntil, dictationUntil? } where
   * action is 'ignore', 'attentive', 'dictate' or 'run'.
   */
  function interpret(raw, { now, speaking, wake, taskWords, numbers, attentiveUntil }) {
    const text = clean(raw).toLowerCase();
    if (!text || speaking) return { action: 'ignore', attentiveUntil };
    let rest = null;
    for (const w of wake.map((x) => x.toLowerCase())) {
      if (text === w) {
        rest = '';
        break;
      }
      if (text.startsWith(`${w} `)) {
        rest = text.slice(w.length + 1).trim();
        break;
      }
    }
    if (rest === null) {
      if (attentiveUntil && now < attentiveUntil) rest = text;
      else return { action: 'ignore', attentiveUntil };
    }
    if (rest === '') return { action: 'attentive', attentiveUntil: now + ATTENTIVE_MS };
    if (taskWords.map((x) => x.toLowerCase()).includes(rest)) {
      return { action: 'dictate', attentiveUntil: 0, dictationUntil: now + DICTATION_MS };
    }
    return { action: 'run', text: numbersToDigits(rest, numbers), attentiveUntil: 0 };
  }

  // ---- module state ----

  let model = null;
  let modelLang = null;
  let recCommand = null;
  let recFree = null;
  let freeActive = false;
  let stream = null;
  let audio = null;
  let source = null;
  let processor = null;
  let starting = false;
  let attentiveUntil = 0;
  let dictationUntil = 0;
  let attentiveTimer = 0;
  let libraryLoad = null;
  let readingFile = false;
  // The user switched speech on, but the setting is stored off until a download ends well.
  let pendingOn = false;
  // What the help under the eye explains: { why, parent, offer } text keys, or null.
  let help = null;

  const t = (key, vars) => I18n.t(key, vars);
  const lang = () => I18n.current;
  const settings = () => Store.data.settings;
  const isOn = () => settings().voiceInput === true || pendingOn;
  const show = (text) => Rivori.show(text);
  const now = () => Date.now();

  function rules() {
    const commands = {};
    for (const key of COMMAND_KEYS) commands[key] = I18n.list(`cmd.words.${key}`);
    return { wake: I18n.list('cmd.words.wake'), commands, numbers: numberWords(lang()) };
  }

  function grammar() {
    return buildGrammar(rules());
  }

  // ---- drawing ----

  function draw() {
    const button = document.getElementById('btn-mic');
    const badge = document.getElementById('listen-badge');
    if (button) {
      const on = isOn();
      button.classList.toggle('on', on);
      button.setAttribute('aria-pressed', on ? 'true' : 'false');
      const key = on ? 'voice.off' : 'voice.on';
      button.dataset.i18nTitle = key;
      button.title = t(key);
    }
    if (badge) badge.hidden = !(isOn() && stream);
  }

  /**
   * Draws the help under the eye: why speech did not start, in words a child follows,
   * what a parent can do, and (where a file helps) the offer to load a speech pack.
   * It stays until it is closed, speech is tried again or starts.
   */
  function drawHelp() {
    const box = document.getElementById('speech-help');
    const offer = document.getElementById('speech-file');
    if (offer) offer.hidden = !(help && help.offer);
    if (!box) return;
    box.hidden = !help;
    const why = document.getElementById('speech-why');
    const parent = document.getElementById('speech-parent');
    const vars = { name: Persona.name };
    if (why) why.textContent = help ? t(help.why, vars) : '';
    if (parent) parent.textContent = help ? t(help.parent, vars) : '';
  }

  function setHelp(next) {
    help = next;
    drawHelp();
  }

  function setBadge(key) {
    const text = document.getElementById('listen-text');
    if (!text) return;
    text.dataset.i18n = key;
    text.textContent = t(key);
  }

  // ---- the recogniser library and model ----

  function loadLibrary() {
    if (window.Vosk) return Promise.resolve(window.Vosk);
    if (!libraryLoad) {
      libraryLoad = new Promise((resolve, reject) => {
        const s = document.createElement('script');
        s.src = 'vendor/vosk.js';
        s.onload = () => (window.Vosk ? resolve(window.Vosk) : reject(new Error('recogniser library missing')));
        s.onerror = () => {
          libraryLoad = null;
          reject(new Error('recogniser library not loadable'));
        };
        document.head.append(s);
      });
    }
    return libraryLoad;
  }

  /** Ends a model and its worker; the library leaves the worker running after a failed load. */
  function endModel(m) {
    if (!m) return;
    try { m.terminate(); } catch { /* already gone */ }
    try { if (m.worker) m.worker.terminate(); } catch { /* already gone */ }
  }

  /** The library keeps a copy of every model it unpacked in its own database: remove it. */
  function dropLibraryCopies() {
    try { indexedDB.deleteDatabase('/vosk'); } catch { /* nothing to remove */ }
  }

  /** Creates a model from `blob`, settling on its load/error events or after the time limit. */
  function createModel(Vosk, blob) {
    const url = URL.createObjectURL(blob);
    return new Promise((resolve, reject) => {
      let m;
      let timer = 0;
      const settle = (ok, value) => {
        clearTimeout(timer);
        URL.revokeObjectURL(url);
        if (ok) {
          resolve(m);
          return;
        }
        endModel(m);
        dropLibraryCopies();
        reject(value);
      };
      try {
        m = new Vosk.Model(url, -1);
      } catch (e) {
        settle(false, e);
        return;
      }
      timer = setTimeout(() => settle(false, new Error('model load timed out')), LOAD_LIMIT_MS);
      m.on('load', (msg) => (msg && msg.result ? settle(true) : settle(false, new Error('model did not load'))));
      m.on('error', () => settle(false, new Error('model error')));
    });
  }

  async function loadModel(forLang) {
    const Vosk = await loadLibrary();
    if (model && modelLang === forLang) return;
    if (model) {
      endModel(model);
      model = null;
      modelLang = null;
    }
    const blob = await SpeechModels.archive(forLang, (pct) => show(t('voice.downloading', { pct })), { beforeDownload });
    show(t('voice.loading'));
    model = await createModel(Vosk, blob);
    modelLang = forLang;
    // The unpacked copy now lives in the worker; the library's database copy is not needed.
    dropLibraryCopies();
  }

  // ---- microphone and audio chain ----

  /** Tells the host whether speech may use the microphone; it refuses every request otherwise. */
  function allowMic(allow) {
    const host = window.rivoriHost;
    if (!host || typeof host.invoke !== 'function') return Promise.resolve();
    return host.invoke('microphone_allow', { allow }).catch(() => {});
  }

  let micAllowed = false;

  async function openMic() {
    micAllowed = true;
    await allowMic(true);
    if (!navigator.mediaDevices || !navigator.mediaDevices.getUserMedia) {
      const e = new Error('no microphone');
      e.name = 'NotFoundError';
      throw e;
    }
    return navigator.mediaDevices.getUserMedia({
      audio: { channelCount: 1, echoCancellation: true, noiseSuppression: true },
      video: false,
    });
  }

  function buildChain() {
    const Ctx = window.AudioContext || window.webkitAudioContext;
    audio = new Ctx();
    const rate = audio.sampleRate;
    recCommand = new model.KaldiRecognizer(rate, JSON.stringify(grammar()));
    recFree = new model.KaldiRecognizer(rate);
    recCommand.on('result', (msg) => onCommandResult(msg && msg.result ? msg.result.text : ''));
    recFree.on('result', (msg) => {
      if (freeActive) onFreeResult(msg && msg.result ? msg.result.text : '');
    });
    freeActive = false;
    source = audio.createMediaStreamSource(stream);
    processor = audio.createScriptProcessor(BLOCK, 1, 1);
    processor.onaudioprocess = (event) => {
      if (dictationUntil && now() >= dictationUntil && freeActive) backToCommands();
      const rec = freeActive ? recFree : recCommand;
      try {
        if (rec) rec.acceptWaveform(event.inputBuffer);
      } catch { /* a failed block is skipped */ }
    };
    source.connect(processor);
    processor.connect(audio.destination);
  }

  /** Stops listening: nodes, tracks, graph and recognisers go; the model stays loaded. */
  function stopMic() {
    clearTimeout(attentiveTimer);
    attentiveTimer = 0;
    attentiveUntil = 0;
    dictationUntil = 0;
    freeActive = false;
    try { if (processor) { processor.onaudioprocess = null; processor.disconnect(); } } catch { /* ignore */ }
    try { if (source) source.disconnect(); } catch { /* ignore */ }
    try { if (stream) stream.getTracks().forEach((track) => track.stop()); } catch { /* ignore */ }
    try { if (audio) audio.close(); } catch { /* ignore */ }
    try { if (recCommand) recCommand.remove(); } catch { /* ignore */ }
    try { if (recFree) recFree.remove(); } catch { /* ignore */ }
    if (micAllowed) {
      micAllowed = false;
      allowMic(false);
    }
    processor = null;
    source = null;
    stream = null;
    audio = null;
    recCommand = null;
    recFree = null;
  }

  /**
   * Why a start failed, as the line shown under the eye (fixed by the kind of failure)
   * and the help below it: the reason and what a parent can do. A pack that could not
   * be had can still come from a file.
   */
  function startFailure(step, e) {
    const name = e && e.name;
    if (step === 'mic') {
      const denied = name === 'NotAllowedError' || name === 'PermissionDeniedError' || name === 'SecurityError';
      return denied
        ? { key: 'voice.noMic', help: { why: 'voice.why.micDenied', parent: 'voice.parent.micDenied', offer: false } }
        : { key: 'voice.noMic', help: { why: 'voice.why.noMic', parent: 'voice.parent.noMic', offer: false } };
    }
    if (step !== 'model') return { key: 'voice.failed', help: { why: 'voice.why.other', parent: 'voice.parent.retry', offer: false } };
    const reason = e && e.reason;
    if (e && e.kind === 'unavailable') return { key: 'voice.unavailable', help: { why: 'voice.why.unavailable', parent: 'voice.parent.internet', offer: true } };
    if (reason === 'offline') return { key: 'voice.failed', help: { why: 'voice.why.offline', parent: 'voice.parent.internet', offer: true } };
    if (reason === 'notPack' || reason === 'tooBig') return { key: 'voice.failed', help: { why: 'voice.why.damaged', parent: 'voice.parent.pack', offer: true } };
    return { key: 'voice.failed', help: { why: 'voice.why.other', parent: 'voice.parent.retry', offer: true } };
  }

  /**
   * Before a model is downloaded the setting is stored off, so a crash during the
   * download does not start it again at every start; it is stored on once speech runs.
   */
  async function beforeDownload() {
    if (settings().voiceInput !== true) return;
    pendingOn = true;
    settings().voiceInput = false;
    try {
      await Store.flush();
    } catch { /* saved with the next change */ }
  }

  async function start() {
    if (starting) return;
    starting = true;
    setHelp(null);
    let step = 'model';
    try {
      await loadModel(lang());
      step = 'mic';
      stream = await openMic();
      step = 'chain';
      buildChain();
      if (pendingOn) {
        pendingOn = false;
        settings().voiceInput = true;
        Store.persist();
      }
      setBadge('voice.listening');
      show(t('voice.ready'));
    } catch (e) {
      stopMic();
      pendingOn = false;
      settings().voiceInput = false;
      Store.persist();
      const failure = startFailure(step, e);
      console.error('Speech failed to start', e);
      show(t(failure.key));
      setHelp(failure.help);
    } finally {
      starting = false;
      draw();
    }
  }

  // ---- results ----

  function onCommandResult(text) {
    const r = rules();
    const verdict = interpret(text, {
      now: now(),
      speaking: Rivori.isSpeaking(),
      wake: r.wake,
      taskWords: r.commands.task,
      numbers: r.numbers,
      attentiveUntil,
    });
    if (verdict.action === 'ignore') return;
    attentiveUntil = verdict.attentiveUntil;
    clearTimeout(attentiveTimer);
    attentiveTimer = 0;
    if (verdict.action === 'attentive') {
      setBadge('voice.attentive');
      Ring.setState('think');
      attentiveTimer = setTimeout(() => {
        attentiveTimer = 0;
        attentiveUntil = 0;
        if (Ring.state === 'think') Ring.setState('idle');
        setBadge('voice.listening');
      }, ATTENTIVE_MS);
      return;
    }
    setBadge('voice.listening');
    if (verdict.action === 'dictate') {
      dictationUntil = verdict.dictationUntil;
      freeActive = true;
      setBadge('voice.taskPrompt');
      show(t('voice.taskPrompt'));
      return;
    }
    Commands.run(verdict.text);
  }

  function onFreeResult(text) {
    const heard = clean(text);
    const open = dictationUntil && now() < dictationUntil;
    backToCommands();
    if (!heard || !open) return;
    const taskWord = I18n.list('cmd.words.task')[0] || '';
    Commands.run(`${taskWord} ${heard}`);
  }

  function backToCommands() {
    dictationUntil = 0;
    freeActive = false;
    setBadge('voice.listening');
  }

  // ---- switching ----

  function toggle() {
    const on = !isOn();
    pendingOn = false;
    settings().voiceInput = on;
    Store.persist();
    if (on) start();
    else {
      stopMic();
      setHelp(null);
      draw();
    }
  }

  /** What went wrong with a chosen file: the line under the eye and the help, with the offer to choose another. */
  function fileFailure(e) {
    const reason = e && e.reason;
    if (reason === 'tooBig') return { key: 'voice.packTooBig', help: { why: 'voice.why.pack', parent: 'voice.parent.pack', offer: true } };
    if (reason === 'unreadable') return { key: 'voice.packUnreadable', help: { why: 'voice.why.unreadable', parent: 'voice.parent.pack', offer: true } };
    if (reason === 'notPack') return { key: 'voice.packBad', help: { why: 'voice.why.pack', parent: 'voice.parent.pack', offer: true } };
    return { key: 'voice.failed', help: { why: 'voice.why.other', parent: 'voice.parent.retry', offer: true } };
  }

  /**
   * Lets the user choose a speech pack on disk for the current language; once it is
   * checked and kept, speech commands start (or restart) with it.
   */
  async function fromFile() {
    if (readingFile || starting) return;
    readingFile = true;
    const before = help;
    setHelp(null);
    const forLang = lang();
    try {
      const vars = { name: Persona.name };
      const bytes = await SpeechModels.pickFile(t('voice.packFilter'), t('voice.pickTitle', vars));
      if (!bytes) {
        setHelp(before);
        return;
      }
      show(t('voice.loading'));
      await SpeechModels.fromDisk(forLang, bytes);
      if (model && modelLang === forLang) {
        stopMic();
        endModel(model);
        model = null;
        modelLang = null;
      }
      show(t('voice.packLoaded'));
      settings().voiceInput = true;
      Store.persist();
      if (!stream) start();
      else draw();
    } catch (e) {
      console.error('Speech pack from a file failed', e);
      const failure = fileFailure(e);
      show(t(failure.key));
      setHelp(failure.help);
    } finally {
      readingFile = false;
    }
  }

  /** Stops listening and redraws; the setting stays as it is. */
  function stop() {
    stopMic();
    draw();
  }

  function onLangChange() {
    draw();
    drawHelp();
    if (isOn() && stream && modelLang && modelLang !== lang()) {
      stopMic();
      start();
    }
  }

  /** Draws the button and starts listening when the setting is on. */
  function init() {
    const button = document.getElementById('btn-mic');
    if (button && !button.dataset.speechBound) {
      button.dataset.speechBound = '1';
      button.addEventListener('click', toggle);
    }
    const offer = document.getElementById('speech-file');
    if (offer && !offer.dataset.speechBound) {
      offer.dataset.speechBound = '1';
      offer.addEventListener('click', fromFile);
    }
    const close = document.getElementById('speech-help-close');
    if (close && !close.dataset.speechBound) {
      close.dataset.speechBound = '1';
      close.addEventListener('click', () => setHelp(null));
    }
    document.addEventListener('langchange', onLangChange);
    document.addEventListener('modechange', drawHelp);
    draw();
    if (isOn()) start();
  }

  return {
    init,
    stop,
    fromFile,
    get listening() { return !!stream; },
    get starting() { return starting; },
    get modelLang() { return modelLang; },
    /** The help shown under the eye ({ why, parent, offer } text keys), or null. */
    get help() { return help; },
    get mode() {
      if (!stream) return 'off';
      if (freeActive) return 'dictating';
      return attentiveUntil ? 'attentive' : 'listening';
    },
    grammar,
    // Pure parts and entry points, for tests.
    numberWords, numbersToDigits, buildGrammar, interpret, clean, onCommandResult, onFreeResult,
    ATTENTIVE_MS, DICTATION_MS, LOAD_LIMIT_MS, BLOCK,
  };
})();
