// The goal model: form summaries, expected goals (with the in-play correction)
// and the Poisson score distribution with over/under probabilities.

import { isRecord, tryParseJson } from '../core/format'
import type { Identifier, LiveStats } from '../core/types'
import type { FormSummary, Lambdas, ScoreProbabilities } from './quantTypes'

export const FORM_MATCHES_MAX = 10
export const HOME_FACTOR = 1.15
export const AWAY_FACTOR = 0.95
export const LAMBDA_MIN = 0.2
export const LAMBDA_MAX = 4
/** The live correction needs more than this many minutes of play. */
export const LIVE_MIN_ELAPSED = 30
export const LIVE_WEIGHT = 0.5
/** Expected goals per shot on target when the live feed has no xG. */
export const SHOT_ON_TARGET_XG = 0.3
/** The smallest score grid per side; high rates get a larger one. */
export const SCORE_GRID_MIN = 10
const SCORE_GRID_LIMIT = 20
/** The probability mass a grid sized from the rates may leave out. */
export const SCORE_GRID_DROPPED_MAX = 1e-6

function isFiniteNumber(value: unknown): value is number {
  return typeof value === 'number' && Number.isFinite(value)
}

/**
 * Goals for and against over the team's last matches (at most 10 looked at).
 * An entry whose score cannot be read still uses up its place.
 */
export function summarizeForm(matches: unknown, teamId: Identifier | null | undefined): FormSummary | null {
  if (!Array.isArray(matches) || teamId === null || teamId === undefined || teamId === '') return null
  let played = 0
  let gf = 0
  let ga = 0
  for (const entry of matches.slice(0, FORM_MATCHES_MAX)) {
    if (!isRecord(entry)) continue
    const score = tryParseJson(entry.score)
    const fulltime = isRecord(score) ? score.fulltime : undefined
    if (!isRecord(fulltime) || !isFiniteNumber(fulltime.home) || !isFiniteNumber(fulltime.away)) continue
    // Ids may arrive as numbers or texts; the same team must match either way.
    const atHome = entry.homeTeamId !== null && entry.homeTeamId !== undefined && String(entry.homeTeamId) === String(teamId)
    played += 1
    gf += atHome ? fulltime.home : fulltime.away
    ga += atHome ? fulltime.away : fulltime.home
  }
  if (played === 0) return null
  return { played, gf, ga, gfAvg: gf / played, gaAvg: ga / played }
}

/** The live value of one side: its xG (0 counts), else shots on target × 0.3, else none. */
function liveValue(xg: unknown, shotsOnTarget: unknown): unknown {
  if (xg !== null && xg !== undefined) return xg
  if (shotsOnTarget !== null && shotsOnTarget !== undefined) {
    return typeof shotsOnTarget === 'number' ? shotsOnTarget * SHOT_ON_TARGET_XG : Number.NaN
  }
  return undefined
}

function usableLive(value: unknown): value is number {
  return isFiniteNumber(value) && value >= 0
}

function clampLambda(value: number): number {
  return Math.min(LAMBDA_MAX, Math.max(LAMBDA_MIN, value))
}

/**
 * Pre-match rates from both forms (attack against the other side's defence,
 * scaled by the home and away factors), blended half-and-half with the live
 * per-90 rate once more than 30 minutes have been played.
 */
export function expectedGoals(
  homeForm: FormSummary | null | undefined,
  awayForm: FormSummary | null | undefined,
  liveStats: LiveStats | null | undefined,
  elapsed: number | null | undefined,
): Lambdas | null {
  if (!homeForm || !awayForm) return null
  let home = ((homeForm.gfAvg + awayForm.gaAvg) / 2) * HOME_FACTOR
  let away = ((awayForm.gfAvg + homeForm.gaAvg) / 2) * AWAY_FACTOR
  let blended = false
  const stats = isRecord(liveStats) ? liveStats : {}
  const liveHome = liveValue(stats.homeXg, stats.homeShotsOnTarget)
  const liveAway = liveValue(stats.awayXg, stats.awayShotsOnTarget)
  if (isFiniteNumber(elapsed) && elapsed > LIVE_MIN_ELAPSED && usableLive(liveHome) && usableLive(liveAway)) {
    home = (1 - LIVE_WEIGHT) * home + LIVE_WEIGHT * ((liveHome / elapsed) * 90)
    away = (1 - LIVE_WEIGHT) * away + LIVE_WEIGHT * ((liveAway / elapsed) * 90)
    blended = true
  }
  return { home: clampLambda(home), away: clampLambda(away), blended }
}

function poissonSeries(rate: number, maxGoals: number): number[] {
  const lambda = isFiniteNumber(rate) && rate > 0 ? rate : 0
  const series = [Math.exp(-lambda)]
  for (let k = 1; k <= maxGoals; k++) series.push((series[k - 1]! * lambda) / k)
  return series
}

/**
 * Goals per side the grid must reach so that the scores it leaves out (either
 * side beyond it) weigh less than 1e-6: at least 10, at most 20 (enough for
 * the rate cap of 4). Dropped scores are all high ones, so a short grid would
 * understate the over side.
 */
export function scoreGridSize(homeRate: number, awayRate: number): number {
  const home = poissonSeries(homeRate, SCORE_GRID_LIMIT)
  const away = poissonSeries(awayRate, SCORE_GRID_LIMIT)
  let homeMass = 0
  let awayMass = 0
  for (let n = 0; n < SCORE_GRID_LIMIT; n++) {
    homeMass += home[n]!
    awayMass += away[n]!
    if (n >= SCORE_GRID_MIN && 1 - homeMass * awayMass < SCORE_GRID_DROPPED_MAX) return n
  }
  return SCORE_GRID_LIMIT
}

/**
 * Independent Poisson goals per side on a 0…maxGoals grid, sized from the
 * rates when no size is given. Mass beyond the grid is dropped, not
 * renormalised.
 */
export function poissonScores(homeRate: number, awayRate: number, maxGoals?: number): ScoreProbabilities {
  let grid = SCORE_GRID_MIN
  if (maxGoals === undefined) grid = scoreGridSize(homeRate, awayRate)
  else if (isFiniteNumber(maxGoals) && maxGoals >= 1) grid = Math.min(SCORE_GRID_LIMIT, Math.floor(maxGoals))
  const home = poissonSeries(homeRate, grid)
  const away = poissonSeries(awayRate, grid)
  const totals: number[] = new Array<number>(2 * grid + 1).fill(0)
  let pHome = 0
  let pDraw = 0
  let pAway = 0
  let pBTTS = 0
  for (let h = 0; h <= grid; h++) {
    for (let a = 0; a <= grid; a++) {
      const p = home[h]! * away[a]!
      if (h > a) pHome += p
      else if (h === a) pDraw += p
      else pAway += p
      totals[h + a]! += p
      if (h >= 1 && a >= 1) pBTTS += p
    }
  }
  return { totals, pHome, pDraw, pAway, pBTTS }
}

function tail(totals: readonly number[], x: number): number {
  let sum = 0
  for (let i = Math.floor(x) + 1; i < totals.length; i++) sum += isFiniteNumber(totals[i]) ? totals[i]! : 0
  return sum
}

/**
 * Probability that an over bet on the line wins: a half line 2.5 needs 3 goals,
 * a whole line 3 needs 4 (exactly 3 is a push, counted on the under side), and a
 * quarter line is half on each neighbouring line. Not comparable with a market's
 * price on whole and quarter lines: see goalLineChances.
 */
export function overProbability(totals: readonly number[] | null | undefined, line: number): number {
  if (!Array.isArray(totals) || !isFiniteNumber(line)) return 0
  const quarters = line * 4
  if (Number.isInteger(quarters) && Math.abs(quarters) % 2 === 1) {
    return 0.5 * (tail(totals, line - 0.25) + tail(totals, line + 0.25))
  }
  return tail(totals, line)
}

/** Chances of the two sides of a goal line on the basis a market prices them. */
export interface LineChances {
  over: number
  under: number
}

/**
 * Over and under chances of a goal line as a bookmaker's fair prices express
 * them: a stake is split in two halves on a quarter line (2.75 is half on 2.5,
 * half on 3), a half stake on a whole line gets its money back on exactly that
 * many goals, and what is left of the winning chances is shared out the way
 * the market's margin removal does (over + under = 1). A fair price 1 / chance
 * then returns on average exactly the stake, so a market priced like the model
 * shows no edge; on a half line this is P(over) and 1 − P(over).
 */
export function goalLineChances(totals: readonly number[] | null | undefined, line: number): LineChances {
  if (!Array.isArray(totals) || !isFiniteNumber(line)) return { over: 0, under: 0 }
  const quarters = line * 4
  const halves = Number.isInteger(quarters) && Math.abs(quarters) % 2 === 1 ? [line - 0.25, line + 0.25] : [line]
  let over = 0
  let under = 0
  for (const half of halves) {
    for (let i = 0; i < totals.length; i++) {
      const p = isFiniteNumber(totals[i]) ? totals[i]! : 0
      if (i > half) over += p
      else if (i < half) under += p
    }
  }
  const settled = over + under
  return settled > 0 ? { over: over / settled, under: under / settled } : { over: 0, under: 0 }
}
