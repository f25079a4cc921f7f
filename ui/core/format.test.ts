import { describe, expect, it, vi } from 'vitest'
import * as format from './format'
import {
  countFirstHalfCorners,
  eventTypeLabel,
  formatFullScore,
  formatLiveScore,
  isEmptyHalfStats,
  isLive,
  lotteryTags,
  parseAsianHandicap,
  parseHalfStats,
  parseHalftimeScore,
  parseOverUnder,
  pickMarketOdds,
} from './format'
import type { BookmakerRow, MatchEvent, OddsItem, OddsMarket } from './types'

describe('cases found by the properties', () => {
  it('pickMarketOdds reads a bookmaker name that is no text (an object without prototype) as none', () => {
    const items = [{ value: 'Over 2.5', odd: '1.9' }]
    const markets = [{ market: 'Over/Under', bookmakers: [{ bookmaker: Object.create(null), odds: JSON.stringify(items), capturedAt: 't' }] }]
    expect(pickMarketOdds(markets as unknown as OddsMarket[], 'Over/Under')).toEqual(items)
  })
})

describe('scores', () => {
  // The tables of time and formatting readers are in format.jsc.ts.
  it('reads nothing from an absent score', () => {
    expect(formatFullScore(null)).toBe('')
    expect(formatLiveScore(undefined)).toBe('')
    expect(parseHalftimeScore(null)).toBeNull()
  })

  it.each([
    ['IN_PLAY', true],
    ['PAUSED', true],
    ['FINISHED', false],
    ['NS', false],
    ['2H', false],
  ])('isLive(%s) is %s', (status, live) => {
    expect(isLive(status)).toBe(live)
  })
})

describe('half statistics', () => {
  const text = JSON.stringify({
    possession: { home: 55, away: 45 },
    shots_on_target: { home: 3 },
    attacks: 'garbage',
    dangerous_attacks: { home: 7, away: 2 },
  })

  it('reads each figure per side, null when absent or malformed', () => {
    expect(parseHalfStats(text)).toEqual({
      home: { possession: 55, shots_on_target: 3, attacks: null, dangerous_attacks: 7 },
      away: { possession: 45, shots_on_target: null, attacks: null, dangerous_attacks: 2 },
    })
  })

  it.each(['', '{broken', 'null', '7'])('gives null for %j', (bad) => {
    expect(parseHalfStats(bad)).toBeNull()
  })

  it.each([
    [null, true],
    ['{}', true],
    ['{"possession":{"home":0,"away":0}}', true],
    ['{"attacks":{"home":0,"away":4}}', false],
  ])('isEmptyHalfStats of %j is %s', (source, empty) => {
    expect(isEmptyHalfStats(source === null ? null : parseHalfStats(source))).toBe(empty)
  })
})

describe('countFirstHalfCorners', () => {
  const corner = (side: string, minute?: number, type = 'CORNER'): MatchEvent => ({ id: 1, type, side, minute })

  it('counts corners up to minute 45, added time included, per side', () => {
    const events = [
      corner('home', 3),
      corner('home', 45),
      corner('away', 45, 'Corner Kick'),
      corner('away', 46),
      corner('home'),
      // No side, or a minute that is no number: not placed.
      corner('neutral', 10),
      { id: 3, type: 'CORNER', side: 'home', minute: '30' } as unknown as MatchEvent,
      { id: 2, type: 'GOAL', side: 'home', minute: 10 },
    ]
    expect(countFirstHalfCorners(events)).toEqual([2, 1])
  })

  it.each([
    [[], null],
    [null, null],
    [[{ id: 1, type: 'GOAL', side: 'home', minute: 4 }], [0, 0]],
  ])('%j → %j', (events, result) => {
    expect(countFirstHalfCorners(events as MatchEvent[] | null)).toEqual(result)
  })
})

describe('labels', () => {
  it.each([
    [{ jingcaiNumber: '周一001', beidanNumber: 12 }, ['jc', 'bd']],
    [{ jingcaiNumber: '', beidanNumber: '7' }, ['bd']],
    [{ jingcaiNumber: null }, []],
    [{}, []],
  ])('lotteryTags(%j) has keys %j', (match, keys) => {
    expect(lotteryTags(match).map((t) => t.k)).toEqual(keys)
  })

  it('writes each lottery tag with its label and number', () => {
    expect(lotteryTags({ jingcaiNumber: '周一001', beidanNumber: 12 })).toEqual([
      { k: 'jc', t: '竞彩', n: '周一001' },
      { k: 'bd', t: '北单', n: 12 },
    ])
  })

  it.each([
    ['GOAL', '进球'],
    ['OWN_GOAL', '乌龙'],
    ['VAR', 'VAR'],
    ['THROW_IN', 'THROW_IN'],
    ['toString', 'toString'],
  ])('event type %s reads %s', (type, label) => {
    expect(eventTypeLabel(type)).toBe(label)
  })
})

describe('odds lines', () => {
  const items = (...pairs: [string, string][]): OddsItem[] => pairs.map(([value, odd]) => ({ value, odd }))

  it('reads the handicap from the home selection', () => {
    expect(parseAsianHandicap(items(['Home -0.5', '1.90'], ['Away +0.5', '1.95']))).toEqual({
      homeOdd: '1.90',
      awayOdd: '1.95',
      line: -0.5,
      homeLets: true,
      label: '-0.5',
    })
    // Listed away first, on a level line: the home side lets nothing.
    expect(parseAsianHandicap(items(['Away 0', '1.95'], ['Home 0', '1.90']))).toEqual({
      homeOdd: '1.90',
      awayOdd: '1.95',
      line: 0,
      homeLets: false,
      label: '0',
    })
  })

  it.each([
    [items(['Home', '1.9'], ['Away', '1.9'])],
    [items(['Home -0.5', '1.9'])],
    [[]],
  ])('has no handicap in %j', (list) => {
    expect(parseAsianHandicap(list)).toBeNull()
  })

  it('reads the goal line from the over selection', () => {
    expect(parseOverUnder(items(['Over 2.5', '1.85'], ['Under 2.5', '2.05']))).toEqual({
      overOdd: '1.85',
      underOdd: '2.05',
      line: 2.5,
      label: '2.5',
    })
    expect(parseOverUnder(items(['Over', '1.85'], ['Under', '2.05']))).toBeNull()
    expect(parseOverUnder(items(['Under 2.5', '2.05']))).toBeNull()
  })
})

describe('pickMarketOdds', () => {
  const row = (bookmaker: string, capturedAt: string, odd: string): BookmakerRow => ({
    bookmaker,
    capturedAt,
    odds: JSON.stringify([{ value: 'Home -0.5', odd }]),
  })
  const market = (name: string, ...rows: BookmakerRow[]): OddsMarket => ({ market: name, bookmakers: rows })
  const oddOf = (list: OddsItem[] | null) => list?.[0]?.odd ?? null

  it.each([
    ['prefers Crown over Pinnacle and takes its newest row', [row('Pinnacle', 'b', 'P'), row('Crown', 'a', 'C1'), row('Crown', 'c', 'C2'), row('Crown', 'b', 'C3')], 'C2'],
    ['keeps the first of equal times', [row('Bet365', 'a', 'B1'), row('Bet365', 'a', 'B2')], 'B1'],
    ['falls back to the bookmaker seen first', [row('Foo', 'a', 'F'), row('Bar', 'b', 'B')], 'F'],
    ['skips rows whose odds are not a JSON list', [{ bookmaker: 'Crown', capturedAt: 'z', odds: '{bad' }, { bookmaker: 'Crown', capturedAt: 'y', odds: '{"a":1}' }, row('Foo', 'a', 'F')], 'F'],
  ])('%s', (_name, rows, odd) => {
    expect(oddOf(pickMarketOdds([market('Other', row('Bet365', 'z', 'X')), market('Asian Handicap', ...rows)], 'Asian Handicap'))).toBe(odd)
  })

  it.each([
    ['every row unparsable', [market('Asian Handicap', { bookmaker: 'Crown', capturedAt: 'a', odds: 'nope' })]],
    ['no such market', [market('Goal Line', row('Crown', 'a', 'C'))]],
    ['no markets', null],
  ])('gives null with %s', (_name, markets) => {
    expect(pickMarketOdds(markets, 'Asian Handicap')).toBeNull()
  })
})

describe('bad input', () => {
  const garbage: unknown[] = [undefined, null, 0, Number.NaN, true, '', '{', '[]', '{}', 'null', '"x"', [], {}, [null, 1, 'x'], { home: {}, fulltime: 3 }]

  it.each(garbage.map((g) => [g]))('no reader throws on %j', (value) => {
    const any = value as never
    expect(() => {
      format.parseServerTime(any)
      format.parseServerTimeMicros(any)
      format.formatMatchTime(any)
      format.formatFullScore(any)
      format.formatLiveScore(any)
      format.parseHalfStats(any)
      format.parseHalftimeScore(any)
      format.countFirstHalfCorners(any)
      format.isEmptyHalfStats(any)
      format.lotteryTags(any)
      format.localizeOddsValue(any, true)
      format.firstNumber(any)
      format.parseAsianHandicap(any)
      format.parseOverUnder(any)
      format.pickMarketOdds(any, 'Asian Handicap')
      format.pickMarketOdds([{ market: 'Asian Handicap', bookmakers: [value, { bookmaker: 'Crown', odds: value, capturedAt: value }] }] as never, 'Asian Handicap')
    }).not.toThrow()
  })
})

describe('the kick-off formatter', () => {
  it('is built by the first call, a call without a date-time too, and reused after', async () => {
    let built = 0
    class Counted extends Intl.DateTimeFormat {
      constructor(...args: ConstructorParameters<typeof Intl.DateTimeFormat>) {
        super(...args)
        built += 1
      }
    }
    vi.stubGlobal('Intl', Object.create(Intl, { DateTimeFormat: { value: Counted } }))
    vi.resetModules()
    try {
      const fresh = await import('./format')
      expect(fresh.formatMatchTime(undefined as never)).toBe('')
      expect(built).toBe(1)
      expect(fresh.formatMatchTime('2024-01-15T11:00:00Z')).toBe('01/15 19:00')
      expect(built).toBe(1)
    } finally {
      vi.unstubAllGlobals()
    }
  })
})
