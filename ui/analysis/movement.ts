// How the odds moved from the opening to now, per market: which way each
// bookmaker's main selection went, how many series changed, and which
// bookmakers moved their line.

import { buildHistoryRows, distinctMarkets, type OddsHistoryRow } from '../board/oddsHistory'
import { isRecord } from '../core/format'
import type { SnapshotPoint } from '../core/types'
import { shortDecimal } from './quantText'
import type { LineMove, MovementDirection, OddsMovement } from './quantTypes'

const MARKET_LABELS: Readonly<Record<string, string>> = {
  'Match Winner': '胜平负',
  'Asian Handicap': '亚洲让球',
  'Goal Line': '大小球',
  'Over/Under': '大小球',
  'Both Teams Score': '双方进球',
}

export function movementMarketLabel(market: string | null | undefined): string {
  if (market === null || market === undefined) return '全部盘口'
  return Object.hasOwn(MARKET_LABELS, market) ? MARKET_LABELS[market]! : market
}

export { distinctMarkets }

function text(value: unknown): string {
  return typeof value === 'string' ? value : ''
}

/** The series that stands for a bookmaker's direction: home, else over, else one that moved, else its first. */
function referenceSeries(rows: readonly OddsHistoryRow[]): OddsHistoryRow {
  return (
    rows.find((r) => r.value.startsWith('Home')) ??
    rows.find((r) => r.value.startsWith('Over')) ??
    rows.find((r) => r.changed) ??
    rows[0]!
  )
}

function lineMoves(points: readonly SnapshotPoint[], market: string | null): LineMove[] {
  const byBookmaker = new Map<string, { at: string; line: unknown; order: number }[]>()
  points.forEach((point, order) => {
    if (!isRecord(point) || (market !== null && point.market !== market)) return
    // A line move is told by its bookmaker's name: a point without one says nothing.
    const bookmaker = text(point.bookmaker)
    if (bookmaker === '') return
    let list = byBookmaker.get(bookmaker)
    if (!list) {
      list = []
      byBookmaker.set(bookmaker, list)
    }
    list.push({ at: text(point.capturedAt), line: point.handicapLine, order })
  })
  const moves: LineMove[] = []
  for (const [bookmaker, list] of byBookmaker) {
    list.sort((a, b) => (a.at < b.at ? -1 : a.at > b.at ? 1 : a.order - b.order))
    const from = list[0]!.line
    const to = list[list.length - 1]!.line
    if (typeof from === 'number' && typeof to === 'number' && Number.isFinite(from) && Number.isFinite(to) && from !== to) {
      moves.push({ bookmaker, from, to })
    }
  }
  return moves
}

function directionOf(up: number, down: number): MovementDirection {
  if (up === 0 && down === 0) return 'flat'
  if (up > down) return 'up'
  if (down > up) return 'down'
  return 'mixed'
}

const CHANGE_TEXTS: Readonly<Record<MovementDirection, (up: number, down: number) => string>> = {
  up: (up) => `，主选项水位多数上调（${up} 家同向）`,
  down: (_up, down) => `，主选项水位多数下调（${down} 家同向）`,
  mixed: (up, down) => `，方向分歧（上调 ${up} 家 / 下调 ${down} 家）`,
  flat: () => '，净变动归零（往返波动）',
}

/** Opening-to-now summary of one market's history (every market without one). */
export function movementSummary(points: readonly SnapshotPoint[] | null | undefined, market: string | null | undefined): OddsMovement {
  const filter = typeof market === 'string' ? market : null
  const label = movementMarketLabel(filter)
  const list = Array.isArray(points) ? points : []
  const series = list.length > 0 ? buildHistoryRows(list, filter, null) : []
  if (series.length === 0) {
    return { market: filter, bookmakers: 0, changed: 0, upBooks: 0, downBooks: 0, direction: 'flat', lineMoves: [], text: `${label}：暂无盘口历史` }
  }
  const byBookmaker = new Map<string, OddsHistoryRow[]>()
  for (const row of series) {
    const rows = byBookmaker.get(row.bookmaker)
    if (rows) rows.push(row)
    else byBookmaker.set(row.bookmaker, [row])
  }
  let upBooks = 0
  let downBooks = 0
  for (const rows of byBookmaker.values()) {
    const net = referenceSeries(rows).net
    if (net > 0) upBooks += 1
    else if (net < 0) downBooks += 1
  }
  const changed = series.filter((r) => r.changed).length
  const direction = directionOf(upBooks, downBooks)
  const moves = lineMoves(list, filter)
  let summary = `${label}：${byBookmaker.size} 家公司覆盖`
  summary += changed > 0 ? `，${changed} 项水位有变动${CHANGE_TEXTS[direction](upBooks, downBooks)}` : '，开盘至今水位无变动'
  if (moves.length > 0) {
    summary += `；盘口线 ${moves.map((m) => `${m.bookmaker} ${shortDecimal(m.from)}→${shortDecimal(m.to)}`).join('、')}`
  }
  return { market: filter, bookmakers: byBookmaker.size, changed, upBooks, downBooks, direction, lineMoves: moves, text: summary }
}
