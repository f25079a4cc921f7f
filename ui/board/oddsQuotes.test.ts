import { describe, expect, it } from 'vitest'
import type { OddsResource } from '../core/types'
import { blocksByMarket, compareWithBaseline, flattenQuotes, quoteKey } from './oddsQuotes'

const row = (bookmaker: string, capturedAt: string, odds: unknown) => ({
  bookmaker,
  capturedAt,
  odds: typeof odds === 'string' ? odds : JSON.stringify(odds),
})
const match = { kickoffTime: '2024-01-15T12:30:00' }

describe('flattenQuotes', () => {
  it('keeps each bookmaker’s newest parsable list, bookmakers in order of first appearance', () => {
    const odds: OddsResource = {
      markets: [
        {
          market: 'Match Winner',
          bookmakers: [
            row('Crown', '2024-01-15T10:00:00', [{ value: 'Home', odd: '1.80' }]),
            row('Bet365', '2024-01-15T10:00:00', [{ value: 'Home', odd: '1.85' }]),
            row('Crown', '2024-01-15T11:00:00', [{ value: 'Home', odd: '1.90' }]),
            row('Crown', '2024-01-15T11:30:00', '[[['),
            row('Bet365', '2024-01-15T10:00:00', [{ value: 'Home', odd: '9.99' }]),
          ],
        },
      ],
    }
    expect(flattenQuotes(odds, match).map((q) => `${q.bookmaker} ${q.odd}`)).toEqual(['Crown 1.90', 'Bet365 1.85'])
  })

  it.each([
    ['2024-01-15T12:30:00.000000', 'live'],
    ['2024-01-15T12:29:59.999999', 'pre'],
    ['2024-01-15T12:45:00Z', 'live'],
    ['2024-01-15T20:29:00+08:00', 'pre'],
    ['not a time', 'pre'],
  ])('a quote captured at %s is %s for a 12:30 UTC kick-off', (capturedAt, phase) => {
    const odds = { markets: [{ market: 'Match Winner', bookmakers: [row('Crown', capturedAt, [{ value: 'Home', odd: '2' }])] }] }
    expect(flattenQuotes(odds, match)[0]!.phase).toBe(phase)
  })

  it('counts every quote as pre-match without a match, and reads broken resources as empty', () => {
    const odds = { markets: [{ market: 'Match Winner', bookmakers: [row('Crown', '2099-01-01T00:00:00', [{ value: 'Home', odd: '2' }])] }] }
    expect(flattenQuotes(odds, null)[0]!.phase).toBe('pre')
    // A numeric price reads as its text; a missing or null field as empty.
    const loose = { markets: [{ market: 'Match Winner', bookmakers: [row('Crown', '2024-01-15T10:00:00', [{ value: 'Home', odd: 1.85 }, { value: null }])] }] }
    expect(flattenQuotes(loose, match).map((q) => [q.value, q.odd])).toEqual([['Home', '1.85'], ['', '']])
    expect(flattenQuotes({ markets: 'x' } as unknown as OddsResource, match)).toEqual([])
    expect(flattenQuotes(null, match)).toEqual([])
  })

  it('groups by market in order of first appearance', () => {
    const odds = {
      markets: ['Goal Line', 'Match Winner', 'Asian Handicap'].map((market) => ({
        market,
        bookmakers: [row('Crown', '2024-01-15T10:00:00', [{ value: 'Home', odd: '2' }])],
      })),
    }
    expect(blocksByMarket(flattenQuotes(odds, match)).map((b) => b.market)).toEqual(['Goal Line', 'Match Winner', 'Asian Handicap'])
  })
})

describe('compareWithBaseline', () => {
  const quote = (value: string, odd: string) => ({ market: 'M', bookmaker: 'B', value, odd, capturedAt: '', phase: 'pre' as const })

  it('flashes only the quotes whose price moved, and forgets keys no longer quoted', () => {
    const first = compareWithBaseline(new Map(), [quote('Home', '1.90'), quote('Away', '2.00'), quote('Draw', '3.10')])
    expect(first.flashes.size).toBe(0)
    const second = compareWithBaseline(first.baseline, [quote('Home', '1.95'), quote('Away', '1.95')])
    expect([...second.flashes]).toEqual([
      [quoteKey(quote('Home', '')), 'up'],
      [quoteKey(quote('Away', '')), 'down'],
    ])
    expect(second.baseline.has('M|B|Draw')).toBe(false)
    const third = compareWithBaseline(second.baseline, [quote('Home', '1.95'), quote('Draw', '3.20')])
    expect(third.flashes.size).toBe(0)
  })
})
