// The game and study widgets' style sheets, loaded when the first of those widgets mounts:
// the first frame waits only for the page's own sheet. Until the sheets are in, a widget
// that needs them keeps its body hidden (its card and title show), so it never shows
// unstyled; it is laid out meanwhile, so sizes read while mounting stay right.
'use strict';

const Sheets = (() => {
  // The sheets share rules (the shake, the classic controls the puzzles use) and the later
  // ones override the earlier, so they always load together, in this order, right after
  // the page's own sheet: the cascade is the same as if the page had named them itself.
  const FILES = [
    'widgets/games.css', 'widgets/puzzles.css', 'widgets/study.css',
    'widgets/bookgames.css', 'widgets/arcade.css', 'widgets/classic.css',
  ];
  // The widget types these sheets style.
  const TYPES = new Set([
    'mathrace', 'reaction', 'typerace', 'wordsearch', 'catch', // games
    'duel', 'slide', 'sudoku', // puzzles
    'studytimer', 'vocab', // study
    'codebreak', 'buildzova', 'memoryseq', // bookgames
    'wordday', 'hangman', 'stealth', // arcade
    'calc', 'timetable', 'connect4', 'mines', // classic
  ]);
  const WAIT = 'sheet-wait';

  let state = 'idle'; // 'loading', then 'ready'
  const held = new Set();

  function ready() {
    state = 'ready';
    // The held bodies take the new rules first, while their transitions are off; shown
    // afterwards, nothing in them fades from its unstyled look.
    for (const body of held) void getComputedStyle(body.lastElementChild || body).transitionDuration;
    for (const body of held) body.classList.remove(WAIT);
    held.clear();
  }

  /** Starts loading the sheets (once); a sheet that fails counts as done, so nothing stays hidden. */
  function load() {
    if (state !== 'idle') return;
    state = 'loading';
    let left = FILES.length;
    const done = () => {
      left -= 1;
      if (left === 0) ready();
    };
    const own = document.querySelector('link[rel="stylesheet"][href="style.css"]');
    let last = own;
    for (const href of FILES) {
      const link = document.createElement('link');
      link.rel = 'stylesheet';
      link.href = href;
      link.addEventListener('load', done, { once: true });
      link.addEventListener('error', done, { once: true });
      if (last) last.after(link);
      else document.head.append(link);
      last = link;
    }
  }

  /** Called as a widget of `type` mounts into `body`: loads its sheets and hides body until they are in. */
  function need(type, body) {
    if (!TYPES.has(type)) return;
    load();
    if (state === 'ready' || !body) return;
    body.classList.add(WAIT);
    held.add(body);
  }

  return {
    need,
    /** Whether the sheets are in (they load with the first widget that needs them). */
    get ready() { return state === 'ready'; },
  };
})();
