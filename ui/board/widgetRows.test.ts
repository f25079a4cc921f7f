import { afterEach, describe, expect, it } from 'vitest'
import type { OddsResource } from '../core/types'
import type { WidgetMatch } from './tickTypes'
import {
  loadPinnedIds,
  orderWidgetMatches,
  PINNED_KEY,
  readPinnedIds,
  teamName,
  toWidgetMatch,
  widgetOddsSummary,
  widgetOddsText,
  widgetScoreText,
  widgetStatusText,
} from './widgetRows'

function match(id: string, status: string, kickoffTime: string, extra: Partial<WidgetMatch> = {}): WidgetMatch {
  return {
    id,
    homeTeamName: `H${id}`,
    awayTeamName: `A${id}`,
    homeTeamNameI18n: null,
    awayTeamNameI18n: null,
    status,
    statusShort: null,
    elapsed: null,
    score: null,
    kickoffTime,
    ...extra,
  }
}

afterEach(() => localStorage.clear())

describe('orderWidgetMatches', () => {
  it('puts pinned first, then live, not started and the rest, then kick-off ascending', () => {
    const list = [
      match('fin', 'FINISHED', '2024-01-15T08:00:00'),
      match('ns-late', 'NS', '2024-01-15T20:00:00'),
      match('ns-early', 'NS', '2024-01-15T18:00:00'),
      match('ht', 'PAUSED', '2024-01-15T11:00:00'),
      match('live', 'IN_PLAY', '2024-01-15T10:00:00'),
      match('pin-ns', 'NS', '2024-01-15T21:00:00'),
      match('bad-time', 'IN_PLAY', 'not a time'),
      match('pin-live', 'IN_PLAY', '2024-01-15T12:00:00'),
    ]
    const ordered = orderWidgetMatches(list, new Set(['pin-ns', 'pin-live']))
    expect(ordered.map((m) => m.id)).toEqual(['pin-live', 'pin-ns', 'live', 'ht', 'bad-time', 'ns-early', 'ns-late', 'fin'])
  })

  it('keeps the given order among equal rows and compares times across zones', () => {
    const list = [
      match('b', 'NS', '2024-01-15T12:00:00+08:00'),
      match('c', 'NS', '2024-01-15T04:00:00Z'),
      match('a', 'NS', '2024-01-15T03:59:00'),
    ]
    expect(orderWidgetMatches(list, new Set()).map((m) => m.id)).toEqual(['a', 'b', 'c'])
  })
})

describe('widgetStatusText', () => {
  // The tests run at UTC+8.
  it.each([
    ['half-time by status', { status: 'PAUSED', statusShort: null, elapsed: 45 }, '中场'],
    ['half-time by short status', { status: 'IN_PLAY', statusShort: 'HT', elapsed: 45 }, '中场'],
    ['minute', { status: 'IN_PLAY', statusShort: '2H', elapsed: 67 }, "67'"],
    ['second half without a minute', { status: 'IN_PLAY', statusShort: '2H', elapsed: null }, '2H'],
    ['second half with a minute that is no number', { status: 'IN_PLAY', statusShort: '2H', elapsed: Number.NaN }, '2H'],
    ['live without anything', { status: 'IN_PLAY', statusShort: '', elapsed: null }, '进行中'],
    ['not started', { status: 'NS', kickoffTime: '2024-01-15T12:30:00' }, '20:30'],
    ['not started without a time', { status: 'NS', kickoffTime: '' }, '未开赛'],
    ['finished', { status: 'FINISHED', statusShort: 'FT' }, '完'],
    ['other with short status', { status: 'POSTPONED', statusShort: 'PST' }, 'PST'],
    ['other without short status', { status: 'POSTPONED', statusShort: null }, 'POSTPONED'],
  ])('%s', (_name, fields, expected) => {
    expect(widgetStatusText({ ...match('x', 'NS', ''), ...fields })).toBe(expected)
  })
})

describe('widgetScoreText', () => {
  it.each([
    ['{"fulltime":{"home":2,"away":1}}', '2 : 1'],
    ['{"home":0,"away":0}', '0 : 0'],
    ['{"fulltime":{"home":null,"away":null},"halftime":{"home":1,"away":0}}', '-'],
    ['broken', '-'],
    [null, '-'],
  ])('%s → %s', (score, expected) => {
    expect(widgetScoreText(score)).toBe(expected)
  })
})

describe('widgetOddsText', () => {
  const ah = { homeOdd: '1.90', awayOdd: '1.95', line: -0.5, homeLets: true, label: '-0.5' }
  const ou = { overOdd: '1.85', underOdd: '2.00', line: 2.5, label: '2.5' }
  it.each([
    ['both lines', { ah, ou }, '亚 -0.5 1.90/1.95 · 大 2.5 1.85/2.00'],
    ['handicap only', { ah, ou: null }, '亚 -0.5 1.90/1.95'],
    ['goal line only', { ah: null, ou }, '大 2.5 1.85/2.00'],
    ['no lines', { ah: null, ou: null }, ''],
    ['no summary', undefined, ''],
    // A pushed update with junk prices: seen on screen as "1.93/null".
    ['prices left null or empty', { ah: { ...ah, awayOdd: null }, ou: { ...ou, overOdd: '' } }, '亚 -0.5 1.90/— · 大 2.5 —/2.00'],
    ['prices that are no number', { ah: { ...ah, homeOdd: 'null' }, ou: { ...ou, underOdd: 'NaN' } }, '亚 -0.5 —/1.95 · 大 2.5 1.85/—'],
  ])('%s', (_name, summary, expected) => {
    expect(widgetOddsText(summary as Parameters<typeof widgetOddsText>[0])).toBe(expected)
  })
})

describe('widgetOddsSummary', () => {
  const row = (bookmaker: string, odds: unknown[]) => ({ bookmaker, odds: JSON.stringify(odds), capturedAt: '2024-01-15T12:00:00' })
  const ahMarket = { market: 'Asian Handicap', bookmakers: [row('Crown', [{ value: 'Home -0.5', odd: '1.9' }, { value: 'Away +0.5', odd: '1.95' }])] }
  const goalLine = { market: 'Goal Line', bookmakers: [row('Crown', [{ value: 'Over 2.75', odd: '1.8' }, { value: 'Under 2.75', odd: '2.0' }])] }
  const overUnder = { market: 'Over/Under', bookmakers: [row('Crown', [{ value: 'Over 2.5', odd: '1.7' }, { value: 'Under 2.5', odd: '2.1' }])] }

  it('reads the handicap and prefers the goal line', () => {
    const summary = widgetOddsSummary({ markets: [ahMarket, overUnder, goalLine] })
    expect(summary.ah).toMatchObject({ label: '-0.5', homeOdd: '1.9', awayOdd: '1.95' })
    expect(summary.ou).toMatchObject({ label: '2.75', overOdd: '1.8' })
  })

  it('a match priced only for the goal line still shows its over/under line', () => {
    const summary = widgetOddsSummary({ markets: [overUnder] })
    expect(summary).toEqual({ ah: null, ou: { overOdd: '1.7', underOdd: '2.1', line: 2.5, label: '2.5' } })
  })

  it('a price without its odd reads "—", never "undefined"', () => {
    const bare = { market: 'Asian Handicap', bookmakers: [row('Crown', [{ value: 'Home -0.5' }, { value: 'Away +0.5', odd: null }])] }
    const odd = { market: 'Goal Line', bookmakers: [row('Crown', [{ value: 'Over 2.5', odd: { x: 1 } }, { value: 'Under 2.5', odd: 1.9 }])] }
    expect(widgetOddsText(widgetOddsSummary({ markets: [bare, odd] } as OddsResource))).toBe('亚 -0.5 —/— · 大 2.5 —/1.9')
  })

  it('an empty or broken reply gives no lines', () => {
    expect(widgetOddsSummary({ markets: [] })).toEqual({ ah: null, ou: null })
    expect(widgetOddsSummary(null)).toEqual({ ah: null, ou: null })
    expect(widgetOddsSummary({} as OddsResource)).toEqual({ ah: null, ou: null })
  })
})

describe('names and pins', () => {
  it('prefers the localised name', () => {
    const m = match('1', 'NS', '', { homeTeamNameI18n: '曼城', awayTeamNameI18n: '' })
    expect([teamName(m, 'home'), teamName(m, 'away')]).toEqual(['曼城', 'A1'])
    expect(teamName(match('2', 'NS', ''), 'home')).toBe('H2')
  })

  it('copies a service record into the widget shape', () => {
    const m = toWidgetMatch({
      id: '7',
      leagueName: 'L',
      homeTeamName: 'H',
      awayTeamName: 'A',
      homeTeamId: 1,
      awayTeamId: 2,
      kickoffTime: '2024-01-15T12:00:00',
      status: 'IN_PLAY',
      statusShort: '1H',
      elapsed: 23,
      score: '{"home":1,"away":0}',
    })
    expect(m).toEqual({
      id: '7',
      homeTeamName: 'H',
      awayTeamName: 'A',
      homeTeamNameI18n: null,
      awayTeamNameI18n: null,
      status: 'IN_PLAY',
      statusShort: '1H',
      elapsed: 23,
      score: '{"home":1,"away":0}',
      kickoffTime: '2024-01-15T12:00:00',
    })
  })

  it.each([
    ['ids as text and numbers, repeats dropped', '["a", 7, "a", ""]', ['a', '7']],
    ['not a list', '{"a":1}', []],
    ['not JSON', '[a', []],
  ])('reads stored pins: %s', (_name, stored, expected) => {
    localStorage.setItem(PINNED_KEY, stored)
    expect(loadPinnedIds()).toEqual(expected)
    expect(readPinnedIds(JSON.parse('[null, true, 3]'))).toEqual(['3'])
  })

  it('reads no pins from nothing stored or a payload that is no list', () => {
    expect(loadPinnedIds()).toEqual([])
    expect(readPinnedIds('m2')).toEqual([])
    expect(readPinnedIds({ a: 1 })).toEqual([])
    expect(readPinnedIds([Number.POSITIVE_INFINITY, 'b'])).toEqual(['b'])
  })
})
