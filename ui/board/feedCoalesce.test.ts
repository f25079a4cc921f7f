import fc from 'fast-check'
import { describe, expect, it } from 'vitest'
import { foldOdds, mergeLiveUpdate, mergeOddsUpdate } from '../core/feed'
import type { FeedMessage, LiveUpdate, Match, OddsUpdate } from '../core/types'
import { composeLive, groupByMatch, passedScores } from './feedCoalesce'

const score = (home: number, away: number) => JSON.stringify({ fulltime: { home, away } })

function live(matchId: string, over: Partial<LiveUpdate>): { matchId: string; message: FeedMessage } {
  const data: LiveUpdate = { matchId, score: null, status: '1H', statusShort: '1H', elapsed: null, capturedAt: null, ...over }
  return { matchId, message: { kind: 'live', data } }
}

function odds(matchId: string, over: Partial<OddsUpdate>): { matchId: string; message: FeedMessage } {
  const data: OddsUpdate = {
    matchId,
    market: 'Asian Handicap',
    bookmaker: 'Bet365',
    handicapLine: null,
    odds: JSON.stringify([
      { value: 'Home -0.5', odd: '1.90' },
      { value: 'Away +0.5', odd: '1.95' },
    ]),
    capturedAt: null,
    ...over,
  }
  return { matchId, message: { kind: 'odds', data } }
}

const ah = (line: string, home: string, away: string) =>
  JSON.stringify([
    { value: `Home ${line}`, odd: home },
    { value: `Away ${line.startsWith('-') ? '+' + line.slice(1) : '-' + line.slice(1)}`, odd: away },
  ])

describe('a flood folded per match', () => {
  // A thousand messages: one match changes every live field and its prices in
  // every one, two others send one message each, in between.
  const flood: { matchId: string; message: FeedMessage }[] = []
  flood.push(live('b', { score: score(0, 0), status: '2H', statusShort: '2H', elapsed: 50 }))
  for (let i = 1; i <= 1000; i++) {
    flood.push(live('a', { score: score(i % 3, i % 2), status: i % 2 ? '1H' : '2H', statusShort: `S${i}`, elapsed: i }))
    flood.push(odds('a', { odds: ah('-0.5', (1 + i / 1000).toFixed(3), '1.80'), capturedAt: `2026-12-15T04:${String(i % 60).padStart(2, '0')}:00Z` }))
    if (i === 500) flood.push(odds('c', { odds: ah('-1', '2.10', '1.70') }))
  }
  flood.push({ matchId: 'd', message: { kind: 'unknown' } })

  it('keeps one group per match in order of first arrival, dropping nothing of the others', () => {
    const groups = groupByMatch(flood)
    expect(groups.map((g) => [g.matchId, g.live.length, g.odds.length])).toEqual([
      ['b', 1, 0],
      ['a', 1000, 1000],
      ['c', 0, 1],
    ])
  })

  it('applies only the last state of the flooded match, equal to applying every message in turn', () => {
    const start: Match = { id: 'a', score: score(0, 0), status: 'NS', statusShort: 'NS', elapsed: null } as Match
    const [, a] = groupByMatch(flood)
    let inTurn = start
    for (const u of a!.live) inTurn = mergeLiveUpdate(inTurn, u)
    const once = mergeLiveUpdate(start, composeLive(a!.live)!)
    expect(once).toEqual(inTurn)
    expect(once).toMatchObject({ score: score(1000 % 3, 0), status: '2H', statusShort: 'S1000', elapsed: 1000 })
    let summaryInTurn = null
    for (const u of a!.odds) summaryInTurn = mergeOddsUpdate(summaryInTurn, u)
    const folded = foldOdds(null, a!.odds)
    expect(folded).toEqual(summaryInTurn)
    expect(folded?.ah).toMatchObject({ homeOdd: '2.000', awayOdd: '1.80' })
  })

  it.each([
    ['a later update without a score or elapsed time keeps the earlier ones', [{ score: score(1, 0), elapsed: 10 }, { score: null, elapsed: null, status: 'HT', statusShort: null }], { score: score(1, 0), elapsed: 10, status: 'HT', statusShort: null }],
    ['a later score replaces the earlier one', [{ score: score(1, 0), elapsed: 10 }, { score: score(0, 0), elapsed: 11 }], { score: score(0, 0), elapsed: 11 }],
    ['a single update stands as it is', [{ score: null, elapsed: 3 }], { score: null, elapsed: 3 }],
  ] as const)('composes: %s', (_name, updates, expected) => {
    const given = updates.map((u) => (live('m', u).message as { data: LiveUpdate }).data)
    expect(composeLive(given)).toMatchObject(expected)
  })

  it('reads no update as none, and takes a last update carrying its score and elapsed time as it is', () => {
    expect(composeLive([])).toBeNull()
    const given = [live('m', { score: score(1, 0), elapsed: 10 }), live('m', { score: score(1, 1), elapsed: 12 })].map((g) => (g.message as { data: LiveUpdate }).data)
    expect(composeLive(given)).toBe(given[1])
  })

  it.each([
    ['two goals in one batch: the first goal is a passed state', [score(0, 0), score(1, 0), score(2, 0)], [score(0, 0), score(1, 0)]],
    ['updates without a score and repeats of one pass nothing new', [score(1, 0), null, score(1, 0), score(1, 1)], [score(1, 0)]],
    ['the last state is never a passed one', [score(0, 1)], []],
    ['a score changing in every one of many updates: the newest five passed', [0, 1, 2, 3, 4, 5, 6, 7, 8].map((h) => score(h, 0)), [3, 4, 5, 6, 7].map((h) => score(h, 0))],
  ] as const)('passed scores: %s', (_name, scores, expected) => {
    const given = scores.map((s, i) => (live('m', { score: s, elapsed: i + 1 }).message as { data: LiveUpdate }).data)
    expect(passedScores(given).map((u) => u.score)).toEqual(expected)
  })

  it('gives a passed state the elapsed time it had then', () => {
    const given = [live('m', { score: score(1, 0), elapsed: 10 }), live('m', { elapsed: null }), live('m', { score: score(2, 0), elapsed: 12 })]
    expect(passedScores(given.map((g) => (g.message as { data: LiveUpdate }).data))).toMatchObject([{ score: score(1, 0), elapsed: 10 }])
  })

  it('composes any run of live updates to what applying them in turn gives', () => {
    const update = fc.record({
      matchId: fc.constant('m'),
      score: fc.constantFrom(null, score(0, 0), score(1, 0), 'junk'),
      status: fc.constantFrom('IN_PLAY', 'PAUSED', ''),
      statusShort: fc.constantFrom(null, '1H', 'HT'),
      elapsed: fc.constantFrom(null, 0, 45, 90),
      capturedAt: fc.constant(null),
    })
    const start = { id: 'm', score: score(2, 2), status: 'NS', statusShort: 'NS', elapsed: 7 } as Match
    fc.assert(
      fc.property(fc.array(update, { minLength: 1, maxLength: 8 }), (updates) => {
        let inTurn = start
        for (const u of updates) inTurn = mergeLiveUpdate(inTurn, u)
        expect(mergeLiveUpdate(start, composeLive(updates)!)).toEqual(inTurn)
      }),
    )
  })
})
