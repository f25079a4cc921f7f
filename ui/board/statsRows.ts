// The rows of the technical statistics panel: the main comparison and the
// first-half block, each value already written as it is shown.

import { isEmptyHalfStats, isRecord, parseHalfStats } from '../core/format'
import type { HalfFigures } from '../core/types'

export const MISSING = '—'

export interface StatRow {
  label: string
  home: string
  away: string
  highlighted: boolean
}

type Writer = (value: unknown) => string

const plain: Writer = (value) => (typeof value === 'number' && Number.isFinite(value) ? String(value) : MISSING)
const percent: Writer = (value) => (typeof value === 'number' && Number.isFinite(value) ? `${value}%` : MISSING)
const twoDecimals: Writer = (value) => (typeof value === 'number' && Number.isFinite(value) ? value.toFixed(2) : MISSING)

const MAIN_ROWS: readonly (readonly [label: string, field: string, write: Writer, highlighted: boolean])[] = [
  ['控球率', 'Possession', percent, false],
  ['射门', 'Shots', plain, false],
  ['射正', 'ShotsOnTarget', plain, false],
  ['进攻', 'Attacks', plain, false],
  ['危险进攻', 'DangerousAttacks', plain, false],
  ['角球', 'Corners', plain, true],
  ['黄牌', 'YellowCards', plain, true],
  ['红牌', 'RedCards', plain, true],
  ['犯规', 'Fouls', plain, false],
  ['越位', 'Offsides', plain, false],
  ['xG', 'Xg', twoDecimals, false],
]

function pairRow(label: string, pair: readonly [number, number] | null, highlighted: boolean): StatRow {
  return { label, home: pair ? plain(pair[0]) : MISSING, away: pair ? plain(pair[1]) : MISSING, highlighted }
}

/** The thirteen rows of the comparison; the last two come from the panel's own loads. */
/** `record` is the reply of GET /matches/{id}/statistics; every figure may be missing. */
export function mainStatRows(
  record: unknown,
  halftimeScore: readonly [number, number] | null,
  firstHalfCorners: readonly [number, number] | null,
): StatRow[] {
  const source = isRecord(record) ? record : {}
  const rows = MAIN_ROWS.map(([label, field, write, highlighted]) => ({
    label,
    home: write(source[`home${field}`]),
    away: write(source[`away${field}`]),
    highlighted,
  }))
  rows.push(pairRow('半场比分', halftimeScore, true))
  rows.push(pairRow('半场角球', firstHalfCorners, false))
  return rows
}

const HALF_ROWS: readonly (readonly [label: string, field: keyof HalfFigures, write: Writer])[] = [
  ['上半控球', 'possession', percent],
  ['上半射正', 'shots_on_target', plain],
  ['上半进攻', 'attacks', plain],
  ['上半危险进攻', 'dangerous_attacks', plain],
]

/** The first-half block, or null when the record has no first-half figures worth showing. */
export function firstHalfRows(record: unknown): StatRow[] | null {
  const text = isRecord(record) && typeof record.firstHalf === 'string' ? record.firstHalf : null
  const half = parseHalfStats(text)
  if (!half || isEmptyHalfStats(half)) return null
  return HALF_ROWS.map(([label, field, write]) => ({
    label,
    home: write(half.home[field]),
    away: write(half.away[field]),
    highlighted: false,
  }))
}
