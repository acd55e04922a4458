'use strict';
// The widget board in the preview page: edit mode, add and remove, collapse, moving by
// pointer and by keyboard, and the big window. Test widget types are registered from the test.
const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { usePreview, openPreview, UI } = require('../preview.js');

const EN = JSON.parse(fs.readFileSync(path.join(UI, 'lang', 'en.json'), 'utf8'));
const rec = (id, type, zone, state = {}) => ({ id, type, zone, state });

/** Opens the page with the given widget list (layout 2) and registers the test types. */
async function open(preview, widgets, viewport = { width: 1280, height: 780 }) {
  const { page, context, errors } = await openPreview(preview.browser, preview.server, {
    viewport,
    beforeLoad: (p) => p.addInitScript((model) => {
      localStorage.setItem('rivori.lang', 'en');
      localStorage.setItem('rivori.data', JSON.stringify(model));
    }, { version: 1, events: [], tasks: [], settings: { browserUrl: 'https://example.org/' }, widgets, layout: 2 }),
  });
  await page.waitForFunction(() => document.getElementById('widgets-edit').textContent === 'Customize');
  await page.evaluate(registerTestTypes);
  return { page, context, errors };
}

// Runs in the page: three test types that count their mounts and keep everything in ctx.state.
function registerTestTypes() {
  window.__mounts = {};
  window.__unmounts = {};
  const bump = (o, k) => { o[k] = (o[k] || 0) + 1; };
  const { el } = WidgetUtil;
  Widgets.register({
    type: 'probe',
    titleKey: 'widget.probe',
    defaultState: () => ({ ticks: 0, clicks: 0 }),
    mount(body, ctx) {
      bump(window.__mounts, ctx.id);
      const out = el('output', 'probe-out', ctx.state.clicks);
      const plus = el('button', 'probe-btn', '+');
      ctx.life.listen(plus, 'click', () => {
        ctx.state.clicks += 1;
        out.textContent = String(ctx.state.clicks);
        ctx.save();
      });
      ctx.life.interval(() => { ctx.state.ticks += 1; }, 30);
      body.append(out, plus);
      return { unmount: () => bump(window.__unmounts, ctx.id) };
    },
  });
  Widgets.register({
    type: 'wideprobe',
    titleKey: 'widget.wideprobe',
    wide: true,
    mount(body) { body.append(el('p', null, 'wide')); },
  });
  Widgets.register({
    type: 'game',
    titleKey: 'widget.game',
    big: true,
    single: true,
    defaultState: () => ({ keys: '' }),
    mount(body, ctx) {
      bump(window.__mounts, `${ctx.id}${ctx.big ? ':big' : ''}`);
      const shown = el('p', 'game-keys', ctx.state.keys);
      const field = el('div', 'game-field');
      field.style.height = ctx.big ? '2000px' : '30px';
      body.append(shown, field);
      ctx.life.listen(body, 'keydown', (e) => {
        if (e.key.length !== 1) return;
        ctx.state.keys += e.key;
        shown.textContent = ctx.state.keys;
        ctx.save();
      });
      return { unmount: () => bump(window.__unmounts, `${ctx.id}${ctx.big ? ':big' : ''}`) };
    },
  });
  Widgets.render();
}

const shown = (page, zone) => page.$$eval(`[data-zone="${zone}"] > .widget`, (cards) => cards.map((c) => c.dataset.id));
const stored = (page) => page.evaluate(() => Store.data.widgets.map((r) => `${r.id}@${r.zone}`));
/** The widget list in the saved data file, once the debounced save has written one that passes `check`. */
async function saved(page, check) {
  const handle = await page.waitForFunction((source) => {
    const data = JSON.parse(localStorage.getItem('rivori.data') || '{}');
    const list = data.widgets || [];
    // The check is test code handed over as text; the page allows eval.
    // eslint-disable-next-line no-eval
    return (0, eval)(`(${source})`)(list) ? list : null;
  }, check.toString());
  return handle.jsonValue();
}

/**
 * Presses on a card's drag handle and moves the pointer to (x, y) in `steps` moves. Each
 * move may reorder the cards under the pointer's path, so targets in the two-column zone
 * are reached in one move.
 */
async function dragTo(page, id, x, y, { steps = 1, release = true } = {}) {
  const box = await page.locator(`.widget[data-id="${id}"] .widget-handle`).boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  await page.mouse.move(x, y, { steps });
  if (release) await page.mouse.up();
}

describe('widget board in the preview page', () => {
  const preview = usePreview();

  test('edit mode shows handles, remove buttons and add cards; adding and removing are stored', async () => {
    const { page, context, errors } = await open(preview, [rec('p1', 'probe', 'left'), rec('future', 'nope', 'center', { a: 1 })]);
    assert.equal(await page.locator('#widget-board > .board-empty').textContent(), EN['widgets.empty']);
    assert.equal(await page.locator('.widget[data-id="p1"] .widget-handle').isVisible(), false);

    await page.click('#widgets-edit');
    assert.equal(await page.textContent('#widgets-edit'), EN['widgets.done']);
    assert.equal(await page.evaluate(() => document.body.classList.contains('editing-widgets')), true);
    assert.equal(await page.locator('.zone.editing').count(), 3);
    assert.equal(await page.locator('.zone.editing > .widget-add').count(), 3);
    assert.equal(await page.locator('#widget-board > .board-empty').count(), 0);
    assert.equal(await page.locator('.widget[data-id="p1"] .widget-handle').isVisible(), true);
    const emptyZone = await page.locator('[data-zone="center"]').boundingBox();
    assert.ok(emptyZone.height >= 90, 'an empty zone is at least 90 px high while editing');

    // The add card of the right zone; the single game type disappears once placed.
    const addRight = page.locator('[data-zone="right"] > .widget-add');
    await addRight.locator('.widget-add-btn[data-type="game"]').click();
    const game = await page.evaluate(() => Store.data.widgets.find((r) => r.type === 'game'));
    assert.equal(game.zone, 'right');
    assert.deepEqual(game.state, { keys: '' });
    assert.equal(await addRight.locator('.widget-add-btn[data-type="game"]').count(), 0);
    assert.equal(await addRight.locator('.widget-add-btn[data-type="probe"]').count(), 1);
    let list = await saved(page, (l) => l.some((r) => r.type === 'game'));
    assert.deepEqual(list.map((r) => r.id).slice(0, 2), ['p1', 'future']);

    await page.click('.widget[data-id="p1"] .widget-remove');
    assert.deepEqual(await shown(page, 'left'), []);
    list = await saved(page, (l) => !l.some((r) => r.id === 'p1'));
    assert.deepEqual(list.map((r) => r.type), ['nope', 'game']);
    assert.deepEqual(list[0], rec('future', 'nope', 'center', { a: 1 }));
    assert.equal(await page.evaluate(() => window.__mounts.p1 - window.__unmounts.p1), 0, 'the removed widget is unmounted');
    assert.deepEqual(errors.filter((e) => !/404/.test(e)), []);
    await context.close();
  });

  test('collapsing hides the body, keeps the widget running, is stored and does not redraw', async () => {
    const { page, context } = await open(preview, [rec('p1', 'probe', 'center')]);
    const card = page.locator('.widget[data-id="p1"]');
    await card.locator('.probe-btn').click();
    await card.locator('.widget-title').click();
    assert.equal(await card.getAttribute('class'), 'widget w-probe collapsed');
    assert.equal(await card.locator('.widget-body').isVisible(), false);
    assert.equal(await card.locator('.widget-fold').getAttribute('title'), EN['widgets.expand']);
    const ticks = await page.evaluate(() => Store.data.widgets[0].state.ticks);
    await page.waitForFunction((t) => Store.data.widgets[0].state.ticks > t + 2, ticks);
    assert.deepEqual(await page.evaluate(() => [window.__mounts.p1, window.__unmounts.p1 || 0]), [1, 0]);
    const list = await saved(page, (l) => l[0].collapsed === true);
    assert.equal(list[0].state.clicks, 1);

    await card.locator('.widget-fold').focus();
    await page.keyboard.press('Enter');
    assert.equal(await card.locator('.widget-body').isVisible(), true);
    assert.equal(await card.locator('.widget-fold').getAttribute('aria-expanded'), 'true');
    await saved(page, (l) => l[0].collapsed === false);
    assert.equal(await page.evaluate(() => window.__mounts.p1), 1);
    await context.close();
  });

  test('a card dragged by its handle moves within a zone, between zones and into an empty zone', async () => {
    const { page, context, errors } = await open(preview, [
      rec('a', 'probe', 'left'), rec('b', 'probe', 'left'),
      rec('c', 'probe', 'center'), rec('x', 'nope', 'center'), rec('d', 'probe', 'center'), rec('w', 'wideprobe', 'center'),
    ], { width: 1280, height: 1100 }); // every card in view, so the zones need not scroll
    await page.click('#widgets-edit');
    const unmounts = await page.evaluate(() => ({ ...window.__unmounts }));

    // b above the middle of a: before it.
    const a = await page.locator('.widget[data-id="a"]').boundingBox();
    await dragTo(page, 'b', a.x + a.width * 0.7, a.y + a.height * 0.25, { steps: 6, release: false });
    assert.equal(await page.locator('.widget[data-id="b"]').getAttribute('class'), 'widget w-probe dragging');
    await page.mouse.up();
    assert.equal(await page.locator('.widget.dragging').count(), 0);
    assert.deepEqual(await shown(page, 'left'), ['b', 'a']);

    // In the two-column center zone the left half of a card means before it.
    const d = await page.locator('.widget[data-id="d"]').boundingBox();
    await dragTo(page, 'a', d.x + d.width * 0.2, d.y + d.height * 0.8);
    assert.deepEqual(await shown(page, 'center'), ['c', 'a', 'd', 'w']);
    // The right half below the middle means after it.
    const w = await page.locator('.widget[data-id="w"]').boundingBox();
    await dragTo(page, 'c', w.x + w.width * 0.8, w.y + w.height * 0.8);
    assert.deepEqual(await shown(page, 'center'), ['a', 'd', 'w', 'c']);

    // The empty right zone takes a card dropped on its free space.
    const right = await page.locator('[data-zone="right"]').boundingBox();
    await dragTo(page, 'd', right.x + right.width / 2, right.y + right.height - 20, { steps: 6 });
    assert.deepEqual(await shown(page, 'right'), ['d']);
    assert.equal(await page.locator('[data-zone="right"] > :last-child').getAttribute('class'), 'widget-add');

    // The stored order is the screen order; the unknown record keeps its place and zone.
    assert.deepEqual(await stored(page), ['b@left', 'a@center', 'w@center', 'x@center', 'c@center', 'd@right']);
    const list = await saved(page, (l) => l[5] && l[5].zone === 'right');
    assert.deepEqual(list.map((r) => r.id), ['b', 'a', 'w', 'x', 'c', 'd']);
    // Nothing was remounted by moving.
    assert.deepEqual(await page.evaluate(() => window.__unmounts), unmounts);
    assert.deepEqual(errors.filter((e) => !/404/.test(e)), []);
    await context.close();
  });

  test('with the keyboard a focused card moves within its zone and to the zones beside it', async () => {
    const { page, context } = await open(preview, [
      rec('a', 'probe', 'left'), rec('c', 'probe', 'center'), rec('d', 'probe', 'center'),
    ]);
    await page.click('#widgets-edit');
    const mounts = await page.evaluate(() => window.__mounts.d);
    const handle = page.locator('.widget[data-id="d"] .widget-handle');
    const tip = await handle.getAttribute('title');
    assert.equal(tip, EN['widgets.moveKeys'] ?? EN['widgets.move']);

    await handle.focus();
    await page.keyboard.press('ArrowUp');
    assert.deepEqual(await shown(page, 'center'), ['d', 'c']);
    await page.keyboard.press('ArrowUp');
    assert.deepEqual(await shown(page, 'left'), ['a', 'd']);
    await page.keyboard.press('Home');
    assert.deepEqual(await shown(page, 'left'), ['d', 'a']);
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('ArrowRight');
    assert.deepEqual(await shown(page, 'right'), ['d']);
    assert.equal(await page.evaluate(() => document.activeElement.closest('.widget').dataset.id), 'd');
    assert.deepEqual(await stored(page), ['a@left', 'c@center', 'd@right']);
    await saved(page, (l) => l[2].zone === 'right');
    assert.equal(await page.evaluate(() => window.__mounts.d), mounts, 'moving remounts nothing');
    await context.close();
  });

  test('the big window takes the game with its state, survives a board redraw and closes three ways', async () => {
    const { page, context, errors } = await open(preview, [rec('g', 'game', 'center', { keys: 'ab' }), rec('p', 'probe', 'left')]);
    const card = page.locator('.widget[data-id="g"]');
    const dialog = page.locator('dialog.widget-dialog');

    const openBig = async () => {
      await card.locator('.widget-enlarge').click();
      await dialog.waitFor();
      await dialog.evaluate((d) => Promise.all(d.getAnimations().map((a) => a.finished)));
      assert.equal(await page.evaluate(() => document.activeElement.classList.contains('widget-dialog-body')), true);
    };

    await openBig();
    assert.equal(await card.locator('.widget-enlarge').getAttribute('title'), EN['widgets.enlarge']);
    assert.equal(await dialog.getAttribute('class'), 'widget-dialog w-game');
    assert.equal(await card.locator('.widget-body').textContent(), EN['widgets.inBig']);
    assert.equal(await dialog.locator('.game-keys').textContent(), 'ab');
    assert.equal(await dialog.locator('.widget-dialog-close').getAttribute('title'), EN['widgets.close']);
    const look = await page.evaluate(() => {
      const d = document.querySelector('dialog.widget-dialog');
      const r = d.getBoundingClientRect();
      return {
        width: r.width, height: r.height, left: r.left, right: innerWidth - r.right,
        vw: innerWidth, vh: innerHeight, modal: d.matches(':modal'),
        blur: getComputedStyle(d, '::backdrop').backdropFilter,
        scrolls: getComputedStyle(d.querySelector('.widget-dialog-body')).overflowY,
      };
    });
    assert.ok(look.modal);
    assert.ok(Math.abs(look.width - Math.min(900, look.vw * 0.86)) < 1.5, `width ${look.width}`);
    assert.ok(look.height <= look.vh * 0.86 + 1, `height ${look.height}`);
    assert.ok(Math.abs(look.left - look.right) < 1.5, 'centred');
    assert.match(look.blur, /blur/);
    assert.equal(look.scrolls, 'auto');

    await page.keyboard.type('cd');
    assert.equal(await dialog.locator('.game-keys').textContent(), 'abcd');

    // A redraw of the board (a typed timer command, a language switch) leaves the game running.
    await page.evaluate(() => Widgets.render());
    assert.equal(await dialog.isVisible(), true);
    assert.equal(await card.locator('.widget-body').textContent(), EN['widgets.inBig']);
    await dialog.locator('.widget-dialog-body').focus();
    await page.keyboard.type('e');
    assert.equal(await dialog.locator('.game-keys').textContent(), 'abcde');
    assert.deepEqual(await page.evaluate(() => [window.__mounts['g:big'], window.__unmounts['g:big'] || 0]), [1, 0]);

    await dialog.locator('.widget-dialog-close').click();
    assert.equal(await page.locator('dialog.widget-dialog').count(), 0);
    assert.equal(await card.locator('.game-keys').textContent(), 'abcde');
    assert.equal(await page.evaluate(() => document.activeElement.classList.contains('widget-enlarge')), true);
    await saved(page, (l) => l[0].state.keys === 'abcde');

    await openBig();
    await page.keyboard.type('f');
    await page.keyboard.press('Escape');
    await page.locator('dialog.widget-dialog').waitFor({ state: 'detached' });
    assert.equal(await card.locator('.game-keys').textContent(), 'abcdef');

    await openBig();
    // A click inside the window does not close it; one on the backdrop does.
    await dialog.locator('.widget-dialog-title').click();
    assert.equal(await dialog.isVisible(), true);
    await page.mouse.click(5, 200);
    await page.locator('dialog.widget-dialog').waitFor({ state: 'detached' });
    assert.equal(await page.evaluate(() => Widgets.bigId), null);
    assert.deepEqual(await page.evaluate(() => [window.__mounts['g:big'], window.__unmounts['g:big']]), [3, 3]);
    assert.deepEqual(errors.filter((e) => !/404/.test(e)), []);
    await context.close();
  });

  test('the fixed panels sit in their cards and return to the holding area when removed', async () => {
    const { page, context } = await open(preview, [rec('k', 'clock', 'left'), rec('t', 'tasks', 'right')]);
    assert.equal(await page.locator('.widget[data-id="k"] .widget-body > [data-fixed="clock"]').count(), 1);
    assert.match(await page.textContent('#clock-time'), /^\d\d:\d\d$/);
    await page.click('#widgets-edit');
    await page.click('.widget[data-id="k"] .widget-remove');
    assert.equal(await page.locator('#parking > [data-fixed="clock"]').count(), 1);
    // Once the removal can no longer be undone the undo goes, but the list under the pointer
    // stays as it is; when the pointer has left the zone the single clock is offered again.
    const chips = () => page.locator('[data-zone="left"] .widget-add-btn').evaluateAll((list) => list.map((b) => b.dataset.type));
    const before = await chips();
    assert.equal(before.includes('clock'), false);
    await page.locator('[data-zone="left"] .widget-undo').waitFor({ state: 'detached', timeout: 20000 });
    assert.deepEqual(await chips(), before, 'nothing moves under the pointer');
    const right = await page.locator('[data-zone="right"]').boundingBox();
    await page.mouse.move(right.x + right.width / 2, right.y + 20);
    await page.locator('[data-zone="left"] .widget-add-btn[data-type="clock"]').waitFor({ timeout: 5000 });
    assert.equal(await page.locator('[data-zone="left"] .widget-add-btn[data-type="tasks"]').count(), 0);
    await context.close();
  });
});
