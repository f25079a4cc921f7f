// Reading the events the main window sends the widget. They cross a window
// boundary, so each is checked before it replaces anything on screen.

import { isRecord } from '../core/format'
import type { AsianHandicapLine, OddsSummary, OverUnderLine } from '../core/types'
import type { GoalEvent } from './goals'
import type { TickSnapshot, WidgetMatch } from './tickTypes'

/** "goal://scored": the goal plus both team names. */
export interface ScoredGoal extends GoalEvent {
  homeName?: string
  awayName?: string
}

function text(value: unknown): string | null {
  return typeof value === 'string' ? value : null
}

function finite(value: unknown): number | null {
  return typeof value === 'number' && Number.isFinite(value) ? value : null
}

function readWidgetMatch(value: unknown): WidgetMatch | null {
  if (!isRecord(value)) return null
  const id = typeof value.id === 'number' ? String(value.id) : text(value.id)
  const status = text(value.status)
  if (!id || status === null) return null
  return {
    id,
    homeTeamName: text(value.homeTeamName) ?? '',
    awayTeamName: text(value.awayTeamName) ?? '',
    homeTeamNameI18n: text(value.homeTeamNameI18n),
    awayTeamNameI18n: text(value.awayTeamNameI18n),
    status,
    statusShort: text(value.statusShort),
    elapsed: finite(value.elapsed),
    score: text(value.score),
    kickoffTime: text(value.kickoffTime) ?? '',
  }
}

function readAsianHandicap(value: unknown): AsianHandicapLine | null {
  if (!isRecord(value)) return null
  const [homeOdd, awayOdd, label, line] = [text(value.homeOdd), text(value.awayOdd), text(value.label), finite(value.line)]
  if (homeOdd === null || awayOdd === null || label === null || line === null) return null
  return { homeOdd, awayOdd, label, line, homeLets: line < 0 }
}

function readOverUnder(value: unknown): OverUnderLine | null {
  if (!isRecord(value)) return null
  const [overOdd, underOdd, label, line] = [text(value.overOdd), text(value.underOdd), text(value.label), finite(value.line)]
  if (overOdd === null || underOdd === null || label === null || line === null) return null
  return { overOdd, underOdd, label, line }
}

/** A tick with its well-formed matches; null when the payload is no tick at all. */
export function readTickSnapshot(value: unknown): TickSnapshot | null {
  if (!isRecord(value) || !Array.isArray(value.matches)) return null
  const matches: WidgetMatch[] = []
  for (const item of value.matches) {
    const match = readWidgetMatch(item)
    if (match) matches.push(match)
  }
  const odds: Record<string, OddsSummary> = {}
  if (isRecord(value.odds)) {
    for (const [id, summary] of Object.entries(value.odds)) {
      if (isRecord(summary)) odds[id] = { ah: readAsianHandicap(summary.ah), ou: readOverUnder(summary.ou) }
    }
  }
  const ts = finite(value.ts)
  return { matches, odds, ts: ts ?? Number.NaN }
}

export function readScoredGoal(value: unknown): ScoredGoal | null {
  if (!isRecord(value)) return null
  const matchId = typeof value.matchId === 'number' ? String(value.matchId) : text(value.matchId)
  const home = finite(value.home)
  const away = finite(value.away)
  if (!matchId || (value.side !== 'home' && value.side !== 'away') || home === null || away === null) return null
  return {
    type: 'goal',
    matchId,
    side: value.side,
    home,
    away,
    elapsed: finite(value.elapsed),
    homeName: text(value.homeName) ?? undefined,
    awayName: text(value.awayName) ?? undefined,
  }
}
