import fc from 'fast-check'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import {
  classifyFeedMessage,
  foldOdds,
  isOddsStale,
  latestCapturedAt,
  limitIds,
  LiveSubscriptions,
  mergeLiveUpdate,
  mergeOddsUpdate,
  needsPollingFallback,
  openFeed,
  parseCapturedAt,
  POLL_FALLBACK_MS,
} from './feed'
import type { LiveUpdate, Match, OddsSummary, OddsUpdate } from './types'

const WS_BASE = 'ws://127.0.0.1:7070/ws'

vi.mock('./shell', () => ({
  invoke: vi.fn(async (name: string) => {
    if (name === 'get_endpoints') return { apiBase: 'http://127.0.0.1:7070/api/vuvidere', wsBase: WS_BASE }
    throw new Error(`unexpected command ${name}`)
  }),
}))

/** Stands in for the browser's WebSocket: the test plays the server. */
class FakeSocket {
  static all: FakeSocket[] = []
  readonly sent: unknown[] = []
  closed = false
  onopen: ((e: unknown) => void) | null = null
  onmessage: ((e: { data: unknown }) => void) | null = null
  onerror: ((e: unknown) => void) | null = null
  onclose: ((e: unknown) => void) | null = null

  constructor(readonly url: string) {
    FakeSocket.all.push(this)
  }

  send(text: string): void {
    this.sent.push(JSON.parse(text))
  }

  close(): void {
    if (this.closed) return
    this.closed = true
    queueMicrotask(() => this.onclose?.({}))
  }

  // Server side.
  accept(): void {
    this.onopen?.({})
  }

  push(frame: unknown): void {
    this.onmessage?.({ data: typeof frame === 'string' ? frame : JSON.stringify(frame) })
  }

  drop(): void {
    this.closed = true
    this.onclose?.({})
  }

  static last(): FakeSocket {
    const socket = FakeSocket.all.at(-1)
    if (!socket) throw new Error('no socket opened')
    return socket
  }
}

const settle = () => vi.advanceTimersByTimeAsync(0)

beforeEach(() => {
  vi.useFakeTimers()
  FakeSocket.all = []
  vi.stubGlobal('WebSocket', FakeSocket)
})

afterEach(() => {
  vi.unstubAllGlobals()
  vi.useRealTimers()
})

describe('openFeed', () => {
  it('connects to {wsBase}/feed with the token percent-encoded', async () => {
    const feed = openFeed('a b&c/=', () => {}, () => {})
    await settle()
    expect(FakeSocket.last().url).toBe(`${WS_BASE}/feed?token=a%20b%26c%2F%3D`)
    feed.close()
  })

  it('backs off 2, 4, 8, 16, 30, 30 s and starts again at 2 s after an open', async () => {
    const status: boolean[] = []
    const feed = openFeed('t', () => {}, (c) => status.push(c))
    await settle()
    const waitBeforeNextSocket = async (): Promise<number> => {
      const count = FakeSocket.all.length
      FakeSocket.last().drop()
      let waited = 0
      while (FakeSocket.all.length === count) {
        await vi.advanceTimersByTimeAsync(1000)
        waited += 1000
        if (waited > 60000) throw new Error('no reconnect')
      }
      return waited
    }
    const waits: number[] = []
    for (let i = 0; i < 6; i++) waits.push(await waitBeforeNextSocket())
    expect(waits).toEqual([2000, 4000, 8000, 16000, 30000, 30000])
    FakeSocket.last().accept()
    expect(await waitBeforeNextSocket()).toBe(2000)
    expect(status.filter((c) => c)).toHaveLength(1)
    expect(status.filter((c) => !c)).toHaveLength(7)
    feed.close()
  })

  it('sends the whole list on every open and nothing while closed', async () => {
    const feed = openFeed('t', () => {}, () => {})
    feed.setSubs(['1', '2'])
    await settle()
    const first = FakeSocket.last()
    feed.setSubs(['2', '3'])
    expect(first.sent).toEqual([])
    first.accept()
    expect(first.sent).toEqual([{ op: 'sub', ids: ['2', '3'] }])
    first.drop()
    feed.setSubs([])
    await vi.advanceTimersByTimeAsync(2000)
    FakeSocket.last().accept()
    expect(FakeSocket.last().sent).toEqual([{ op: 'sub', ids: [] }])
    feed.close()
  })

  it('sends only the differences while open, removals first', async () => {
    const feed = openFeed('t', () => {}, () => {})
    feed.setSubs(['a', 'b'])
    await settle()
    const socket = FakeSocket.last()
    socket.accept()
    feed.setSubs(['b', 'c'])
    feed.setSubs(['b', 'c'])
    feed.setSubs(['c'])
    feed.setSubs(['c', 'd', 'e'])
    expect(socket.sent).toEqual([
      { op: 'sub', ids: ['a', 'b'] },
      { op: 'unsub', ids: ['a'] },
      { op: 'sub', ids: ['c'] },
      { op: 'unsub', ids: ['b'] },
      { op: 'sub', ids: ['d', 'e'] },
    ])
    feed.close()
  })

  it('passes updates on with the match id as text and drops malformed frames', async () => {
    const received: [string, string, unknown][] = []
    const feed = openFeed('t', (id, channel, data) => received.push([id, channel, data]), () => {})
    await settle()
    const socket = FakeSocket.last()
    socket.accept()
    socket.push({ matchId: 123, channel: 'live', data: { status: 'HT', score: { home: 1, away: 0 } } })
    socket.push({ matchId: 'x9', channel: 'odds', data: 'plain' })
    socket.push('{not json')
    socket.push({ matchId: 1, data: {} })
    socket.push({ matchId: 1, channel: 5, data: {} })
    socket.push({ matchId: null, channel: 'live', data: {} })
    socket.push({ channel: 'live', data: {} })
    socket.push({ error: 'something else' })
    socket.push([1, 2])
    expect(received).toEqual([
      ['123', 'live', { matchId: '123', status: 'HT', score: { home: 1, away: 0 } }],
      ['x9', 'odds', 'plain'],
    ])
    expect(classifyFeedMessage(received[0]![2])).toEqual({
      kind: 'live',
      data: { matchId: '123', score: '{"home":1,"away":0}', status: 'PAUSED', statusShort: 'HT', elapsed: null, capturedAt: null },
    })
    feed.close()
  })

  it('stops for good when the server refuses the token', async () => {
    const status: boolean[] = []
    openFeed('t', () => {}, (c) => status.push(c))
    await settle()
    const socket = FakeSocket.last()
    socket.accept()
    socket.push({ error: 'unauthorized' })
    await vi.advanceTimersByTimeAsync(120000)
    expect(socket.closed).toBe(true)
    expect(FakeSocket.all).toHaveLength(1)
    expect(status).toEqual([true, false])
  })

  it('closes on a socket error and reconnects', async () => {
    const feed = openFeed('t', () => {}, () => {})
    await settle()
    FakeSocket.last().onerror?.({})
    expect(FakeSocket.last().closed).toBe(true)
    await vi.advanceTimersByTimeAsync(2000)
    expect(FakeSocket.all).toHaveLength(2)
    feed.close()
  })

  it('close cancels a pending reconnect and never opens again', async () => {
    const feed = openFeed('t', () => {}, () => {})
    await settle()
    FakeSocket.last().drop()
    feed.close()
    await vi.advanceTimersByTimeAsync(120000)
    expect(FakeSocket.all).toHaveLength(1)
  })

  it('never connects when closed before the endpoint lookup ends', async () => {
    const feed = openFeed('t', () => {}, () => {})
    feed.close()
    await vi.advanceTimersByTimeAsync(60000)
    expect(FakeSocket.all).toHaveLength(0)
  })
})

describe('LiveSubscriptions', () => {
  function subject() {
    const status: [string, boolean][] = []
    const messages: [string, unknown][] = []
    const subs = new LiveSubscriptions({
      onMessage: (id, data) => messages.push([id, data]),
      onStatus: (id, connected) => status.push([id, connected]),
    })
    return { subs, status, messages }
  }

  it('announces ids as waiting, then connected when the feed opens', async () => {
    const { subs, status, messages } = subject()
    await subs.sync(['1', '2', '1'], 'tok')
    await settle()
    expect(status).toEqual([
      ['1', false],
      ['2', false],
    ])
    expect(subs.connectedCount()).toBe(0)
    expect(needsPollingFallback(subs.connectedCount(), 2)).toBe(true)
    const socket = FakeSocket.last()
    socket.accept()
    expect(socket.sent).toEqual([{ op: 'sub', ids: ['1', '2'] }])
    expect(status.slice(2)).toEqual([
      ['1', true],
      ['2', true],
    ])
    expect([subs.connectedCount(), subs.size, subs.isConnected('2'), subs.isConnected('3')]).toEqual([2, 2, true, false])
    socket.push({ matchId: 1, channel: 'c', data: { x: 1 } })
    expect(messages).toEqual([['1', { x: 1, matchId: '1' }]])
    socket.drop()
    expect(status.slice(4)).toEqual([
      ['1', false],
      ['2', false],
    ])
    expect(needsPollingFallback(subs.connectedCount(), 2)).toBe(true)
    subs.dispose()
  })

  it('moves to a new list with the same connection', async () => {
    const { subs, status } = subject()
    await subs.sync(['a', 'b'], 'tok')
    await settle()
    const socket = FakeSocket.last()
    socket.accept()
    status.length = 0
    await subs.sync(['b', 'c'], 'tok')
    expect(FakeSocket.all).toHaveLength(1)
    expect(status).toEqual([
      ['a', false],
      ['c', true],
    ])
    expect(subs.ids()).toEqual(['b', 'c'])
    expect(socket.sent.slice(1)).toEqual([
      { op: 'unsub', ids: ['a'] },
      { op: 'sub', ids: ['c'] },
    ])
    subs.dispose()
  })

  it('subscribes the first 1000 distinct ids of 1200', async () => {
    const { subs } = subject()
    const ids = Array.from({ length: 1200 }, (_, i) => String(i % 1100))
    await subs.sync(ids, 'tok')
    await settle()
    FakeSocket.last().accept()
    const expected = Array.from({ length: 1000 }, (_, i) => String(i))
    expect(subs.ids()).toEqual(expected)
    expect(FakeSocket.last().sent).toEqual([{ op: 'sub', ids: expected }])
    expect(limitIds(['x', 'x', 'y', 'z'], 2)).toEqual(['x', 'y'])
    subs.dispose()
  })

  it('replaces the connection when the token changes, without announcing the old set', async () => {
    const { subs, status, messages } = subject()
    await subs.sync(['a', 'b'], 'old')
    await settle()
    const oldSocket = FakeSocket.last()
    oldSocket.accept()
    status.length = 0
    await subs.sync(['b', 'c'], 'new')
    await settle()
    expect(oldSocket.closed).toBe(true)
    expect(FakeSocket.all).toHaveLength(2)
    expect(FakeSocket.last().url).toContain('token=new')
    expect(status).toEqual([
      ['b', false],
      ['c', false],
    ])
    // The replaced connection's last words reach nobody.
    oldSocket.push({ matchId: 'b', channel: 'c', data: {} })
    expect(messages).toEqual([])
    FakeSocket.last().accept()
    expect(status.slice(2)).toEqual([
      ['b', true],
      ['c', true],
    ])
    subs.dispose()
  })

  it.each([
    ['from a token to none', 'tok', null, ''],
    ['from none to a token', null, 'tok', 'tok'],
  ])('opens a new connection %s', async (_name, first, second, sentToken) => {
    const { subs } = subject()
    await subs.sync([], first)
    await settle()
    await subs.sync([], second)
    await settle()
    expect(FakeSocket.all).toHaveLength(2)
    expect(FakeSocket.last().url).toBe(`${WS_BASE}/feed?token=${sentToken}`)
    subs.dispose()
  })

  it('applies requests in call order and goes on after one fails', async () => {
    let fail = true
    const subs = new LiveSubscriptions({
      onMessage: () => {},
      onStatus: () => {
        if (fail) {
          fail = false
          throw new Error('listener failed')
        }
      },
    })
    const first = subs.sync(['a'], 't1')
    const second = subs.sync(['b', 'c'], 't2')
    const third = subs.sync(['c'], 't2')
    await expect(first).rejects.toThrow('listener failed')
    await second
    await third
    expect(subs.lastToken).toBe('t2')
    expect(subs.ids()).toEqual(['c'])
    subs.dispose()
  })

  it('the latest request wins over one still waiting for its token', async () => {
    const { subs } = subject()
    let release: (token: string) => void = () => {}
    const waiting = subs.sync(['a', 'b'], new Promise<string>((resolve) => (release = resolve)))
    // The idle pause empties the list while the first request waits for a token refresh.
    await subs.sync([], '')
    release('tok')
    await waiting
    expect(subs.ids()).toEqual([])
    // Nothing newer: a request with an awaited token applies; an empty token subscribes nothing.
    await subs.sync(['c'], Promise.resolve('tok'))
    expect([subs.ids(), subs.lastToken]).toEqual([['c'], 'tok'])
    await subs.sync(['d'], Promise.resolve(null))
    expect([subs.ids(), subs.lastToken]).toEqual([[], ''])
    // A token known to be absent (signed out) is no refresh that failed: the ids are subscribed without one.
    await subs.sync(['e'], null)
    expect([subs.ids(), subs.lastToken]).toEqual([['e'], null])
    subs.dispose()
  })

  it('dispose closes the feed and ignores later requests', async () => {
    const { subs, status } = subject()
    await subs.sync(['a'], 'tok')
    await settle()
    const socket = FakeSocket.last()
    socket.accept()
    status.length = 0
    subs.dispose()
    await subs.sync(['a', 'b'], 'other')
    await vi.advanceTimersByTimeAsync(60000)
    expect(socket.closed).toBe(true)
    expect(FakeSocket.all).toHaveLength(1)
    expect([subs.size, subs.connectedCount(), status.length]).toEqual([0, 0, 0])
  })
})

describe('classifyFeedMessage', () => {
  it.each([
    ['a short status in status', { matchId: '1', status: '2H', score: null, elapsed: 67 }, { status: 'IN_PLAY', statusShort: '2H', score: null, elapsed: 67 }],
    ['an unknown long status', { matchId: '1', status: 'SUSPENDED', score: '{"home":0,"away":0}' }, { status: 'SUSPENDED', statusShort: null, score: '{"home":0,"away":0}' }],
    ['HT', { matchId: '1', status: 'HT', score: { home: 1, away: 0 } }, { status: 'PAUSED', statusShort: 'HT', score: '{"home":1,"away":0}' }],
    ['FT', { matchId: '1', status: 'FT', score: 5 }, { status: 'FINISHED', statusShort: 'FT', score: null }],
    ['NS', { matchId: '1', status: 'NS', score: null }, { status: 'NS', statusShort: 'NS' }],
    ['a long and a short status', { matchId: '1', status: 'IN_PLAY', statusShort: '1H', score: null, elapsed: 'x', capturedAt: '2024-01-01T00:00:00' }, { status: 'IN_PLAY', statusShort: '1H', elapsed: null, capturedAt: '2024-01-01T00:00:00' }],
  ])('reads a live update with %s', (_name, value, expected) => {
    const result = classifyFeedMessage(value)
    expect(result.kind).toBe('live')
    expect(result.kind === 'live' && result.data).toMatchObject({ matchId: '1', ...expected })
  })

  it.each([
    ['an array of items', [{ value: 'Home -0.5', odd: '1.9' }], '[{"value":"Home -0.5","odd":"1.9"}]'],
    ['a JSON text', '[]', '[]'],
  ])('reads an odds update with %s', (_name, odds, text) => {
    expect(
      classifyFeedMessage({ matchId: '7', market: 'Asian Handicap', bookmaker: 5, handicapLine: Infinity, odds, capturedAt: '2024-01-01T00:00:00Z' }),
    ).toEqual({
      kind: 'odds',
      data: { matchId: '7', market: 'Asian Handicap', bookmaker: null, handicapLine: null, odds: text, capturedAt: '2024-01-01T00:00:00Z' },
    })
  })

  it.each([
    ['null', null],
    ['a text', 'IN_PLAY'],
    ['an array', []],
    ['odds without prices', { matchId: '1', market: 'Asian Handicap', odds: 3 }],
    ['odds with a numeric match id', { matchId: 1, market: 'Asian Handicap', odds: '[]' }],
    ['a live update without a score key', { matchId: '1', status: 'IN_PLAY' }],
    ['a live update without a match id', { status: 'IN_PLAY', score: null }],
    ['neither kind', { matchId: '1', status: 5, score: null }],
  ])('calls %s unknown', (_name, value) => {
    expect(classifyFeedMessage(value)).toEqual({ kind: 'unknown' })
  })
})

describe('merges', () => {
  const match: Match = {
    id: '1',
    leagueName: 'L',
    homeTeamName: 'H',
    awayTeamName: 'A',
    homeTeamId: 10,
    awayTeamId: 11,
    kickoffTime: '2024-01-15T12:30:00',
    status: 'IN_PLAY',
    statusShort: '1H',
    elapsed: 30,
    score: '{"home":1,"away":0}',
  }
  const live = (over: Partial<LiveUpdate>): LiveUpdate => ({
    matchId: '1',
    score: null,
    status: 'PAUSED',
    statusShort: null,
    elapsed: null,
    capturedAt: null,
    ...over,
  })

  it.each([
    ['keeps the old score and minute when the update has none', live({}), { score: '{"home":1,"away":0}', status: 'PAUSED', statusShort: null, elapsed: 30 }],
    ['takes the pushed score and minute', live({ score: '{"home":2,"away":0}', status: 'IN_PLAY', statusShort: '2H', elapsed: 50 }), { score: '{"home":2,"away":0}', status: 'IN_PLAY', statusShort: '2H', elapsed: 50 }],
  ])('mergeLiveUpdate %s', (_name, update, fields) => {
    const merged = mergeLiveUpdate(match, update)
    expect(merged).toEqual({ ...match, ...fields })
    expect(match.status).toBe('IN_PLAY')
  })

  const odds = (over: Partial<OddsUpdate>): OddsUpdate => ({
    matchId: '1',
    market: 'Asian Handicap',
    bookmaker: 'Crown',
    handicapLine: null,
    odds: '[]',
    capturedAt: '2024-01-15T12:30:00',
    ...over,
  })
  const at = Date.UTC(2024, 0, 15, 12, 30)
  const before: OddsSummary = { ah: null, ou: { overOdd: '1', underOdd: '2', line: 2, label: '2' }, at: 5 }

  it.each([
    [
      'takes a handicap from the values',
      odds({ odds: '[{"value":"Home -0.5","odd":"1.9"},{"value":"Away +0.5","odd":"2.0"}]' }),
      { ...before, ah: { homeOdd: '1.9', awayOdd: '2.0', line: -0.5, homeLets: true, label: '-0.5' }, at },
    ],
    [
      'takes a separately given handicap line',
      odds({ odds: '[{"value":"Home","odd":"1.9"},{"value":"Away","odd":"2.0"}]', handicapLine: -0.25 }),
      { ...before, ah: { homeOdd: '1.9', awayOdd: '2.0', line: -0.25, homeLets: true, label: '-0.25' }, at },
    ],
    [
      'takes a goal line under the name "Goal Line"',
      odds({ market: 'Goal Line', odds: '[{"value":"Over","odd":"1.8"},{"value":"Under","odd":"2.1"}]', handicapLine: 3, capturedAt: 'garbage' }),
      { ...before, ou: { overOdd: '1.8', underOdd: '2.1', line: 3, label: '3' } },
    ],
    ['ignores "Match Winner"', odds({ market: 'Match Winner', odds: '[{"value":"Home","odd":"1.5"}]' }), before],
    ['ignores a corner line, though its prices read as a goal line', odds({ market: 'Corner Line Half', odds: '[{"value":"Over 4.5","odd":"1.8"},{"value":"Under 4.5","odd":"2.0"}]' }), before],
    ['ignores unparsable prices', odds({ odds: '{oops', handicapLine: 1 }), before],
    ['ignores a handicap without any line', odds({ odds: '[{"value":"Home","odd":"1.9"},{"value":"Away","odd":"2.0"}]' }), before],
  ])('mergeOddsUpdate %s', (_name, update, expected) => {
    expect(mergeOddsUpdate(before, update)).toEqual(expected)
  })

  it('starts an empty summary when there is none', () => {
    expect(mergeOddsUpdate(null, odds({ market: 'Over/Under', odds: '[{"value":"Over 2.5","odd":"1.8"},{"value":"Under 2.5","odd":"2.1"},7]' }))).toEqual({
      ah: null,
      ou: { overOdd: '1.8', underOdd: '2.1', line: 2.5, label: '2.5' },
      at,
    })
  })

  const ahOdds = (home: string, away: string) => JSON.stringify([{ value: 'Home -0.5', odd: home }, { value: 'Away +0.5', odd: away }])
  const line = (home: string, away: string) => ({ homeOdd: home, awayOdd: away, line: -0.5, homeLets: true, label: '-0.5' })

  it.each([
    ['the newest readable line of each market wins', [odds({ odds: ahOdds('1.8', '2.0') }), odds({ odds: ahOdds('1.9', '1.9'), capturedAt: null })], { ...before, ah: line('1.9', '1.9'), at }],
    ['a newer update that does not read leaves the older line', [odds({ odds: ahOdds('1.8', '2.0'), capturedAt: null }), odds({ odds: '{oops', capturedAt: '2024-01-15T12:31:00' })], { ...before, ah: line('1.8', '2.0') }],
    ['the capture time comes from an older update of a settled market', [odds({ odds: ahOdds('1.8', '2.0') }), odds({ odds: ahOdds('1.9', '1.9'), capturedAt: 'garbage' }), odds({ market: 'Over/Under', odds: '[]', capturedAt: '2024-01-15T12:45:00' })], { ...before, ah: line('1.9', '1.9'), at }],
  ] as const)('foldOdds: %s', (_name, updates, expected) => {
    expect(foldOdds(before, updates)).toEqual(expected)
  })

  it('folds no update to no new summary, and updates that read as no line to the summary itself', () => {
    expect(foldOdds({ ah: null, ou: null }, [])).toBeNull()
    const unread = [odds({ market: 'Match Winner' }), odds({ odds: '{oops' })]
    expect(foldOdds(before, unread)).toBe(before)
    expect(mergeOddsUpdate(before, unread[1]!)).toBe(before)
  })

  it('folds any run of odds updates to what merging them in turn gives', () => {
    const update = fc.record({
      matchId: fc.constant('m'),
      market: fc.constantFrom('Asian Handicap', 'Goal Line', 'Over/Under', 'Match Winner'),
      bookmaker: fc.constant('Bet365'),
      handicapLine: fc.constantFrom(null, -0.25, 2.5),
      odds: fc.constantFrom(
        ahOdds('1.90', '1.95'),
        JSON.stringify([{ value: 'Home -1', odd: '2.10' }, { value: 'Away +1', odd: 'null' }]),
        JSON.stringify([{ value: 'Over 2.5', odd: '1.85' }, { value: 'Under 2.5', odd: '2.00' }]),
        JSON.stringify([{ value: 'Home', odd: '1.70' }, { value: 'Away', odd: '2.20' }]),
        '[1,2',
        '',
      ),
      capturedAt: fc.constantFrom(null, '', 'NaN', '2026-12-15T04:00:00Z', '2026-12-15T04:01:00', '2026-12-15T03:59:00+08:00'),
    })
    const start = fc.constantFrom(null, { ah: null, ou: null }, { ah: null, ou: null, at: 5 })
    fc.assert(
      fc.property(start, fc.array(update, { maxLength: 12 }), (summary, updates) => {
        let inTurn: OddsSummary | null = summary
        for (const u of updates) inTurn = mergeOddsUpdate(inTurn, u)
        expect(foldOdds(summary, updates)).toEqual(updates.length === 0 ? null : inTurn)
      }),
    )
  })
})

describe('capture times and fallback', () => {
  it.each([
    ['2024-01-15T12:30:00', Date.UTC(2024, 0, 15, 12, 30)],
    ['2024-01-15T12:30:00+08:00', Date.UTC(2024, 0, 15, 4, 30)],
    ['', null],
    [null, null],
    ['yesterday', null],
  ])('parseCapturedAt(%j) is %s', (text, ms) => {
    expect(parseCapturedAt(text)).toBe(ms)
  })

  it('finds the newest readable capture time over every row', () => {
    const markets = [
      { market: 'A', bookmakers: [{ bookmaker: 'x', odds: '[]', capturedAt: '2024-01-15T12:30:00' }] },
      { market: 'B', bookmakers: [{ bookmaker: 'y', odds: '[]', capturedAt: '2024-01-15T12:31:00+08:00' }, { bookmaker: 'z', odds: '[]', capturedAt: 'bad' }] },
      { market: 'C', bookmakers: [{ bookmaker: 'w', odds: '[]', capturedAt: '2024-01-15T12:40:00Z' }] },
    ]
    expect(latestCapturedAt(markets)).toBe(Date.UTC(2024, 0, 15, 12, 40))
    expect(latestCapturedAt([{ market: 'A', bookmakers: [{ bookmaker: 'z', odds: '[]', capturedAt: 'bad' }] }])).toBeNull()
    expect(latestCapturedAt([])).toBeNull()
  })

  const now = Date.UTC(2024, 0, 15, 13, 0)
  it.each([
    [now - 601000, true, true],
    [now - 600000, true, false],
    [now - 601000, false, false],
    [null, true, false],
  ])('isOddsStale(at %s, live %s) is %s', (at, isLiveMatch, stale) => {
    expect(isOddsStale(at, now, isLiveMatch)).toBe(stale)
  })

  it.each([
    [0, 3, true],
    [3, 3, false],
    [0, 0, false],
  ])('needsPollingFallback(%s, %s) is %s', (connected, wanted, poll) => {
    expect(needsPollingFallback(connected, wanted)).toBe(poll)
  })

  it('polls every 30 s', () => {
    expect(POLL_FALLBACK_MS).toBe(30000)
  })
})

describe('bad frames', () => {
  const garbage: unknown[] = [undefined, null, 0, '', '{', [], {}, { matchId: {}, market: [], status: {}, score: undefined }]

  it.each(garbage.map((g) => [g]))('classifying and merging %j never throws', (value) => {
    expect(() => {
      classifyFeedMessage(value)
      classifyFeedMessage({ matchId: '1', market: 'Asian Handicap', odds: value, handicapLine: value, capturedAt: value })
      classifyFeedMessage({ matchId: '1', status: 'IN_PLAY', score: value, elapsed: value, statusShort: value })
      mergeOddsUpdate(null, { matchId: '1', market: 'Goal Line', bookmaker: null, handicapLine: 2.5, odds: String(value), capturedAt: null })
      latestCapturedAt(value as never)
      latestCapturedAt([{ market: 'x', bookmakers: [value] }] as never)
    }).not.toThrow()
  })
})
