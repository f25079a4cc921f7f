// The market side of the model: fair probabilities with the margin removed
// proportionally, the model's edge against them, and how far the bookmakers
// agree with each other.

import { firstNumber, isRecord, pickMarketOdds, tryParseJson } from '../core/format'
import type { OddsItem, OddsMarket } from '../core/types'
import { goalLineChances } from './poisson'
import { percent, shortDecimal } from './quantText'
import type { Consensus, ConsensusLevel, FairItem, FairSet, ModelEdge, ScoreProbabilities } from './quantTypes'

export const VALUE_THRESHOLD = 0.05
export const CONSENSUS_CONVERGED_BELOW = 0.05
export const CONSENSUS_MIXED_BELOW = 0.12
/**
 * Thresholds are meant on the hand-written values (an edge of 0.05, a spread
 * of 0.12); this much slack keeps float noise from odds arithmetic off them.
 */
const THRESHOLD_SLACK = 1e-9

function oddNumber(odd: unknown): number {
  if (typeof odd === 'number') return odd
  if (typeof odd === 'string' && odd.trim() !== '') return Number(odd)
  return Number.NaN
}

interface PriceList {
  usable: { value: string; odd: number; implied: number }[]
  /** Entries without a selection name or a usable price (above 1). */
  unusable: number
}

function priceList(items: readonly unknown[]): PriceList {
  const usable: PriceList['usable'] = []
  let unusable = 0
  for (const item of items) {
    const odd = isRecord(item) ? oddNumber(item.odd) : Number.NaN
    if (!isRecord(item) || typeof item.value !== 'string' || item.value === '' || !Number.isFinite(odd) || odd <= 1) unusable += 1
    else usable.push({ value: item.value, odd, implied: 1 / odd })
  }
  return { usable, unusable }
}

/**
 * Fair probabilities of a price list. A list with any entry lacking a usable
 * price (≤ 1, not a number, no selection) is no fair set at all: sharing the
 * whole margin-free 100% among the remaining selections would inflate them.
 */
export function fairProbabilities(items: unknown): FairSet | null {
  if (!Array.isArray(items)) return null
  const { usable: kept, unusable } = priceList(items)
  if (kept.length === 0 || unusable > 0) return null
  let sum = 0
  for (const item of kept) sum += item.implied
  const fairItems: FairItem[] = kept.map((item) => ({ ...item, fair: item.implied / sum }))
  return { items: fairItems, overround: sum - 1 }
}

const WIN_DRAW_WIN: Readonly<Record<string, string>> = { Home: '主胜', Draw: '平局', Away: '客胜' }

function winDrawWinProbability(p: ScoreProbabilities, value: string): number {
  return value === 'Home' ? p.pHome : value === 'Draw' ? p.pDraw : p.pAway
}

/** Model probability minus fair probability per selection, in the set's order. */
export function modelEdges(probabilities: ScoreProbabilities | null | undefined, fairSet: FairSet | null | undefined): ModelEdge[] {
  if (!probabilities || !fairSet || fairSet.items.length === 0) return []
  const items = fairSet.items
  const isWinDrawWin = items.some((item) => Object.hasOwn(WIN_DRAW_WIN, item.value))
  const isOverUnder = !isWinDrawWin && items.some((item) => item.value.startsWith('Over') || item.value.startsWith('Under'))
  const edges: ModelEdge[] = []
  for (const item of items) {
    let model: number
    let label: string
    if (isWinDrawWin) {
      if (!Object.hasOwn(WIN_DRAW_WIN, item.value)) continue
      model = winDrawWinProbability(probabilities, item.value)
      label = WIN_DRAW_WIN[item.value]!
    } else if (isOverUnder) {
      const line = firstNumber(item.value)
      if (line === null) continue
      // On the market's basis: pushes refunded, quarter lines as two half stakes.
      const chances = goalLineChances(probabilities.totals, line)
      if (item.value.startsWith('Over')) {
        model = chances.over
        label = `大 ${shortDecimal(line)}`
      } else if (item.value.startsWith('Under')) {
        model = chances.under
        label = `小 ${shortDecimal(line)}`
      } else continue
    } else continue
    const edge = model - item.fair
    edges.push({ value: item.value, label, model, fair: item.fair, edge, valueRef: Math.abs(edge) >= VALUE_THRESHOLD - THRESHOLD_SLACK })
  }
  return edges
}

const LEVEL_WORDS: Readonly<Record<ConsensusLevel, string>> = {
  converged: '共识强',
  mixed: '略有分歧',
  split: '分歧较大',
}

function consensusLevel(spread: number): ConsensusLevel {
  if (spread < CONSENSUS_CONVERGED_BELOW - THRESHOLD_SLACK) return 'converged'
  if (spread < CONSENSUS_MIXED_BELOW - THRESHOLD_SLACK) return 'mixed'
  return 'split'
}

function marketEntry(markets: unknown, market: string): Record<string, unknown> | null {
  if (!Array.isArray(markets)) return null
  const entry: unknown = markets.find((m) => isRecord(m) && m.market === market)
  return isRecord(entry) && Array.isArray(entry.bookmakers) && entry.bookmakers.length > 0 ? entry : null
}

/** Each bookmaker's latest quote (odds text) of a market entry, in order of first appearance. */
function latestByBookmaker(rows: readonly unknown[]): Map<string, unknown> {
  const latest = new Map<string, { capturedAt: string; odds: unknown }>()
  for (const row of rows) {
    if (!isRecord(row)) continue
    const bookmaker = String(row.bookmaker)
    const capturedAt = typeof row.capturedAt === 'string' ? row.capturedAt : ''
    const kept = latest.get(bookmaker)
    if (kept && !(capturedAt > kept.capturedAt)) continue
    latest.set(bookmaker, { capturedAt, odds: row.odds })
  }
  return new Map([...latest].map(([bookmaker, quote]) => [bookmaker, quote.odds]))
}

function latestQuotes(markets: unknown, market: string): unknown[] | null {
  const entry = marketEntry(markets, market)
  return entry ? [...latestByBookmaker(entry.bookmakers as unknown[]).values()] : null
}

/**
 * The price list of a market the model compares with: the usual choice of
 * bookmaker among those whose latest quote makes a fair set, so a partly
 * priced quote gives way to the next bookmaker's instead of taking the
 * market out.
 */
export function usableMarketOdds(markets: unknown, market: string): OddsItem[] | null {
  const entry = marketEntry(markets, market)
  if (!entry) return null
  const rows = entry.bookmakers as unknown[]
  const usable = new Set<string>()
  for (const [bookmaker, odds] of latestByBookmaker(rows)) if (fairProbabilities(tryParseJson(odds))) usable.add(bookmaker)
  const kept = rows.filter((row) => isRecord(row) && usable.has(String(row.bookmaker)))
  return pickMarketOdds([{ ...entry, bookmakers: kept } as unknown as OddsMarket], market)
}

/**
 * How many bookmakers' latest quotes of a market are usable in part only:
 * some selections priced, some not. Those are left out of every fair set.
 */
export function partialQuotes(markets: unknown, market: string): number {
  let count = 0
  for (const odds of latestQuotes(markets, market) ?? []) {
    const items = tryParseJson(odds)
    if (!Array.isArray(items)) continue
    const { usable, unusable } = priceList(items)
    if (usable.length > 0 && unusable > 0) count += 1
  }
  return count
}

/**
 * Spread of one selection's fair probability over every bookmaker's latest
 * quote of a market. Quotes that do not parse, lack a usable price for any of
 * their selections or lack the selection are left out.
 */
export function bookmakerConsensus(markets: unknown, market: string, selectionPrefix = 'Home'): Consensus | null {
  const latest = latestQuotes(markets, market)
  if (!latest) return null
  const fairs: number[] = []
  for (const odds of latest) {
    const set = fairProbabilities(tryParseJson(odds))
    const item = set?.items.find((i) => i.value === selectionPrefix || i.value.startsWith(`${selectionPrefix} `))
    if (item) fairs.push(item.fair)
  }
  if (fairs.length === 0) return null
  let sum = 0
  for (const fair of fairs) sum += fair
  const mean = sum / fairs.length
  const spread = Math.max(...fairs) - Math.min(...fairs)
  const level = consensusLevel(spread)
  const text = `${market}：${fairs.length} 家书商公平概率均值 ${percent(mean)}，极差 ${percent(spread)}（${LEVEL_WORDS[level]}）`
  return { market, books: fairs.length, mean, spread, level, text }
}
