// The board of every widget type, shared by the end-to-end tests and the benches: one
// card of each type, unfolded and without state, the wide types in the centre and the
// others in turn on the left and the right.
'use strict';

/**
 * A function body for the page (program.eval, or Playwright through inPage) that puts
 * that board in the store and draws it; it answers the names of the types on it.
 * options.id: the start of the cards' ids; options.only: these types alone.
 */
function everyTypeBoard({ id = 'every', only = [] } = {}) {
  return `
    const only = ${JSON.stringify(only)};
    const names = only.length ? only : Object.keys(Widgets.types);
    const sides = ['left', 'right'];
    let n = 0;
    Store.data.widgets = names.map((type) => ({
      id: ${JSON.stringify(`${id}-`)} + type, type, collapsed: false, state: null,
      zone: Widgets.types[type].wide ? 'center' : sides[n++ % 2],
    }));
    Widgets.render();
    return names;`;
}

/** A function body as an expression that Playwright's page.evaluate runs. */
const inPage = (body) => `(async () => {${body}\n})()`;

module.exports = { everyTypeBoard, inPage };
