// The odds panel's reading of the odds resource: each bookmaker's newest price
// list per market flattened into quotes, split by phase (in play or pre-match),
// and the comparison with what was shown before that decides which quotes flash.

import { isRecord, parseServerTime, parseServerTimeMicros, tryParseJson } from '../core/format'
import type { Match, OddsResource } from '../core/types'

export type QuotePhase = 'live' | 'pre'
export type FlashDirection = 'up' | 'down'

export interface FlatQuote {
  market: string
  bookmaker: string
  value: string
  /** As received; a missing price is an empty text. */
  odd: string
  capturedAt: string
  phase: QuotePhase
}

export interface MarketBlock {
  market: string
  quotes: FlatQuote[]
}

export function quoteKey(quote: Pick<FlatQuote, 'market' | 'bookmaker' | 'value'>): string {
  return `${quote.market}|${quote.bookmaker}|${quote.value}`
}

function text(value: unknown): string {
  if (typeof value === 'string') return value
  if (typeof value === 'number' && Number.isFinite(value)) return String(value)
  return ''
}

/**
 * Every bookmaker's newest list of every market, one quote per selection.
 * A quote captured at or after the kick-off is in play; without a match, or
 * when a time does not read, it counts as pre-match.
 */
export function flattenQuotes(odds: OddsResource | null | undefined, match: Pick<Match, 'kickoffTime'> | null | undefined): FlatQuote[] {
  const markets = isRecord(odds) && Array.isArray(odds.markets) ? odds.markets : []
  const kickoff = match ? parseServerTime(match.kickoffTime).getTime() : Number.NaN
  const quotes: FlatQuote[] = []
  for (const market of markets) {
    if (!isRecord(market) || !Array.isArray(market.bookmakers)) continue
    const marketName = text(market.market)
    const kept = new Map<string, { capturedAt: string; items: unknown[] }>()
    for (const row of market.bookmakers) {
      if (!isRecord(row)) continue
      const items = tryParseJson(row.odds)
      if (!Array.isArray(items)) continue
      const bookmaker = text(row.bookmaker)
      const capturedAt = text(row.capturedAt)
      const previous = kept.get(bookmaker)
      // A Map keeps the position of the first insertion, so bookmakers stay in
      // the order they first appeared even when a later row replaces the list.
      if (!previous || capturedAt > previous.capturedAt) kept.set(bookmaker, { capturedAt, items })
    }
    for (const [bookmaker, { capturedAt, items }] of kept) {
      const at = parseServerTimeMicros(capturedAt).getTime()
      const phase: QuotePhase = !Number.isNaN(kickoff) && !Number.isNaN(at) && at >= kickoff ? 'live' : 'pre'
      for (const item of items) {
        if (!isRecord(item)) continue
        quotes.push({ market: marketName, bookmaker, value: text(item.value), odd: text(item.odd), capturedAt, phase })
      }
    }
  }
  return quotes
}

/** Quotes of one phase grouped by market, markets in order of first appearance. */
export function blocksByMarket(quotes: readonly FlatQuote[]): MarketBlock[] {
  const blocks = new Map<string, FlatQuote[]>()
  for (const quote of quotes) {
    const list = blocks.get(quote.market)
    if (list) list.push(quote)
    else blocks.set(quote.market, [quote])
  }
  return [...blocks].map(([market, list]) => ({ market, quotes: list }))
}

export interface FlashResult {
  /** Keys of the quotes that moved, with the direction of the move. */
  flashes: Map<string, FlashDirection>
  /** What is shown now, to compare the next quotes with. */
  baseline: Map<string, string>
}

/**
 * Compares the quotes with the prices shown before: a quote whose price changed
 * flashes up when the new price is greater, down otherwise. Keys no longer
 * quoted leave the baseline.
 */
export function compareWithBaseline(baseline: ReadonlyMap<string, string>, quotes: readonly FlatQuote[]): FlashResult {
  const flashes = new Map<string, FlashDirection>()
  const next = new Map<string, string>()
  for (const quote of quotes) {
    const key = quoteKey(quote)
    const before = baseline.get(key)
    if (before !== undefined && before !== quote.odd) {
      flashes.set(key, Number(quote.odd) > Number(before) ? 'up' : 'down')
    }
    next.set(key, quote.odd)
  }
  return { flashes, baseline: next }
}
