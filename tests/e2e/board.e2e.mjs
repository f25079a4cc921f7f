// The live board in the real app against talvorin-sim: the list in board
// order, filters, selection with its header and tabs, the stale marker, pins
// that survive a restart, the live feed connected and bringing a forced goal
// (banner and row mark) while every API request is refused, and the polling
// fallback while the sim refuses the feed.
import { after, before, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import { startApp, waitFor } from './lib/harness.mjs'
import { click, signIn, textOf } from './frame_helpers.mjs'

const TABS = ['盘口', '分析', '变动', '数据', '量化', '近况', '交锋', '阵容', '情报']
const LIVE_CONNECTED = '● 实时已连接'

/** The score text the board shows for a score the sim sends (JSON text or object). */
function scoreText(score) {
  const parsed = typeof score === 'string' ? JSON.parse(score) : score
  const pair = parsed.fulltime ?? parsed
  return `${pair.home} : ${pair.away}`
}

/** The rows as the table shows them. */
function rows(app) {
  return app.browser.execute(() =>
    [...document.querySelectorAll('.trow')].map((r) => ({
      id: r.dataset.id,
      status: r.querySelector('.c-status').textContent.trim(),
      live: r.querySelector('.c-status').classList.contains('status-live'),
      score: r.querySelector('.c-score').textContent.trim(),
      home: r.querySelector('.c-home').textContent.trim(),
      away: r.querySelector('.c-away').textContent.trim(),
      league: r.querySelector('.c-league').textContent.trim(),
      classes: r.className,
      stale: r.querySelector('.stale')?.textContent.trim() ?? null,
    })),
  )
}

/**
 * Every row of the table in order: the table keeps only the rows in view in
 * the document, so this scrolls through it (and back to the top).
 */
function allRows(app) {
  return app.browser.execute(async () => {
    const table = document.querySelector('.mtable')
    const seen = new Map()
    const read = () => {
      for (const r of document.querySelectorAll('.trow')) {
        if (seen.has(r.dataset.id)) continue
        seen.set(r.dataset.id, {
          id: r.dataset.id,
          status: r.querySelector('.c-status').textContent.trim(),
          live: r.querySelector('.c-status').classList.contains('status-live'),
          score: r.querySelector('.c-score').textContent.trim(),
        })
      }
    }
    const frame = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)))
    table.scrollTop = 0
    await frame()
    read()
    for (let last = -1; table.scrollTop !== last; ) {
      last = table.scrollTop
      table.scrollTop += Math.max(100, table.clientHeight / 2)
      await frame()
      read()
    }
    // Back at the top, with its rows drawn before anyone looks at the table.
    table.scrollTop = 0
    await frame()
    return [...seen.values()]
  })
}

async function waitForRows(app, predicate, message, timeout = 30_000, read = rows) {
  return waitFor(async () => {
    const list = await read(app)
    return list.length > 0 && predicate(list) ? list : null
  }, { timeout, message })
}

/** The sim's own view of the live list, through its API with the demo account. */
async function simLiveMatches(sim) {
  const login = await fetch(`${sim.apiBase}/auth/login`, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify({ account: 'demo', password: 'demo1234' }),
  }).then((r) => r.json())
  const token = login.data.accessToken
  const list = await fetch(`${sim.apiBase}/matches?status=IN_PLAY&pageSize=100&pageNum=1`, {
    headers: { authorization: `Bearer ${token}` },
  }).then((r) => r.json())
  return list.data.records
}

const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'talvorin-board-profile-'))
let pinnedId = null
let pinnedHome = null

describe('the board', () => {
  let app
  let staleId
  before(async () => {
    // One web-view profile for both app runs, so local storage (the pins) carries over.
    app = await startApp({ env: { XDG_DATA_HOME: profile } })
    const live = await simLiveMatches(app.sim)
    // Among the earliest live matches (the board loads their odds first), one in play.
    const inPlay = live.filter((m) => m.statusShort === '1H' || m.statusShort === '2H')
    staleId = inPlay[0].id
    const stale = await app.sim.control(`matches/${staleId}/stale`, { minutes: 12 })
    assert.equal(stale.body.code, 0, JSON.stringify(stale.body))
  })
  after(async () => {
    await app?.close()
  })

  it('lists live matches before not-started ones, with minutes and scores', async () => {
    await signIn(app)
    const list = await waitForRows(app, (l) => l.some((r) => r.live) && l.some((r) => r.status === ''), 'live and upcoming rows', 30_000, allRows)
    const firstUpcoming = list.findIndex((r) => !r.live)
    assert.ok(firstUpcoming > 0, 'live rows come first')
    assert.ok(list.slice(firstUpcoming).every((r) => !r.live), 'no live row after the first not-live one')
    for (const r of list.slice(0, firstUpcoming)) {
      assert.match(r.status, /^(\d+'|中场|上半|下半|进行中)$/)
      assert.match(r.score, /^(\d+ : \d+|—)$/)
    }
    assert.ok(list.slice(0, firstUpcoming).some((r) => /^\d+'$/.test(r.status)), 'some live row shows its minute')
    await app.screenshot('board-list')
  })

  it('filters by the status buttons and the league select', async () => {
    await click(app, '[data-status="upcoming"]')
    let list = await waitForRows(app, (l) => l.every((r) => !r.live), 'only upcoming rows')
    assert.ok(list.every((r) => r.score === '-' && (r.status === '' || r.status === '开赛待确认')))
    await click(app, '[data-status="live"]')
    list = await waitForRows(app, (l) => l.every((r) => r.live), 'only live rows')
    await click(app, '[data-status="all"]')
    const league = await app.browser.execute(() => {
      const select = document.querySelector('select.league')
      const option = select.options[1]
      select.value = option.value
      select.dispatchEvent(new Event('change'))
      return option.value
    })
    list = await waitForRows(app, (l) => l.every((r) => r.league === league), `rows of ${league} only`)
    assert.ok(list.length > 0)
    await app.browser.execute(() => {
      const select = document.querySelector('select.league')
      select.value = ''
      select.dispatchEvent(new Event('change'))
    })
    await waitForRows(app, (l) => l.some((r) => r.league !== league), 'every league again')
  })

  it('selecting a match shows "{home} vs {away}" and the nine tabs in order', async () => {
    const [first] = await rows(app)
    await click(app, `.trow[data-id="${first.id}"] .c-league`)
    await waitFor(async () => (await textOf(app, '.match-header .title')) === `${first.home} vs ${first.away}`, {
      message: 'the match header',
    })
    const tabs = await app.browser.execute(() => [...document.querySelectorAll('.tabs button')].map((b) => b.textContent.trim()))
    assert.deepEqual(tabs, TABS)
    // The feed itself, not the polling that stands in for it ("实时已连接（轮询兜底）").
    await waitFor(async () => (await textOf(app, '.match-header .live-status')) === LIVE_CONNECTED, {
      timeout: 20_000,
      message: `"${LIVE_CONNECTED}"`,
    })
    await waitFor(async () => (await textOf(app, '.match-header .meta')).includes('更新于'), { message: 'the odds time' })
    // Goals of the sim's own matches raise banners over the header; put them away for the picture.
    await app.browser.execute(() => document.querySelectorAll('.goal-card .close').forEach((b) => b.click()))
    await app.screenshot('board-selected')
  })

  it('marks a live match whose odds are 12 minutes old as "滞后12m"', async () => {
    const list = await waitForRows(app, (l) => l.some((r) => r.id === staleId && r.stale), 'the stale marker', 40_000)
    assert.match(list.find((r) => r.id === staleId).stale, /^滞后1[2-3]m$/)
  })

  it('pins a live match: "取消置顶 (1)" and the match moves to the front', async () => {
    const list = await rows(app)
    const target = list.filter((r) => r.live && /^\d+'$/.test(r.status) && Number.parseInt(r.status, 10) < 80)[1]
    assert.ok(target, 'a second live match in play')
    pinnedId = target.id
    pinnedHome = target.home
    await click(app, `.trow[data-id="${pinnedId}"] .pin`)
    await waitFor(async () => (await textOf(app, '.unpin-all')) === '取消置顶 (1)', { message: 'the unpin button' })
    await waitForRows(app, (l) => l[0].id === pinnedId && l[0].classes.includes('pinned'), 'the pinned match first')
    assert.equal(await app.browser.execute(() => localStorage.getItem('aa-pinned-matches')), JSON.stringify([pinnedId]))
  })

  it('a goal forced on the pinned match reaches the board through the feed: a banner with the new score, the row marked', async () => {
    await waitFor(async () => (await textOf(app, '.match-header .live-status')) === LIVE_CONNECTED, {
      message: `"${LIVE_CONNECTED}" before the goal`,
    })
    // The row's goal mark lasts 8 s; watch for it from the page itself so a slow
    // WebDriver poll on a busy machine cannot miss it.
    await app.browser.execute((id) => {
      window.__goalMarked = false
      const marked = () => document.querySelector(`.trow[data-id="${id}"]`)?.classList.contains('flash-goal')
      window.__goalObserver?.disconnect()
      window.__goalObserver = new MutationObserver(() => {
        if (marked()) window.__goalMarked = true
      })
      window.__goalObserver.observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ['class'] })
    }, pinnedId)
    // Every API request is refused from here on, so no poll can bring the goal:
    // only the feed can.
    const limited = await app.sim.control('rate-limit', { count: 100_000, retryAfter: 1, where: 'header' })
    assert.equal(limited.body.code, 0, JSON.stringify(limited.body))
    try {
      const goal = await app.sim.control(`matches/${pinnedId}/goal`, { side: 'home' })
      assert.equal(goal.body.code, 0, JSON.stringify(goal.body))
      const expected = scoreText(goal.body.data.score)
      // The sim's own matches score too: look for this match's card among all of them.
      const card = await waitFor(
        () =>
          app.browser.execute(
            (home, score) =>
              [...document.querySelectorAll('.goal-card')].find(
                (c) => c.querySelector('.team')?.textContent.trim() === home && c.querySelector('.score')?.textContent.trim() === score,
              )?.textContent ?? null,
            pinnedHome,
            expected,
          ),
        { timeout: 30_000, message: `the goal banner of ${pinnedHome} with ${expected}` },
      )
      assert.match(card, /进球/)
      await waitFor(() => app.browser.execute(() => window.__goalMarked === true), { timeout: 10_000, message: 'the goal mark' })
    } finally {
      await app.browser.execute(() => window.__goalObserver?.disconnect())
      await app.sim.control('rate-limit', { count: 0 })
    }
    await app.screenshot('board-goal')
  })

  it('reads "实时已连接（轮询兜底）" while the sim refuses the feed', async () => {
    const refused = await app.sim.control('feed/refuse', { seconds: 600 })
    assert.equal(refused.body.code, 0)
    assert.match(await app.browser.execute(() => document.querySelector('.tabs button.primary')?.textContent ?? ''), /盘口/)
    await waitFor(async () => (await textOf(app, '.match-header .meta'))?.includes('实时已连接（轮询兜底）'), {
      timeout: 40_000,
      message: 'the fallback status',
    })
    await app.screenshot('board-fallback')
  })
})

describe('the board after a restart', () => {
  let app
  after(async () => {
    await app?.close()
    fs.rmSync(profile, { recursive: true, force: true })
  })

  it('keeps the pin: the match is first and the button reads "取消置顶 (1)"', async () => {
    assert.ok(pinnedId, 'a match was pinned before the restart')
    app = await startApp({ env: { XDG_DATA_HOME: profile } })
    await waitFor(async () => (await textOf(app, '.account-name')) === 'demo', { timeout: 20_000, message: 'the restored session' })
    await waitForRows(app, (l) => l[0].id === pinnedId, 'the pinned match first')
    assert.equal(await textOf(app, '.unpin-all'), '取消置顶 (1)')
  })
})
