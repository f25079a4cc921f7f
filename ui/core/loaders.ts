// Loaders of per-match resources shared by several views: the opening and
// half-time snapshots, the odds history, and three cached loaders behind the
// match table's hover card (head-to-head, opening lines, live extras).
// Callers pass the access token; the caches are keyed by match id alone.

import { api } from './api'
import { BOOKMAKER_PRIORITY, isRecord, priceText, tryParseJson } from './format'
import {
  finiteOrNull,
  oddsListText,
  readGoalTiming,
  readH2HRows,
  readLiveStats,
  readMatchEvents,
  readSnapshotPoints,
  textOrNull,
} from './records'
import type { H2HRow, H2HTally, HalftimeSnapshot, LiveExtras, OpeningLine, OpeningLines, SnapshotPoint } from './types'

export const H2H_CACHE_TTL_MS = 300000
export const OPENING_LINES_TTL_MS = 300000
/** Opening lines without any line are asked for again sooner. */
export const EMPTY_OPENING_LINES_TTL_MS = 30000
export const LIVE_EXTRAS_TTL_MS = 30000
/** A cache that grows past this many entries is emptied whole. */
export const LOADER_CACHE_MAX_ENTRIES = 200
export const SNAPSHOT_RETRY_DELAY_MS = 1500
export const LIVE_EVENTS_SHOWN = 8

const MISSING_PRICE = '—'

interface CacheEntry<T> {
  at: number
  v: T
}

const h2hCache = new Map<string, { at: number; rows: H2HRow[] }>()
const openingLinesCache = new Map<string, CacheEntry<OpeningLines>>()
const liveExtrasCache = new Map<string, CacheEntry<LiveExtras>>()

/**
 * What a cache hands out: a copy, so a caller that sorts or edits its result
 * never changes what later callers get.
 */
function copyOf<T>(value: T): T {
  return structuredClone(value)
}

/** Stores an entry; a map that outgrows its bound is cleared, the new entry included. */
function store<T>(cache: Map<string, T>, key: string, entry: T): void {
  cache.set(key, entry)
  if (cache.size > LOADER_CACHE_MAX_ENTRIES) cache.clear()
}

function matchPath(id: string, resource: string): string {
  return `/matches/${encodeURIComponent(id)}/${resource}`
}

function get(path: string, token: string | null): Promise<unknown> {
  return api('GET', path, { token })
}

// ---- snapshots and history ----------------------------------------------------------

/** Every bookmaker row of every market; a row without a bookmaker or market name is dropped. */
function flattenMarkets(reply: unknown, withSource: boolean): SnapshotPoint[] {
  const points: SnapshotPoint[] = []
  const markets = isRecord(reply) && Array.isArray(reply.markets) ? reply.markets : []
  for (const market of markets) {
    if (!isRecord(market) || typeof market.market !== 'string' || !Array.isArray(market.bookmakers)) continue
    for (const row of market.bookmakers) {
      if (!isRecord(row) || typeof row.bookmaker !== 'string') continue
      const point: SnapshotPoint = {
        capturedAt: textOrNull(row.capturedAt) ?? '',
        bookmaker: row.bookmaker,
        market: market.market,
        handicapLine: finiteOrNull(row.handicapLine),
        odds: oddsListText(row.odds),
      }
      if (withSource) point.htSource = textOrNull(row.htSource)
      points.push(point)
    }
  }
  return points
}

/** Every bookmaker row of the opening snapshot, flattened. */
export async function loadOpeningSnapshot(id: string, token: string | null): Promise<SnapshotPoint[]> {
  return flattenMarkets(await get(matchPath(id, 'opening-snapshot'), token), false)
}

/** Every bookmaker row of the half-time snapshot, and why it is empty when it is. */
export async function loadHalftimeSnapshot(id: string, token: string | null): Promise<HalftimeSnapshot> {
  const reply = await get(matchPath(id, 'ht-snapshot'), token)
  const reason = isRecord(reply) && typeof reply.reason === 'string' ? reply.reason : null
  return { points: flattenMarkets(reply, true), reason }
}

/**
 * The main-line odds history: the service's record with its points read one by
 * one; a reply that is no record is handed on as it is, for callers to refuse.
 */
export async function loadOddsHistory(id: string, token: string | null): Promise<unknown> {
  const reply = await get(matchPath(id, 'odds-history?limit=100&mainOnly=true'), token)
  return isRecord(reply) ? { ...reply, points: readSnapshotPoints(reply.points) } : reply
}

// ---- head-to-head -------------------------------------------------------------------

/** Earlier meetings of the two teams; cached for 5 minutes. */
export async function loadH2H(id: string, token: string | null): Promise<H2HRow[]> {
  const cached = h2hCache.get(id)
  if (cached && Date.now() - cached.at < H2H_CACHE_TTL_MS) return copyOf(cached.rows)
  const reply = await get(matchPath(id, 'h2h'), token)
  const rows = readH2HRows(reply)
  store(h2hCache, id, { at: Date.now(), rows })
  return copyOf(rows)
}

function isScore(value: unknown): value is number {
  return typeof value === 'number' && Number.isFinite(value)
}

/** Results from the current home team's side, and goal tallies, over scored rows. */
export function summarizeH2H(rows: readonly H2HRow[]): H2HTally {
  const tally: H2HTally = { n: 0, win: 0, draw: 0, loss: 0, over: 0, odd: 0 }
  for (const row of Array.isArray(rows) ? rows : []) {
    if (!isRecord(row) || !isScore(row.homeScore) || !isScore(row.awayScore)) continue
    tally.n += 1
    if (row.winner === 'DRAW') tally.draw += 1
    else if ((row.winner === 'HOME') === row.referenceTeamIsHome) tally.win += 1
    else tally.loss += 1
    const total = row.homeScore + row.awayScore
    if (total > 2.5) tally.over += 1
    if (Math.abs(total) % 2 === 1) tally.odd += 1
  }
  return tally
}

/** Share with one decimal: (2, 3) → "66.7%"; (x, 0) → "0%". */
export function percentText(part: number, whole: number): string {
  if (whole === 0) return '0%'
  return `${((part / whole) * 100).toFixed(1)}%`
}

// ---- opening lines ------------------------------------------------------------------

type LineKind = 'handicap' | 'total'

async function withOneRetry<T>(load: () => Promise<T>, fallback: T): Promise<T> {
  try {
    return await load()
  } catch {
    await new Promise((resolve) => setTimeout(resolve, SNAPSHOT_RETRY_DELAY_MS))
    try {
      return await load()
    } catch {
      return fallback
    }
  }
}

function marketRows(points: readonly SnapshotPoint[], kind: LineKind): SnapshotPoint[] {
  return points.filter((p) =>
    kind === 'handicap' ? p.market === 'Asian Handicap' : p.market === 'Over/Under' || p.market === 'Goal Line',
  )
}

/** Shortest decimal form; -0 reads "0". */
function decimal(n: number): string {
  return n === 0 ? '0' : String(n)
}

function priceOf(items: readonly unknown[], selection: string): string {
  const item = items.find(
    (i) => isRecord(i) && typeof i.value === 'string' && (i.value === selection || i.value.startsWith(`${selection} `)),
  )
  return isRecord(item) ? priceText(item.odd) : MISSING_PRICE
}

/** The line and both prices of one snapshot row, or null when its odds do not parse. */
function lineFromRow(row: SnapshotPoint, kind: LineKind): OpeningLine | null {
  const items = tryParseJson(row.odds)
  if (!Array.isArray(items)) return null
  const prefix = kind === 'handicap' ? 'Home ' : 'Over '
  const carrier = items.find((i) => isRecord(i) && typeof i.value === 'string' && i.value.startsWith(prefix))
  let line = isRecord(carrier) ? Number.parseFloat((carrier.value as string).slice(prefix.length)) : Number.NaN
  if (!Number.isFinite(line)) {
    line = typeof row.handicapLine === 'number' && Number.isFinite(row.handicapLine) ? row.handicapLine : 0
  }
  if (kind === 'handicap') {
    return { line, label: line > 0 ? `+${decimal(line)}` : decimal(line), a: priceOf(items, 'Home'), b: priceOf(items, 'Away') }
  }
  return { line, label: decimal(line), a: priceOf(items, 'Over'), b: priceOf(items, 'Under') }
}

/** Opening line: the priority bookmaker's earliest row. */
function openingLine(points: readonly SnapshotPoint[], kind: LineKind): OpeningLine | null {
  const rows = marketRows(points, kind)
  if (rows.length === 0) return null
  const bookmaker = BOOKMAKER_PRIORITY.find((name) => rows.some((r) => r.bookmaker === name)) ?? rows[0]!.bookmaker
  let earliest: SnapshotPoint | null = null
  for (const row of rows) {
    if (row.bookmaker !== bookmaker) continue
    if (earliest === null || String(row.capturedAt) < String(earliest.capturedAt)) earliest = row
  }
  return earliest ? lineFromRow(earliest, kind) : null
}

/** Half-time line: Bet365's first row, else the first row. */
function halftimeLine(points: readonly SnapshotPoint[], kind: LineKind): OpeningLine | null {
  const rows = marketRows(points, kind)
  if (rows.length === 0) return null
  return lineFromRow(rows.find((r) => r.bookmaker === 'Bet365') ?? rows[0]!, kind)
}

function hasLine(lines: OpeningLines): boolean {
  return lines.ah !== null || lines.ou !== null
}

/** Opening and half-time lines of a match; never fails (missing parts are null). */
export async function loadOpeningLines(id: string, token: string | null): Promise<OpeningLines> {
  const cached = openingLinesCache.get(id)
  if (cached) {
    const ttl = hasLine(cached.v) ? OPENING_LINES_TTL_MS : EMPTY_OPENING_LINES_TTL_MS
    if (Date.now() - cached.at < ttl) return copyOf(cached.v)
  }
  const opening = await withOneRetry(() => loadOpeningSnapshot(id, token), [])
  const ah = openingLine(opening, 'handicap')
  const ou = openingLine(opening, 'total')
  const halftime = await withOneRetry(async () => (await loadHalftimeSnapshot(id, token)).points, [])
  const v: OpeningLines = { ah, ou, htAh: halftimeLine(halftime, 'handicap'), htOu: halftimeLine(halftime, 'total') }
  store(openingLinesCache, id, { at: Date.now(), v })
  return copyOf(v)
}

// ---- live extras ----------------------------------------------------------------------

/** Goal timing, the last events and live statistics; never fails. */
export async function loadLiveExtras(id: string, token: string | null): Promise<LiveExtras> {
  const cached = liveExtrasCache.get(id)
  if (cached && Date.now() - cached.at < LIVE_EXTRAS_TTL_MS) return copyOf(cached.v)
  const [timing, events, stats] = await Promise.all([
    get(matchPath(id, 'goal-timing?window=30'), token).catch(() => null),
    get(matchPath(id, 'events'), token).catch(() => []),
    get(matchPath(id, 'live-stats'), token).catch(() => null),
  ])
  const v: LiveExtras = {
    timing: readGoalTiming(timing),
    events: readMatchEvents(events).slice(-LIVE_EVENTS_SHOWN),
    stats: readLiveStats(stats),
  }
  store(liveExtrasCache, id, { at: Date.now(), v })
  return copyOf(v)
}
