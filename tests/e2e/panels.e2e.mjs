// The selected match's panels in the real app against talvorin-sim: every tab in
// turn for a live match, the not-started note, and a price moved by the sim
// flashing in the odds panel. Screenshots of each tab go to the artifacts.
import { after, before, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { startApp, waitFor } from './lib/harness.mjs'
import { pageText, signIn, storedSession } from './frame_helpers.mjs'

const BAD_TEXT = /undefined|NaN|\[object Object\]/

/** A server time as epoch ms: without a zone it is UTC; fractions past milliseconds are cut. */
function instant(text) {
  const cut = text.replace(/\.(\d{3})\d+/, '.$1')
  return Date.parse(/[zZ]|[+-]\d{2}:?\d{2}$/.test(cut) ? cut : `${cut}Z`)
}

/** A GET through the app's own relay with the signed-in token; resolves with `data`. */
async function serviceGet(app, path) {
  const { accessToken } = await storedSession(app)
  const reply = await app.invoke('api_request', { method: 'GET', path, body: null, token: accessToken })
  if (!reply.ok) throw new Error(reply.error)
  const envelope = JSON.parse(reply.value.body)
  if (envelope.code !== 0) throw new Error(envelope.message)
  return envelope.data
}

function detailText(app) {
  return app.browser.execute(() => document.querySelector('.odds-panel, .data-panel')?.innerText ?? '')
}

const TAB_KEYS = { 盘口: 'odds', 变动: 'odds-history', 数据: 'stats', 近况: 'recent-form', 交锋: 'h2h', 阵容: 'lineups', 情报: 'intel-brief' }

/**
 * Clicks an element in the page. Goal banners of the simulated day's matches pop
 * up over the board at any moment, so they are dismissed first, as a user would,
 * and the click goes to the element itself rather than to whatever is on top.
 */
async function pageClick(app, selector) {
  const clicked = await app.browser.execute((s) => {
    for (const banner of document.querySelectorAll('.goal-card')) banner.click()
    const element = document.querySelector(s)
    element?.click()
    return Boolean(element)
  }, selector)
  assert.ok(clicked, selector)
}

async function openTab(app, label) {
  const selector = `button[data-tab="${TAB_KEYS[label]}"]`
  assert.equal(await app.browser.execute((s) => document.querySelector(s)?.textContent.trim(), selector), label)
  await pageClick(app, selector)
}

async function waitForDetail(app, predicate, message, timeout = 20_000) {
  return waitFor(
    async () => {
      const text = await detailText(app)
      return text && !text.includes('加载中…') && predicate(text) ? text : null
    },
    { timeout, message },
  )
}

async function selectMatch(app, id) {
  await waitFor(async () => app.browser.execute((i) => Boolean(document.querySelector(`.trow[data-id="${i}"]`)), id), {
    timeout: 30_000,
    message: `row of match ${id}`,
  })
  await app.browser.execute((i) => document.querySelector(`.trow[data-id="${i}"]`).scrollIntoView({ block: 'center' }), id)
  await pageClick(app, `.trow[data-id="${id}"]`)
  // The detail area re-renders for the new match in the same update that marks its row.
  await waitFor(async () => app.browser.execute((i) => Boolean(document.querySelector(`.trow.active[data-id="${i}"]`)), id), {
    timeout: 10_000,
    message: `match ${id} selected`,
  })
}

describe('match panels', () => {
  let app
  let live
  before(async () => {
    app = await startApp()
    await signIn(app)
    const { records } = await serviceGet(app, '/matches?status=IN_PLAY&pageSize=100&pageNum=1')
    // The live match with the most pre-match quotes next to in-play ones: its
    // odds panel shows both sections, and keeps showing them while the clock runs.
    let mostPre = 0
    for (const match of records.filter((m) => m.status === 'IN_PLAY')) {
      const odds = await serviceGet(app, `/matches/${match.id}/odds?scope=all`)
      // Some of the day's matches lack a market on purpose; the history test
      // wants both main lines.
      const names = odds.markets.map((m) => m.market)
      if (!names.includes('Asian Handicap') || !names.some((n) => n === 'Goal Line' || n === 'Over/Under')) continue
      const kickoff = instant(match.kickoffTime)
      const newest = new Map()
      for (const market of odds.markets) {
        for (const row of market.bookmakers) {
          const key = `${market.market}|${row.bookmaker}`
          if (!newest.has(key) || row.capturedAt > newest.get(key)) newest.set(key, row.capturedAt)
        }
      }
      const pre = [...newest.values()].filter((at) => instant(at) < kickoff).length
      if (pre > mostPre && pre < newest.size) {
        mostPre = pre
        live = match
      }
    }
    assert.ok(live, 'the simulated day has a live match with in-play and pre-match quotes')
  })
  after(async () => {
    await app?.close()
  })

  it('"盘口" lists in-play and pre-match quotes with bookmaker labels', async () => {
    await selectMatch(app, live.id)
    await openTab(app, '盘口')
    const text = await waitForDetail(app, (t) => t.includes('滚球盘 · 实时'), 'in-play odds')
    assert.match(text, /进行中 · 含滚球盘（实时）/)
    assert.match(text, /赛前盘/)
    assert.match(text, /365|皇冠/)
    assert.doesNotMatch(text, BAD_TEXT)
    await app.screenshot('panels-odds')
  })

  it('"变动" shows the history columns, a chip per market and opening, half-time and current prices', async () => {
    await openTab(app, '变动')
    const text = await waitForDetail(app, (t) => t.includes('变动（新→旧）'), 'odds history')
    for (const column of ['公司', '选项', '初盘', '中场', '实时', '净变']) assert.ok(text.includes(column), column)
    const chips = await app.browser.execute(() =>
      [...document.querySelectorAll('.odds-history .filter-bar button')].map((b) => b.textContent.trim()),
    )
    assert.equal(chips[0], '全部')
    assert.ok(chips.some((c) => c.startsWith('亚洲让球')), chips.join(','))
    assert.ok(chips.some((c) => c.startsWith('大小球')), chips.join(','))
    const rows = await app.browser.execute(() => document.querySelectorAll('[data-test=history-row]').length)
    assert.ok(rows > 0)
    assert.doesNotMatch(text, BAD_TEXT)
    await app.screenshot('panels-odds-history')
  })

  it('"变动" of a match past half-time shows half-time prices with their source', async () => {
    const { records } = await serviceGet(app, '/matches?status=IN_PLAY&pageSize=100&pageNum=1')
    let past
    for (const match of records.filter((m) => m.statusShort === '2H')) {
      const ht = await serviceGet(app, `/matches/${match.id}/ht-snapshot`)
      if (ht.markets?.some((m) => m.bookmakers.length > 0)) {
        past = match
        break
      }
    }
    assert.ok(past, 'a match in its second half with half-time prices')
    await selectMatch(app, past.id)
    await openTab(app, '变动')
    const text = await waitForDetail(app, (t) => t.includes('收盘'), 'a half-time price with its source')
    assert.doesNotMatch(text, BAD_TEXT)
    await app.screenshot('panels-odds-history-half-time')
    await selectMatch(app, live.id)
  })

  it('"数据" shows the comparison', async () => {
    await openTab(app, '数据')
    const text = await waitForDetail(app, (t) => t.includes('技术统计'), 'statistics')
    for (const label of ['控球率', '射门', '危险进攻', '角球', 'xG', '半场比分', '半场角球']) assert.ok(text.includes(label), label)
    assert.doesNotMatch(text, BAD_TEXT)
    await app.screenshot('panels-stats')
  })

  for (const [tab, shot, root, expected] of [
    ['近况', 'recent-form', '.recent-form', /主队近况[\s\S]*客队近况/],
    ['交锋', 'h2h', '.h2h', /历史交锋/],
    ['阵容', 'lineups', '.lineups', /阵型/],
    ['情报', 'intel-brief', '.intel', /\S/],
  ]) {
    it(`"${tab}" shows the sim's data`, async () => {
      await openTab(app, tab)
      // The tab's own view must be on screen, not the previous tab's still waiting to be replaced.
      await waitFor(async () => app.browser.execute((s) => Boolean(document.querySelector(s)), root), { timeout: 20_000, message: root })
      const text = await waitForDetail(app, (t) => expected.test(t), tab)
      assert.doesNotMatch(text, BAD_TEXT)
      await app.screenshot(`panels-${shot}`)
    })
  }

  it('a price moved by the sim flashes in the odds panel', async () => {
    await openTab(app, '盘口')
    await waitForDetail(app, (t) => t.includes('滚球盘 · 实时'), 'in-play odds')
    // Record every flash as it appears: it lasts 1.7 s, shorter than a slow poll may take.
    await app.browser.execute(() => {
      window.__flashes = []
      const panel = document.querySelector('.odds-panel')
      new MutationObserver(() => {
        for (const cell of panel.querySelectorAll('.flash-up, .flash-down')) window.__flashes.push(cell.className)
      }).observe(panel, { subtree: true, childList: true, attributes: true, attributeFilter: ['class'] })
    })
    const moved = await app.sim.control(`matches/${live.id}/odds`, { shift: 0.3 })
    assert.equal(moved.status, 200)
    await waitFor(async () => app.browser.execute(() => window.__flashes.length > 0), {
      timeout: 20_000,
      message: 'a flashing price',
    })
    await app.screenshot('panels-odds-flash')
  })

  it('a not-started match shows the not-started phase note', async () => {
    const { records } = await serviceGet(app, '/matches?status=NS&pageSize=100&pageNum=1')
    const upcoming = records.find((m) => m.status === 'NS')
    assert.ok(upcoming)
    await selectMatch(app, upcoming.id)
    await openTab(app, '盘口')
    const text = await waitForDetail(app, (t) => t.includes('未开赛'), 'the not-started note')
    assert.match(text, /未开赛 · 以下均为赛前盘/)
    assert.doesNotMatch(await pageText(app), BAD_TEXT)
    await app.screenshot('panels-not-started')
  })

  it('broken data from the sim shows the placeholders, never "undefined" or "NaN"', async () => {
    const tampered = await app.sim.control(`matches/${live.id}/tamper`, { odds: '[[[', emptyLists: true, dropFields: ['homeShots'] })
    assert.equal(tampered.status, 200)
    try {
      await selectMatch(app, live.id)
      // Replies younger than 10 s may come from the client's cache; the panels'
      // own reloads (odds every 5 s, details every 15 s) bring the broken data.
      for (const [tab, expected] of [
        ['盘口', '该场暂无盘口数据'],
        ['变动', '暂无盘口历史'],
        ['数据', '射门'],
        ['近况', '暂无数据'],
        ['交锋', '暂无交锋记录'],
        ['阵容', '阵容未公布'],
        ['情报', '暂无情报'],
      ]) {
        await openTab(app, tab)
        const text = await waitForDetail(app, (t) => t.includes(expected), `${tab}: ${expected}`, 40_000)
        assert.doesNotMatch(text, BAD_TEXT)
      }
      await app.screenshot('panels-tampered-intel')
    } finally {
      await app.sim.control(`matches/${live.id}/tamper`, { clear: true })
    }
  })
})
