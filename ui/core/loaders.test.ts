import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { BookmakerRow, H2HRow, OddsMarket } from './types'

type Loaders = typeof import('./loaders')

/** What the fake service answers per path: data, or an HTTP failure. */
type Route = { data: unknown } | { status: number; message: string }

const service = vi.hoisted(() => ({
  routes: new Map<string, Route>(),
  calls: [] as { path: string; token: unknown }[],
}))

vi.mock('./shell', () => ({
  invoke: vi.fn(async (name: string, args: { method: string; path: string; token: unknown }) => {
    if (name !== 'api_request') throw new Error(`unexpected command ${name}`)
    service.calls.push({ path: args.path, token: args.token })
    const route = service.routes.get(args.path)
    if (!route) return { status: 404, body: JSON.stringify({ code: 404, message: '无此资源' }), retryAfter: null }
    if ('data' in route) return { status: 200, body: JSON.stringify({ code: 0, message: '', data: route.data }), retryAfter: null }
    return { status: route.status, body: JSON.stringify({ code: route.status, message: route.message }), retryAfter: null }
  }),
}))

let loaders: Loaders

beforeEach(async () => {
  vi.useFakeTimers()
  vi.setSystemTime(Date.UTC(2024, 0, 15, 12, 0))
  service.routes.clear()
  service.calls.length = 0
  // Fresh module state: the loader caches (and the API cache below them) live per document.
  vi.resetModules()
  loaders = await import('./loaders')
})

afterEach(() => {
  vi.useRealTimers()
})

const callsTo = (path: string) => service.calls.filter((c) => c.path === path).length
const row = (bookmaker: string, capturedAt: string, odds: unknown, extra: Partial<BookmakerRow> = {}): BookmakerRow => ({
  bookmaker,
  capturedAt,
  odds: typeof odds === 'string' ? odds : JSON.stringify(odds),
  ...extra,
})
const ah = (home: string, away: string, line = '-0.5', flip = '+0.5') => [
  { value: `Home ${line}`, odd: home },
  { value: `Away ${flip}`, odd: away },
]
const ou = (over: string, under: string, line = '2.5') => [
  { value: `Over ${line}`, odd: over },
  { value: `Under ${line}`, odd: under },
]
const snapshot = (...markets: OddsMarket[]) => ({ data: { markets } })

describe('snapshots and history', () => {
  it('flattens every bookmaker row of the opening snapshot, in order', async () => {
    service.routes.set(
      '/matches/a%2Fb/opening-snapshot',
      snapshot(
        { market: 'Asian Handicap', bookmakers: [row('Crown', 't1', '[]', { handicapLine: -0.5 }), row('Bet365', 't2', '[]')] },
        { market: 'Goal Line', bookmakers: [row('Pinnacle', 't3', '[]')] },
        { market: 'Empty' } as OddsMarket,
      ),
    )
    const points = await loaders.loadOpeningSnapshot('a/b', 'tok')
    expect(points).toEqual([
      { capturedAt: 't1', bookmaker: 'Crown', market: 'Asian Handicap', handicapLine: -0.5, odds: '[]' },
      { capturedAt: 't2', bookmaker: 'Bet365', market: 'Asian Handicap', handicapLine: null, odds: '[]' },
      { capturedAt: 't3', bookmaker: 'Pinnacle', market: 'Goal Line', handicapLine: null, odds: '[]' },
    ])
    expect(service.calls).toEqual([{ path: '/matches/a%2Fb/opening-snapshot', token: 'tok' }])
  })

  it('keeps the half-time source and the reason of an empty half-time snapshot', async () => {
    service.routes.set('/matches/1/ht-snapshot', {
      data: {
        markets: [{ market: 'Asian Handicap', bookmakers: [row('Crown', 't1', '[]', { htSource: 'pre_ht_last_tick' }), row('Bet365', 't2', '[]')] }],
      },
    })
    service.routes.set('/matches/2/ht-snapshot', { data: { reason: 'not_paused_yet' } })
    const one = await loaders.loadHalftimeSnapshot('1', 'tok')
    expect(one.reason).toBeNull()
    expect(one.points.map((p) => p.htSource)).toEqual(['pre_ht_last_tick', null])
    expect(await loaders.loadHalftimeSnapshot('2', 'tok')).toEqual({ points: [], reason: 'not_paused_yet' })
  })

  it('returns the odds history with its points read one by one, and passes failures on', async () => {
    const point = { capturedAt: 't', bookmaker: 'Crown', market: 'Asian Handicap', odds: '[]' }
    const history = { points: [null, point, { ...point, bookmaker: undefined }, { ...point, odds: [{ value: 'Home', odd: '1.9' }], handicapLine: 'x' }], extra: 1 }
    service.routes.set('/matches/1/odds-history?limit=100&mainOnly=true', { data: history })
    service.routes.set('/matches/2/opening-snapshot', { status: 500, message: '服务繁忙' })
    expect(await loaders.loadOddsHistory('1', null)).toEqual({
      points: [
        { ...point, handicapLine: null },
        { ...point, odds: '[{"value":"Home","odd":"1.9"}]', handicapLine: null },
      ],
      extra: 1,
    })
    await expect(loaders.loadOpeningSnapshot('2', null)).rejects.toMatchObject({ name: 'ApiError', message: '服务繁忙' })
  })
})

describe('head-to-head', () => {
  const h2h = (homeScore: number | null, awayScore: number | null, winner: string, referenceTeamIsHome: boolean): H2HRow => ({
    id: 'm',
    matchKickoffTime: '2023-01-01T00:00:00',
    homeTeamName: 'H',
    awayTeamName: 'A',
    homeScore,
    awayScore,
    winner,
    referenceTeamIsHome,
  })

  it('serves the rows from the cache for 5 minutes', async () => {
    service.routes.set('/matches/1/h2h', { data: [h2h(1, 0, 'HOME', true)] })
    await loaders.loadH2H('1', 'tok')
    await vi.advanceTimersByTimeAsync(299000)
    expect(await loaders.loadH2H('1', 'other-token')).toHaveLength(1)
    expect(callsTo('/matches/1/h2h')).toBe(1)
    await vi.advanceTimersByTimeAsync(1000)
    await loaders.loadH2H('1', 'tok')
    expect(callsTo('/matches/1/h2h')).toBe(2)
  })

  it('keeps the readable rows of a list holding nulls and junk, element by element', async () => {
    const good = h2h(2, 1, 'HOME', true)
    service.routes.set('/matches/1/h2h', {
      data: [null, good, 5, { ...good, homeScore: { n: 2 }, awayScore: -1, homeTeamNameI18n: 7 }, { id: 'x', homeTeamName: null }],
    })
    const rows = await loaders.loadH2H('1', null)
    expect(rows).toEqual([
      { ...good, homeTeamNameI18n: null, awayTeamNameI18n: null },
      { ...good, homeScore: null, awayScore: null, homeTeamNameI18n: null, awayTeamNameI18n: null },
    ])
    expect(loaders.summarizeH2H(rows)).toMatchObject({ n: 1, win: 1 })
  })

  it('reads a reply that is not a list as no rows, and stores nothing on failure', async () => {
    service.routes.set('/matches/1/h2h', { data: { rows: [] } })
    expect(await loaders.loadH2H('1', null)).toEqual([])
    service.routes.set('/matches/2/h2h', { status: 503, message: '稍后再试' })
    await expect(loaders.loadH2H('2', null)).rejects.toThrow('稍后再试')
    service.routes.set('/matches/2/h2h', { data: [h2h(0, 0, 'DRAW', false)] })
    expect(await loaders.loadH2H('2', null)).toHaveLength(1)
  })

  it('empties the cache when the 201st match is stored', async () => {
    for (let i = 0; i <= 200; i++) service.routes.set(`/matches/${i}/h2h`, { data: [] })
    for (let i = 0; i < 200; i++) await loaders.loadH2H(String(i), null)
    // Past the API client's own short cache, so any reload reaches the service.
    await vi.advanceTimersByTimeAsync(11000)
    await loaders.loadH2H('0', null)
    expect(callsTo('/matches/0/h2h')).toBe(1)
    await loaders.loadH2H('200', null)
    await loaders.loadH2H('0', null)
    expect(callsTo('/matches/0/h2h')).toBe(2)
  })

  it('tallies results from the current home team side', () => {
    const rows = [
      h2h(1, 1, 'DRAW', true),
      h2h(2, 2, 'DRAW', false),
      h2h(2, 1, 'HOME', true),
      h2h(2, 1, 'HOME', false),
      h2h(0, 3, 'AWAY', false),
      h2h(null, 1, 'AWAY', true),
      h2h(0, 1, 'AWAY', true),
      // The away side won while the current home team was away: a win.
      h2h(1, 2, 'AWAY', false),
    ]
    expect(loaders.summarizeH2H(rows)).toEqual({ n: 7, win: 3, draw: 2, loss: 2, over: 5, odd: 5 })
    expect(loaders.summarizeH2H([])).toEqual({ n: 0, win: 0, draw: 0, loss: 0, over: 0, odd: 0 })
  })

  it.each([
    [1, 3, '33.3%'],
    [2, 3, '66.7%'],
    [3, 3, '100.0%'],
    [0, 0, '0%'],
    [0, 5, '0.0%'],
  ])('percentText(%s, %s) is %s', (part, whole, text) => {
    expect(loaders.percentText(part, whole)).toBe(text)
  })
})

describe('opening lines', () => {
  const OPENING = '/matches/1/opening-snapshot'
  const HT = '/matches/1/ht-snapshot'

  it('takes the earliest row of the first priority bookmaker and Bet365 at half-time', async () => {
    service.routes.set(
      OPENING,
      snapshot(
        {
          market: 'Asian Handicap',
          bookmakers: [
            row('Pinnacle', '2024-01-01T00:00:00', ah('1.70', '2.10')),
            row('Crown', '2024-01-02T00:00:00', ah('1.80', '2.00', '-0.25', '+0.25')),
            row('Crown', '2024-01-01T00:00:00', ah('1.90', '1.90')),
            row('Crown', '2024-01-01T00:00:00', ah('1.99', '1.99')),
          ],
        },
        { market: 'Goal Line', bookmakers: [row('Foo', 't', ou('1.85', '1.95', '3'))] },
      ),
    )
    service.routes.set(
      HT,
      snapshot(
        { market: 'Asian Handicap', bookmakers: [row('Crown', 't', ah('2.0', '1.8', '0.5', '-0.5')), row('Bet365', 'z', ah('1.7', '2.1', '0', '0')), row('Bet365', 'a', ah('9', '9'))] },
        { market: 'Over/Under', bookmakers: [row('SBO', 't', [{ value: 'Over 1.75', odd: '1.9' }])] },
      ),
    )
    expect(await loaders.loadOpeningLines('1', 'tok')).toEqual({
      ah: { line: -0.5, label: '-0.5', a: '1.90', b: '1.90' },
      ou: { line: 3, label: '3', a: '1.85', b: '1.95' },
      htAh: { line: 0, label: '0', a: '1.7', b: '2.1' },
      htOu: { line: 1.75, label: '1.75', a: '1.9', b: '—' },
    })
  })

  it.each([
    ['a bookmaker outside the priority list: the first row', [row('Foo', 'b', ah('1.1', '1.2', '+0.5', '-0.5')), row('Bar', 'a', ah('9', '9'))], { line: 0.5, label: '+0.5', a: '1.1', b: '1.2' }],
    ['values without a line: the row handicapLine', [row('Crown', 'a', [{ value: 'Home', odd: '1.9' }, { value: 'Away', odd: '1.9' }], { handicapLine: -0.25 })], { line: -0.25, label: '-0.25', a: '1.9', b: '1.9' }],
    ['no line anywhere: 0', [row('Crown', 'a', [{ value: 'Home', odd: '1.9' }])], { line: 0, label: '0', a: '1.9', b: '—' }],
    [
      'the home price listed last, after a value that is no text',
      [row('Crown', 'a', [{ value: 5, odd: '9' }, { value: 'Away +0.5', odd: '2.0' }, { value: 'Home -0.5', odd: '1.8' }])],
      { line: -0.5, label: '-0.5', a: '1.8', b: '2.0' },
    ],
    ['prices that do not parse: no line', [row('Crown', 'a', '{broken')], null],
  ])('opening handicap with %s', async (_name, rows, line) => {
    service.routes.set(OPENING, snapshot({ market: 'Asian Handicap', bookmakers: rows }))
    service.routes.set(HT, { data: { reason: 'not_paused_yet' } })
    const lines = await loaders.loadOpeningLines('1', null)
    expect(lines.ah).toEqual(line)
    expect([lines.ou, lines.htAh, lines.htOu]).toEqual([null, null, null])
  })

  it('retries a failed snapshot once after 1500 ms and keeps an empty result for 30 s only', async () => {
    service.routes.set(OPENING, { status: 500, message: '忙' })
    service.routes.set(HT, { status: 500, message: '忙' })
    const pending = loaders.loadOpeningLines('1', null)
    await vi.advanceTimersByTimeAsync(1499)
    expect(callsTo(OPENING)).toBe(1)
    await vi.advanceTimersByTimeAsync(1)
    expect(callsTo(OPENING)).toBe(2)
    await vi.advanceTimersByTimeAsync(1500)
    expect(await pending).toEqual({ ah: null, ou: null, htAh: null, htOu: null })
    expect([callsTo(OPENING), callsTo(HT)]).toEqual([2, 2])

    service.routes.set(OPENING, snapshot({ market: 'Over/Under', bookmakers: [row('Crown', 'a', ou('1.9', '1.9'))] }))
    service.routes.set(HT, { data: {} })
    await vi.advanceTimersByTimeAsync(29000)
    expect((await loaders.loadOpeningLines('1', null)).ou).toBeNull()
    await vi.advanceTimersByTimeAsync(1000)
    // Over/under rows only: no handicap line comes of them.
    expect(await loaders.loadOpeningLines('1', null)).toEqual({ ah: null, ou: { line: 2.5, label: '2.5', a: '1.9', b: '1.9' }, htAh: null, htOu: null })
    expect(callsTo(OPENING)).toBe(3)
    // A total line alone is a line: kept for 5 minutes, not 30 s.
    await vi.advanceTimersByTimeAsync(299000)
    await loaders.loadOpeningLines('1', null)
    expect(callsTo(OPENING)).toBe(3)
  })

  it('succeeds on the retry and keeps a result with a line for 5 minutes', async () => {
    service.routes.set(OPENING, { status: 502, message: '网关' })
    service.routes.set(HT, { data: {} })
    const pending = loaders.loadOpeningLines('1', null)
    await vi.advanceTimersByTimeAsync(100)
    service.routes.set(OPENING, snapshot({ market: 'Asian Handicap', bookmakers: [row('Crown', 'a', ah('1.9', '1.9'))] }))
    await vi.advanceTimersByTimeAsync(1400)
    expect((await pending).ah?.line).toBe(-0.5)
    await vi.advanceTimersByTimeAsync(299000)
    await loaders.loadOpeningLines('1', null)
    expect(callsTo(OPENING)).toBe(2)
    await vi.advanceTimersByTimeAsync(1000)
    await loaders.loadOpeningLines('1', null)
    expect(callsTo(OPENING)).toBe(3)
  })
})

describe('live extras', () => {
  const events = Array.from({ length: 20 }, (_, i) => ({ id: i, type: 'CORNER', minute: i, side: 'home', teamId: 1 }))

  it('loads timing, the last 8 events and statistics, cached for 30 s', async () => {
    const timing = { home: [{ seg: '0-15', scoredPct: 10, concededPct: 5 }], away: [] }
    service.routes.set('/matches/1/goal-timing?window=30', { data: timing })
    service.routes.set('/matches/1/events', { data: events })
    service.routes.set('/matches/1/live-stats', { data: { homeShots: 4, firstHalf: '{}' } })
    const extras = await loaders.loadLiveExtras('1', 'tok')
    expect(extras).toMatchObject({ timing, events: events.slice(12), stats: { homeShots: 4, awayShots: null, firstHalf: '{}' } })
    await vi.advanceTimersByTimeAsync(29999)
    await loaders.loadLiveExtras('1', 'tok')
    expect(service.calls).toHaveLength(3)
    await vi.advanceTimersByTimeAsync(1)
    await loaders.loadLiveExtras('1', 'tok')
    expect(service.calls).toHaveLength(6)
  })

  it.each([
    ['every part failing', undefined, undefined, undefined],
    ['replies of the wrong shape', { data: { home: 'x' } }, { data: { list: [] } }, { data: 'none' }],
  ])('gives empty parts for %s', async (_name, timing, evts, stats) => {
    if (timing) service.routes.set('/matches/1/goal-timing?window=30', timing)
    if (evts) service.routes.set('/matches/1/events', evts)
    if (stats) service.routes.set('/matches/1/live-stats', stats)
    expect(await loaders.loadLiveExtras('1', null)).toEqual({ timing: null, events: [], stats: null })
  })

  it('keeps only well-formed events, segments and figures, so a null element never reaches the tip', async () => {
    const seg = { seg: '0-15', scoredPct: 10, concededPct: 5 }
    service.routes.set('/matches/1/goal-timing?window=30', { data: { home: [null, seg, { seg: {}, scoredPct: 1 }], away: [7, seg] } })
    service.routes.set('/matches/1/events', {
      data: [null, { id: 1, minute: 12, side: 'home' }, { id: 2, type: 'CORNER', side: 'away', minute: '12' }, 'GOAL', { id: 3, type: 'GOAL', minute: 30, extra: { x: 1 }, side: 'home', teamId: 1 }],
    })
    service.routes.set('/matches/1/live-stats', { data: { homePossession: { v: 55 }, awayPossession: 45, homeShots: 'x', firstHalf: 3 } })
    const extras = await loaders.loadLiveExtras('1', null)
    expect(extras.timing).toEqual({ home: [seg], away: [seg] })
    expect(extras.events).toEqual([
      { id: 2, type: 'CORNER', minute: null, extra: null, side: 'away', teamId: null },
      { id: 3, type: 'GOAL', minute: 30, extra: null, side: 'home', teamId: 1 },
    ])
    expect(extras.stats).toMatchObject({ homePossession: null, awayPossession: 45, homeShots: null, firstHalf: null })
  })
})

describe('cached results', () => {
  const market = (name: string, ...rows: BookmakerRow[]): OddsMarket => ({ market: name, bookmakers: rows })

  beforeEach(() => {
    const meeting = (id: string, homeScore: number) => ({ id, homeTeamName: 'H', awayTeamName: 'A', homeScore, awayScore: 0 })
    service.routes.set('/matches/1/h2h', { data: [meeting('b', 2), meeting('a', 1)] })
    const lines = snapshot(market('Asian Handicap', row('Bet365', '2024-01-15T10:00:00', ah('1.90', '1.95'))))
    service.routes.set('/matches/1/opening-snapshot', lines)
    service.routes.set('/matches/1/ht-snapshot', lines)
    service.routes.set('/matches/1/goal-timing?window=30', { data: { home: [{ seg: '0-15', scoredPct: 1, concededPct: 2 }], away: [] } })
    service.routes.set('/matches/1/events', { data: [{ id: 2, type: 'GOAL', minute: 9 }, { id: 1, type: 'CORNER', minute: 3 }] })
    service.routes.set('/matches/1/live-stats', { data: { homeShots: 4 } })
  })

  // Each caller edits what it got the way views do: sorting, changing and adding.
  it.each<[string, (l: Loaders) => Promise<unknown>, (v: never) => void]>([
    ['loadH2H', (l) => l.loadH2H('1', 'tok'), (rows: Array<{ id: string }>) => (rows.sort((x, y) => x.id.localeCompare(y.id)), rows.pop())],
    ['loadOpeningLines', (l) => l.loadOpeningLines('1', 'tok'), (v: { ah: { a: string }; ou: unknown }) => ((v.ah.a = 'edited'), (v.ou = 'x'))],
    ['loadLiveExtras', (l) => l.loadLiveExtras('1', 'tok'), (v: { events: unknown[]; stats: { homeShots: number } }) => (v.events.reverse(), (v.stats.homeShots = 99))],
  ])('%s hands every caller its own copy', async (_name, load, edit) => {
    const first = await load(loaders)
    const pristine = structuredClone(first)
    edit(first as never)
    const second = await load(loaders)
    expect(second).toEqual(pristine)
    edit(second as never)
    expect(await load(loaders)).toEqual(pristine)
    // All from the cache: one request per resource.
    expect(new Set(service.calls.map((c) => c.path)).size).toBe(service.calls.length)
  })
})
