// Rows of the background panels: recent form, head-to-head, line-ups and the
// intelligence brief. Dates are the machine's local dates; times without a zone
// are UTC.

import { isRecord, parseServerTime, tryParseJson } from '../core/format'
import type { Identifier } from '../core/types'

export const RECENT_FORM_SHOWN = 8
export const H2H_SHOWN = 10
export const MISSING = '—'

type Rec = Record<string, unknown>

function two(n: number): string {
  return String(n).padStart(2, '0')
}

function localDate(text: unknown): Date | null {
  if (typeof text !== 'string') return null
  const date = parseServerTime(text)
  return Number.isNaN(date.getTime()) ? null : date
}

/** Localised name first, the plain one otherwise. */
export function teamName(record: Rec, side: 'home' | 'away'): string {
  const i18n = record[`${side}TeamNameI18n`]
  if (typeof i18n === 'string' && i18n !== '') return i18n
  const name = record[`${side}TeamName`]
  return typeof name === 'string' ? name : ''
}

function sameId(a: unknown, b: Identifier | null | undefined): boolean {
  return b !== null && b !== undefined && a !== null && a !== undefined && String(a) === String(b)
}

function goals(value: unknown): number | null {
  return typeof value === 'number' && Number.isFinite(value) ? value : null
}

// ---- recent form --------------------------------------------------------------

export type FormResult = 'W' | 'D' | 'L' | '?'

export interface FormRow {
  key: string
  date: string
  opponent: string
  score: string
  result: FormResult
}

/** A side's last matches from its own point of view; none without a list or a team id. */
export function formRows(list: unknown, teamId: Identifier | null | undefined): FormRow[] {
  if (!Array.isArray(list) || teamId === null || teamId === undefined || teamId === '') return []
  return list
    .slice(0, RECENT_FORM_SHOWN)
    .filter(isRecord)
    .map((match, index) => {
      const atHome = sameId(match.homeTeamId, teamId)
      const date = localDate(match.kickoffTime)
      const score = tryParseJson(match.score)
      const full = isRecord(score) && isRecord(score.fulltime) ? score.fulltime : null
      const home = full ? goals(full.home) : null
      const away = full ? goals(full.away) : null
      let scoreText = MISSING
      let result: FormResult = '?'
      if (home !== null && away !== null) {
        scoreText = `${home}:${away}`
        const own = atHome ? home : away
        const other = atHome ? away : home
        result = own > other ? 'W' : own < other ? 'L' : 'D'
      }
      return {
        key: `${String(match.id ?? '')}#${index}`,
        date: date ? `${two(date.getMonth() + 1)}/${two(date.getDate())}` : MISSING,
        opponent: teamName(match, atHome ? 'away' : 'home'),
        score: scoreText,
        result,
      }
    })
}

// ---- head-to-head -------------------------------------------------------------

export interface H2HLine {
  key: string
  date: string
  home: string
  away: string
  score: string
  winner: 'HOME' | 'AWAY' | null
}

export function h2hLines(rows: unknown): H2HLine[] {
  if (!Array.isArray(rows)) return []
  return rows
    .slice(0, H2H_SHOWN)
    .filter(isRecord)
    .map((row, index) => {
      const date = localDate(row.matchKickoffTime)
      const home = goals(row.homeScore)
      const away = goals(row.awayScore)
      return {
        key: `${String(row.id ?? '')}#${index}`,
        date: date ? `${two(date.getFullYear() % 100)}/${two(date.getMonth() + 1)}/${two(date.getDate())}` : MISSING,
        home: teamName(row, 'home'),
        away: teamName(row, 'away'),
        score: home !== null && away !== null ? `${home} : ${away}` : MISSING,
        winner: row.winner === 'HOME' || row.winner === 'AWAY' ? row.winner : null,
      }
    })
}

// ---- line-ups -----------------------------------------------------------------

export const POSITION_LABELS: Readonly<Record<string, string>> = { G: '门将', D: '后卫', M: '中场', F: '前锋' }
const POSITION_ORDER = ['G', 'D', 'M', 'F'] as const

export interface LineupPlayer {
  key: string
  number: string
  name: string
}

export interface LineupGroup {
  pos: string
  label: string
  players: LineupPlayer[]
}

export interface LineupSide {
  teamName: string
  formation: string
  coach: string
  groups: LineupGroup[]
}

function textOr(value: unknown, fallback: string): string {
  if (typeof value === 'string' && value !== '') return value
  if (typeof value === 'number' && Number.isFinite(value)) return String(value)
  return fallback
}

/** One side's starting eleven grouped by position; players without a known position are left out. */
export function lineupSide(side: unknown): LineupSide {
  const source = isRecord(side) ? side : {}
  const players = Array.isArray(source.startXI) ? source.startXI.filter(isRecord) : []
  const groups: LineupGroup[] = []
  for (const pos of POSITION_ORDER) {
    const members = players
      .map((player, index) => ({ player, index }))
      .filter(({ player }) => player.pos === pos)
      .map(({ player, index }) => ({
        key: `${pos}#${index}`,
        number: textOr(player.number, MISSING),
        name: textOr(player.name, MISSING),
      }))
    if (members.length > 0) groups.push({ pos, label: POSITION_LABELS[pos]!, players: members })
  }
  return {
    teamName: textOr(source.teamName, ''),
    formation: textOr(source.formation, MISSING),
    coach: textOr(source.coach, MISSING),
    groups,
  }
}

// ---- intelligence -------------------------------------------------------------

export const INTEL_KIND_LABELS: Readonly<Record<string, string>> = {
  FORM: '近况',
  STANDING: '排名',
  ODDS: '赔率',
  H2H: '交锋',
  INJURY: '伤停',
  LINEUP: '阵容',
  NEWS: '情报',
}

export interface IntelCard {
  key: string
  kind: string
  text: string
}

export function intelCards(items: unknown): IntelCard[] {
  if (!Array.isArray(items)) return []
  return items.filter(isRecord).map((item, index) => {
    const kind = textOr(item.kind, '')
    return {
      key: `${kind}#${index}`,
      kind: Object.hasOwn(INTEL_KIND_LABELS, kind) ? INTEL_KIND_LABELS[kind]! : kind,
      text: textOr(item.text, ''),
    }
  })
}
