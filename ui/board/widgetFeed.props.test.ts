// Properties of the widget's own refresh over generated replies: whatever the
// live page, the pinned matches and their odds hold, the load ends without an
// engine error on screen and every row text stays clean. The shell is the only fake.
import fc from 'fast-check'
import { describe, it, vi } from 'vitest'
import * as A from '../jsc/arbitraries'
import { expectClean } from '../jsc/property'

const service = vi.hoisted(() => ({ live: null as unknown, single: null as unknown, odds: null as unknown }))

vi.mock('../core/shell', () => ({
  invoke: vi.fn(async (name: string, args: { path: string }) => {
    if (name === 'token_load') return JSON.stringify({ account: 'demo', accessToken: 'tok', refreshToken: 'r', expiresAt: Date.now() + 86_400_000 })
    if (name !== 'api_request') throw new Error(`unexpected command ${name}`)
    const data = args.path.startsWith('/matches?') ? service.live : args.path.endsWith('/odds?scope=all') ? service.odds : service.single
    return { status: 200, body: JSON.stringify({ code: 0, message: '', data }), retryAfter: null }
  }),
}))

const { restoreSession } = await import('../core/session')
const { WidgetFeed } = await import('./widgetFeed')
const rows = await import('./widgetRows')

describe('widget self-refresh over generated replies', () => {
  it('shows clean rows and no error at all', async () => {
    vi.useFakeTimers({ toFake: ['Date'] })
    await restoreSession()
    localStorage.setItem('aa-pinned-matches', '["p1","m1"]')
    await fc.assert(
      fc.asyncProperty(A.recordOf({ records: A.listOf(A.matchRecord, 8), total: A.weirdNumber }), A.matchRecord, A.oddsReply, async (live, single, odds) => {
        Object.assign(service, { live, single, odds })
        // Past the API's 10 s GET cache, so every run reads its own replies.
        vi.setSystemTime(Date.now() + 11_000)
        const feed = new WidgetFeed()
        await feed.selfLoad()
        feed.stop()
        const { state } = feed
        const texts = state.matches.map((m) => [
          rows.teamName(m, 'home'),
          rows.teamName(m, 'away'),
          rows.widgetScoreText(m.score),
          rows.widgetStatusText(m),
          rows.widgetOddsText(state.odds[m.id]),
        ])
        // Every reply succeeds, so any error text is a failure of the widget's own reading.
        if (state.error !== '') throw new Error(`error text ${state.error}`)
        return expectClean(texts, [live, single, odds])
      }),
      { numRuns: 60 },
    )
    vi.useRealTimers()
  })
})
