// The task list: open tasks by due date (overdue on top), finished ones struck
// through at the bottom until cleared. Ticking one off raises "task-done".
const Tasks = (() => {
  const TITLE_MAX = 160;
  let bound = false;

  const $ = (id) => document.getElementById(id);
  const t = (key, vars) => I18n.t(key, vars);

  function tasks() {
    const list = Store.data.tasks;
    return Array.isArray(list) ? list.filter((task) => task && typeof task === 'object') : [];
  }

  /** A sorted copy: open by due date (undated last), then finished, latest first; ties keep stored order. */
  function sorted(list) {
    const dueOf = (task) => (typeof task.due === 'string' && task.due ? task.due : '9999');
    return list
      .map((task, i) => ({ task, i }))
      .sort((a, b) => {
        const da = !!a.task.done;
        const db = !!b.task.done;
        if (da !== db) return da ? 1 : -1;
        if (da) {
          const diff = (Number(b.task.doneAt) || 0) - (Number(a.task.doneAt) || 0);
          if (diff) return diff;
        } else {
          const ka = dueOf(a.task);
          const kb = dueOf(b.task);
          if (ka !== kb) return ka < kb ? -1 : 1;
        }
        return a.i - b.i;
      })
      .map((x) => x.task);
  }

  /** The due label of a task against today's key: overdue, today, a short date, or none. */
  function dueLabel(task, today) {
    if (task.done || typeof task.due !== 'string' || !/^\d{4}-\d{2}-\d{2}$/.test(task.due)) return null;
    if (task.due < today) return { kind: 'overdue', text: t('tasks.overdue') };
    if (task.due === today) return { kind: 'today', text: t('tasks.dueToday') };
    const text = new Intl.DateTimeFormat(DateUtil.locale(), { day: 'numeric', month: 'short' })
      .format(DateUtil.parse(task.due));
    return { kind: 'later', text };
  }

  function entry(task, today) {
    const li = document.createElement('li');
    li.className = 'task-item';
    li.dataset.id = task.id;
    if (task.done) li.classList.add('done');

    const label = document.createElement('label');
    label.className = 'task-label';
    const box = document.createElement('input');
    box.type = 'checkbox';
    box.className = 'task-check';
    box.checked = !!task.done;
    box.addEventListener('change', () => toggle(task.id));
    const title = document.createElement('span');
    title.className = 'task-title';
    title.textContent = String(task.title ?? '');
    label.append(box, title);
    li.appendChild(label);

    const due = dueLabel(task, today);
    if (due) {
      const span = document.createElement('span');
      span.className = `task-when ${due.kind}`;
      span.textContent = due.text;
      li.appendChild(span);
      if (due.kind === 'overdue') li.classList.add('overdue');
    }

    const del = document.createElement('button');
    del.type = 'button';
    del.className = 'task-del';
    del.textContent = '×';
    del.title = t('common.delete');
    del.setAttribute('aria-label', `${t('common.delete')}: ${title.textContent}`);
    del.addEventListener('click', () => remove(task.id));
    li.appendChild(del);
    return li;
  }

  /** Redraws the count, the list, the empty text and the clear link. */
  function render() {
    bind();
    const list = $('task-list');
    if (!list) return;
    const all = tasks();
    const today = DateUtil.today();

    // Entries are rebuilt; keep the keyboard on the same task's control.
    const active = document.activeElement;
    const activeItem = list.contains(active) ? active.closest('.task-item') : null;
    const focus = activeItem
      ? { id: activeItem.dataset.id, del: active.classList.contains('task-del') } : null;

    list.replaceChildren(...sorted(all).map((task) => entry(task, today)));
    list.hidden = all.length === 0;

    const open = all.filter((task) => !task.done).length;
    const count = $('tasks-count');
    if (count) {
      count.textContent = open ? t('tasks.open', { n: open }) : '';
      count.hidden = open === 0;
    }
    const empty = $('tasks-empty');
    if (empty) {
      empty.textContent = t('tasks.empty');
      empty.hidden = all.length > 0;
    }
    const clear = $('tasks-clear');
    if (clear) {
      clear.textContent = t('tasks.clearDone');
      clear.hidden = !all.some((task) => task.done);
    }
    translateForm();

    if (focus) {
      const item = [...list.children].find((li) => li.dataset.id === focus.id);
      const target = item?.querySelector(focus.del ? '.task-del' : '.task-check');
      (target || $('task-input'))?.focus();
    }
  }

  function translateForm() {
    const input = $('task-input');
    if (input) input.placeholder = t('tasks.placeholder');
    const due = $('task-due');
    if (due) { due.title = t('tasks.due'); due.setAttribute('aria-label', t('tasks.due')); }
    const add = $('task-add');
    if (add) { add.title = t('tasks.add'); add.setAttribute('aria-label', t('tasks.add')); }
  }

  function find(id) {
    return tasks().find((task) => task.id === id);
  }

  /** Flips a task between open and finished; finishing it raises "task-done". */
  function toggle(id) {
    const task = find(id);
    if (!task) return;
    task.done = !task.done;
    task.doneAt = task.done ? Date.now() : null;
    Store.changed();
    if (task.done) document.dispatchEvent(new CustomEvent('task-done', { detail: task }));
  }

  function remove(id) {
    const list = Store.data.tasks;
    if (!Array.isArray(list)) return;
    const at = list.findIndex((task) => task && task.id === id);
    if (at < 0) return;
    list.splice(at, 1);
    Store.changed();
  }

  /** Removes every finished task. */
  function clearDone() {
    const list = Store.data.tasks;
    if (!Array.isArray(list) || !list.some((task) => task && task.done)) return;
    Store.data.tasks = list.filter((task) => !(task && task.done));
    Store.changed();
  }

  /** Appends an open task; answers false when the trimmed title is empty. */
  function add(titleText, due = '') {
    const title = String(titleText ?? '').trim().slice(0, TITLE_MAX);
    if (!title) return false;
    if (!Array.isArray(Store.data.tasks)) Store.data.tasks = [];
    Store.data.tasks.push({
      id: Store.uid(), title, due: /^\d{4}-\d{2}-\d{2}$/.test(due || '') ? due : '', done: false, doneAt: null,
    });
    Store.changed();
    return true;
  }

  function onSubmit(e) {
    e.preventDefault();
    const input = $('task-input');
    const due = $('task-due');
    const dated = typeof DateField !== 'undefined';
    const dueKey = !due ? '' : (dated ? DateField.value(due) : due.value);
    // A due date that is no date is marked in its field; the task waits for a good one.
    if (dueKey === null) {
      if (String(input.value).trim()) due.focus();
      return;
    }
    if (!add(input.value, dueKey)) return;
    input.value = '';
    if (due) {
      if (dated) DateField.set(due, '');
      else due.value = '';
    }
    input.focus();
  }

  function bind() {
    if (bound) return;
    const form = $('task-form');
    if (!form) return;
    bound = true;
    form.noValidate = true;
    $('task-input').maxLength = TITLE_MAX;
    if (typeof DateField !== 'undefined') DateField.attach($('task-due'), 'date', { tip: 'tasks.due' });
    form.addEventListener('submit', onSubmit);
    $('tasks-clear')?.addEventListener('click', (e) => { e.preventDefault(); clearDone(); });
  }

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', bind);
  else bind();

  return { render, sorted, dueLabel, add, toggle, clearDone };
})();
