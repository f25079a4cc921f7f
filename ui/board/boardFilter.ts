// Filters of the board, the ids it wants from the live feed, and what the odds
// resource tells it (main lines, who quotes the match).

import { isLive, lotteryTags, parseAsianHandicap, parseOverUnder, pickMarketOdds } from '../core/format'
import { latestCapturedAt } from '../core/feed'
import type { Match, OddsResource, OddsSummary } from '../core/types'
import { leagueName } from './tableCells'

export type StatusFilter = 'all' | 'live' | 'upcoming' | 'finished'
export type LotteryFilter = '' | 'jc' | 'bd'
export type BookmakerFilter = '' | 'Crown' | 'Bet365'

export interface BoardFilters {
  status: StatusFilter
  league: string
  lottery: LotteryFilter
  bookmaker: BookmakerFilter
}

export const NO_FILTERS: BoardFilters = { status: 'all', league: '', lottery: '', bookmaker: '' }

export function anyFilterSet(f: BoardFilters): boolean {
  return f.status !== 'all' || f.league !== '' || f.lottery !== '' || f.bookmaker !== ''
}

function statusPasses(status: string, filter: StatusFilter): boolean {
  if (filter === 'live') return isLive(status)
  if (filter === 'upcoming') return status === 'NS'
  if (filter === 'finished') return status === 'FINISHED'
  return true
}

/** The filtered list, pinned matches moved to the front, order otherwise kept. */
export function filterMatches(
  list: readonly Match[],
  f: BoardFilters,
  index: ReadonlyMap<string, readonly string[]>,
  pinned: ReadonlySet<string>,
): Match[] {
  const front: Match[] = []
  const rest: Match[] = []
  for (const m of list) {
    // Read only what a set filter needs: a read subscribes the list to that field of every match.
    if (f.status !== 'all' && !statusPasses(m.status, f.status)) continue
    if (f.league !== '' && leagueName(m) !== f.league) continue
    if (f.lottery !== '' && !lotteryTags(m).some((t) => t.k === f.lottery)) continue
    if (f.bookmaker !== '' && !index.get(m.id)?.includes(f.bookmaker)) continue
    ;(pinned.has(m.id) ? front : rest).push(m)
  }
  return front.concat(rest)
}

/** Distinct league names (localised first), by character code. */
export function leagueOptions(list: readonly Match[]): string[] {
  const names = new Set<string>()
  for (const m of list) {
    const name = leagueName(m)
    if (name !== '') names.add(name)
  }
  return [...names].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0))
}

/** Selected match if live, then pinned listed live ones, then the filtered live ones; empty while idle. */
export function wantedLiveIds(
  idle: boolean,
  selected: Match | null,
  list: readonly Match[],
  filtered: readonly Match[],
  pinned: ReadonlySet<string>,
): string[] {
  if (idle) return []
  const ids = new Set<string>()
  if (selected && isLive(selected.status)) ids.add(selected.id)
  for (const m of list) if (pinned.has(m.id) && isLive(m.status)) ids.add(m.id)
  for (const m of filtered) if (isLive(m.status)) ids.add(m.id)
  return [...ids]
}

/** A goal is shown when nothing narrows the board, or when its match is pinned or in view. */
export function passesFocus(
  matchId: string,
  f: BoardFilters,
  pinned: ReadonlySet<string>,
  filteredIds: ReadonlySet<string>,
): boolean {
  if (!anyFilterSet(f) && pinned.size === 0) return true
  return pinned.has(matchId) || filteredIds.has(matchId)
}

/**
 * Main lines of an odds resource. A market that is missing gives a null line
 * and leaves the other line alone.
 */
export function summaryFromOdds(resource: OddsResource | null | undefined): OddsSummary {
  const markets = Array.isArray(resource?.markets) ? resource.markets : []
  const summary: OddsSummary = {
    ah: parseAsianHandicap(pickMarketOdds(markets, 'Asian Handicap')),
    ou: parseOverUnder(pickMarketOdds(markets, 'Goal Line') ?? pickMarketOdds(markets, 'Over/Under')),
  }
  const at = latestCapturedAt(markets)
  if (at !== null) summary.at = at
  return summary
}

/** Distinct bookmaker names over every market of an odds resource. */
export function bookmakerNames(resource: OddsResource | null | undefined): string[] {
  const names = new Set<string>()
  for (const market of Array.isArray(resource?.markets) ? resource.markets : []) {
    for (const row of Array.isArray(market?.bookmakers) ? market.bookmakers : []) {
      if (row && typeof row.bookmaker === 'string') names.add(row.bookmaker)
    }
  }
  return [...names]
}

/** The next slice of at most `size` live ids from `offset`, wrapping; and the next offset. */
export function rotationSlice<T>(items: readonly T[], offset: number, size = 20): { taken: T[]; next: number } {
  if (items.length === 0) return { taken: [], next: 0 }
  if (items.length <= size) return { taken: [...items], next: (offset + size) % items.length }
  const start = offset % items.length
  const taken: T[] = []
  for (let i = 0; i < size; i++) taken.push(items[(start + i) % items.length]!)
  return { taken, next: (start + size) % items.length }
}

/** Runs the tasks in order with `workers` running at once; failures are the tasks' own business. */
export async function runWithWorkers(tasks: readonly (() => Promise<void>)[], workers = 4): Promise<void> {
  let next = 0
  const worker = async (): Promise<void> => {
    while (next < tasks.length) {
      const task = tasks[next++]!
      try {
        await task()
      } catch {
        // Each task handles its own failure; a stray one must not stop the worker.
      }
    }
  }
  await Promise.all(Array.from({ length: Math.min(workers, tasks.length) }, worker))
}
