// The snapshot the board sends the widget window with "live://tick".

import { isLive, parseServerTime } from '../core/format'
import type { Match, OddsSummary } from '../core/types'
import type { TickSnapshot, WidgetMatch } from './tickTypes'

function rank(m: Match, pinned: ReadonlySet<string>): number {
  return (pinned.has(m.id) ? 0 : 3) + (isLive(m.status) ? 0 : m.status === 'NS' ? 1 : 2)
}

function kickoffMs(m: Match): number {
  const t = parseServerTime(m.kickoffTime).getTime()
  return Number.isNaN(t) ? Number.POSITIVE_INFINITY : t
}

export function toWidgetMatch(m: Match): WidgetMatch {
  return {
    id: m.id,
    homeTeamName: m.homeTeamName,
    awayTeamName: m.awayTeamName,
    homeTeamNameI18n: m.homeTeamNameI18n ?? null,
    awayTeamNameI18n: m.awayTeamNameI18n ?? null,
    status: m.status,
    statusShort: m.statusShort ?? null,
    elapsed: m.elapsed ?? null,
    score: m.score ?? null,
    kickoffTime: m.kickoffTime,
  }
}

/**
 * Pinned and live matches: pinned first, then live before not-started before
 * the rest, then by kick-off. One pass to pick, one sort of the picked few.
 */
export function buildTickSnapshot(
  list: readonly Match[],
  pinned: ReadonlySet<string>,
  odds: ReadonlyMap<string, OddsSummary>,
  now = Date.now(),
): TickSnapshot {
  const picked: { m: Match; i: number; rank: number; at: number }[] = []
  list.forEach((m, i) => {
    if (pinned.has(m.id) || isLive(m.status)) picked.push({ m, i, rank: rank(m, pinned), at: kickoffMs(m) })
  })
  picked.sort((a, b) => a.rank - b.rank || (a.at === b.at ? 0 : a.at < b.at ? -1 : 1) || a.i - b.i)
  const matches: WidgetMatch[] = []
  const summaries: Record<string, OddsSummary> = {}
  for (const { m } of picked) {
    matches.push(toWidgetMatch(m))
    const s = odds.get(m.id)
    if (s) summaries[m.id] = { ...s }
  }
  return { matches, odds: summaries, ts: now }
}
