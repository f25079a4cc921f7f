import { describe, expect, it } from 'vitest'
import type { OddsSummary } from '../core/types'
import type { WidgetMatch } from './tickTypes'
import { reuseMatches, reuseOdds, samePlain } from './widgetReuse'

const wm = (id: string, elapsed: number | null, extra: Partial<WidgetMatch> = {}): WidgetMatch => ({
  id,
  homeTeamName: `H${id}`,
  awayTeamName: `A${id}`,
  homeTeamNameI18n: null,
  awayTeamNameI18n: null,
  status: 'IN_PLAY',
  statusShort: '1H',
  elapsed,
  score: '{"fulltime":{"home":0,"away":0}}',
  kickoffTime: '2024-01-15T10:00:00',
  ...extra,
})

const line = (homeOdd: string): OddsSummary => ({
  ah: { homeOdd, awayOdd: '1.95', label: '-0.5', line: -0.5, homeLets: true },
  ou: null,
  at: 5,
})

describe('widget records kept across ticks', () => {
  it('keeps the previous object of each match that reads the same, and takes the new one of each that changed or is new', () => {
    const before = [wm('1', 10), wm('2', 20)]
    const next = [wm('2', 20), wm('1', 11), wm('3', 5)]
    const out = reuseMatches(before, next)
    expect(out.map((m) => m.id)).toEqual(['2', '1', '3'])
    expect(out[0]).toBe(before[1])
    expect(out[1]).toBe(next[1])
    expect(out[2]).toBe(next[2])
  })

  it('keeps a summary that reads the same and takes one that moved or lost or regained its line; drops ids the tick no longer holds', () => {
    const noLine: OddsSummary = { ah: null, ou: null, at: 5 }
    const before = { '1': line('1.90'), '2': line('1.90'), '3': line('1.90'), gone: line('2.00') }
    const next = { '1': line('1.90'), '2': line('1.85'), '3': noLine }
    const out = reuseOdds(before, next)
    expect(Object.keys(out)).toEqual(['1', '2', '3'])
    expect(out['1']).toBe(before['1'])
    expect(out['2']).toBe(next['2'])
    expect(out['3']).toBe(noLine)
    const back = { '3': line('1.90') }
    expect(reuseOdds(out, back)['3']).toBe(back['3'])
  })

  it.each([
    [{ a: 1, b: { c: 'x' } }, { a: 1, b: { c: 'x' } }, true],
    [{ a: 1, b: { c: 'x' } }, { a: 1, b: { c: 'y' } }, false],
    [{ a: null }, { a: undefined }, false],
    [{ a: 1 }, { a: 1, b: 2 }, false],
    [{ a: 1, b: undefined }, { a: 1, c: undefined }, false],
    [[1, 2], { 0: 1, 1: 2 }, false],
    ['ab', { 0: 'a', 1: 'b' }, false],
    [{ 0: 'a', 1: 'b' }, 'ab', false],
    [Number.NaN, Number.NaN, true],
  ])('samePlain(%j, %j) is %s', (a, b, same) => {
    expect(samePlain(a, b)).toBe(same)
  })
})
