// The board's table keeps only the rows in view in the document. These walk
// it the way a user scrolls, so tests can reach any listed match.

/** Ids of every row the table lists, read by scrolling from top to bottom (scrolled back to the top after). */
export function listedRowIds(app) {
  return app.browser.execute(async () => {
    const table = document.querySelector('.mtable')
    const frame = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)))
    const seen = new Set()
    const read = () => document.querySelectorAll('.trow[data-id]').forEach((r) => seen.add(r.dataset.id))
    table.scrollTop = 0
    await frame()
    read()
    for (let last = -1; table.scrollTop !== last; ) {
      last = table.scrollTop
      table.scrollTop += Math.max(100, table.clientHeight / 2)
      await frame()
      read()
    }
    table.scrollTop = 0
    await frame()
    return [...seen]
  })
}

/** Scrolls the table until the row of `id` is in the document; false when the table does not list it. */
export function scrollToRow(app, id) {
  return app.browser.execute(async (wanted) => {
    const table = document.querySelector('.mtable')
    const frame = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)))
    const row = () => document.querySelector(`.trow[data-id="${CSS.escape(wanted)}"]`)
    if (!row()) {
      table.scrollTop = 0
      await frame()
      for (let last = -1; !row() && table.scrollTop !== last; ) {
        last = table.scrollTop
        table.scrollTop += Math.max(100, table.clientHeight / 2)
        await frame()
      }
    }
    row()?.scrollIntoView({ block: 'center' })
    return !!row()
  }, id)
}
