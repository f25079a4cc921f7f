// The selected match's panels in the real app against talvorin-sim: every tab in
// turn for a live match, the not-started note, and a price moved by the sim
// flashing in the odds panel. Screenshots of each tab go to the artifacts.
import { after, before, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { isDeepStrictEqual } from 'node:util'
import { startApp, waitFor } from './lib/harness.mjs'
import { scrollToRow } from './lib/tableRows.mjs'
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

/** A team's name as the service gives it: the localised one first. */
function nameOf(record, side) {
  return record[`${side}TeamNameI18n`] || record[`${side}TeamName`]
}

/**
 * One row of each background resource of a match, as its panel must show it,
 * taken from the sim's own replies; null when the match lacks one of them.
 */
async function backgroundRows(app, match) {
  const [form, h2h, lineups, brief] = await Promise.all(
    ['recent-form', 'h2h', 'lineups', 'intel-brief'].map((r) => serviceGet(app, `/matches/${match.id}/${r}`)),
  )
  // The home side's first shown match with a full-time score, from the home team's point of view.
  const scoreOf = (r) => (typeof r.score === 'string' ? JSON.parse(r.score) : r.score)
  const formIndex = (form.home ?? []).slice(0, 8).findIndex((r) => scoreOf(r)?.fulltime)
  const meeting = Array.isArray(h2h) ? h2h.findIndex((r, i) => i < 10 && typeof r.homeScore === 'number' && typeof r.awayScore === 'number') : -1
  const player = (lineups.home?.startXI ?? []).find((p) => typeof p.name === 'string' && ['G', 'D', 'M', 'F'].includes(p.pos))
  if (formIndex < 0 || meeting < 0 || !player || !Array.isArray(brief) || brief.length === 0) return null
  const formRow = form.home[formIndex]
  const full = scoreOf(formRow).fulltime
  const row = h2h[meeting]
  return {
    近况: { index: formIndex, opponent: nameOf(formRow, String(formRow.homeTeamId) === String(match.homeTeamId) ? 'away' : 'home'), score: `${full.home}:${full.away}` },
    交锋: { index: meeting, home: nameOf(row, 'home'), score: `${row.homeScore} : ${row.awayScore}`, away: nameOf(row, 'away') },
    阵容: { name: player.name },
    情报: { text: brief[0].text },
  }
}

/** What the open background panel shows, in the shape backgroundRows gives. */
function shownBackgroundRow(app, tab, expected) {
  return app.browser.execute(
    (tab, expected) => {
      const text = (element, selector) => element?.querySelector(selector)?.textContent.trim() ?? null
      if (tab === '近况') {
        const row = document.querySelectorAll('[data-test=form-home] [data-test=form-row]')[expected.index]
        return { index: expected.index, opponent: text(row, '.opponent'), score: text(row, '.score') }
      }
      if (tab === '交锋') {
        const row = document.querySelectorAll('.h2h [data-test=h2h-row]')[expected.index]
        return { index: expected.index, home: text(row, '.team.home'), score: text(row, '.score'), away: text(row, '.team.away') }
      }
      if (tab === '阵容') {
        const names = [...document.querySelectorAll('[data-test=lineup-home] [data-test=player] .name')].map((n) => n.textContent.trim())
        return { name: names.includes(expected.name) ? expected.name : names.join(',') }
      }
      return { text: text(document.querySelector('.intel [data-test=intel-card]'), 'p') }
    },
    tab,
    expected,
  )
}

/** The home and away figures of one row of the statistics panel. */
function statRow(app, label) {
  return app.browser.execute((label) => {
    const row = [...document.querySelectorAll('[data-test=stat-row]')].find((r) => r.querySelector('.label')?.textContent.trim() === label)
    return row ? { home: row.querySelector('.home').textContent.trim(), away: row.querySelector('.away').textContent.trim() } : null
  }, label)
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
  // The table keeps only the rows in view in the document: scroll to it as a user would.
  await waitFor(() => scrollToRow(app, id), {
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
  let background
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
        // The background panels are compared with rows of the sim's replies.
        const rows = await backgroundRows(app, match)
        if (!rows) continue
        mostPre = pre
        live = match
        background = rows
      }
    }
    assert.ok(live, 'the simulated day has a live match with in-play and pre-match quotes and every background list')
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
    // Figures, not placeholders: the tampered check below sees the home one dropped.
    assert.match(JSON.stringify(await statRow(app, '射门')), /^\{"home":"\d+","away":"\d+"\}$/)
    assert.doesNotMatch(text, BAD_TEXT)
    await app.screenshot('panels-stats')
  })

  for (const [tab, shot, root] of [
    ['近况', 'recent-form', '.recent-form'],
    ['交锋', 'h2h', '.h2h'],
    ['阵容', 'lineups', '.lineups'],
    ['情报', 'intel-brief', '.intel'],
  ]) {
    it(`"${tab}" shows the sim's data`, async () => {
      await openTab(app, tab)
      // The tab's own view must be on screen, not the previous tab's still waiting to be replaced.
      await waitFor(async () => app.browser.execute((s) => Boolean(document.querySelector(s)), root), { timeout: 20_000, message: root })
      const expected = background[tab]
      let shown
      await waitFor(
        async () => {
          shown = await shownBackgroundRow(app, tab, expected)
          return isDeepStrictEqual(shown, expected)
        },
        { timeout: 20_000, message: `${tab}: ${JSON.stringify(expected)}` },
      ).catch((e) => {
        throw new Error(`${e.message}; shown: ${JSON.stringify(shown)}`)
      })
      assert.doesNotMatch(await detailText(app), BAD_TEXT)
      await app.screenshot(`panels-${shot}`)
    })
  }

  it('a price moved by the sim flashes in the odds panel: the moved quotes, in the direction they moved', async () => {
    await openTab(app, '盘口')
    await waitForDetail(app, (t) => t.includes('滚球盘 · 实时'), 'in-play odds')
    // One bookmaker's Asian-handicap prices as shown before the move: its first
    // row is the home side, its second the away side.
    const watched = await app.browser.execute(() => {
      for (const block of document.querySelectorAll('.odds-panel [data-test=market]')) {
        if (block.querySelector('h4').textContent.trim() !== '亚洲让球') continue
        const rows = [...block.querySelectorAll('tr')]
        const bookmaker = rows[0].querySelector('.bookmaker').title
        const [home, away] = rows.filter((r) => r.querySelector('.bookmaker').title === bookmaker).map((r) => Number(r.querySelector('[data-test=odd]').textContent))
        if (home > 0 && away > 0) return { bookmaker, home, away }
      }
      return null
    })
    assert.ok(watched, 'an Asian-handicap quote with both prices')
    // Record every flash as it appears: it lasts 1.7 s, shorter than a slow poll may take.
    await app.browser.execute(() => {
      window.__flashes = []
      const panel = document.querySelector('.odds-panel')
      new MutationObserver(() => {
        for (const cell of panel.querySelectorAll('.flash-up, .flash-down')) {
          const row = cell.closest('tr')
          const bookmaker = row.querySelector('.bookmaker').title
          window.__flashes.push({
            market: cell.closest('[data-test=market]').querySelector('h4').textContent.trim(),
            bookmaker,
            position: [...row.parentElement.children].filter((r) => r.querySelector('.bookmaker').title === bookmaker).indexOf(row),
            odd: Number(cell.textContent),
            direction: cell.classList.contains('flash-up') ? 'up' : 'down',
          })
        }
      }).observe(panel, { subtree: true, childList: true, attributes: true, attributeFilter: ['class'] })
    })
    // Raising the home side's chances by 0.3 lowers its handicap price and raises
    // the away price, by far more than the sim's own minute moves do.
    const moved = await app.sim.control(`matches/${live.id}/odds`, { shift: 0.3 })
    assert.equal(moved.status, 200)
    const flashed = async (position, direction, beyond) =>
      (
        await app.browser.execute(
          (bookmaker, position, direction) =>
            window.__flashes.filter((f) => f.market === '亚洲让球' && f.bookmaker === bookmaker && f.position === position && f.direction === direction).map((f) => f.odd),
          watched.bookmaker,
          position,
          direction,
        )
      ).some(beyond)
    await waitFor(async () => (await flashed(0, 'down', (odd) => odd < watched.home * 0.9)) && (await flashed(1, 'up', (odd) => odd > watched.away * 1.1)), {
      timeout: 20_000,
      message: `${watched.bookmaker}: the home price below ${watched.home} flashing down, the away price above ${watched.away} flashing up`,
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
        ['数据', null],
        ['近况', '暂无数据'],
        ['交锋', '暂无交锋记录'],
        ['阵容', '阵容未公布'],
        ['情报', '暂无情报'],
      ]) {
        await openTab(app, tab)
        if (expected === null) {
          // The dropped figure (home shots) reads "—"; the other side keeps its figure.
          await waitFor(async () => (await statRow(app, '射门'))?.home === '—', { timeout: 40_000, message: '数据: home shots "—"' })
          assert.match((await statRow(app, '射门')).away, /^\d+$/)
        }
        const text = await waitForDetail(app, (t) => expected === null || t.includes(expected), `${tab}: ${expected}`, 40_000)
        assert.doesNotMatch(text, BAD_TEXT)
      }
      await app.screenshot('panels-tampered-intel')
    } finally {
      await app.sim.control(`matches/${live.id}/tamper`, { clear: true })
    }
  })
})
