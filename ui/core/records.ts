// Readers of the service's records: each takes whatever JSON arrived and gives
// a well-formed record or null; list readers keep the well-formed elements.
// Loaders run every reply through them once, so views never meet a null
// element, an object where a number belongs, or a missing text.

import { isRecord } from './format'
import type {
  GoalTiming,
  GoalTimingSegment,
  H2HRow,
  Identifier,
  LiveStats,
  Match,
  MatchEvent,
  SnapshotPoint,
} from './types'

/** The text, or null for anything else. */
export function textOrNull(value: unknown): string | null {
  return typeof value === 'string' ? value : null
}

/** The number when finite, else null. */
export function finiteOrNull(value: unknown): number | null {
  return typeof value === 'number' && Number.isFinite(value) ? value : null
}

/** A whole non-negative number (a goal or card count), else null. */
export function countOrNull(value: unknown): number | null {
  return typeof value === 'number' && Number.isSafeInteger(value) && value >= 0 ? value : null
}

/** An id as the service writes it: a non-empty text or a finite number. */
export function identifierOrNull(value: unknown): Identifier | null {
  if (typeof value === 'string') return value === '' ? null : value
  return finiteOrNull(value)
}

/** The well-formed elements of a list; anything but a list gives none. */
export function readList<T>(value: unknown, read: (element: unknown) => T | null): T[] {
  if (!Array.isArray(value)) return []
  const out: T[] = []
  for (const element of value) {
    const record = read(element)
    if (record !== null) out.push(record)
  }
  return out
}

// ---- matches ------------------------------------------------------------------

/** A match record with an id and a status; other fields are cleaned, not required. */
export function readMatch(value: unknown): Match | null {
  if (!isRecord(value)) return null
  const id = identifierOrNull(value.id)
  const status = textOrNull(value.status)
  if (id === null || status === null) return null
  const lottery = (v: unknown): string | number | null => (typeof v === 'string' ? v : finiteOrNull(v))
  return {
    id: String(id),
    leagueName: textOrNull(value.leagueName) ?? '',
    leagueNameI18n: textOrNull(value.leagueNameI18n),
    homeTeamName: textOrNull(value.homeTeamName) ?? '',
    awayTeamName: textOrNull(value.awayTeamName) ?? '',
    homeTeamNameI18n: textOrNull(value.homeTeamNameI18n),
    awayTeamNameI18n: textOrNull(value.awayTeamNameI18n),
    homeTeamId: identifierOrNull(value.homeTeamId) ?? '',
    awayTeamId: identifierOrNull(value.awayTeamId) ?? '',
    kickoffTime: textOrNull(value.kickoffTime) ?? '',
    status,
    statusShort: textOrNull(value.statusShort),
    statusReason: textOrNull(value.statusReason),
    elapsed: finiteOrNull(value.elapsed),
    score: textOrNull(value.score),
    jingcaiNumber: lottery(value.jingcaiNumber),
    beidanNumber: lottery(value.beidanNumber),
  }
}

/** The readable matches of a GET /matches reply's `records`. */
export function readMatchList(reply: unknown): Match[] {
  return readList(isRecord(reply) ? reply.records : null, readMatch)
}

// ---- head-to-head -----------------------------------------------------------------

/** An earlier meeting; a row without both team names is dropped. */
export function readH2HRow(value: unknown): H2HRow | null {
  if (!isRecord(value)) return null
  const homeTeamName = textOrNull(value.homeTeamName)
  const awayTeamName = textOrNull(value.awayTeamName)
  if (homeTeamName === null || awayTeamName === null) return null
  return {
    id: String(identifierOrNull(value.id) ?? ''),
    matchKickoffTime: textOrNull(value.matchKickoffTime) ?? '',
    homeTeamName,
    homeTeamNameI18n: textOrNull(value.homeTeamNameI18n),
    awayTeamName,
    awayTeamNameI18n: textOrNull(value.awayTeamNameI18n),
    homeScore: countOrNull(value.homeScore),
    awayScore: countOrNull(value.awayScore),
    winner: textOrNull(value.winner) ?? '',
    referenceTeamIsHome: value.referenceTeamIsHome === true,
  }
}

export function readH2HRows(value: unknown): H2HRow[] {
  return readList(value, readH2HRow)
}

// ---- live extras --------------------------------------------------------------------

/** A match event; one without a type text is dropped. */
export function readMatchEvent(value: unknown): MatchEvent | null {
  if (!isRecord(value)) return null
  const type = textOrNull(value.type)
  if (type === null || type === '') return null
  return {
    id: identifierOrNull(value.id) ?? '',
    type,
    minute: finiteOrNull(value.minute),
    extra: finiteOrNull(value.extra),
    side: textOrNull(value.side) ?? '',
    teamId: identifierOrNull(value.teamId),
  }
}

export function readMatchEvents(value: unknown): MatchEvent[] {
  return readList(value, readMatchEvent)
}

function readTimingSegment(value: unknown): GoalTimingSegment | null {
  if (!isRecord(value)) return null
  const seg = textOrNull(value.seg)
  const scoredPct = finiteOrNull(value.scoredPct)
  const concededPct = finiteOrNull(value.concededPct)
  if (seg === null || scoredPct === null || concededPct === null) return null
  return { seg, scoredPct, concededPct }
}

/** Goal timing per side; null when neither side has a readable segment. */
export function readGoalTiming(value: unknown): GoalTiming | null {
  if (!isRecord(value)) return null
  const home = readList(value.home, readTimingSegment)
  const away = readList(value.away, readTimingSegment)
  return home.length === 0 && away.length === 0 ? null : { home, away }
}

const LIVE_FIGURES = [
  'homePossession',
  'awayPossession',
  'homeShots',
  'awayShots',
  'homeShotsOnTarget',
  'awayShotsOnTarget',
  'homeAttacks',
  'awayAttacks',
  'homeDangerousAttacks',
  'awayDangerousAttacks',
  'homeCorners',
  'awayCorners',
  'homeYellowCards',
  'awayYellowCards',
  'homeRedCards',
  'awayRedCards',
  'homeXg',
  'awayXg',
] as const

/** Live statistics with every figure a finite number or null. */
export function readLiveStats(value: unknown): LiveStats | null {
  if (!isRecord(value)) return null
  const stats: LiveStats = { firstHalf: textOrNull(value.firstHalf) }
  for (const name of LIVE_FIGURES) stats[name] = finiteOrNull(value[name])
  return stats
}

// ---- odds history ---------------------------------------------------------------------

/** Price lists travel as JSON text; a list sent as such is kept as its text. */
export function oddsListText(value: unknown): string {
  if (typeof value === 'string') return value
  return Array.isArray(value) ? JSON.stringify(value) : ''
}

/** One history point; a point without a bookmaker or market name is dropped. */
export function readSnapshotPoint(value: unknown): SnapshotPoint | null {
  if (!isRecord(value)) return null
  const bookmaker = textOrNull(value.bookmaker)
  const market = textOrNull(value.market)
  if (bookmaker === null || market === null) return null
  const point: SnapshotPoint = {
    capturedAt: textOrNull(value.capturedAt) ?? '',
    bookmaker,
    market,
    handicapLine: finiteOrNull(value.handicapLine),
    odds: oddsListText(value.odds),
  }
  if ('htSource' in value) point.htSource = textOrNull(value.htSource)
  return point
}

export function readSnapshotPoints(value: unknown): SnapshotPoint[] {
  return readList(value, readSnapshotPoint)
}
