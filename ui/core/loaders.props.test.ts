// Properties of the loaders over generated replies: whatever data the service
// sends for a match's resources, the loaders resolve with well-formed records
// (no junk text, no NaN or Infinity) and the tip's and the data panel's texts
// built from them stay clean. The shell is the only fake.
import fc from 'fast-check'
import { describe, expect, it, vi } from 'vitest'
import * as A from '../jsc/arbitraries'
import { expectShown, expectWellFormed } from '../jsc/property'

const service = vi.hoisted(() => ({ replies: new Map<string, unknown>() }))

vi.mock('./shell', () => ({
  invoke: vi.fn(async (name: string, args: { path: string }) => {
    if (name !== 'api_request') throw new Error(`unexpected command ${name}`)
    const data = service.replies.get(args.path.replace(/^\/matches\/[^/]+/, ''))
    return { status: 200, body: JSON.stringify({ code: 0, message: '', data: data ?? null }), retryAfter: null }
  }),
}))

const loaders = await import('./loaders')
const { loadTab } = await import('../analysis/dataTabs')
const { buildHistoryRows, formatNet } = await import('../board/oddsHistory')
const { eventChipText, h2hDate, pairText } = await import('../board/tip')
const { localName } = await import('../board/tableCells')

const RUNS = 60
// Every run asks for a match of its own, so no cached result is reused.
let serial = 0
const nextId = () => `p${++serial}`

function serve(replies: Record<string, unknown>): void {
  service.replies.clear()
  for (const [path, data] of Object.entries(replies)) service.replies.set(path, data)
}

describe('loaders over generated replies', () => {
  it('the tip: head-to-head rows, opening lines and live extras, and every text built from them', async () => {
    await fc.assert(
      fc.asyncProperty(
        A.listOf(A.h2hRow, 8),
        A.oddsReply,
        A.oddsReply,
        A.timingReply,
        A.listOf(A.matchEvent, 12),
        A.liveStats,
        async (h2h, opening, halftime, timing, events, stats) => {
          serve({
            '/h2h': h2h,
            '/opening-snapshot': opening,
            '/ht-snapshot': halftime,
            '/goal-timing?window=30': timing,
            '/events': events,
            '/live-stats': stats,
          })
          const id = nextId()
          const rows = await loaders.loadH2H(id, null)
          const lines = await loaders.loadOpeningLines(id, null)
          const extras = await loaders.loadLiveExtras(id, null)
          const tally = loaders.summarizeH2H(rows)
          const input = [h2h, opening, halftime, timing, events, stats]
          const texts = [
            rows.map((r) => [h2hDate(r.matchKickoffTime), localName(r.homeTeamNameI18n, r.homeTeamName), r.homeScore ?? '-', r.awayScore ?? '-']),
            [tally.win, tally.draw, tally.loss, tally.over, tally.odd].map((n) => loaders.percentText(n, tally.n)),
            lines,
            extras.events.map(eventChipText),
            extras.timing,
            extras.stats && pairText(extras.stats.homeShots, extras.stats.awayShots),
          ]
          // What the tip's template shows as it is.
          const shownAsIs = [
            ...rows.flatMap((r) => [r.homeScore ?? '-', r.awayScore ?? '-']),
            ...extras.events.map(eventChipText),
            ...(extras.timing ? [...extras.timing.home, ...extras.timing.away].flatMap((s) => [s.seg, s.scoredPct, s.concededPct]) : []),
            ...[lines.ah, lines.ou, lines.htAh, lines.htOu].flatMap((l) => (l ? [l.a, l.label, l.b] : [])),
          ]
          return expectWellFormed([rows, extras, texts], input) && expectShown(shownAsIs, input)
        },
      ),
      { numRuns: RUNS },
    )
  })

  it('the data panel: any tab loads without an exception; the odds history tab gives clean rows', async () => {
    await fc.assert(
      fc.asyncProperty(
        A.recordOf({ points: A.listOf(A.historyPoint, 10) }),
        A.oddsReply,
        A.oddsReply,
        fc.constantFrom('recent-form', 'h2h', 'lineups', 'intel-brief', 'stats', 'quant'),
        A.junk,
        async (history, opening, halftime, tab, other) => {
          serve({
            '/odds-history?limit=100&mainOnly=true': history,
            '/opening-snapshot': opening,
            '/ht-snapshot': halftime,
            '/recent-form': other,
            '/h2h': other,
            '/lineups': other,
            '/intel-brief': other,
            '/statistics': other,
          })
          const id = nextId()
          await loadTab(id, tab, null, false)
          const loaded = await loadTab(id, 'odds-history', null, false)
          const points = (loaded.data as { points: never[] }).points
          const rows = buildHistoryRows(points, null, loaded.htPoints)
          const shown = rows.map((r) => [r.bookmaker, r.value, r.opening, r.current, r.history, r.ht ?? null, formatNet(r.net)])
          // Price lists stay JSON text (read by the history's rows), so they are left out here.
          const records = [...points, ...loaded.htPoints].map(({ odds: _odds, ...rest }) => rest)
          return expectWellFormed([records, loaded.htReason], [history, opening, halftime]) && expectWellFormed(shown, [history, opening, halftime])
        },
      ),
      { numRuns: RUNS },
    )
  })

  it('a reply that is no JSON list or record gives empty parts, never an exception', async () => {
    serve({ '/h2h': 'rows', '/events': { list: [] }, '/goal-timing?window=30': [1], '/live-stats': 5 })
    const id = nextId()
    expect(await loaders.loadH2H(id, null)).toEqual([])
    expect(await loaders.loadLiveExtras(id, null)).toEqual({ timing: null, events: [], stats: null })
  })
})
