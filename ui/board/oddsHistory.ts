// The odds history's rows: per bookmaker, market and selection, the opening,
// half-time and current price, every change in between and the net change.
// Shared with the quant panel, which reads the same rows.

import { isRecord, parseServerTimeMicros, tryParseJson } from '../core/format'

export type StepDirection = 'up' | 'down' | 'flat'

/** A history point as the data panel assembles it (opening snapshot, then history). */
export interface HistoryPoint {
  capturedAt: string
  bookmaker: string
  market: string
  odds: string
  handicapLine?: number | null
  htSource?: string | null
}

export interface HistoryStep {
  odd: string
  /** Local time of day, "HH:mm"; "—" when the capture time does not read. */
  at: string
  dir: StepDirection
}

export interface HalftimeQuote extends HistoryStep {
  dir: 'flat'
  source: string | null
}

export interface OddsHistoryRow {
  bookmaker: string
  market: string
  value: string
  opening: HistoryStep
  current: HistoryStep
  ht?: HalftimeQuote
  /** Newest first. */
  history: HistoryStep[]
  net: number
  changed: boolean
}

export const HT_SOURCE_LABELS: Readonly<Record<string, string>> = {
  pre_ht_last_tick: '收盘',
  current_snapshot: '最后已知',
}

export const HT_REASON_LABELS: Readonly<Record<string, string>> = {
  not_paused_yet: '未到中场',
  paused_passed: '中场已过',
  no_paused_record: '暂无中场盘',
}

export function htSourceLabel(source: string | null | undefined): string | null {
  return typeof source === 'string' && Object.hasOwn(HT_SOURCE_LABELS, source) ? HT_SOURCE_LABELS[source]! : null
}

export function htReasonLabel(reason: string | null | undefined): string | null {
  return typeof reason === 'string' && Object.hasOwn(HT_REASON_LABELS, reason) ? HT_REASON_LABELS[reason]! : null
}

/**
 * The service names its main goal line either "Goal Line" or "Over/Under";
 * both are one market for the history.
 */
export function marketFamily(market: string): string {
  return market === 'Over/Under' ? 'Goal Line' : market
}

const DECIMAL = /^\s*\d+(?:\.\d+)?\s*$/

/** The price as a number, or null when it is not a usable decimal ("-", "", missing). */
export function oddValue(odd: unknown): number | null {
  if (typeof odd === 'number') return Number.isFinite(odd) ? odd : null
  if (typeof odd !== 'string' || !DECIMAL.test(odd)) return null
  return Number(odd)
}

function two(n: number): string {
  return String(n).padStart(2, '0')
}

/** Local "HH:mm" of a capture time; a time without zone is UTC. */
export function timeOfDay(capturedAt: unknown): string {
  if (typeof capturedAt !== 'string') return '—'
  const date = parseServerTimeMicros(capturedAt)
  if (Number.isNaN(date.getTime())) return '—'
  return `${two(date.getHours())}:${two(date.getMinutes())}`
}

/** The signed net change with two decimals: +0.05, -0.10, 0.00. */
export function formatNet(net: number): string {
  if (!Number.isFinite(net)) return '—'
  const text = Math.abs(net) < 0.005 ? '0.00' : net.toFixed(2)
  return net >= 0.005 ? `+${text}` : text
}

function text(value: unknown): string {
  return typeof value === 'string' ? value : typeof value === 'number' ? String(value) : ''
}

function readItems(odds: unknown): Record<string, unknown>[] | null {
  const items = tryParseJson(odds)
  return Array.isArray(items) ? items.filter(isRecord) : null
}

/** The distinct market names of the points, in order of first appearance. */
export function distinctMarkets(points: readonly HistoryPoint[] | null | undefined): string[] {
  const seen = new Set<string>()
  for (const point of Array.isArray(points) ? points : []) {
    if (isRecord(point) && typeof point.market === 'string') seen.add(point.market)
  }
  return [...seen]
}

interface Capture {
  capturedAt: string
  odd: string
  value: number
}

interface Series {
  bookmaker: string
  market: string
  family: string
  value: string
  captures: Capture[]
}

/** The half-time price of a selection from the newest half-time point of its bookmaker and market. */
function halftimeQuote(series: Series, htPoints: readonly HistoryPoint[]): HalftimeQuote | undefined {
  let latest: HistoryPoint | undefined
  for (const point of htPoints) {
    if (!isRecord(point) || point.bookmaker !== series.bookmaker) continue
    if (typeof point.market !== 'string' || marketFamily(point.market) !== series.family) continue
    if (!latest || text(point.capturedAt) >= text(latest.capturedAt)) latest = point
  }
  if (!latest) return undefined
  const items = readItems(latest.odds)
  if (!items) return undefined
  // Lines move, so the half-time price is found by side alone ("Home", "Over").
  const space = series.value.indexOf(' ')
  const side = space < 0 ? series.value : series.value.slice(0, space)
  const item = items.find((i) => typeof i.value === 'string' && (i.value === side || i.value.startsWith(`${side} `)))
  if (!item) return undefined
  // A price that is not a number ("null" or "NaN" from a junk update) reads "—", as a missing one.
  const odd = oddValue(item.odd) === null ? '—' : text(item.odd).trim()
  return { odd, at: timeOfDay(latest.capturedAt), dir: 'flat', source: typeof latest.htSource === 'string' ? latest.htSource : null }
}

const byLocale = (a: string, b: string): number => a.localeCompare(b, 'zh-CN')

/**
 * Rows for a market filter (null: every market). Series are keyed by bookmaker,
 * market family and selection, so two markets that share a selection text
 * ("Home -0.5") never merge, while "Goal Line" and "Over/Under" do. Captures
 * whose price is not a number are left out.
 */
export function buildHistoryRows(
  points: readonly HistoryPoint[] | null | undefined,
  market: string | null,
  htPoints: readonly HistoryPoint[] | null | undefined,
): OddsHistoryRow[] {
  const seriesByKey = new Map<string, Series>()
  for (const point of Array.isArray(points) ? points : []) {
    if (!isRecord(point) || typeof point.market !== 'string') continue
    if (market !== null && point.market !== market) continue
    const items = readItems(point.odds)
    if (!items) continue
    const bookmaker = text(point.bookmaker)
    const family = marketFamily(point.market)
    for (const item of items) {
      const value = text(item.value)
      const odd = oddValue(item.odd)
      if (odd === null) continue
      const key = `${bookmaker}|${family}|${value}`
      let series = seriesByKey.get(key)
      if (!series) {
        series = { bookmaker, market: point.market, family, value, captures: [] }
        seriesByKey.set(key, series)
      }
      series.captures.push({ capturedAt: text(point.capturedAt), odd: text(item.odd).trim(), value: odd })
    }
  }

  const halftime = Array.isArray(htPoints) ? htPoints : []
  const rows: OddsHistoryRow[] = []
  for (const series of seriesByKey.values()) {
    const sorted = [...series.captures].sort((a, b) => (a.capturedAt < b.capturedAt ? -1 : a.capturedAt > b.capturedAt ? 1 : 0))
    const kept: (HistoryStep & { value: number })[] = []
    for (const capture of sorted) {
      const last = kept[kept.length - 1]
      if (last && last.value === capture.value) continue
      const dir: StepDirection = !last ? 'flat' : capture.value > last.value ? 'up' : 'down'
      kept.push({ odd: capture.odd, at: timeOfDay(capture.capturedAt), dir, value: capture.value })
    }
    const first = kept[0]!
    const last = kept[kept.length - 1]!
    const step = ({ odd, at, dir }: HistoryStep): HistoryStep => ({ odd, at, dir })
    const row: OddsHistoryRow = {
      bookmaker: series.bookmaker,
      market: series.market,
      value: series.value,
      opening: step(first),
      current: step(last),
      history: kept.map(step).reverse(),
      net: last.value - first.value,
      changed: kept.length > 1,
    }
    const ht = halftimeQuote(series, halftime)
    if (ht) row.ht = ht
    rows.push(row)
  }
  return rows.sort(
    (a, b) =>
      Number(b.changed) - Number(a.changed) ||
      byLocale(a.bookmaker, b.bookmaker) ||
      byLocale(a.value, b.value) ||
      byLocale(marketFamily(a.market), marketFamily(b.market)),
  )
}
