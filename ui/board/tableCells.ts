// What each cell of a match row reads: plain functions over the match record,
// its live statistics and its odds summary, so the row component only lays
// them out.

import { formatFullScore, formatLiveScore, formatMatchTime, isLive } from '../core/format'
import { isOddsStale } from '../core/feed'
import type { LiveStats, Match, OddsSummary } from '../core/types'

/** The localised name when it is not empty, else the plain one. */
export function localName(i18n: string | null | undefined, plain: string | null | undefined): string {
  if (typeof i18n === 'string' && i18n !== '') return i18n
  return typeof plain === 'string' ? plain : ''
}

export const homeName = (m: Match): string => localName(m.homeTeamNameI18n, m.homeTeamName)
export const awayName = (m: Match): string => localName(m.awayTeamNameI18n, m.awayTeamName)
export const leagueName = (m: Match): string => localName(m.leagueNameI18n, m.leagueName)

/**
 * A price as a reader shows it: a number's text as it came, anything else
 * "—". A junk update can carry the text "null" or "NaN" for a price, and the
 * summaries keep a price's text as it came.
 */
export function shownPrice(price: unknown): string {
  return typeof price === 'string' && price.trim() !== '' && Number.isFinite(Number(price)) ? price : '—'
}

/** The status column: minute, half, or the status word. */
export function statusText(m: Pick<Match, 'status' | 'statusShort' | 'statusReason' | 'elapsed'>): string {
  const short = typeof m.statusShort === 'string' ? m.statusShort : ''
  if (m.status === 'PAUSED' || short === 'HT') return '中场'
  if (m.status === 'IN_PLAY') {
    if (typeof m.elapsed === 'number' && Number.isFinite(m.elapsed)) return `${m.elapsed}'`
    if (short === '1H') return '上半'
    if (short === '2H') return '下半'
    return '进行中'
  }
  if (m.status === 'NS') return ''
  if (m.status === 'FINISHED') return '完'
  if (m.status === 'UNKNOWN') return m.statusReason === 'kickoff_unconfirmed' ? '开赛待确认' : '结果待确认'
  return short !== '' ? short : typeof m.status === 'string' ? m.status : ''
}

/** The score column: the live score (or "—") in play, the final score when finished, "-" before. */
export function scoreText(m: Pick<Match, 'status' | 'score'>): string {
  if (isLive(m.status)) return formatLiveScore(m.score) || '—'
  if (m.status === 'FINISHED') return formatFullScore(m.score)
  return '-'
}

/** Kick-off time of day in the machine's zone, "HH:mm". */
export function kickoffClock(kickoffTime: string): string {
  const text = formatMatchTime(kickoffTime)
  const space = text.indexOf(' ')
  return space < 0 ? text : text.slice(space + 1)
}

function count(value: number | null | undefined, missing: string): string {
  return typeof value === 'number' && Number.isFinite(value) ? String(value) : missing
}

export interface CornersCards {
  corners: string
  yellow: string
  /** Null when neither side has a red card. */
  red: string | null
}

/** The corners and cards column; null without a live-stats record. */
export function cornersCards(stats: LiveStats | null | undefined): CornersCards | null {
  if (!stats) return null
  const red = (value: unknown) => (typeof value === 'number' && Number.isFinite(value) ? value : 0)
  const redTotal = red(stats.homeRedCards) + red(stats.awayRedCards)
  return {
    corners: `${count(stats.homeCorners, '-')}-${count(stats.awayCorners, '-')}`,
    yellow: `${count(stats.homeYellowCards, '0')}-${count(stats.awayYellowCards, '0')}`,
    red: redTotal > 0 ? `${count(stats.homeRedCards, '0')}-${count(stats.awayRedCards, '0')}` : null,
  }
}

/**
 * Whole minutes the odds lag behind the table's clock while the match is in
 * play and its newest capture is over 10 minutes old; null when not stale.
 */
export function staleMinutes(summary: OddsSummary | null | undefined, clock: number, live: boolean): number | null {
  if (!summary || !isOddsStale(summary.at, clock, live)) return null
  return typeof summary.at === 'number' ? Math.floor((clock - summary.at) / 60_000) : 0
}
