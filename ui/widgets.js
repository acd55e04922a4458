// The widget board: the registry of widget types, the stored list of placed
// widgets, drawing them into the three zones, edit mode (add, move, collapse,
// remove) and the big window for games. Also WidgetUtil, the small helpers every
// widget shares, among them the per-mount lifetime that unmount stops.

const WidgetUtil = (() => {
  // Live registrations over all lifetimes, by kind; read through lifeStats().
  const stats = { lives: 0, interval: 0, timeout: 0, frame: 0, listen: 0, observe: 0, cleanup: 0 };
  const noop = () => {};

  /** A new element of the given tag, with the class when given and the text when not null. */
  function el(tag, cls, text) {
    const node = document.createElement(tag);
    if (cls) node.className = cls;
    if (text !== null && text !== undefined) node.textContent = String(text);
    return node;
  }

  /** The number as decimal text of at least two digits, with a leading zero. */
  function pad(n) {
    return String(n).padStart(2, '0');
  }

  /** The number with `digits` decimals and the page language's decimal mark: "0,9" in Dutch, "0.9" in English. */
  function decimal(value, digits = 1) {
    const text = Number(value).toFixed(digits);
    const dutch = typeof I18n !== 'undefined' && I18n.current === 'nl';
    return dutch ? text.replace('.', ',') : text;
  }

  /** A byte count as gigabytes of 1024³ bytes: "16.0 GB" below 100 ("16,0 GB" in Dutch), "512 GB" from 100. */
  function bytes(count) {
    const gb = Number(count) / 1024 ** 3;
    return `${gb >= 100 ? String(Math.round(gb)) : decimal(gb, 1)} GB`;
  }

  /**
   * A lifetime for one mount: everything started through it ends with stop().
   * Every starter answers a function that ends that one thing early. After stop()
   * the starters do nothing, so a late callback (a fetch that answers after
   * unmount) cannot start anything that would outlive the widget.
   */
  function life() {
    const live = new Set();
    let alive = true;
    let controller = null;
    stats.lives += 1;

    function track(kind, cancel) {
      const entry = { kind, cancel };
      live.add(entry);
      stats[kind] += 1;
      return entry;
    }

    function forget(entry) {
      if (!live.delete(entry)) return false;
      stats[entry.kind] -= 1;
      return true;
    }

    function ender(entry) {
      return () => {
        if (forget(entry)) entry.cancel();
      };
    }

    const self = {
      /** True until stop() has run. */
      get alive() { return alive; },

      /** An AbortSignal that aborts on stop(); pass it to fetch or addEventListener. */
      get signal() {
        if (!controller) {
          controller = new AbortController();
          if (!alive) controller.abort();
        }
        return controller.signal;
      },

      /** setInterval(fn, ms) until stop(); answers its own stop function. */
      interval(fn, ms, ...args) {
        if (!alive) return noop;
        const id = setInterval(fn, ms, ...args);
        return ender(track('interval', () => clearInterval(id)));
      },

      /** setTimeout(fn, ms), cancelled by stop() if it has not fired; answers its cancel function. */
      timeout(fn, ms, ...args) {
        if (!alive) return noop;
        const entry = track('timeout', () => clearTimeout(id));
        const id = setTimeout(() => {
          forget(entry);
          fn(...args);
        }, ms);
        return ender(entry);
      },

      /** fn(time) on the next display frame, unless stopped first; answers its cancel function. */
      frame(fn) {
        if (!alive) return noop;
        const entry = track('frame', () => cancelAnimationFrame(id));
        const id = requestAnimationFrame((time) => {
          forget(entry);
          fn(time);
        });
        return ender(entry);
      },

      /** fn(time) on every display frame until it answers false, throws, or is stopped; answers its stop function. */
      loop(fn) {
        if (!alive) return noop;
        let id = 0;
        const entry = track('frame', () => cancelAnimationFrame(id));
        const step = (time) => {
          let more;
          try {
            more = fn(time);
          } catch (err) {
            forget(entry);
            throw err;
          }
          if (more === false) forget(entry);
          else if (live.has(entry)) id = requestAnimationFrame(step);
        };
        id = requestAnimationFrame(step);
        return ender(entry);
      },

      /** target.addEventListener(type, fn, options) until stop(); answers its unbind function. */
      listen(target, type, fn, options) {
        if (!alive) return noop;
        target.addEventListener(type, fn, options);
        return ender(track('listen', () => target.removeEventListener(type, fn, options)));
      },

      /** observer.observe(target, options) for a Resize-, Intersection- or MutationObserver; disconnected by stop(). */
      observe(observer, target, options) {
        if (!alive) {
          observer.disconnect();
          return noop;
        }
        if (target) observer.observe(target, options);
        return ender(track('observe', () => observer.disconnect()));
      },

      /** Any other cleanup (an unsubscribe, closing an audio context), run once by stop(); answers a function that runs it now. */
      add(cleanup) {
        if (!alive) {
          cleanup();
          return noop;
        }
        return ender(track('cleanup', cleanup));
      },

      /** Ends everything started through this lifetime; later calls do nothing. */
      stop() {
        if (!alive) return;
        alive = false;
        stats.lives -= 1;
        for (const entry of [...live]) {
          forget(entry);
          try {
            entry.cancel();
          } catch (err) {
            console.error('Widget kon niet stoppen', err);
          }
        }
        if (controller) controller.abort();
      },
    };
    return self;
  }

  /** Counts of what all lifetimes hold running now: { lives, interval, timeout, frame, listen, observe, cleanup }. */
  function lifeStats() {
    return { ...stats };
  }

  /**
   * Gives up the pixels of every canvas under root (an unmounted widget's body, never the
   * organiser panels it may hold). A canvas keeps its pixels until the engine collects the
   * element, which can be many board redraws later: the pixels of every game and meter
   * drawn since then pile up meanwhile.
   */
  function releaseCanvases(root) {
    for (const canvas of root.querySelectorAll('canvas')) {
      if (canvas.closest('[data-fixed]')) continue;
      canvas.width = 0;
      canvas.height = 0;
    }
  }

  /** A plain button (type "button", so it never submits a form). */
  function button(cls, text) {
    const b = el('button', cls, text);
    b.type = 'button';
    return b;
  }

  return { el, button, pad, decimal, bytes, life, lifeStats, releaseCanvases };
})();

/*
 * A widget type is one descriptor given to Widgets.register from its own script:
 *   type          unique lower-case name; stored in records, card class "w-<type>"
 *   titleKey      language key of the title (may be a getter, read at every draw)
 *   wide, single  span both center columns / at most one on the board
 *   defaultState  () => fresh state object; stored state is laid over it one level deep
 *   modes         ["rivori", "rire"] subset the type shows in; allowed() extra condition
 *   big           offer the big window (the sixteen games get it regardless)
 *   needs         a parental switch ("browser", "internet") without which the add card does not offer it
 *   mount(body, ctx) builds into the empty body; answers { unmount() } or nothing
 * ctx: state (the record's state, change it in place), save() (Store.persist), t(key, vars),
 * life (WidgetUtil.life(): start timers and listeners through it, the board stops it after
 * unmount), big (true in the big window), id (the record id).
 */
const Widgets = (() => {
  const ZONES = ['left', 'center', 'right'];

  // First start: these types in this order, each when registered.
  const DEFAULT_SET = [
    ['clock', 'left'], ['calendar', 'left'], ['book', 'center'], ['daily', 'center'],
    ['system', 'center'], ['timer', 'center'], ['notes', 'center'], ['agenda', 'right'], ['tasks', 'right'],
  ];
  // A list from before the three zones gets these in front of and behind its old records.
  const MIGRATE_FRONT = [['clock', 'left'], ['calendar', 'left'], ['book', 'center']];
  const MIGRATE_BACK = [['agenda', 'right'], ['tasks', 'right']];

  // Games that always get the enlarge button.
  const ENLARGE = new Set([
    'catch', 'wordday', 'typerace', 'mathrace', 'duel', 'sudoku', 'slide', 'codebreak',
    'buildzova', 'memoryseq', 'stealth', 'wordsearch', 'hangman', 'connect4', 'mines', 'reaction',
  ]);

  const types = Object.create(null);
  const order = [];

  let editing = false;
  let drawn = false; // whether the board was drawn once
  let mounted = []; // { record, type, handle, life }
  let big = null; // { id, record, type, entry, dialog, created, events }
  let drag = null; // { card, holder, pointerId }
  let bound = false;
  let cards = new WeakMap(); // card element → its record
  // Removed cards wait here for their undo time; only then is the record dropped.
  const UNDO_MS = 8000;
  const pending = new Map(); // record id → { record, title, wide, height, timer }

  const isRecord = (r) => r !== null && typeof r === 'object' && !Array.isArray(r);
  const isPlain = isRecord;

  // ---- the list logic, free of the page ----

  const logic = {
    ZONES,
    DEFAULT_SET,
    ENLARGE,

    /** The zone a record is drawn in: its own when known, else "center". */
    zoneOf(record) {
      return ZONES.includes(record.zone) ? record.zone : 'center';
    },

    /** Whether a descriptor is shown in a mode: registered, its modes include it, its allowed() says yes. */
    fits(desc, mode) {
      if (!desc) return false;
      if (Array.isArray(desc.modes) && !desc.modes.includes(mode)) return false;
      if (typeof desc.allowed === 'function' && !desc.allowed()) return false;
      return true;
    },

    /** Whether a descriptor gets the enlarge button. */
    enlargeable(desc) {
      return !!desc && (desc.big === true || ENLARGE.has(desc.type));
    },

    /** The first-start list: the default set without the types `known` rejects; `make(type, zone)` builds a record. */
    defaultSet(known, make) {
      return DEFAULT_SET.filter(([type]) => known(type)).map(([type, zone]) => make(type, zone));
    },

    /**
     * A list from before the three zones, moved to them: old records without a zone go to
     * the center; clock, calendar and book are put in front and agenda and tasks behind,
     * each only when known and not yet in the list. Old records are changed in place.
     */
    migrate(list, known, make) {
      for (const r of list) if (isRecord(r) && !r.zone) r.zone = 'center';
      const missing = ([type]) => known(type) && !list.some((r) => isRecord(r) && r.type === type);
      const front = MIGRATE_FRONT.filter(missing).map(([type, zone]) => make(type, zone));
      const back = MIGRATE_BACK.filter(missing).map(([type, zone]) => make(type, zone));
      return [...front, ...list, ...back];
    },

    /**
     * The type names the add card offers: registration order, fitting the mode, allowed by the
     * parental switch they need, singles not yet in the list.
     */
    offers(typeOrder, registry, list, mode) {
      return typeOrder.filter((name) => {
        const desc = registry[name];
        if (!logic.fits(desc, mode)) return false;
        // What a parent switched off is not offered (cards already placed say so themselves).
        if (desc.needs && !Parent.allows(desc.needs)) return false;
        return !(desc.single && list.some((r) => isRecord(r) && r.type === name));
      });
    },

    /**
     * The list after a move: `screen` is [{ record, zone }] in on-screen order (zones left,
     * center, right). The records on screen fill the places that on-screen records held,
     * in screen order, each taking its new zone; every other record keeps its index and zone.
     */
    reorder(list, screen) {
      const onList = new Set(list);
      const seen = new Set();
      const sequence = screen.filter(({ record }) => {
        if (!onList.has(record) || seen.has(record)) return false;
        seen.add(record);
        return true;
      });
      let next = 0;
      return list.map((record) => {
        if (!seen.has(record)) return record;
        const { record: moved, zone } = sequence[next++];
        moved.zone = zone;
        return moved;
      });
    },
  };

  // ---- page services, each with its preview fallback ----

  function t(key, vars) {
    return typeof I18n !== 'undefined' ? I18n.t(key, vars) : String(key);
  }

  /** "rivori" or "rire". */
  function currentMode() {
    if (typeof Persona !== 'undefined' && Persona) {
      const mode = typeof Persona.mode === 'function' ? Persona.mode() : Persona.mode;
      if (mode === 'rivori' || mode === 'rire') return mode;
    }
    const settings = Store.data && Store.data.settings;
    return settings && settings.mode === 'rire' ? 'rire' : 'rivori';
  }

  function titleOf(desc) {
    const key = typeof desc.titleKey === 'function' ? desc.titleKey() : desc.titleKey;
    return t(key);
  }

  function defaultStateOf(type) {
    const desc = types[type];
    const state = desc && typeof desc.defaultState === 'function' ? desc.defaultState() : null;
    return isPlain(state) ? state : {};
  }

  function newRecord(type, zone) {
    return { id: Store.uid(), type, zone, state: defaultStateOf(type) };
  }

  const known = (type) => type in types;

  // ---- registry and list ----

  /** Adds a type; registering a known name again replaces it in its old place of the order. */
  function register(desc) {
    if (!desc || typeof desc.type !== 'string' || !desc.type || typeof desc.mount !== 'function') {
      throw new TypeError('Widgets.register: a descriptor needs a type name and mount()');
    }
    if (!(desc.type in types)) order.push(desc.type);
    types[desc.type] = desc;
  }

  /** The stored list of widget records, set up first when it is missing or from before the three zones. */
  function list() {
    const data = Store.data;
    if (!Array.isArray(data.widgets)) {
      data.widgets = logic.defaultSet(known, newRecord);
      data.layout = 2;
      Store.persist();
    } else if (data.layout !== 2) {
      data.widgets = logic.migrate(data.widgets, known, newRecord);
      data.layout = 2;
      Store.persist();
    }
    return data.widgets;
  }

  // ---- mounting ----

  function zoneElements() {
    const found = {};
    for (const zone of ZONES) found[zone] = document.querySelector(`[data-zone="${zone}"]:not(.widget):not(.widget-add)`);
    return found;
  }

  function isZone(node) {
    return !!node && ZONES.some((zone) => node.matches(`[data-zone="${zone}"]`));
  }

  // The organiser panels must never leave the page with a card: back to the holding area.
  function rescuePanels(root) {
    const parking = document.getElementById('parking');
    if (!parking || !root) return;
    for (const panel of root.querySelectorAll('[data-fixed]')) parking.appendChild(panel);
  }

  function showText(body, key) {
    rescuePanels(body);
    body.replaceChildren(WidgetUtil.el('p', 'widget-empty empty', t(key)));
  }

  /** Mounts a record's widget into body; answers the mount entry, or null when mount threw. */
  function mountInto(body, record, desc, inBig) {
    record.state = Object.assign(defaultStateOf(record.type), isPlain(record.state) ? record.state : {});
    const life = WidgetUtil.life();
    const ctx = {
      id: record.id,
      state: record.state,
      save: () => Store.persist(),
      t: (key, vars) => t(key, vars),
      life,
      big: inBig,
    };
    if (typeof Sheets !== 'undefined') Sheets.need(record.type, body);
    try {
      const handle = desc.mount(body, ctx);
      return { record, type: record.type, handle: handle || null, life, body };
    } catch (err) {
      console.error('Widget kon niet starten', record.type, err);
      life.stop();
      rescuePanels(body);
      body.replaceChildren();
      body.textContent = '—';
      return null;
    }
  }

  function unmountEntry(entry) {
    try {
      if (entry.handle && typeof entry.handle.unmount === 'function') entry.handle.unmount();
    } catch (err) {
      console.error('Widget kon niet stoppen', entry.type, err);
    } finally {
      entry.life.stop();
      if (entry.body) WidgetUtil.releaseCanvases(entry.body);
    }
  }

  function unmountAll() {
    const list = mounted;
    mounted = [];
    for (const entry of list) unmountEntry(entry);
  }

  // ---- drawing ----

  function button(cls, text, tip) {
    const b = WidgetUtil.el('button', `widget-btn ${cls}`, text);
    b.type = 'button';
    b.title = tip;
    b.setAttribute('aria-label', tip);
    return b;
  }

  function moveTip() {
    const keys = t('widgets.moveKeys');
    return keys && keys !== 'widgets.moveKeys' ? keys : t('widgets.move');
  }

  function buildCard(record, desc) {
    const { el } = WidgetUtil;
    const card = el('section', `widget w-${record.type}`);
    if (desc.wide) card.classList.add('wide');
    if (record.collapsed) card.classList.add('collapsed');
    card.dataset.id = record.id;
    cards.set(card, record);

    const title = titleOf(desc);
    card.setAttribute('aria-label', title);
    const head = el('header', 'widget-head');
    const handle = el('span', 'widget-handle', '⠿');
    handle.title = moveTip();
    handle.setAttribute('role', 'button');
    handle.setAttribute('aria-label', `${t('widgets.move')}: ${title}`);
    handle.setAttribute('aria-keyshortcuts', 'ArrowUp ArrowDown ArrowLeft ArrowRight Home End');
    handle.hidden = !editing;
    if (editing) handle.tabIndex = 0;
    head.append(handle, el('h3', 'widget-title', title));

    if (logic.enlargeable(desc)) head.append(button('widget-enlarge', '⤢', t('widgets.enlarge')));
    const fold = button('widget-fold', '▾', t(record.collapsed ? 'widgets.expand' : 'widgets.collapse'));
    fold.setAttribute('aria-expanded', String(!record.collapsed));
    head.append(fold);
    const remove = button('widget-remove', '×', t('widgets.remove'));
    remove.hidden = !editing;
    head.append(remove);

    const body = el('div', 'widget-body');
    card.append(head, body);
    return card;
  }

  function buildAddCard() {
    const { el } = WidgetUtil;
    const card = el('section', 'widget-add');
    card.append(el('h3', 'widget-add-title', t('widgets.add')));
    const offered = logic.offers(order, types, placedRecords(), currentMode());
    if (!offered.length) {
      card.append(el('p', 'widget-empty empty', t('widgets.allAdded')));
      return card;
    }
    const choices = el('div', 'widget-add-list');
    for (const name of offered) {
      const b = el('button', 'widget-add-btn', titleOf(types[name]));
      b.type = 'button';
      b.dataset.type = name;
      choices.append(b);
    }
    card.append(choices);
    return card;
  }

  /** The scrolled elements holding any of `nodes` (themselves included); answers a function that puts them back. */
  function scrolledAround(nodes) {
    const places = new Map();
    for (const node of nodes) {
      for (let el = node; el && el !== document.documentElement; el = el.parentElement) {
        if (el.scrollTop > 0 && !places.has(el)) places.set(el, el.scrollTop);
      }
    }
    return () => {
      for (const [el, top] of places) el.scrollTop = top;
    };
  }

  /** The page's edit switch and marker as edit mode stands. */
  function showEditMode() {
    document.body.classList.toggle('editing-widgets', editing);
    const edit = document.getElementById('widgets-edit');
    if (edit) {
      edit.textContent = t(editing ? 'widgets.done' : 'widgets.edit');
      edit.setAttribute('aria-pressed', String(editing));
    }
  }

  const emptyNote = () => WidgetUtil.el('p', 'widget-empty empty board-empty', t('widgets.empty'));

  /** What ends a zone after its cards: the add card in edit mode, else the empty board's note. */
  function endZone(zone, node) {
    if (editing) node.append(buildAddCard());
    else if (zone === 'center' && !node.querySelector(':scope > .widget')) node.append(emptyNote());
  }

  /** Redraws the whole board: every shown widget is unmounted and mounted again. */
  function render() {
    drawn = true;
    bindOnce();
    cancelDrag();
    unmountAll();
    cards = new WeakMap();
    // A removal whose single type was placed again in the meantime (the typed timer
    // command) can no longer be undone.
    for (const [id, entry] of [...pending]) {
      const desc = types[entry.record.type];
      if (desc && desc.single && list().some((r) => isRecord(r) && r.type === entry.record.type)) forget(id);
    }
    const records = drawnList();
    const zones = zoneElements();
    // Emptied for a moment, a column would fall back to its top: the redraw keeps each
    // scrolled place, so the next click lands on the card that was under the pointer.
    const scrolled = scrolledAround(Object.values(zones));
    for (const zone of ZONES) {
      const node = zones[zone];
      if (!node) continue;
      rescuePanels(node);
      node.replaceChildren();
      node.classList.toggle('editing', editing);
    }
    showEditMode();

    const mode = currentMode();
    for (const record of records) {
      if (!isRecord(record)) continue;
      const desc = types[record.type];
      if (!logic.fits(desc, mode)) continue;
      const zone = zones[logic.zoneOf(record)];
      if (!zone) continue;
      if (pending.has(record.id)) {
        zone.append(buildRemoved(pending.get(record.id)));
        continue;
      }
      const card = buildCard(record, desc);
      zone.append(card);
      const body = card.lastElementChild;
      if (big && big.id === record.id) {
        showAway(body, big.height);
        continue;
      }
      const entry = mountInto(body, record, desc, false);
      if (entry) mounted.push(entry);
    }

    for (const zone of ZONES) if (zones[zone]) endZone(zone, zones[zone]);
    scrolled();
  }

  // ---- edit actions ----

  function reveal(card) {
    if (typeof card.scrollIntoView === 'function') card.scrollIntoView({ block: 'nearest' });
  }

  function cardOf(node) {
    const card = node && node.closest('.widget');
    return card && cards.has(card) ? card : null;
  }

  function findCard(id) {
    for (const node of document.querySelectorAll('.widget[data-id]')) {
      if (node.dataset.id === id && cards.has(node)) return node;
    }
    return null;
  }

  function toggleCollapse(card) {
    const record = cards.get(card);
    record.collapsed = !record.collapsed;
    card.classList.toggle('collapsed', record.collapsed);
    const fold = card.querySelector(':scope > .widget-head > .widget-fold');
    if (fold) {
      const tip = t(record.collapsed ? 'widgets.expand' : 'widgets.collapse');
      fold.title = tip;
      fold.setAttribute('aria-label', tip);
      fold.setAttribute('aria-expanded', String(!record.collapsed));
    }
    Store.persist();
  }

  function add(type, zone) {
    const record = newRecord(type, zone);
    list().push(record);
    Store.persist();
    if (!placeNew(record)) render();
    const card = findCard(record.id);
    const handle = card && card.querySelector('.widget-handle');
    if (handle) {
      handle.focus({ preventScroll: true });
      reveal(card);
    }
  }

  /**
   * The place of a removed card while its removal can be undone: as high as the
   * card was, so the cards after it (and their remove buttons) stay where they are.
   */
  function buildRemoved(entry) {
    const { el } = WidgetUtil;
    const holder = el('section', entry.wide ? 'widget-removed wide' : 'widget-removed');
    holder.dataset.id = entry.record.id;
    if (entry.height) holder.style.minHeight = `${Math.round(entry.height)}px`;
    holder.setAttribute('role', 'status');
    const text = el('span', 'widget-removed-text', t('widgets.removed', { title: entry.title }));
    const undo = el('button', 'btn-accent widget-undo', t('widgets.undo'));
    undo.type = 'button';
    undo.addEventListener('click', () => undoRemove(entry.record.id));
    holder.append(text, undo);
    return holder;
  }

  /**
   * The list as drawn: the stored records with the removed ones that can still come
   * back, each right after the record it followed when it was removed.
   */
  function drawnList() {
    const out = list().slice();
    for (const entry of pending.values()) {
      let at = 0;
      if (entry.after !== null) {
        at = out.findIndex((r) => isRecord(r) && r.id === entry.after) + 1;
        if (at === 0) at = Math.min(entry.index, out.length);
      }
      out.splice(at, 0, entry.record);
    }
    return out;
  }

  /** The records of the list and those waiting for their undo: a single type among them is not offered. */
  function placedRecords() {
    return [...list(), ...[...pending.values()].map((entry) => entry.record)];
  }

  /**
   * Removing takes the card and its record off at once and stores that, so a close in
   * the meantime keeps the removal; the record (with its state) is kept aside for a few
   * seconds, with an undo in the card's place, and goes back into the list on undo.
   */
  function remove(card) {
    const record = cards.get(card);
    if (!record || pending.has(record.id)) return;
    const at = mounted.findIndex((m) => m.record === record);
    if (at !== -1) unmountEntry(mounted.splice(at, 1)[0]);
    const drawn = drawnList();
    const place = drawn.indexOf(record);
    const before = place > 0 ? drawn[place - 1] : null;
    const records = list();
    const index = records.indexOf(record);
    if (index !== -1) records.splice(index, 1);
    const title = card.querySelector(':scope > .widget-head > .widget-title');
    const entry = {
      record,
      after: isRecord(before) ? before.id : null,
      index: Math.max(0, index),
      title: title ? title.textContent : record.type,
      wide: card.classList.contains('wide'),
      height: card.getBoundingClientRect().height,
      timer: setTimeout(() => expire(record.id), UNDO_MS),
    };
    pending.set(record.id, entry);
    Store.persist();
    rescuePanels(card);
    cards.delete(card);
    const holder = buildRemoved(entry);
    card.replaceWith(holder);
    const undo = holder.querySelector('.widget-undo');
    if (undo) undo.focus({ preventScroll: true });
  }

  /**
   * Forgets a waiting removal. When it is dropped for good (not undone), removals placed
   * after it now follow what it followed.
   */
  function forget(id, dropped = true) {
    const entry = pending.get(id);
    if (!entry) return null;
    clearTimeout(entry.timer);
    pending.delete(id);
    if (dropped) for (const other of pending.values()) {
      if (other.after === id) {
        other.after = entry.after;
        other.index = entry.index;
      }
    }
    return entry;
  }

  /** Brings a removed card back in its place, with its state. */
  function undoRemove(id) {
    if (!pending.has(id)) return;
    const drawn = drawnList();
    const entry = forget(id, false);
    // Its place in the stored list: after every stored record drawn before it.
    const records = list();
    const stored = new Set(records);
    const at = drawn.slice(0, drawn.indexOf(entry.record)).filter((r) => stored.has(r)).length;
    records.splice(at, 0, entry.record);
    Store.persist();
    render();
    const card = findCard(id);
    const target = card && (card.querySelector('.widget-handle:not([hidden])') || card.querySelector('.widget-fold'));
    if (target) target.focus({ preventScroll: true });
  }

  // Zones the pointer is over (jsdom and some engines answer :hover poorly, so both are asked).
  const hoveredZones = new Set();
  function hovered(zone) {
    if (!zone) return false;
    if (hoveredZones.has(zone)) return true;
    try {
      return typeof zone.matches === 'function' && zone.matches(':hover');
    } catch {
      return false;
    }
  }

  /** Runs fn now, or once the pointer has left the zone when it is over it. */
  function whenLeft(zone, fn) {
    if (hovered(zone)) zone.addEventListener('pointerleave', fn, { once: true });
    else fn();
  }

  // The undo time is over: the undo button goes with it. The empty place itself closes
  // only once the pointer has left its zone, and an add card is rebuilt (offering a
  // single type again) only then, so nothing moves under the pointer.
  function expire(id) {
    if (!forget(id)) return;
    const holder = [...document.querySelectorAll('.widget-removed')].find((node) => node.dataset.id === id);
    if (holder) {
      holder.replaceChildren();
      holder.removeAttribute('role');
      holder.classList.add('widget-removed-gone');
      holder.setAttribute('aria-hidden', 'true');
      const zone = holder.parentElement;
      whenLeft(zone, () => {
        if (!holder.isConnected) return;
        const next = holder.nextElementSibling;
        const hadFocus = holder.contains(document.activeElement);
        holder.remove();
        if (zone && zone.dataset.zone === 'center' && !editing && !zone.querySelector(':scope > .widget, :scope > .widget-removed')) {
          zone.append(emptyNote());
        }
        if (hadFocus) {
          const focusable = next && next.querySelector('.widget-handle:not([hidden]), button');
          if (focusable) focusable.focus({ preventScroll: true });
        }
      });
    }
    if (editing) refreshAddCards();
  }

  /** Rebuilds the add cards, each once the pointer is not over its zone. */
  function refreshAddCards() {
    for (const addCard of document.querySelectorAll('.widget-add')) {
      if (addCard.dataset.waiting) continue;
      addCard.dataset.waiting = '1';
      whenLeft(addCard.parentElement, () => {
        if (addCard.isConnected && editing) addCard.replaceWith(buildAddCard());
      });
    }
  }

  /**
   * Puts a just-added record's card at the end of its zone and mounts only that card;
   * answers false when the board needs a whole redraw instead.
   */
  function placeNew(record) {
    const desc = types[record.type];
    const zone = zoneElements()[logic.zoneOf(record)];
    if (!zone || !desc || !logic.fits(desc, currentMode())) return false;
    for (const entry of pending.values()) if (desc.single && entry.record.type === record.type) return false;
    cancelDrag();
    const card = buildCard(record, desc);
    const addCard = zone.querySelector(':scope > .widget-add');
    zone.insertBefore(card, addCard);
    const empty = zone.querySelector(':scope > .board-empty');
    if (empty) empty.remove();
    const entry = mountInto(card.lastElementChild, record, desc, false);
    if (entry) mounted.push(entry);
    for (const node of document.querySelectorAll('.widget-add')) node.replaceWith(buildAddCard());
    return true;
  }

  /** Switches edit mode on the cards as they stand: nothing is mounted again. */
  function setEditing(on) {
    editing = !!on;
    if (!drawn) {
      render();
      return;
    }
    cancelDrag();
    const zones = zoneElements();
    showEditMode();
    for (const node of document.querySelectorAll('.widget[data-id]')) {
      if (!cards.has(node)) continue;
      const head = node.firstElementChild;
      const handle = head && head.querySelector(':scope > .widget-handle');
      const remove = head && head.querySelector(':scope > .widget-remove');
      if (handle) {
        handle.hidden = !editing;
        if (editing) handle.tabIndex = 0;
        else handle.removeAttribute('tabindex');
      }
      if (remove) remove.hidden = !editing;
    }
    for (const zone of ZONES) {
      const node = zones[zone];
      if (!node) continue;
      node.classList.toggle('editing', editing);
      for (const old of node.querySelectorAll(':scope > .widget-add, :scope > .board-empty')) old.remove();
      endZone(zone, node);
    }
  }

  /** Stores the on-screen order of the cards; records not on screen keep their places. */
  function commitOrder() {
    const zones = zoneElements();
    const screen = [];
    for (const zone of ZONES) {
      const node = zones[zone];
      if (!node) continue;
      for (const child of node.children) {
        const record = cards.get(child);
        if (record) screen.push({ record, zone });
      }
    }
    const records = list();
    const next = logic.reorder(records, screen);
    records.splice(0, records.length, ...next);
    Store.persist();
  }

  // ---- moving with the pointer ----

  function placeDragged(x, y) {
    const dragged = drag.card;
    const under = document.elementFromPoint(x, y);
    if (!under) return;
    const target = under.closest('.widget');
    if (target) {
      if (target === dragged || !cards.has(target) || !isZone(target.parentElement)) return;
      const r = target.getBoundingClientRect();
      const before = y < r.top + r.height / 2 || (x < r.left + r.width / 2 && y < r.bottom);
      if (before) {
        if (target.previousElementSibling !== dragged) target.before(dragged);
      } else if (target.nextElementSibling !== dragged) {
        target.after(dragged);
      }
      return;
    }
    const zone = under.closest('[data-zone]');
    if (!isZone(zone)) return;
    const addCard = zone.querySelector(':scope > .widget-add');
    if (addCard) {
      if (dragged.nextElementSibling !== addCard) zone.insertBefore(dragged, addCard);
    } else if (zone.lastElementChild !== dragged) {
      zone.append(dragged);
    }
  }

  function onDragMove(e) {
    if (!drag || e.pointerId !== drag.pointerId) return;
    placeDragged(e.clientX, e.clientY);
  }

  function onDragEnd(e) {
    if (!drag || e.pointerId !== drag.pointerId) return;
    finishDrag(true);
  }

  function finishDrag(store) {
    const { card, holder, pointerId } = drag;
    drag = null;
    card.classList.remove('dragging');
    window.removeEventListener('pointermove', onDragMove);
    window.removeEventListener('pointerup', onDragEnd);
    window.removeEventListener('pointercancel', onDragEnd);
    holder.removeEventListener('lostpointercapture', onDragEnd);
    try {
      if (holder.hasPointerCapture(pointerId)) holder.releasePointerCapture(pointerId);
    } catch {
      // the pointer is already gone
    }
    if (store) commitOrder();
  }

  function cancelDrag() {
    if (drag) finishDrag(false);
  }

  // The pointer is captured by the zone the drag starts in, not by the handle: moving the
  // card in the document would end a capture held by anything inside it.
  function startDrag(e, handle) {
    const card = cardOf(handle);
    const holder = card && card.parentElement;
    if (!card || !isZone(holder) || !editing || e.button !== 0 || drag) return;
    e.preventDefault();
    drag = { card, holder, pointerId: e.pointerId };
    card.classList.add('dragging');
    window.addEventListener('pointermove', onDragMove);
    window.addEventListener('pointerup', onDragEnd);
    window.addEventListener('pointercancel', onDragEnd);
    try {
      holder.setPointerCapture(e.pointerId);
      holder.addEventListener('lostpointercapture', onDragEnd);
    } catch {
      // a pointer that cannot be captured is still followed through the window
    }
  }

  // ---- moving with the keyboard ----

  /** Moves a card one step: "up"/"down" within the order, "first"/"last" in its zone, "left"/"right" to a zone. */
  function moveCard(card, step) {
    const zone = card.parentElement;
    const zoneName = zone.dataset.zone;
    const siblings = [...zone.children].filter((c) => cards.has(c));
    const at = siblings.indexOf(card);
    const zones = zoneElements();
    const endOf = (node) => node.querySelector(':scope > .widget-add');
    const neighbourZone = (delta) => {
      for (let i = ZONES.indexOf(zoneName) + delta; i >= 0 && i < ZONES.length; i += delta) {
        if (zones[ZONES[i]]) return zones[ZONES[i]];
      }
      return null;
    };
    if (step === 'up') {
      if (at > 0) siblings[at - 1].before(card);
      else {
        const other = neighbourZone(-1);
        if (!other) return false;
        other.insertBefore(card, endOf(other));
      }
    } else if (step === 'down') {
      if (at < siblings.length - 1) siblings[at + 1].after(card);
      else {
        const other = neighbourZone(1);
        if (!other) return false;
        other.prepend(card);
      }
    } else if (step === 'first') {
      if (at === 0) return false;
      siblings[0].before(card);
    } else if (step === 'last') {
      if (at === siblings.length - 1) return false;
      siblings[siblings.length - 1].after(card);
    } else {
      const other = neighbourZone(step === 'left' ? -1 : 1);
      if (!other) return false;
      other.insertBefore(card, endOf(other));
    }
    return true;
  }

  const MOVE_KEYS = {
    ArrowUp: 'up', ArrowDown: 'down', ArrowLeft: 'left', ArrowRight: 'right', Home: 'first', End: 'last',
  };

  function onHandleKey(e, handle) {
    const step = MOVE_KEYS[e.key];
    const card = cardOf(handle);
    if (!step || !card || !editing || e.altKey || e.ctrlKey || e.metaKey) return;
    e.preventDefault();
    if (!moveCard(card, step)) return;
    handle.focus({ preventScroll: true });
    reveal(card);
    commitOrder();
  }

  // ---- the big window ----

  function dialogElement() {
    const existing = document.getElementById('widget-dialog');
    if (existing) return { dialog: existing, created: false };
    const dialog = WidgetUtil.el('dialog');
    dialog.id = 'widget-dialog';
    document.body.append(dialog);
    return { dialog, created: true };
  }

  /**
   * A card's body while its widget is in the big window: the notice, at the height it had.
   * The height is held before `empty` (the unmount) runs, since anything that lays the page
   * out in between would already let the column shrink and its scrolled place fall back.
   */
  function showAway(body, height, empty = () => {}) {
    if (height > 0) body.style.minHeight = `${Math.round(height)}px`;
    empty();
    showText(body, 'widgets.inBig');
  }

  function openBig(card) {
    if (big) return;
    const record = cards.get(card);
    const desc = types[record.type];
    const at = mounted.findIndex((m) => m.record === record);
    // The engine may move a scrolled column while the window opens over it: its place is
    // put back once the window is open, and again when it closes.
    const scrolled = scrolledAround(Object.values(zoneElements()));
    const cardBody = card.querySelector(':scope > .widget-body');
    // The card keeps its height while its game is away, so the column behind the window
    // neither shrinks nor scrolls, and the game comes back where it was.
    const height = cardBody.getBoundingClientRect().height;
    showAway(cardBody, height, () => {
      if (at !== -1) unmountEntry(mounted.splice(at, 1)[0]);
    });

    const { el } = WidgetUtil;
    const { dialog, created } = dialogElement();
    const events = new AbortController();
    big = { id: record.id, record, type: record.type, entry: null, dialog, created, events, height, scrolled };

    dialog.className = `widget-dialog w-${record.type}`;
    const title = el('h2', 'widget-dialog-title', titleOf(desc));
    title.id = 'widget-dialog-title';
    dialog.setAttribute('aria-labelledby', title.id);
    const close = button('widget-dialog-close', '×', t('widgets.close'));
    const head = el('header', 'widget-dialog-head');
    head.append(title, close);
    const body = el('div', 'widget-body widget-dialog-body');
    const box = el('div', 'widget-dialog-box');
    box.append(head, body);
    dialog.replaceChildren(box);

    const { signal } = events;
    close.addEventListener('click', () => closeBig(), { signal });
    // A click on the dialog element itself is a click on the backdrop (the box fills the
    // dialog); a press that began inside the box and ended outside is not.
    let pressedOutside = false;
    dialog.addEventListener('pointerdown', (e) => { pressedOutside = e.target === dialog; }, { signal });
    dialog.addEventListener('click', (e) => {
      if (e.target === dialog && pressedOutside) closeBig();
    }, { signal });
    dialog.addEventListener('close', () => closeBig(), { signal });

    if (typeof dialog.showModal === 'function') dialog.showModal();
    else dialog.setAttribute('open', '');

    big.entry = mountInto(body, record, desc, true);
    if (!body.hasAttribute('tabindex')) body.tabIndex = -1;
    body.focus({ preventScroll: true });
    scrolled();
  }

  function closeBig() {
    if (!big) return;
    const { id, entry, dialog, created, events, scrolled } = big;
    if (entry) unmountEntry(entry);
    events.abort();
    if (dialog.open) {
      if (typeof dialog.close === 'function') dialog.close();
      else dialog.removeAttribute('open');
    }
    rescuePanels(dialog);
    if (created) dialog.remove();
    else dialog.replaceChildren();
    big = null;
    Store.persist();
    // Only the card that was enlarged comes back to life: redrawing the whole board would
    // make every other widget anew, and a day of games opened and closed fills the page
    // with what the old ones leave for the engine to collect.
    const shown = findCard(id);
    const desc = shown && types[cards.get(shown).type];
    if (desc && logic.fits(desc, currentMode())) {
      const body = shown.querySelector(':scope > .widget-body');
      rescuePanels(body);
      body.replaceChildren();
      body.style.minHeight = '';
      const mountedAgain = mountInto(body, cards.get(shown), desc, false);
      if (mountedAgain) mounted.push(mountedAgain);
    } else {
      render();
    }
    scrolled();
    const card = findCard(id);
    const enlarge = card && card.querySelector('.widget-enlarge');
    if (enlarge) enlarge.focus({ preventScroll: true });
  }

  // ---- events ----

  function onZoneClick(e) {
    const addButton = e.target.closest('.widget-add-btn');
    if (addButton) {
      const zone = addButton.closest('[data-zone]');
      if (isZone(zone) && editing && addButton.dataset.type in types) add(addButton.dataset.type, zone.dataset.zone);
      return;
    }
    const control = e.target.closest('.widget-head > *');
    const card = control && cardOf(control);
    if (!card || control.parentElement.parentElement !== card) return;
    if (control.classList.contains('widget-title') || control.classList.contains('widget-fold')) toggleCollapse(card);
    else if (control.classList.contains('widget-enlarge')) openBig(card);
    else if (control.classList.contains('widget-remove') && editing) remove(card);
  }

  function onZonePointerDown(e) {
    const handle = e.target.closest('.widget-handle');
    if (handle) startDrag(e, handle);
  }

  function onZoneKey(e) {
    if (e.target.classList && e.target.classList.contains('widget-handle')) onHandleKey(e, e.target);
  }

  function bindOnce() {
    if (bound) return;
    const zones = zoneElements();
    if (!ZONES.some((z) => zones[z])) return;
    bound = true;
    for (const zone of ZONES) {
      const node = zones[zone];
      if (!node) continue;
      node.addEventListener('click', onZoneClick);
      node.addEventListener('pointerdown', onZonePointerDown);
      node.addEventListener('keydown', onZoneKey);
      node.addEventListener('pointerenter', () => hoveredZones.add(node));
      node.addEventListener('pointerleave', () => hoveredZones.delete(node));
    }
    const edit = document.getElementById('widgets-edit');
    if (edit) edit.addEventListener('click', () => setEditing(!editing));
  }

  document.addEventListener('parentchange', () => render());
  // The script runs at the end of the page, after the zones and the edit button exist;
  // otherwise the first render binds them.
  bindOnce();

  return Object.freeze({
    register,
    render,
    list,
    logic,
    /** The registry, type name to descriptor (read only). */
    get types() { return types; },
    /** Type names in registration order. */
    get order() { return order.slice(); },
    /** Whether the board is in edit mode. */
    get editing() { return editing; },
    /** Turns edit mode on or off and redraws. */
    setEditing,
    /** The id of the record shown in the big window, or null. */
    get bigId() { return big ? big.id : null; },
    /** Closes the big window, if open (stores and redraws). */
    closeBig,
  });
})();
