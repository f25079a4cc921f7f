import { describe, expect, it } from 'vitest'
import type { Match, OddsSummary } from '../core/types'
import { buildTickSnapshot } from './tick'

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
