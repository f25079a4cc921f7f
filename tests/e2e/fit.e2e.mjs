// What a user needs is on screen at the default window size (1280 × 820): the
// odds history's columns, "净变" included, fit the right pane without a
// sideways scroll. A screenshot of the pane goes to the artifacts.
import { after, before, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { startApp, waitFor } from './lib/harness.mjs'
import { signIn, storedSession } from './frame_helpers.mjs'

async function serviceGet(app, path) {
  const { accessToken } = await storedSession(app)
  const reply = await app.invoke('api_request', { method: 'GET', path, body: null, token: accessToken })
  if (!reply.ok) throw new Error(reply.error)
  const envelope = JSON.parse(reply.value.body)
  if (envelope.code !== 0) throw new Error(envelope.message)
  return envelope.data
}

/** Clicks in the page after dismissing goal banners, which pop up over the board at any time. */
async function pageClick(app, selector) {
  const clicked = await app.browser.execute((s) => {
    for (const banner of document.querySelectorAll('.goal-card')) banner.click()
    const element = document.querySelector(s)
    element?.click()
    return Boolean(element)
  }, selector)
  assert.ok(clicked, selector)
}

describe('default window size', () => {
  let app
  before(async () => {
    app = await startApp()
    await signIn(app)
  })
  after(async () => {
    await app?.close()
  })

  it('the odds history shows every column, "净变" included, without a sideways scroll', async () => {
    const size = await app.browser.execute(() => [window.outerWidth, window.outerHeight])
    assert.deepEqual(size, [1280, 820])
    const { records } = await serviceGet(app, '/matches?status=IN_PLAY&pageSize=100&pageNum=1')
    let match
    for (const candidate of records) {
      const history = await serviceGet(app, `/matches/${candidate.id}/odds-history?limit=100&mainOnly=true`)
      if (history.points?.length > 0) {
        match = candidate
        break
      }
    }
    assert.ok(match, 'a live match with an odds history')
    await waitFor(async () => app.browser.execute((i) => Boolean(document.querySelector(`.trow[data-id="${i}"]`)), match.id), {
      timeout: 30_000,
      message: 'the match row',
    })
    await app.browser.execute((i) => document.querySelector(`.trow[data-id="${i}"]`).scrollIntoView({ block: 'center' }), match.id)
    await pageClick(app, `.trow[data-id="${match.id}"]`)
    await pageClick(app, 'button[data-tab="odds-history"]')
    await waitFor(async () => app.browser.execute(() => document.querySelectorAll('[data-test=history-row]').length > 0), {
      timeout: 20_000,
      message: 'history rows',
    })
    const fit = await app.browser.execute(() => {
      const pane = document.querySelector('.odds-history')
      const paneBox = pane.getBoundingClientRect()
      const head = [...pane.querySelectorAll('.grid.head span')]
      const net = head.find((s) => s.textContent.trim() === '净变')
      const cells = [...pane.querySelectorAll('[data-test=net]')]
      const inside = (box) => box.left >= paneBox.left - 0.5 && box.right <= paneBox.right + 0.5 && box.width > 0
      return {
        scroll: pane.scrollWidth - pane.clientWidth,
        headers: head.map((s) => s.textContent.trim()),
        netInside: Boolean(net) && inside(net.getBoundingClientRect()),
        cellsInside: cells.every((c) => inside(c.getBoundingClientRect())),
        cells: cells.length,
      }
    })
    assert.deepEqual(fit.headers, ['公司', '选项', '初盘', '中场', '实时', '变动（新→旧）', '净变'])
    assert.equal(fit.scroll, 0, 'no sideways scroll')
    assert.ok(fit.netInside, '"净变" inside the pane')
    assert.ok(fit.cells > 0 && fit.cellsInside, 'every net change inside the pane')
    await app.screenshot('fit-odds-history')
  })
})
