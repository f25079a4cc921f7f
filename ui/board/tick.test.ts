import { describe, expect, it } from 'vitest'
import type { Match, OddsSummary } from '../core/types'
import { buildTickSnapshot, TickBuilder } from './tick'

const m = (id: string, status: string, kickoffTime: string, extra: Partial<Match> = {}): Match =>
  ({ id, status, kickoffTime, leagueName: 'L', homeTeamName: `H${id}`, awayTeamName: `A${id}`, homeTeamId: 1, awayTeamId: 2, score: null, ...extra }) as Match

describe('tick snapshot', () => {
  it('takes pinned or live matches: pinned first, live before not-started before the rest, then kick-off', () => {
    const list = [
      m('ns', 'NS', '2024-01-15T13:00:00'),
      m('late', 'IN_PLAY', '2024-01-15T11:00:00'),
      m('early', 'PAUSED', '2024-01-15T10:00:00'),
      m('pinFin', 'FINISHED', '2024-01-15T08:00:00'),
      m('pinNs', 'NS', '2024-01-15T09:00:00'),
      m('pinLive', 'IN_PLAY', '2024-01-15T11:30:00', {
        homeTeamNameI18n: '主队',
        awayTeamNameI18n: '客队',
        statusShort: '2H',
        elapsed: 67,
        score: '{"fulltime":{"home":2,"away":1}}',
      }),
    ]
    const summary: OddsSummary = { ah: null, ou: null, at: 5 }
    const tick = buildTickSnapshot(list, new Set(['pinFin', 'pinNs', 'pinLive']), new Map([['late', summary], ['ns', summary]]), 42)
    expect(tick.matches.map((x) => x.id)).toEqual(['pinLive', 'pinNs', 'pinFin', 'early', 'late'])
    expect(tick.odds).toEqual({ late: summary })
    expect(tick.ts).toBe(42)
    // Every field the widget shows travels with the tick.
    expect(tick.matches[0]).toEqual({
      id: 'pinLive',
      homeTeamName: 'HpinLive',
      awayTeamName: 'ApinLive',
      homeTeamNameI18n: '主队',
      awayTeamNameI18n: '客队',
      status: 'IN_PLAY',
      statusShort: '2H',
      elapsed: 67,
      score: '{"fulltime":{"home":2,"away":1}}',
      kickoffTime: '2024-01-15T11:30:00',
    })
    // Absent ones travel as null.
    expect(tick.matches[1]).toEqual({
      id: 'pinNs',
      homeTeamName: 'HpinNs',
      awayTeamName: 'ApinNs',
      homeTeamNameI18n: null,
      awayTeamNameI18n: null,
      status: 'NS',
      statusShort: null,
      elapsed: null,
      score: null,
      kickoffTime: '2024-01-15T09:00:00',
    })
  })
})

describe('tick builder', () => {
  const live = (id: string, kickoff: string, elapsed: number) => m(id, 'IN_PLAY', kickoff, { elapsed })

  it('converts again only the matches marked changed, and keeps the others as they were sent', () => {
    const list = [live('a', '2024-01-15T10:00:00', 10), live('b', '2024-01-15T11:00:00', 20), m('c', 'NS', '2024-01-15T12:00:00')]
    const pinned = new Set<string>()
    const builder = new TickBuilder()
    const first = builder.build(list, pinned, new Map(), 1)
    list[0]!.elapsed = 11
    list[1]!.elapsed = 21
    builder.markChanged(['a'])
    const second = builder.build(list, pinned, new Map(), 2)
    expect(second.matches.map((x) => [x.id, x.elapsed])).toEqual([['a', 11], ['b', 20]])
    expect(second.matches[1]).toBe(first.matches[1])
    expect(second.matches[0]).not.toBe(first.matches[0])
  })

  it.each([
    ['a not-started match that kicks off joins in kick-off order', 'c', 'IN_PLAY', ['a', 'b', 'c']],
    ['a live match that finishes leaves', 'a', 'FINISHED', ['b']],
    ['a live match at half time stays', 'b', 'PAUSED', ['a', 'b']],
  ])('%s', (_name, id, status, ids) => {
    const list = [live('a', '2024-01-15T10:00:00', 10), live('b', '2024-01-15T11:00:00', 20), m('c', 'NS', '2024-01-15T12:00:00')]
    const builder = new TickBuilder()
    builder.build(list, new Set(), new Map(), 1)
    list.find((x) => x.id === id)!.status = status
    builder.markChanged([id])
    const tick = builder.build(list, new Set(), new Map(), 2)
    expect(tick.matches.map((x) => x.id)).toEqual(ids)
    expect(tick).toEqual(buildTickSnapshot(list, new Set(), new Map(), 2))
  })

  it('picks again from the whole list when the list or the pins are replaced', () => {
    const list = [live('a', '2024-01-15T10:00:00', 10), m('c', 'NS', '2024-01-15T12:00:00')]
    const builder = new TickBuilder()
    builder.build(list, new Set(), new Map(), 1)
    const pins = new Set(['c'])
    expect(builder.build(list, pins, new Map(), 2).matches.map((x) => x.id)).toEqual(['c', 'a'])
    const next = [...list, live('d', '2024-01-15T09:00:00', 5)]
    expect(builder.build(next, pins, new Map(), 3).matches.map((x) => x.id)).toEqual(['c', 'd', 'a'])
  })
})
