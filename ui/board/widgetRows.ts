// What the score widget shows of a match: row order, score, status and the
// compact main lines. Plain functions over the records the widget holds.

import { formatMatchTime, isLive, isRecord, parseAsianHandicap, parseOverUnder, parseServerTime, pickMarketOdds } from '../core/format'
import type { Match, OddsResource, OddsSummary } from '../core/types'
import { parseFullTime } from './goals'
import { shownPrice } from './tableCells'
import type { WidgetMatch } from './tickTypes'

export const PINNED_KEY = 'aa-pinned-matches'

function textOrNull(value: unknown): string | null {
  return typeof value === 'string' ? value : null
}

/** The widget's copy of a service match record. */
export function toWidgetMatch(match: Match): WidgetMatch {
  return {
    id: String(match.id),
    homeTeamName: match.homeTeamName,
    awayTeamName: match.awayTeamName,
    homeTeamNameI18n: textOrNull(match.homeTeamNameI18n),
    awayTeamNameI18n: textOrNull(match.awayTeamNameI18n),
    status: match.status,
    statusShort: match.statusShort ?? null,
    elapsed: typeof match.elapsed === 'number' && Number.isFinite(match.elapsed) ? match.elapsed : null,
    score: match.score ?? null,
    kickoffTime: match.kickoffTime,
  }
}

/** Live, then not started, then the rest. */
export function statusRank(status: string): number {
  if (isLive(status)) return 0
  return status === 'NS' ? 1 : 2
}

/** A kick-off as an instant to order by; an unreadable one sorts last instead of breaking the comparison. */
export function kickoffOrder(time: string): number {
  const parsed = parseServerTime(time).getTime()
  return Number.isNaN(parsed) ? Number.POSITIVE_INFINITY : parsed
}

/** Kick-off instants by record: a tick keeps unchanged records, so most are read once. */
const kickoffs = new WeakMap<WidgetMatch, { text: string; ms: number }>()

function kickoffMs(match: WidgetMatch): number {
  const known = kickoffs.get(match)
  if (known && known.text === match.kickoffTime) return known.ms
  const ms = kickoffOrder(match.kickoffTime)
  kickoffs.set(match, { text: match.kickoffTime, ms })
  return ms
}

/** Pinned first; then live, not started, the rest; then kick-off ascending; ties keep their order. */
export function orderWidgetMatches(matches: readonly WidgetMatch[], pinned: ReadonlySet<string>): WidgetMatch[] {
  const keyed = matches.map((match, index) => ({
    match,
    index,
    pin: pinned.has(match.id) ? 0 : 1,
    rank: statusRank(match.status),
    kickoff: kickoffMs(match),
  }))
  keyed.sort((a, b) => {
    if (a.pin !== b.pin) return a.pin - b.pin
    if (a.rank !== b.rank) return a.rank - b.rank
    if (a.kickoff !== b.kickoff) return a.kickoff < b.kickoff ? -1 : 1
    return a.index - b.index
  })
  return keyed.map((k) => k.match)
}

export function teamName(match: WidgetMatch, side: 'home' | 'away'): string {
  const localised = side === 'home' ? match.homeTeamNameI18n : match.awayTeamNameI18n
  if (localised) return localised
  return (side === 'home' ? match.homeTeamName : match.awayTeamName) ?? ''
}

export function widgetScoreText(score: string | null | undefined): string {
  const pair = parseFullTime(score)
  return pair ? `${pair.home} : ${pair.away}` : '-'
}

export function widgetStatusText(match: Pick<WidgetMatch, 'status' | 'statusShort' | 'elapsed' | 'kickoffTime'>): string {
  const short = match.statusShort ?? ''
  if (match.status === 'PAUSED' || short === 'HT') return '中场'
  if (match.status === 'IN_PLAY') {
    if (typeof match.elapsed === 'number' && Number.isFinite(match.elapsed)) return `${match.elapsed}'`
    return short !== '' ? short : '进行中'
  }
  if (match.status === 'NS') {
    const time = formatMatchTime(match.kickoffTime)
    const clock = time.includes(' ') ? time.slice(time.indexOf(' ') + 1) : ''
    return clock !== '' ? clock : '未开赛'
  }
  if (match.status === 'FINISHED') return '完'
  return short !== '' ? short : match.status
}

/** "亚 -0.5 1.90/1.95 · 大 2.5 1.85/2.00"; each part only when its line is known. */
export function widgetOddsText(summary: OddsSummary | null | undefined): string {
  if (!summary) return ''
  const parts: string[] = []
  if (summary.ah) parts.push(`亚 ${summary.ah.label} ${shownPrice(summary.ah.homeOdd)}/${shownPrice(summary.ah.awayOdd)}`)
  if (summary.ou) parts.push(`大 ${summary.ou.label} ${shownPrice(summary.ou.overOdd)}/${shownPrice(summary.ou.underOdd)}`)
  return parts.join(' · ')
}

/** The main lines of an odds reply; a market that is missing gives a null line. */
export function widgetOddsSummary(resource: unknown): OddsSummary {
  const markets = isRecord(resource) && Array.isArray(resource.markets) ? (resource.markets as OddsResource['markets']) : []
  const overUnder = pickMarketOdds(markets, 'Goal Line') ?? pickMarketOdds(markets, 'Over/Under')
  return {
    ah: parseAsianHandicap(pickMarketOdds(markets, 'Asian Handicap')),
    ou: parseOverUnder(overUnder),
  }
}

/** Ids from a "live://pins" payload or the stored list; anything else gives none. */
export function readPinnedIds(value: unknown): string[] {
  if (!Array.isArray(value)) return []
  const ids: string[] = []
  for (const id of value) {
    if ((typeof id === 'string' && id !== '') || (typeof id === 'number' && Number.isFinite(id))) {
      const text = String(id)
      if (!ids.includes(text)) ids.push(text)
    }
  }
  return ids
}

/** The board's stored pins; unreadable storage gives none. */
export function loadPinnedIds(): string[] {
  try {
    const raw = window.localStorage.getItem(PINNED_KEY)
    return raw === null ? [] : readPinnedIds(JSON.parse(raw))
  } catch {
    return []
  }
}
