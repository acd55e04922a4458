// Shortcuts to websites and programs, opened through the host. A target is always
// one path or one address, handed over whole: never a command line.
(() => {
  // Files the browse dialog offers: launchers, scripts and application images.
  const PICK_EXTENSIONS = ['desktop', 'sh', 'AppImage', 'appimage', 'run'];
  const ICONS = { path: '▣', url: '◎' };

  const WINDOWS_PATH = /^(?:[a-z]:\\|\\\\)/i;
  const WINDOWS_PROGRAM = /\.(?:exe|lnk|bat)$/i;
  const LINUX_PROGRAM = /\.(?:desktop|sh|appimage)$/i;
  const DESKTOP_ID = /^[^\s/\\]+\.desktop$/i;
  const WEB = /^https?:\/\//i;

  /** The last part of a path (separator `sep`), trailing separators ignored. */
  function lastPart(path, sep) {
    let end = path.length;
    while (end > 1 && path[end - 1] === sep) end -= 1;
    const body = path.slice(0, end);
    return body.slice(body.lastIndexOf(sep) + 1);
  }

  function linuxName(target) {
    const part = lastPart(target, '/');
    const desktop = /\.desktop$/i.test(part);
    let name = part.replace(LINUX_PROGRAM, '');
    // A launcher named in reverse-domain style (org.gnome.Calculator) is called by its last word.
    if (desktop && (name.match(/\./g) || []).length >= 2) name = name.slice(name.lastIndexOf('.') + 1);
    return name;
  }

  function hostName(address) {
    try {
      return new URL(address).hostname.replace(/^www\./i, '');
    } catch {
      return '';
    }
  }

  const logic = {
    /** Whether a text names a program or file: a Windows drive or network path, an absolute or ~/ path, or a launcher. */
    isPath(text) {
      return WINDOWS_PATH.test(text) || text.startsWith('/') || text === '~' || text.startsWith('~/') || DESKTOP_ID.test(text);
    },

    /** The shortcut record for a typed text ({ kind, target, name }), or null for blank text. */
    parse(text) {
      const typed = String(text ?? '').trim();
      if (!typed) return null;
      if (logic.isPath(typed)) {
        const name = WINDOWS_PATH.test(typed)
          ? lastPart(typed, '\\').replace(WINDOWS_PROGRAM, '')
          : linuxName(typed);
        return { kind: 'path', target: typed, name: name || typed };
      }
      const target = WEB.test(typed) ? typed : `https://${typed}`;
      return { kind: 'url', target, name: hostName(target) || typed };
    },

    /** A stored item made sound, or null when it cannot be opened as a shortcut at all. */
    repair(item) {
      if (!item || typeof item !== 'object' || typeof item.target !== 'string' || !item.target.trim()) return null;
      if (item.kind !== 'path' && item.kind !== 'url') return null;
      const name = typeof item.name === 'string' && item.name ? item.name : (logic.parse(item.target) || {}).name;
      return { kind: item.kind, target: item.target, name: name || item.target };
    },

    /** Whether an item may be handed to the opener: a path of a known form, or a web address. */
    openable(item) {
      return item.kind === 'path' ? logic.isPath(item.target.trim()) : WEB.test(item.target);
    },
  };

  const host = () => (typeof window !== 'undefined' ? window.rivoriHost : undefined);
  const fail = (err) => Rivori.openFailed(err);

  /** Whether a parent switched the browser, and with it every shortcut, off. */
  const switchedOff = () => !Parent.allows('browser');

  /** Opens an item: a path with the host's path opener, an address with its URL opener. */
  function open(item, t) {
    if (switchedOff()) {
      Rivori.show(t('parent.shortcutsOff'));
      return;
    }
    if (!logic.openable(item)) {
      fail(new Error(`not a shortcut that can be opened: ${item.target}`));
      return;
    }
    const h = host();
    try {
      if (item.kind === 'path') {
        // Without the host a program cannot be started from the page.
        if (h && typeof h.openPath === 'function') Promise.resolve(h.openPath(item.target)).catch(fail);
      } else if (h && typeof h.openUrl === 'function') {
        Promise.resolve(h.openUrl(item.target)).catch(fail);
      } else {
        window.open(item.target, '_blank', 'noopener');
      }
    } catch (err) {
      fail(err);
    }
  }

  function mount(body, ctx) {
    const { el } = WidgetUtil;
    const { state, t } = ctx;
    const { life } = ctx;
    state.items = (Array.isArray(state.items) ? state.items : []).map(logic.repair).filter(Boolean);

    // Switched off by a parent, the widget says so at its top and greys out what it
    // cannot do (the board mounts it again when the switch changes).
    const off = switchedOff();
    const root = el('div', off ? 'util-shortcuts off' : 'util-shortcuts');
    const offNote = el('p', 'util-sc-off', t('parent.shortcutsOff'));
    offNote.setAttribute('role', 'status');
    offNote.hidden = !off;
    const list = el('ul', 'util-sc-list');
    const form = el('form', 'util-sc-form');
    form.autocomplete = 'off';
    const input = el('input', 'util-sc-input');
    input.type = 'text';
    input.spellcheck = false;
    input.placeholder = t('shortcuts.placeholder');
    input.setAttribute('aria-label', t('shortcuts.placeholder'));
    form.append(input);

    const h = host();
    if (h && typeof h.pickFile === 'function') {
      const browse = el('button', 'btn-plain util-sc-browse', t('shortcuts.browse'));
      browse.type = 'button';
      browse.addEventListener('click', () => {
        Promise.resolve(h.pickFile({ filterName: t('shortcuts.programs'), extensions: PICK_EXTENSIONS }))
          .then((path) => {
            if (!life.alive || typeof path !== 'string' || !path) return;
            input.value = path;
            input.focus();
          })
          .catch(fail);
      });
      form.append(browse);
    }
    const add = el('button', 'util-sc-add', '+');
    add.type = 'submit';
    add.title = t('shortcuts.add');
    add.setAttribute('aria-label', t('shortcuts.add'));
    form.append(add);
    if (off) for (const control of form.elements) control.disabled = true;
    root.append(offNote, list, form);
    body.append(root);

    function draw() {
      list.replaceChildren();
      if (!state.items.length) {
        list.append(el('li', 'util-sc-empty', t('shortcuts.empty')));
        return;
      }
      state.items.forEach((item, index) => {
        const row = el('li', 'util-sc-item');
        const openBtn = el('button', `util-sc-open ${item.kind}`);
        openBtn.type = 'button';
        openBtn.title = item.target;
        const icon = el('span', 'util-sc-icon', ICONS[item.kind]);
        icon.setAttribute('aria-hidden', 'true');
        openBtn.append(icon, el('span', 'util-sc-name', item.name));
        if (off) {
          openBtn.setAttribute('aria-disabled', 'true');
          openBtn.title = `${t('parent.shortcutsOff')} (${item.target})`;
        }
        openBtn.addEventListener('click', () => {
          open(item, t);
          // The answer shows where the child clicked, not only under the eye.
          if (off) {
            offNote.classList.remove('flash');
            void offNote.offsetWidth;
            offNote.classList.add('flash');
          }
        });
        const del = el('button', 'util-sc-del', '×');
        del.type = 'button';
        del.title = t('common.delete');
        del.setAttribute('aria-label', `${t('common.delete')}: ${item.name}`);
        del.addEventListener('click', () => {
          state.items.splice(index, 1);
          ctx.save();
          draw();
          const next = list.querySelectorAll('.util-sc-open')[Math.min(index, state.items.length - 1)];
          (next || input).focus({ preventScroll: true });
        });
        row.append(openBtn, del);
        list.append(row);
      });
    }

    form.addEventListener('submit', (e) => {
      e.preventDefault();
      const item = logic.parse(input.value);
      if (!item) return;
      state.items.push(item);
      input.value = '';
      ctx.save();
      draw();
    });

    draw();
    return {
      unmount() {
        if (!ctx.life) life.stop();
      },
    };
  }

  Widgets.register({
    type: 'shortcuts',
    needs: 'browser',
    titleKey: 'widget.shortcuts',
    defaultState: () => ({ items: [] }),
    mount,
    logic,
  });
})();
