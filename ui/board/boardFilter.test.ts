import { describe, expect, it } from 'vitest'
import type { Match, OddsResource } from '../core/types'
import { type BoardFilters, bookmakerNames, filterMatches, leagueOptions, NO_FILTERS, passesFocus, rotationSlice, runWithWorkers, summaryFromOdds, wantedLiveIds } from './boardFilter'

const m = (id: string, status: string, extra: Partial<Match> = {}): Match =>
  ({ id, status, kickoffTime: 'x', leagueName: 'L1', homeTeamName: 'H', awayTeamName: 'A', homeTeamId: 1, awayTeamId: 2, ...extra }) as Match

const list = [
  m('1', 'IN_PLAY', { leagueNameI18n: '英超', jingcaiNumber: '001' }),
  m('2', 'NS', { leagueName: 'Serie A', beidanNumber: 7 }),
  m('3', 'PAUSED', { leagueName: 'Serie A' }),
  m('4', 'FINISHED', { leagueNameI18n: '英超' }),
]
const ids = (ms: readonly Match[]) => ms.map((x) => x.id)

describe('filters', () => {
  it.each([
    ['no status filter: a pushed status change does not filter the list again', NO_FILTERS, 1],
    ['the live filter: it does', { ...NO_FILTERS, status: 'live' } as BoardFilters, 2],
  ])('%s', async (_name, f, runs) => {
    const { computed, ref } = await import('vue')
    const listed = ref(list.map((x) => ({ ...x })))
    let count = 0
    const filtered = computed(() => {
      count += 1
      return filterMatches(listed.value, f, new Map(), new Set())
    })
    void filtered.value
    listed.value[1]!.status = 'IN_PLAY'
    void filtered.value
    expect(count).toBe(runs)
  })

  it.each([
    ['all', {}, ['1', '2', '3', '4']],
    ['live', { status: 'live' }, ['1', '3']],
    ['upcoming', { status: 'upcoming' }, ['2']],
    ['finished', { status: 'finished' }, ['4']],
    ['a league, localised first', { league: '英超' }, ['1', '4']],
    ['竞彩', { lottery: 'jc' }, ['1']],
    ['北单', { lottery: 'bd' }, ['2']],
    ['Crown, leaving out matches without an index entry', { bookmaker: 'Crown' }, ['3']],
  ])('%s', (_name, f, expected) => {
    const index = new Map([['3', ['Crown', 'Bet365']], ['1', ['Bet365']]])
    expect(ids(filterMatches(list, { ...NO_FILTERS, ...f } as BoardFilters, index, new Set()))).toEqual(expected)
  })

  it('moves pinned matches to the front, keeping order otherwise', () => {
    expect(ids(filterMatches(list, NO_FILTERS, new Map(), new Set(['4', '2'])))).toEqual(['2', '4', '1', '3'])
  })

  it('lists distinct leagues by character code, leaving out a match without one', () => {
    const more = [...list, m('5', 'NS', { leagueName: 'Bundesliga' }), m('6', 'NS', { leagueName: '' })]
    expect(leagueOptions(more)).toEqual(['Bundesliga', 'Serie A', '英超'])
  })
})

describe('wanted live ids', () => {
  it('selected live match, pinned live ones, then the filtered live ones; none while idle', () => {
    const filtered = [list[2]!, list[0]!]
    expect(wantedLiveIds(false, list[0]!, list, filtered, new Set(['3', '2']))).toEqual(['1', '3'])
    expect(wantedLiveIds(false, list[1]!, list, filtered, new Set())).toEqual(['3', '1'])
    expect(wantedLiveIds(true, list[0]!, list, filtered, new Set(['3']))).toEqual([])
    // A pinned live match filtered out of view is still wanted, before those in view.
    expect(wantedLiveIds(false, null, list, [list[0]!], new Set(['3', '4']))).toEqual(['3', '1'])
  })
})

describe('focus test', () => {
  it.each([
    ['no filter, no pins: every goal', NO_FILTERS, [], [], true],
    ['league filter, goal in another league', { ...NO_FILTERS, league: '英超' } as BoardFilters, [], ['1'], false],
    ['league filter, goal in view', { ...NO_FILTERS, league: '英超' } as BoardFilters, [], ['9'], true],
    ['league filter, pinned match elsewhere', { ...NO_FILTERS, league: '英超' } as BoardFilters, ['9'], ['1'], true],
    ['a pin alone narrows the board', NO_FILTERS, ['1'], ['1', '2'], false],
    ['status filter, goal out of view', { ...NO_FILTERS, status: 'live' } as BoardFilters, [], ['1'], false],
    ['lottery filter, goal out of view', { ...NO_FILTERS, lottery: 'jc' } as BoardFilters, [], ['1'], false],
    ['bookmaker filter, goal out of view', { ...NO_FILTERS, bookmaker: 'Crown' } as BoardFilters, [], ['1'], false],
  ])('%s', (_name, f, pins, shown, expected) => {
    // The goal is in match "9"; `shown` is the filtered list's ids.
    expect(passesFocus('9', f, new Set(pins), new Set(shown))).toBe(expected)
  })
})

describe('fallback rotation', () => {
  it('covers more than 20 live matches 20 at a time, wrapping around', () => {
    const live = Array.from({ length: 45 }, (_, i) => i)
    const a = rotationSlice(live, 0)
    const b = rotationSlice(live, a.next)
    const c = rotationSlice(live, b.next)
    expect([a.taken[0], a.taken.length, b.taken[0], c.taken[0], c.taken.at(-1)]).toEqual([0, 20, 20, 40, 14])
    expect(c.next).toBe(15)
  })
  it('takes all of 20 or fewer and resets with none', () => {
    expect(rotationSlice([1, 2, 3], 0)).toEqual({ taken: [1, 2, 3], next: 2 })
    const twenty = Array.from({ length: 20 }, (_, i) => i)
    expect(rotationSlice(twenty, 5)).toEqual({ taken: twenty, next: 5 })
    expect(rotationSlice([], 7)).toEqual({ taken: [], next: 0 })
  })
})

describe('odds resource', () => {
  const row = (bookmaker: string, odds: unknown, capturedAt = '2024-01-15T11:50:00') => ({ bookmaker, odds: JSON.stringify(odds), capturedAt })
  it('reads the Asian handicap line', () => {
    const resource: OddsResource = { markets: [{ market: 'Asian Handicap', bookmakers: [row('Crown', [{ value: 'Home -0.5', odd: '1.9' }, { value: 'Away +0.5', odd: '2.0' }])] }] }
    expect(summaryFromOdds(resource).ah).toMatchObject({ homeOdd: '1.9', awayOdd: '2.0', line: -0.5 })
  })
  it('a match priced for Goal Line but not Asian Handicap still gets its goal line', () => {
    const resource: OddsResource = { markets: [{ market: 'Goal Line', bookmakers: [row('Crown', [{ value: 'Over 2.5', odd: '1.9' }, { value: 'Under 2.5', odd: '1.9' }])] }] }
    const s = summaryFromOdds(resource)
    expect(s.ah).toBeNull()
    expect(s.ou?.label).toBe('2.5')
    expect(s.at).toBe(Date.UTC(2024, 0, 15, 11, 50))
  })
  it('falls back to Over/Under and survives nonsense', () => {
    const resource: OddsResource = { markets: [{ market: 'Over/Under', bookmakers: [row('Bet365', [{ value: 'Over 3', odd: '2.0' }, { value: 'Under 3', odd: '1.8' }])] }] }
    expect(summaryFromOdds(resource).ou?.label).toBe('3')
    expect(summaryFromOdds(null)).toEqual({ ah: null, ou: null })
    expect(summaryFromOdds({ markets: 'x' } as unknown as OddsResource)).toEqual({ ah: null, ou: null })
  })
  it('names every bookmaker once', () => {
    const junk = [null, { bookmaker: 5 }] as unknown as ReturnType<typeof row>[]
    const resource: OddsResource = { markets: [{ market: 'A', bookmakers: [row('Crown', []), ...junk, row('Bet365', [])] }, { market: 'B', bookmakers: [row('Crown', [])] }] }
    expect(bookmakerNames(resource)).toEqual(['Crown', 'Bet365'])
  })
})

describe('workers', () => {
  it('runs tasks in order with at most 4 at once', async () => {
    let running = 0
    let peak = 0
    const started: number[] = []
    const tasks = Array.from({ length: 10 }, (_, i) => async () => {
      started.push(i)
      running++
      peak = Math.max(peak, running)
      await new Promise((r) => setTimeout(r, 1))
      running--
      if (i === 3) throw new Error('ignored')
    })
    await runWithWorkers(tasks, 4)
    expect(started).toEqual([0, 1, 2, 3, 4, 5, 6, 7, 8, 9])
    expect(peak).toBe(4)
  })
})
