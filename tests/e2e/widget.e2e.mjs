// The score widget window in the real app against talvorin-sim: fed by the
// board's ticks, reached by a goal the sim forces on a pinned live match, and
// selecting a match in the main window when one of its rows is clicked.
import { after, before, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { startApp, waitFor } from './lib/harness.mjs'
import { click, signIn, storedSession, textOf } from './frame_helpers.mjs'

/** The score text the widget shows for a score JSON text. */
function scoreText(score) {
  const parsed = JSON.parse(score)
  const pair = parsed.fulltime ?? parsed
  return `${pair.home} : ${pair.away}`
}

/**
 * Matches in play with time left in their half, so neither half-time nor the
 * final whistle (the sim plays at real speed) refuses the forced goal later on.
 */
async function playingMatchIds(app) {
  const { accessToken } = await storedSession(app)
  const reply = await (
    await fetch(`${app.sim.apiBase}/matches?status=IN_PLAY&pageSize=100`, { headers: { authorization: `Bearer ${accessToken}` } })
  ).json()
  return reply.data.records
    .filter((m) => m.status === 'IN_PLAY' && typeof m.elapsed === 'number')
    .filter((m) => (m.statusShort === '1H' && m.elapsed < 38) || (m.statusShort === '2H' && m.elapsed < 80))
    .map((m) => String(m.id))
}

function widgetRow(app, id) {
  return app.browser.execute((id) => {
    const row = document.querySelector(`.widget .row[data-match-id="${CSS.escape(id)}"]`)
    if (!row) return null
    return {
      pinned: row.classList.contains('pinned'),
      flashing: [...row.classList].some((c) => c.startsWith('goal-flash-')),
      home: row.querySelector('.home').textContent.trim(),
      score: row.querySelector('.score').textContent.trim(),
      away: row.querySelector('.away').textContent.trim(),
    }
  }, id)
}

function widgetState(app) {
  return app.browser.execute(() => ({
    badge: document.querySelector('.widget .mode')?.textContent.trim() ?? null,
    lastTick: Number(document.querySelector('.widget')?.getAttribute('data-last-tick')),
    rows: [...document.querySelectorAll('.widget .row')].map((r) => r.getAttribute('data-match-id')),
  }))
}

describe('score widget', () => {
  let app
  let pinnedId

  before(async () => {
    app = await startApp()
    await signIn(app)
  })

  after(async () => {
    await app?.close()
  })

  it('lists a pinned match and shows "主窗实时" while the board sends ticks', async () => {
    const candidates = await playingMatchIds(app)
    assert.ok(candidates.length > 0, 'the sim has matches in play')
    pinnedId = await waitFor(
      () => app.browser.execute((ids) => ids.find((id) => document.querySelector(`.trow[data-id="${CSS.escape(id)}"]`)) ?? null, candidates),
      { timeout: 30_000, message: 'a playing match on the board' },
    )
    await click(app, `.trow[data-id="${pinnedId}"] .pin`)
    await waitFor(async () => (await textOf(app, '.unpin-all')) === '取消置顶 (1)', { message: 'the pin' })

    await click(app, '.open-widget')
    await app.switchTo('widget')
    const row = await waitFor(async () => {
      const r = await widgetRow(app, pinnedId)
      return r?.pinned ? r : null
    }, { timeout: 30_000, message: 'the pinned match in the widget' })
    assert.equal((await widgetState(app)).rows[0], pinnedId, 'pinned rows come first')
    assert.notEqual(row.score, '-')

    // Three ticks in a row (the board sends one every 10 s), the badge "主窗实时" all along.
    const ticks = new Set()
    const badges = new Set()
    await waitFor(
      async () => {
        const state = await widgetState(app)
        badges.add(state.badge)
        ticks.add(state.lastTick)
        return ticks.size >= 4
      },
      { timeout: 45_000, interval: 250, message: 'three ticks from the board' },
    )
    assert.deepEqual([...badges], ['主窗实时'])
    await app.screenshot('widget-fed')
  })

  it('shows a goal the sim forces on the pinned match: "goal://scored" flashes its row, the tick brings the score', async () => {
    const forced = await app.sim.control(`matches/${pinnedId}/goal`, { side: 'home' })
    assert.equal(forced.status, 200, JSON.stringify(forced.body))
    const expected = scoreText(forced.body.data.score)

    const seen = await waitFor(
      async () => {
        const r = await widgetRow(app, pinnedId)
        return r?.flashing && r.score === expected ? r : null
      },
      { timeout: 30_000, interval: 100, message: `the goal (${expected}) in the widget` },
    )
    assert.equal(seen.score, expected)
    assert.equal((await widgetState(app)).badge, '主窗实时')
    await app.screenshot('widget-goal')
  })

  it('a click on a widget row selects that match in the main window', async () => {
    const state = await widgetState(app)
    const target = state.rows.find((id) => id !== pinnedId) ?? pinnedId
    const row = await widgetRow(app, target)
    await click(app, `.widget .row[data-match-id="${target}"]`)

    await app.switchTo('main')
    const title = await waitFor(
      async () => {
        const text = await app.browser.execute(() => document.querySelector('.match-header .title')?.textContent.replace(/\s+/g, ' ').trim() ?? null)
        return text === `${row.home} vs ${row.away}` ? text : null
      },
      { timeout: 20_000, message: `"${row.home} vs ${row.away}" selected on the board` },
    )
    assert.equal(title, `${row.home} vs ${row.away}`)
  })

  it('takes over refreshing while the board is not shown, and hands back when it returns', async () => {
    await app.switchTo('main')
    await click(app, 'nav button:nth-child(2)')
    await app.switchTo('widget')
    await waitFor(async () => (await widgetState(app)).badge === '自刷新', {
      timeout: 45_000,
      interval: 250,
      message: 'the badge "自刷新" after the ticks stopped',
    })
    // Its own load lists the pinned match, without an error.
    await waitFor(async () => (await widgetRow(app, pinnedId))?.pinned, { timeout: 20_000, message: 'the pinned match from its own load' })
    assert.equal(await textOf(app, '.widget .error'), null)
    await app.screenshot('widget-self-refresh')

    await app.switchTo('main')
    await click(app, 'nav button:nth-child(1)')
    await app.switchTo('widget')
    await waitFor(async () => (await widgetState(app)).badge === '主窗实时', {
      timeout: 30_000,
      interval: 250,
      message: 'the badge "主窗实时" once the board ticks again',
    })
  })
})
