import { describe, expect, it } from 'vitest'
import { readScoredGoal, readTickSnapshot } from './widgetPayloads'

const ah = { homeOdd: '1.90', awayOdd: '1.95', line: -0.5, homeLets: true, label: '-0.5' }
const ou = { overOdd: '1.85', underOdd: '2.00', line: 2.5, label: '2.5' }
const match = {
  id: 'm1',
  homeTeamName: 'H',
  awayTeamName: 'A',
  status: 'IN_PLAY',
  statusShort: '2H',
  elapsed: 67,
  score: '{"home":1,"away":0}',
  kickoffTime: '2024-01-15T12:00:00',
}

describe('readTickSnapshot', () => {
  it('keeps well-formed matches and lines, filling absent fields', () => {
    const tick = readTickSnapshot({
      matches: [match, { id: 7, status: 'NS' }, { status: 'NS' }, 'junk', { id: 'x' }],
      odds: { m1: { ah, ou: { label: '2.5' } }, m2: 'junk' },
      ts: 1_700_000_000_000,
    })
    expect(tick).toEqual({
      matches: [
        { ...match, homeTeamNameI18n: null, awayTeamNameI18n: null },
        { id: '7', homeTeamName: '', awayTeamName: '', homeTeamNameI18n: null, awayTeamNameI18n: null, status: 'NS', statusShort: null, elapsed: null, score: null, kickoffTime: '' },
      ],
      odds: { m1: { ah, ou: null } },
      ts: 1_700_000_000_000,
    })
    expect(readTickSnapshot({ matches: [], odds: { m1: { ah: null, ou } } })?.odds).toEqual({ m1: { ah: null, ou } })
  })

  it.each([
    ['ah', 'homeOdd'],
    ['ah', 'awayOdd'],
    ['ah', 'label'],
    ['ah', 'line'],
    ['ou', 'overOdd'],
    ['ou', 'underOdd'],
    ['ou', 'label'],
    ['ou', 'line'],
  ] as const)('drops the %s line whose %s is unusable', (kind, field) => {
    const broken = { ...(kind === 'ah' ? ah : ou), [field]: field === 'line' ? Number.NaN : 5 }
    expect(readTickSnapshot({ matches: [], odds: { m1: { ah, ou, [kind]: broken } } })?.odds).toEqual({ m1: { ah, ou, [kind]: null } })
  })

  it.each([
    [0, false],
    [0.25, false],
    [-0.25, true],
  ])('takes whether the home side gives goals from the line %d, not from the sender', (line, homeLets) => {
    const sent = { ...ah, line, homeLets: !homeLets }
    expect(readTickSnapshot({ matches: [], odds: { m1: { ah: sent, ou } } })?.odds.m1?.ah).toEqual({ ...sent, homeLets })
  })

  it.each([null, 'tick', [], { matches: 'none' }, { odds: {} }])('refuses %j', (payload) => {
    expect(readTickSnapshot(payload)).toBeNull()
  })

  it('marks a missing time as unknown', () => {
    expect(readTickSnapshot({ matches: [] })?.ts).toBeNaN()
  })
})

describe('readScoredGoal', () => {
  it('reads the goal and the team names', () => {
    expect(readScoredGoal({ type: 'goal', matchId: 42, side: 'away', home: 0, away: 1, elapsed: 12, homeName: '甲', awayName: '乙' })).toEqual({
      type: 'goal',
      matchId: '42',
      side: 'away',
      home: 0,
      away: 1,
      elapsed: 12,
      homeName: '甲',
      awayName: '乙',
    })
  })

  it.each([
    ['an unknown side', { matchId: 'm1', side: 'middle', home: 1, away: 0 }],
    ['a score as text', { matchId: 'm1', side: 'home', home: '1', away: 0 }],
    ['no match', { side: 'home', home: 1, away: 0 }],
    ['not an object', 'goal'],
  ])('refuses %s', (_name, payload) => {
    expect(readScoredGoal(payload)).toBeNull()
  })
})
