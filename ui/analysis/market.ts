// The market side of the model: fair probabilities with the margin removed
// proportionally, the model's edge against them, and how far the bookmakers
// agree with each other.

import { firstNumber, isRecord, tryParseJson } from '../core/format'
import { overProbability } from './poisson'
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

/** Fair probabilities of a price list; unusable prices (≤ 1, not numbers) are left out. */
export function fairProbabilities(items: unknown): FairSet | null {
  if (!Array.isArray(items)) return null
  const kept: { value: string; odd: number; implied: number }[] = []
  for (const item of items) {
    if (!isRecord(item) || typeof item.value !== 'string' || item.value === '') continue
    const odd = oddNumber(item.odd)
    if (!Number.isFinite(odd) || odd <= 1) continue
    kept.push({ value: item.value, odd, implied: 1 / odd })
  }
  if (kept.length === 0) return null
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
      const over = overProbability(probabilities.totals, line)
      if (item.value.startsWith('Over')) {
        model = over
        label = `大 ${shortDecimal(line)}`
      } else if (item.value.startsWith('Under')) {
        model = 1 - over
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

/**
 * Spread of one selection's fair probability over every bookmaker's latest
 * quote of a market. Quotes that do not parse, have no usable price or lack
 * the selection are left out.
 */
export function bookmakerConsensus(markets: unknown, market: string, selectionPrefix = 'Home'): Consensus | null {
  if (!Array.isArray(markets)) return null
  const entry = markets.find((m) => isRecord(m) && m.market === market)
  if (!isRecord(entry) || !Array.isArray(entry.bookmakers) || entry.bookmakers.length === 0) return null
  const latest = new Map<string, { capturedAt: string; odds: unknown }>()
  for (const row of entry.bookmakers) {
    if (!isRecord(row)) continue
    const bookmaker = String(row.bookmaker)
    const capturedAt = typeof row.capturedAt === 'string' ? row.capturedAt : ''
    const kept = latest.get(bookmaker)
    if (kept && !(capturedAt > kept.capturedAt)) continue
    latest.set(bookmaker, { capturedAt, odds: row.odds })
  }
  const fairs: number[] = []
  for (const { odds } of latest.values()) {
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
