// Case tables of the quant model. They run in V8 (Vitest) and in JavaScriptCore
// (ui/jsc), so no figure may depend on the engine. Expected figures are worked
// by hand from the model's formulas (each table says how) and compared at four
// decimals.
import { table } from '../jsc/table'
import type { LiveStats, OddsMarket, SnapshotPoint } from '../core/types'
import {
  bookmakerConsensus,
  buildQuantAnalysis,
  distinctMarkets,
  expectedGoals,
  fairProbabilities,
  goalLineChances,
  modelEdges,
  movementSentence,
  movementSummary,
  overProbability,
  poissonScores,
  summarizeForm,
  topPick,
} from './quant'
import type { FairSet, FormSummary, LineMove, ModelEdge, OddsMovement, QuantAnalysis, QuantInputs, ScoreProbabilities } from './quant'

/** Every number of plain data rounded to four decimals (−0 reads 0). */
function r4<T>(value: T): T {
  if (typeof value === 'number') return (Number.isFinite(value) ? Math.round(value * 1e4) / 1e4 + 0 : value) as T
  if (Array.isArray(value)) return value.map(r4) as T
  if (typeof value === 'object' && value !== null) {
    return Object.fromEntries(Object.entries(value).map(([k, v]) => [k, r4(v)])) as T
  }
  return value
}

/** True when any number inside is NaN or infinite. */
function hasNonFinite(value: unknown): boolean {
  if (typeof value === 'number') return !Number.isFinite(value)
  if (typeof value === 'string') return /NaN|Infinity|undefined/.test(value)
  if (typeof value === 'object' && value !== null) return Object.values(value).some(hasNonFinite)
  return false
}

// ---- builders ---------------------------------------------------------------------

const TEAM = 7
const OTHER = 3

/** A past match of team 7, at home or away, with its full-time score. */
function past(atHome: boolean, home: number, away: number): { homeTeamId: number; score: string } {
  return { homeTeamId: atHome ? TEAM : OTHER, score: JSON.stringify({ fulltime: { home, away } }) }
}

function form(played: number, gfAvg: number, gaAvg: number): FormSummary {
  return { played, gf: gfAvg * played, ga: gaAvg * played, gfAvg, gaAvg }
}

type Prices = ReadonlyArray<readonly [string, string | number]>

/** A price list as the service writes it; a text is taken as already written (malformed on purpose). */
function oddsText(prices: Prices | string): string {
  if (typeof prices === 'string') return prices
  return JSON.stringify(prices.map(([value, odd]) => ({ value, odd })))
}

function quote(bookmaker: string, capturedAt: string, prices: Prices) {
  return { bookmaker, capturedAt, odds: oddsText(prices) }
}

function point(bookmaker: string, market: string, capturedAt: string, prices: Prices | string, handicapLine: number | null = null): SnapshotPoint {
  return { bookmaker, market, capturedAt, odds: oddsText(prices), handicapLine }
}

const T1 = '2024-05-01T10:00:00'
const T2 = '2024-05-01T11:00:00'
const T3 = '2024-05-01T12:00:00'

/** A two-way handicap quote whose prices add up to 4, so the fair home probability is away ÷ 4. */
function handicap(bookmaker: string, home: number, away: number, capturedAt = T1) {
  return quote(bookmaker, capturedAt, [['Home -0.5', home], ['Away +0.5', away]])
}

// Home 1.8 / 1.0 and away 1.2 / 1.4 goals per match.
const HOME_FORM = form(10, 1.8, 1.0)
const AWAY_FORM = form(10, 1.2, 1.4)

// Totals of a made-up distribution summing to 1, for the over/under lines.
const TOTALS = [0.1, 0.2, 0.3, 0.25, 0.15]
const PROBS: ScoreProbabilities = { totals: TOTALS, pHome: 0.55, pDraw: 0.25, pAway: 0.2, pBTTS: 0.3 }

function fairSet(pairs: ReadonlyArray<readonly [string, number]>): FairSet {
  return { items: pairs.map(([value, fair]) => ({ value, odd: 1 / fair, implied: fair, fair })), overround: 0 }
}

function edgeRows(edges: ModelEdge[]) {
  return r4(edges.map((e) => [e.value, e.label, e.model, e.fair, e.edge, e.valueRef] as const))
}

function movementOf(direction: OddsMovement['direction'], market: string, bookmakers = 2, text = 'T'): OddsMovement {
  return { market, bookmakers, changed: 1, upBooks: 0, downBooks: 0, direction, lineMoves: [], text }
}

const NO_MOVEMENT = { bookmakers: 0, changed: 0, upBooks: 0, downBooks: 0, direction: 'flat' as const, lineMoves: [] as LineMove[] }

// ---- analysis scenarios -----------------------------------------------------------------

function edge(value: string, label: string, model: number, fair: number): ModelEdge {
  const e = model - fair
  return { value, label, model, fair, edge: e, valueRef: Math.abs(e) >= 0.05 - 1e-9 }
}

function analysisOf(edges: ModelEdge[], rest: Partial<QuantAnalysis>): QuantAnalysis {
  return { lambdas: null, probabilities: null, edges, movement: [], caveats: [], ouLine: null, homePlayed: null, awayPlayed: null, consensus: [], ...rest }
}

const HEURISTIC = '泊松模型为启发式估算（近 10 场进失球 + 经验主客系数），仅供分析参考，不代表比赛结果。'
const BLENDED = '进行中比赛：预期进球已按现场 xG 分钟速率修正（权重 0.5），xG 本身存在统计误差。'
const NO_ODDS = '缺少可用即时赔率，无法对比市场公平概率。'
const NO_HISTORY = '暂无盘口历史，无法分析开盘→即时变动。'

// In play at minute 60 without home xG: 4 shots on target stand in (see expectedGoals).
// Bet365 1.6 / 4 / 4 carries 0.625 + 0.25 + 0.25 − 1 = 12.5% margin; Crown disagrees by 17.5 points,
// and on the goal line by 16.7 (fair over 1/2 against 1/3). Handicap home 1.6 / 2.4: fair 2.4 ÷ 4 = 0.6.
const LIVE_PROXY: QuantInputs = {
  homeForm: form(9, 1.8, 1.0),
  awayForm: form(5, 1.2, 1.4),
  odds: {
    markets: [
      { market: 'Match Winner', bookmakers: [quote('Bet365', T2, [['Home', '1.60'], ['Draw', '4.00'], ['Away', '4.00']]), quote('Crown', T2, [['Home', 2.5], ['Draw', 4], ['Away', 2.5]])] },
      { market: 'Goal Line', bookmakers: [quote('Bet365', T2, [['Over 2.5', '1.90'], ['Under 2.5', '1.90']]), quote('Crown', T2, [['Over 2.5', 3], ['Under 2.5', 1.5]])] },
      { market: 'Asian Handicap', bookmakers: [handicap('Bet365', 1.6, 2.4, T2)] },
    ],
  },
  history: [point('Bet365', 'Match Winner', T1, [['Home', 1.7]]), point('Bet365', 'Match Winner', T2, [['Home', 1.6]])],
  stats: { homeXg: null, homeShotsOnTarget: 4, awayXg: 0.6 },
  elapsed: 60,
}

const OVER_UNDER_ONLY: QuantInputs = {
  homeForm: form(10, 1.5, 1.2),
  awayForm: form(10, 1.5, 1.2),
  odds: {
    markets: [
      { market: 'Goal Line', bookmakers: [{ bookmaker: 'Bet365', capturedAt: T1, odds: '[]' }] },
      // Crown's under is not priced: a partly priced quote of the market read instead of the goal line.
      { market: 'Over/Under', bookmakers: [quote('Bet365', T1, [['Over 3', 2], ['Under 3', 2]]), quote('Crown', T1, [['Over 3', 2.1], ['Under 3', '-']])] },
    ],
  },
  history: [],
  stats: null,
  elapsed: null,
}

const NOTHING: QuantInputs = { homeForm: null, awayForm: null, odds: null, history: null, stats: null, elapsed: null }

// Bet365's latest quote has no away price; Crown's 2.0 / 3.4 / 3.8 is complete. Pinnacle's market is
// suspended (no price at all) and Macauslot's odds are no list: skipped, but not partly priced.
const PARTLY_PRICED: QuantInputs = {
  ...NOTHING,
  homeForm: HOME_FORM,
  awayForm: AWAY_FORM,
  odds: {
    markets: [
      {
        market: 'Match Winner',
        bookmakers: [
          quote('Bet365', T1, [['Home', 2.1], ['Draw', 3.3], ['Away', 3.6]]),
          quote('Bet365', T2, [['Home', '2.0'], ['Draw', '3.4'], ['Away', '-']]),
          quote('Crown', T2, [['Home', 2], ['Draw', 3.4], ['Away', 3.8]]),
          null,
          quote('Pinnacle', T2, [['Home', '-'], ['Draw', '-'], ['Away', '-']]),
          { bookmaker: 'Macauslot', capturedAt: T2, odds: '{"Home":1.9}' },
        ] as OddsMarket['bookmakers'],
      },
    ],
  },
}

/** Forms giving λ 1.61 / 0.95: (1.4 + 1.4) / 2 × 1.15 and (1.0 + 1.0) / 2 × 0.95. */
function pricedGoalLine(prices: Prices): QuantInputs {
  return { ...NOTHING, homeForm: form(10, 1.4, 1.0), awayForm: form(10, 1.0, 1.4), odds: { markets: [{ market: 'Goal Line', bookmakers: [quote('Bet365', T1, prices)] }] } }
}

const SCENARIOS: ReadonlyArray<readonly [string, QuantInputs, string[]]> = [
  [
    'live, proxy xG, wide margin, split books',
    LIVE_PROXY,
    [
      '客队近况样本仅 5 场（不足 6 场），预测可靠性下降。',
      BLENDED,
      '胜平负市场抽水 12.5%，公平概率为比例法近似。',
      'Match Winner、Goal Line书商分歧较大（公平概率极差 ≥12%），价值参考请降权。',
      HEURISTIC,
      '现场 xG 缺失：预期进球以射正×0.30 作代理估算，误差大于真 xG。',
    ],
  ],
  ['over/under only, no history', OVER_UNDER_ONLY, ['1 条书商报价部分选项缺少可用赔率，已整条跳过。', NO_HISTORY, HEURISTIC]],
  ['every load failed', NOTHING, ['主队近况数据缺失，无法建立泊松模型。', '客队近况数据缺失，无法建立泊松模型。', NO_ODDS, NO_HISTORY, HEURISTIC]],
  // Home xG present, away by proxy: blended without the proxy caveat. Home form of 5 matches.
  [
    'away proxy only',
    { ...NOTHING, homeForm: form(5, 1, 1), awayForm: form(8, 1, 1), stats: { homeXg: 1, awayXg: null, awayShotsOnTarget: 2 }, elapsed: 45 },
    ['主队近况样本仅 5 场（不足 6 场），预测可靠性下降。', BLENDED, NO_ODDS, NO_HISTORY, HEURISTIC],
  ],
  // No home xG field at all: the home rate comes from shots on target, as with a null xG.
  [
    'home xG left out',
    { ...NOTHING, homeForm: form(8, 1, 1), awayForm: form(8, 1, 1), stats: { homeShotsOnTarget: 2, awayXg: 0.5 }, elapsed: 45 },
    [BLENDED, NO_ODDS, NO_HISTORY, HEURISTIC, '现场 xG 缺失：预期进球以射正×0.30 作代理估算，误差大于真 xG。'],
  ],
  // The partly priced quote is skipped (no "-" read as a 63% home chance, no false split); Crown's is used.
  ['partly priced quote', PARTLY_PRICED, ['1 条书商报价部分选项缺少可用赔率，已整条跳过。', NO_HISTORY, HEURISTIC]],
  // Replies that failed or came back in another shape count as absent.
  [
    'odds without markets',
    { homeForm: null, awayForm: form(6, 1, 1), odds: { markets: 'none' }, history: 'none' as unknown as SnapshotPoint[], stats: 'x' as unknown as LiveStats, elapsed: 70 },
    ['主队近况数据缺失，无法建立泊松模型。', NO_ODDS, NO_HISTORY, HEURISTIC],
  ],
]

const BAD_INPUTS: QuantInputs[] = [
  {
    homeForm: form(6, 1, 1),
    awayForm: form(6, 1, 1),
    odds: { markets: [{ market: 'Match Winner', bookmakers: 'x' }, { market: 'Goal Line', bookmakers: [{ bookmaker: 'A', odds: '[{"value":"Over 2.5","odd":"abc"}]' }] }, null] },
    history: [null, 5, { market: 'Match Winner', odds: '{' }, point('A', 'Match Winner', T1, [['Home', 'x']])] as unknown as SnapshotPoint[],
    stats: { homeXg: Number.NaN, awayXg: 'a' } as unknown as LiveStats,
    elapsed: 50,
  },
  { ...NOTHING, odds: 'text', history: [point('A', 'Goal Line', T1, [['Over', 2]])] },
  { ...NOTHING, homeForm: form(6, 1, 1), awayForm: form(6, 1, 1), odds: { markets: [{ market: 'Match Winner', bookmakers: [quote('A', T1, [['Home', 0.5], ['Draw', -2]])] }] } },
]

export const tables = [
  // Team 7's list: 12 entries, the 3rd unreadable, the last two beyond the 10 looked at.
  // Counted: 2-1 H, 0-1 A, 1-1 H, 3-0 H ("7" as text), 2-2 A, 0-0 H, 1-0 A, 2-0 H, 1-3 A
  // → for 2+1+1+3+2+0+0+2+3 = 14, against 1+0+1+0+2+0+1+0+1 = 6, 9 played.
  table('summarizeForm', ([matches, teamId]: readonly [unknown, number | string | null]) => r4(summarizeForm(matches, teamId)), [
    [
      [
        [
          past(true, 2, 1),
          past(false, 0, 1),
          { homeTeamId: TEAM, score: '{"fulltime":' },
          past(true, 1, 1),
          { homeTeamId: '7', score: JSON.stringify({ fulltime: { home: 3, away: 0 } }) },
          past(false, 2, 2),
          past(true, 0, 0),
          past(false, 1, 0),
          past(true, 2, 0),
          past(false, 1, 3),
          past(true, 5, 0),
          past(true, 5, 0),
        ],
        TEAM,
      ],
      { played: 9, gf: 14, ga: 6, gfAvg: 1.5556, gaAvg: 0.6667 },
    ],
    // Five readable, then a text goal count, no score, a hole and a score without `fulltime`:
    // for 1+1+1+1+1, against 0, 5 played.
    [
      [
        [
          past(true, 1, 0),
          past(true, 1, 0),
          past(false, 0, 1),
          past(false, 0, 1),
          past(true, 1, 0),
          { homeTeamId: TEAM, score: '{"fulltime":{"home":"2","away":0}}' },
          { homeTeamId: TEAM, score: null },
          null,
          { homeTeamId: TEAM, score: '{"home":1,"away":0}' },
        ],
        TEAM,
      ],
      { played: 5, gf: 5, ga: 0, gfAvg: 1, gaAvg: 0 },
    ],
    [[[past(true, 1, 0)], null], null],
    [[[past(true, 1, 0)], undefined as unknown as null], null],
    [[[past(true, 1, 0)], ''], null],
    [[null, TEAM], null],
    [[[], TEAM], null],
    [[[{ score: 'x' }, 'text', 4], TEAM], null],
  ]),

  // home = (home gfAvg + away gaAvg) / 2 × 1.15, away = (away gfAvg + home gaAvg) / 2 × 0.95;
  // with the forms above (1.8 + 1.4) / 2 × 1.15 = 1.84 and (1.2 + 1.0) / 2 × 0.95 = 1.045.
  // Live: value / minutes × 90, blended half-and-half, then clamped to 0.2 … 4.
  table(
    'expectedGoals',
    ([home, away, stats, elapsed]: readonly [FormSummary | null, FormSummary | null, LiveStats | null, number | null]) =>
      r4(expectedGoals(home, away, stats, elapsed)),
    [
      [[HOME_FORM, AWAY_FORM, null, null], { home: 1.84, away: 1.045, blended: false }],
      // Minute 30 is not yet "more than 30".
      [[HOME_FORM, AWAY_FORM, { homeXg: 1.2, awayXg: 0.6 }, 30], { home: 1.84, away: 1.045, blended: false }],
      // 1.2 / 31 × 90 = 3.48387 → (1.84 + 3.48387) / 2 = 2.66194; 0.6 / 31 × 90 = 1.74194 → (1.045 + 1.74194) / 2 = 1.39347.
      [[HOME_FORM, AWAY_FORM, { homeXg: 1.2, awayXg: 0.6 }, 31], { home: 2.6619, away: 1.3935, blended: true }],
      // No home xG: 4 shots on target × 0.3 = 1.2 → 1.8 per 90 → 1.82; away 0.5 / 60 × 90 = 0.75 → 0.8975.
      [[HOME_FORM, AWAY_FORM, { homeXg: null, homeShotsOnTarget: 4, awayXg: 0.5 }, 60], { home: 1.82, away: 0.8975, blended: true }],
      // The same with the xG field left out altogether; shots on target as text are no count.
      [[HOME_FORM, AWAY_FORM, { homeShotsOnTarget: 4, awayXg: 0.5 }, 60], { home: 1.82, away: 0.8975, blended: true }],
      [[HOME_FORM, AWAY_FORM, { homeXg: null, homeShotsOnTarget: '4', awayXg: 0.5 } as unknown as LiveStats, 60], { home: 1.84, away: 1.045, blended: false }],
      // An xG of 0 is a value: 0.5 × 1.84 = 0.92, 0.5 × 1.045 = 0.5225.
      [[HOME_FORM, AWAY_FORM, { homeXg: 0, awayXg: 0 }, 45], { home: 0.92, away: 0.5225, blended: true }],
      // The away side has neither xG nor shots on target: no correction.
      [[HOME_FORM, AWAY_FORM, { homeXg: 1, awayXg: null, awayShotsOnTarget: null }, 60], { home: 1.84, away: 1.045, blended: false }],
      [[HOME_FORM, AWAY_FORM, { homeXg: -0.1, awayXg: 0.5 }, 60], { home: 1.84, away: 1.045, blended: false }],
      [[HOME_FORM, AWAY_FORM, { homeXg: 1, awayXg: 1 }, Number.NaN], { home: 1.84, away: 1.045, blended: false }],
      // (0 + 0) / 2 → floored at 0.2; (5 + 5) / 2 × 1.15 = 5.75 and × 0.95 = 4.75 → capped at 4.
      [[form(6, 0, 0), form(6, 0, 0), null, null], { home: 0.2, away: 0.2, blended: false }],
      [[form(6, 5, 5), form(6, 5, 5), null, null], { home: 4, away: 4, blended: false }],
      // 6 / 45 × 90 = 12 → (1.84 + 12) / 2 = 6.92, capped after the blend.
      // Pre-match rates outside the range blend unclamped: (5 + 5) / 2 × 1.15 = 5.75 and 0 meet a live
      // 0.5 / 45 × 90 = 1 per side → (5.75 + 1) / 2 = 3.375 and (0 + 1) / 2 = 0.5 (clamped first: 2.5 and 0.6).
      [[form(6, 5, 0), form(6, 0, 5), { homeXg: 0.5, awayXg: 0.5 }, 45], { home: 3.375, away: 0.5, blended: true }],
      [[HOME_FORM, AWAY_FORM, { homeXg: 6, awayXg: 0.5 }, 45], { home: 4, away: 1.0225, blended: true }],
      [[null, AWAY_FORM, null, null], null],
      [[HOME_FORM, null, null, null], null],
    ],
  ),

  // Closed forms. Rates 1 and 0: P(k) = e^-1 / k!, so totals 0.3679, 0.3679, 0.1839, 0.0613,
  // 0.0153; home win 1 − e^-1 = 0.6321. Rates 1 and 1: the total is Poisson(2): e^-2 × 2^k / k!
  // = 0.1353, 0.2707, 0.2707, 0.1804, 0.0902; draw e^-2 × Σ 1/(k!)² = 0.1353 × 2.27959 = 0.3085;
  // home = away = (1 − 0.3085) / 2 = 0.3457; both score (1 − e^-1)² = 0.3996.
  table(
    'poissonScores',
    ([home, away, max]: readonly [number, number, number | undefined]) => {
      const p = poissonScores(home, away, max)
      return r4({ n: p.totals.length, head: p.totals.slice(0, 5), pHome: p.pHome, pDraw: p.pDraw, pAway: p.pAway, pBTTS: p.pBTTS })
    },
    [
      [[1, 0, undefined], { n: 21, head: [0.3679, 0.3679, 0.1839, 0.0613, 0.0153], pHome: 0.6321, pDraw: 0.3679, pAway: 0, pBTTS: 0 }],
      [[1, 1, undefined], { n: 21, head: [0.1353, 0.2707, 0.2707, 0.1804, 0.0902], pHome: 0.3457, pDraw: 0.3085, pAway: 0.3457, pBTTS: 0.3996 }],
      // Unusable rates count as 0: everything on 0-0.
      [[Number.NaN, -1, undefined], { n: 21, head: [1, 0, 0, 0, 0], pHome: 0, pDraw: 1, pAway: 0, pBTTS: 0 }],
      // A grid of 0…1 drops the mass beyond it: e^-1 on each of 0-0 and 1-0, nothing renormalised.
      [[1, 0, 1], { n: 3, head: [0.3679, 0.3679, 0], pHome: 0.3679, pDraw: 0.3679, pAway: 0, pBTTS: 0 }],
      // Grid size: below 1 or not finite → 10; fractions floored; above 20 → 20.
      [[0, 0, 0], { n: 21, head: [1, 0, 0, 0, 0], pHome: 0, pDraw: 1, pAway: 0, pBTTS: 0 }],
      [[0, 0, 2.7], { n: 5, head: [1, 0, 0, 0, 0], pHome: 0, pDraw: 1, pAway: 0, pBTTS: 0 }],
      [[0, 0, 50], { n: 41, head: [1, 0, 0, 0, 0], pHome: 0, pDraw: 1, pAway: 0, pBTTS: 0 }],
      [[0, 0, Number.POSITIVE_INFINITY], { n: 21, head: [1, 0, 0, 0, 0], pHome: 0, pDraw: 1, pAway: 0, pBTTS: 0 }],
    ],
  ),

  // On totals 0.1, 0.2, 0.3, 0.25, 0.15: 2.5 needs 3+ (0.3 + ... = 0.4); a whole 3 needs 4+ (0.15),
  // the push at 3 going to the under side; 2.25 = ½(tail 2 + tail 2.5) = ½(0.4 + 0.4);
  // 2.75 = ½(0.4 + 0.15) = 0.275; 1.75 = ½(0.7 + 0.4) = 0.55. On Poisson(2) (rates 1 and 1):
  // 3+ is 1 − 5e^-2 = 0.3233, 4+ is 1 − (19/3)e^-2 = 0.1429, 2.75 their mean 0.2331.
  table('overProbability', ([totals, line]: readonly [number[] | null, number]) => r4(overProbability(totals, line)), [
    [[TOTALS, 2.5], 0.4],
    [[TOTALS, 3], 0.15],
    [[TOTALS, 2.25], 0.4],
    [[TOTALS, 2.75], 0.275],
    [[TOTALS, 2], 0.4],
    [[TOTALS, 1.75], 0.55],
    [[TOTALS, 3.25], 0.15],
    [[TOTALS, 0.5], 0.9],
    [[TOTALS, 4.5], 0],
    [[TOTALS, Number.NaN], 0],
    [[null, 2.5], 0],
    [[poissonScores(1, 1).totals, 2.5], 0.3233],
    [[poissonScores(1, 1).totals, 2.25], 0.3233],
    [[poissonScores(1, 1).totals, 3], 0.1429],
    [[poissonScores(1, 1).totals, 2.75], 0.2331],
  ]),

  // As a market prices the line: win chances over + under with the push left out, each half of a quarter
  // line's stake counted. On TOTALS: 2.5 is 0.4 / 0.6; 3 is 0.15 against 0.6 (3 goals refund) → 0.2 / 0.8;
  // 2.75 = halves on 2.5 (0.4 / 0.6) and 3 (0.15 / 0.6): 0.55 against 1.2 → 0.3143 / 0.6857;
  // 2.25 = halves on 2 (0.4 / 0.3) and 2.5: 0.8 against 0.9 → 0.4706 / 0.5294.
  table('goalLineChances', ([totals, line]: readonly [number[] | null, number]) => r4(goalLineChances(totals, line)), [
    [[TOTALS, 2.5], { over: 0.4, under: 0.6 }],
    [[TOTALS, 3], { over: 0.2, under: 0.8 }],
    [[TOTALS, 2.75], { over: 0.3143, under: 0.6857 }],
    [[TOTALS, 2.25], { over: 0.4706, under: 0.5294 }],
    [[TOTALS, 0], { over: 1, under: 0 }],
    // Every goal on the line: nothing is won or lost.
    [[[0, 0, 0, 1], 3], { over: 0, under: 0 }],
    [[TOTALS, Number.NaN], { over: 0, under: 0 }],
    [[null, 3], { over: 0, under: 0 }],
  ]),

  // 2.00 / 3.20 / 4.00: implied 0.5 + 0.3125 + 0.25 = 1.0625, overround 0.0625;
  // fair 0.5 / 1.0625 = 0.4706, 0.3125 / 1.0625 = 0.2941, 0.25 / 1.0625 = 0.2353.
  table('fairProbabilities', (items: unknown) => r4(fairProbabilities(items)), [
    [
      [
        { value: 'Home', odd: '2.00' },
        { value: 'Draw', odd: 3.2 },
        { value: 'Away', odd: '4' },
      ],
      {
        items: [
          { value: 'Home', odd: 2, implied: 0.5, fair: 0.4706 },
          { value: 'Draw', odd: 3.2, implied: 0.3125, fair: 0.2941 },
          { value: 'Away', odd: 4, implied: 0.25, fair: 0.2353 },
        ],
        overround: 0.0625,
      },
    ],
    // One selection without a usable price (1.0, 0, text, missing, blank) or an entry without a selection
    // spoils the whole list: Home 2.0 / Draw 3.4 alone would read as a 63% home chance.
    [[{ value: 'Home', odd: '2.0' }, { value: 'Draw', odd: '3.4' }, { value: 'Away', odd: '-' }], null],
    [[{ value: 'Home', odd: '1.0' }, { value: 'Under 2.5', odd: '2.5' }], null],
    [[{ value: 'Draw', odd: 0 }, { value: 'Under 2.5', odd: '2.5' }], null],
    [[{ value: 'Over 2.5' }, { value: 'Under 2.5', odd: '2.5' }], null],
    [[{ value: 'Over 3', odd: ' ' }, { value: 'Under 2.5', odd: '2.5' }], null],
    [[null, { value: 'Under 2.5', odd: '2.5' }], null],
    [[{ value: '', odd: '2' }, { value: 'Under 2.5', odd: '2.5' }], null],
    [[{ odd: '2' }, { value: 'Under 2.5', odd: '2.5' }], null],
    [[{ value: 'Over 2.5', odd: ['2.5'] }, { value: 'Under 2.5', odd: '2.5' }], null],
    [[{ value: 'Under 2.5', odd: '2.5' }], { items: [{ value: 'Under 2.5', odd: 2.5, implied: 0.4, fair: 1 }], overround: -0.6 }],
    [[{ value: 'Home', odd: '1' }, { value: 'Away', odd: null }], null],
    [[], null],
    ['[{"value":"Home","odd":"2"}]', null],
    [null, null],
  ]),

  // Model 0.55 / 0.25 / 0.2 and over 2.5 = 0.4 (TOTALS) against hand-set fair values:
  // edges are their differences; |edge| ≥ 0.05 is a value reference.
  table('modelEdges', ([p, set]: readonly [ScoreProbabilities | null, FairSet | null]) => edgeRows(modelEdges(p, set)), [
    [
      [PROBS, fairSet([['Home', 0.5], ['Draw', 0.3], ['Away', 0.2]])],
      [
        ['Home', '主胜', 0.55, 0.5, 0.05, true],
        ['Draw', '平局', 0.25, 0.3, -0.05, true],
        ['Away', '客胜', 0.2, 0.2, 0, false],
      ],
    ],
    // Just below the threshold, and a negative edge beyond it.
    [
      [PROBS, fairSet([['Home', 0.501], ['Away', 0.26]])],
      [
        ['Home', '主胜', 0.55, 0.501, 0.049, false],
        ['Away', '客胜', 0.2, 0.26, -0.06, true],
      ],
    ],
    // Over 2.5 = 0.4 and under 0.6; 2.75 and 3 on the market's basis (see goalLineChances): 0.3143 / 0.6857 and 0.2 / 0.8.
    [
      [PROBS, fairSet([['Over 2.5', 0.35], ['Under 2.5', 0.65]])],
      [
        ['Over 2.5', '大 2.5', 0.4, 0.35, 0.05, true],
        ['Under 2.5', '小 2.5', 0.6, 0.65, -0.05, true],
      ],
    ],
    // Selections without a line ("Over") or neither over nor under ("Exactly 3") have no edge.
    [
      [PROBS, fairSet([['Over 2.75', 0.3], ['Under 2.75', 0.7], ['Over', 0.5], ['Exactly 3', 0.1]])],
      [
        ['Over 2.75', '大 2.75', 0.3143, 0.3, 0.0143, false],
        ['Under 2.75', '小 2.75', 0.6857, 0.7, -0.0143, false],
      ],
    ],
    [
      [PROBS, fairSet([['Under 3', 0.8], ['Over 3', 0.2]])],
      [
        ['Under 3', '小 3', 0.8, 0.8, 0, false],
        ['Over 3', '大 3', 0.2, 0.2, 0, false],
      ],
    ],
    // A win-draw-win set skips what is not Home, Draw or Away.
    [[PROBS, fairSet([['Over 2.5', 0.5], ['Home', 0.5]])], [['Home', '主胜', 0.55, 0.5, 0.05, true]]],
    [[PROBS, fairSet([['1', 0.5], ['2', 0.5]])], []],
    [[PROBS, { items: [], overround: 0 }], []],
    [[null, fairSet([['Home', 0.5]])], []],
    [[PROBS, null], []],
  ]),

  // Handicap quotes whose prices add up to 4 have fair home = away price ÷ 4:
  // 2.40/1.60 → 0.40, 1.92/2.08 → 0.52, 2.20/1.80 → 0.45, 2.22/1.78 → 0.445, 1.93/2.07 → 0.5175.
  // Levels: spread < 0.05 converged, < 0.12 mixed, else split.
  table(
    'bookmakerConsensus',
    ([rows, market, prefix]: readonly [unknown, string, string | undefined]) => {
      const c = bookmakerConsensus([{ market: 'Asian Handicap', bookmakers: rows }, { market: 'Match Winner', bookmakers: rows }], market, prefix)
      return c && r4({ books: c.books, mean: c.mean, spread: c.spread, level: c.level, text: c.text })
    },
    [
      [
        [[handicap('A', 2.4, 1.6), handicap('B', 1.92, 2.08)], 'Asian Handicap', undefined],
        { books: 2, mean: 0.46, spread: 0.12, level: 'split', text: 'Asian Handicap：2 家书商公平概率均值 46.0%，极差 12.0%（分歧较大）' },
      ],
      [
        [[handicap('A', 2.4, 1.6), handicap('B', 1.93, 2.07)], 'Asian Handicap', 'Home'],
        { books: 2, mean: 0.4588, spread: 0.1175, level: 'mixed', text: 'Asian Handicap：2 家书商公平概率均值 45.9%，极差 11.8%（略有分歧）' },
      ],
      [
        [[handicap('A', 2.4, 1.6), handicap('B', 2.2, 1.8)], 'Asian Handicap', 'Home'],
        { books: 2, mean: 0.425, spread: 0.05, level: 'mixed', text: 'Asian Handicap：2 家书商公平概率均值 42.5%，极差 5.0%（略有分歧）' },
      ],
      [
        [[handicap('A', 2.4, 1.6), handicap('B', 2.22, 1.78)], 'Asian Handicap', 'Home'],
        { books: 2, mean: 0.4225, spread: 0.045, level: 'converged', text: 'Asian Handicap：2 家书商公平概率均值 42.3%，极差 4.5%（共识强）' },
      ],
      // The away side: 1 − 0.40 = 0.60 and 1 − 0.52 = 0.48.
      [
        [[handicap('A', 2.4, 1.6), handicap('B', 1.92, 2.08)], 'Asian Handicap', 'Away'],
        { books: 2, mean: 0.54, spread: 0.12, level: 'split', text: 'Asian Handicap：2 家书商公平概率均值 54.0%，极差 12.0%（分歧较大）' },
      ],
      // A's later quote (0.40) replaces its earlier one (0.50); of B's two quotes at one time the first (0.52) stays;
      // C's quote without a time is replaced by its timed one (0.45).
      [
        [
          [
            handicap('A', 2, 2, T1),
            handicap('B', 1.92, 2.08, T2),
            quote('C', undefined as unknown as string, [['Home -0.5', 2], ['Away +0.5', 2]]),
            handicap('A', 2.4, 1.6, T2),
            handicap('B', 2.4, 1.6, T2),
            handicap('C', 2.2, 1.8, T1),
          ],
          'Asian Handicap',
          'Home',
        ],
        { books: 3, mean: 0.4567, spread: 0.12, level: 'split', text: 'Asian Handicap：3 家书商公平概率均值 45.7%，极差 12.0%（分歧较大）' },
      ],
      // Quotes that do not parse, lack a usable price for any selection (C, G) or lack the selection are left out.
      [
        [
          [
            handicap('A', 2.4, 1.6),
            { bookmaker: 'B', capturedAt: T1, odds: 'not json' },
            quote('C', T1, [['Home -0.5', '1.0'], ['Away +0.5', '-']]),
            quote('D', T1, [['Over 2.5', 1.9], ['Under 2.5', 1.9]]),
            quote('E', T1, []),
            quote('F', T1, [['Homeless', 2]]),
            quote('G', T1, [['Home -0.5', 2], ['Away +0.5', '-']]),
          ],
          'Asian Handicap',
          'Home',
        ],
        { books: 1, mean: 0.4, spread: 0, level: 'converged', text: 'Asian Handicap：1 家书商公平概率均值 40.0%，极差 0.0%（共识强）' },
      ],
      // Home 2.5 / Draw 5 / Away 2.5: implied 0.4 + 0.2 + 0.4 = 1, fair home 0.4; the prefix matches "Home" exactly.
      [
        [[quote('A', T1, [['Home', 2.5], ['Draw', 5], ['Away', 2.5]])], 'Match Winner', 'Home'],
        { books: 1, mean: 0.4, spread: 0, level: 'converged', text: 'Match Winner：1 家书商公平概率均值 40.0%，极差 0.0%（共识强）' },
      ],
      [[[quote('C', T1, [['Home -0.5', '1.0']]), { bookmaker: 'B', odds: '{' }], 'Asian Handicap', 'Home'], null],
      [[[handicap('A', 2.4, 1.6)], 'Goal Line', 'Over'], null],
      [[[], 'Asian Handicap', 'Home'], null],
      [['rows', 'Asian Handicap', 'Home'], null],
    ],
  ),

  table('bookmakerConsensus without markets', (markets: unknown) => bookmakerConsensus(markets, 'Match Winner'), [
    [null, null],
    ['markets', null],
    [[null, { market: 'Match Winner' }], null],
  ]),

  table('distinctMarkets', (points: unknown) => distinctMarkets(points as SnapshotPoint[]), [
    [
      [
        point('A', 'Match Winner', T1, []),
        point('A', 'Goal Line', T1, []),
        point('B', 'Match Winner', T1, []),
        { bookmaker: 'A', capturedAt: T1, odds: '[]' },
        point('A', 'Asian Handicap', T1, []),
      ],
      ['Match Winner', 'Goal Line', 'Asian Handicap'],
    ],
    [null, []],
    [[], []],
  ]),

  // Series per bookmaker and selection: net = last − first kept price; a series changed when it
  // kept more than one price. Each bookmaker's direction is its home (else over) series' net.
  table(
    'movementSummary',
    ([points, market]: readonly [unknown, string | null]) => r4(movementSummary(points as SnapshotPoint[], market)),
    [
      // Home 2.00 → 2.10 → 2.00 at Bet365 and 2.05 → 2.00 → 2.05 at Crown: both changed, both net 0.
      [
        [
          [
            point('Bet365', 'Match Winner', T1, [['Home', '2.00'], ['Draw', '3.40'], ['Away', '3.60']]),
            point('Crown', 'Match Winner', T1, [['Home', '2.05']]),
            point('Bet365', 'Match Winner', T2, [['Home', '2.10'], ['Draw', '3.40'], ['Away', '3.60']]),
            point('Crown', 'Match Winner', T2, [['Home', '2.00']]),
            point('Bet365', 'Match Winner', T3, [['Home', '2.00'], ['Draw', '3.40'], ['Away', '3.60']]),
            point('Crown', 'Match Winner', T3, [['Home', '2.05']]),
          ],
          'Match Winner',
        ],
        {
          market: 'Match Winner',
          bookmakers: 2,
          changed: 2,
          upBooks: 0,
          downBooks: 0,
          direction: 'flat',
          lineMoves: [],
          text: '胜平负：2 家公司覆盖，2 项水位有变动，净变动归零（往返波动）',
        },
      ],
      // Bet365 home 2.0 → 2.2 (draw 3.4 → 3.2 changed too), Crown 1.9 → 2.0 up, Pinnacle 2.0 → 1.95 down: 2 up, 1 down.
      [
        [
          [
            point('Bet365', 'Match Winner', T1, [['Home', 2.0], ['Draw', 3.4]]),
            point('Bet365', 'Match Winner', T2, [['Home', 2.2], ['Draw', 3.2]]),
            point('Crown', 'Match Winner', T1, [['Home', 1.9]]),
            point('Crown', 'Match Winner', T2, [['Home', 2.0]]),
            point('Pinnacle', 'Match Winner', T1, [['Home', 2.0]]),
            point('Pinnacle', 'Match Winner', T2, [['Home', 1.95]]),
            point('Bet365', 'Goal Line', T2, [['Over 2.5', 1.7]]),
          ],
          'Match Winner',
        ],
        {
          market: 'Match Winner',
          bookmakers: 3,
          changed: 4,
          upBooks: 2,
          downBooks: 1,
          direction: 'up',
          lineMoves: [],
          text: '胜平负：3 家公司覆盖，4 项水位有变动，主选项水位多数上调（2 家同向）',
        },
      ],
      // Over 1.9 → 1.8 is the reference (down) although under 1.9 → 2.0 rose; times arrive out of order.
      [
        [
          [
            point('Bet365', 'Goal Line', T2, [['Over 2.5', 1.8], ['Under 2.5', 2.0]]),
            point('Bet365', 'Goal Line', T1, [['Over 2.5', 1.9], ['Under 2.5', 1.9]]),
          ],
          'Goal Line',
        ],
        {
          market: 'Goal Line',
          bookmakers: 1,
          changed: 2,
          upBooks: 0,
          downBooks: 1,
          direction: 'down',
          lineMoves: [],
          text: '大小球：1 家公司覆盖，2 项水位有变动，主选项水位多数下调（1 家同向）',
        },
      ],
      [
        [
          [
            point('Bet365', 'Match Winner', T1, [['Home', 2.0]]),
            point('Bet365', 'Match Winner', T2, [['Home', 2.2]]),
            point('Crown', 'Match Winner', T1, [['Home', 2.0]]),
            point('Crown', 'Match Winner', T2, [['Home', 1.8]]),
          ],
          'Match Winner',
        ],
        {
          market: 'Match Winner',
          bookmakers: 2,
          changed: 2,
          upBooks: 1,
          downBooks: 1,
          direction: 'mixed',
          lineMoves: [],
          text: '胜平负：2 家公司覆盖，2 项水位有变动，方向分歧（上调 1 家 / 下调 1 家）',
        },
      ],
      // Without home or over selections the first changed series leads: "No" 2.0 → 2.2.
      [
        [
          [
            point('Bet365', 'Both Teams Score', T1, [['Yes', 1.8], ['No', 2.0]]),
            point('Bet365', 'Both Teams Score', T2, [['Yes', 1.8], ['No', 2.2]]),
          ],
          'Both Teams Score',
        ],
        {
          market: 'Both Teams Score',
          bookmakers: 1,
          changed: 1,
          upBooks: 1,
          downBooks: 0,
          direction: 'up',
          lineMoves: [],
          text: '双方进球：1 家公司覆盖，1 项水位有变动，主选项水位多数上调（1 家同向）',
        },
      ],
      // New lines make new series, none of which changed; the lines themselves moved.
      // Crown appears first; its points arrive newest first (0 at T1, −0.25 at T2).
      [
        [
          [
            point('Crown', 'Asian Handicap', T2, [['Home -0.25', 1.9], ['Away +0.25', 1.9]], -0.25),
            point('Bet365', 'Asian Handicap', T1, [['Home -0.5', 1.9], ['Away +0.5', 1.9]], -0.5),
            point('Crown', 'Asian Handicap', T1, [['Home 0', 1.9], ['Away 0', 1.9]], 0),
            point('Bet365', 'Asian Handicap', T2, [['Home -1', 1.95], ['Away +1', 1.85]], -1),
            point('Bet365', 'Asian Handicap', T3, 'oops', -1.5),
          ],
          'Asian Handicap',
        ],
        {
          market: 'Asian Handicap',
          bookmakers: 2,
          changed: 0,
          upBooks: 0,
          downBooks: 0,
          direction: 'flat',
          lineMoves: [
            { bookmaker: 'Crown', from: 0, to: -0.25 },
            { bookmaker: 'Bet365', from: -0.5, to: -1.5 },
          ],
          text: '亚洲让球：2 家公司覆盖，开盘至今水位无变动；盘口线 Crown 0→-0.25、Bet365 -0.5→-1.5',
        },
      ],
      // The handicap's home series leads although its away series sorts first and rose. The line went
      // −0.5 → −0.75 → −0.5: back where it opened, no move. Another market's line and points without
      // a bookmaker's name (0 → −1) move nothing here.
      [
        [
          [
            point('Bet365', 'Asian Handicap', T1, [['Home -0.5', 1.9], ['Away +0.5', 1.9]], -0.5),
            { market: 'Asian Handicap', capturedAt: T1, odds: '[]', handicapLine: 0 },
            point('Bet365', 'Asian Handicap', T2, [['Home -0.5', 1.8], ['Away +0.5', 2.0]], -0.75),
            point('Bet365', 'Asian Handicap', T3, [['Home -0.5', 1.8], ['Away +0.5', 2.0]], -0.5),
            point('Bet365', 'Goal Line', T3, [['Over 2.5', 1.9]], 2.5),
            { market: 'Asian Handicap', capturedAt: T3, odds: '[]', handicapLine: -1 },
          ],
          'Asian Handicap',
        ],
        {
          market: 'Asian Handicap',
          bookmakers: 1,
          changed: 2,
          upBooks: 0,
          downBooks: 1,
          direction: 'down',
          lineMoves: [],
          text: '亚洲让球：1 家公司覆盖，2 项水位有变动，主选项水位多数下调（1 家同向）',
        },
      ],
      // Without a market every market's lines count.
      [
        [[point('Crown', 'Asian Handicap', T1, [['Home 0', 1.9]], 0), point('Crown', 'Asian Handicap', T2, [['Home -0.25', 1.9]], -0.25)], undefined as unknown as null],
        {
          market: null,
          ...NO_MOVEMENT,
          bookmakers: 1,
          lineMoves: [{ bookmaker: 'Crown', from: 0, to: -0.25 }],
          text: '全部盘口：1 家公司覆盖，开盘至今水位无变动；盘口线 Crown 0→-0.25',
        },
      ],
      // A price of "-" is not a capture: 2.0 → 2.1 is one step up, not NaN.
      [
        [
          [
            point('Bet365', 'Match Winner', T1, [['Home', '2.0']]),
            point('Bet365', 'Match Winner', T2, [['Home', '-']]),
            point('Bet365', 'Match Winner', T3, [['Home', '2.1']]),
          ],
          'Match Winner',
        ],
        {
          market: 'Match Winner',
          bookmakers: 1,
          changed: 1,
          upBooks: 1,
          downBooks: 0,
          direction: 'up',
          lineMoves: [],
          text: '胜平负：1 家公司覆盖，1 项水位有变动，主选项水位多数上调（1 家同向）',
        },
      ],
      // One point: covered, nothing changed.
      [
        [[point('Bet365', 'Over/Under', T1, [['Over 2.5', 1.9]])], 'Over/Under'],
        { market: 'Over/Under', bookmakers: 1, changed: 0, upBooks: 0, downBooks: 0, direction: 'flat', lineMoves: [], text: '大小球：1 家公司覆盖，开盘至今水位无变动' },
      ],
      [[[point('Bet365', 'Corner Line', T1, [['Over 9.5', 1.9]])], 'Corner Line'], { market: 'Corner Line', ...NO_MOVEMENT, bookmakers: 1, text: 'Corner Line：1 家公司覆盖，开盘至今水位无变动' }],
      [[[point('Bet365', 'Corner Line', T1, [['Over 9.5', 1.9]])], null], { market: null, ...NO_MOVEMENT, bookmakers: 1, text: '全部盘口：1 家公司覆盖，开盘至今水位无变动' }],
      [[[], 'Match Winner'], { market: 'Match Winner', ...NO_MOVEMENT, text: '胜平负：暂无盘口历史' }],
      [[null, 'Match Winner'], { market: 'Match Winner', ...NO_MOVEMENT, text: '胜平负：暂无盘口历史' }],
      [[[point('Bet365', 'Goal Line', T1, [['Over 2.5', 1.9]])], 'Match Winner'], { market: 'Match Winner', ...NO_MOVEMENT, text: '胜平负：暂无盘口历史' }],
      [[[{ bookmaker: 'A', market: 'Match Winner', capturedAt: T1, odds: '{' }, null], 'Match Winner'], { market: 'Match Winner', ...NO_MOVEMENT, text: '胜平负：暂无盘口历史' }],
    ],
  ),

  // Falling odds on a selection mean the market moved towards it.
  table('movementSentence', ([value, movement]: readonly [string, OddsMovement | null]) => movementSentence(value, movement), [
    [['Home', movementOf('down', 'Match Winner')], '盘口变动：T，变动与首选方向同向。'],
    [['Home', movementOf('up', 'Match Winner')], '盘口变动：T，变动与首选方向反向。'],
    [['Over 2.5', movementOf('down', 'Goal Line')], '盘口变动：T，变动与首选方向同向。'],
    [['Away', movementOf('down', 'Match Winner')], '盘口变动：T，变动与首选方向反向。'],
    [['Under 2.5', movementOf('up', 'Goal Line')], '盘口变动：T，变动与首选方向同向。'],
    [['Draw', movementOf('down', 'Match Winner')], '盘口变动：T。'],
    [['Home', movementOf('mixed', 'Match Winner')], '盘口变动：T。'],
    [['Home', movementOf('flat', 'Match Winner')], '盘口变动：T。'],
    [['Home', movementOf('down', 'Match Winner', 0)], '该玩法暂无盘口历史，无法对比开盘→即时变动。'],
    [['Home', null], '该玩法暂无盘口历史，无法对比开盘→即时变动。'],
  ]),

  table('buildQuantAnalysis caveats', (inputs: QuantInputs) => buildQuantAnalysis(inputs).caveats, SCENARIOS.map(([, inputs, caveats]) => [inputs, caveats] as const)),

  table(
    'buildQuantAnalysis figures',
    (inputs: QuantInputs) => {
      const a = buildQuantAnalysis(inputs)
      return r4({
        lambdas: a.lambdas,
        ouLine: a.ouLine,
        played: [a.homePlayed, a.awayPlayed],
        edges: a.edges.map((e) => [e.value, e.edge, e.valueRef]),
        consensus: a.consensus.map((c) => c.text),
        movement: a.movement.map((m) => m.text),
      })
    },
    [
      // λ 1.82 / 0.9725 (see the live-proxy scenario); summing the 11 × 11 grid gives home 0.5728, draw 0.2283,
      // away 0.1990, 3+ goals 0.5288. Bet365's fair set 0.625 / 0.25 / 0.25 over 1.125 = 0.5556 / 0.2222 / 0.2222;
      // over 2.5 fair 0.5. Crown 2.5 / 4 / 2.5 has fair home 0.4 / 1.05 = 0.3810: mean 46.8%, spread 17.5%.
      [
        LIVE_PROXY,
        {
          lambdas: { home: 1.82, away: 0.9725, blended: true },
          ouLine: 2.5,
          played: [9, 5],
          edges: [
            ['Home', 0.0172, false],
            ['Draw', 0.006, false],
            ['Away', -0.0232, false],
            ['Over 2.5', 0.0288, false],
            ['Under 2.5', -0.0288, false],
          ],
          consensus: [
            'Match Winner：2 家书商公平概率均值 46.8%，极差 17.5%（分歧较大）',
            'Goal Line：2 家书商公平概率均值 41.7%，极差 16.7%（分歧较大）',
            'Asian Handicap：1 家书商公平概率均值 60.0%，极差 0.0%（共识强）',
          ],
          movement: ['胜平负：1 家公司覆盖，1 项水位有变动，主选项水位多数下调（1 家同向）'],
        },
      ],
      // Forms 1.5 / 1.2 each: λ (1.5 + 1.2) / 2 × 1.15 = 1.5525 and × 0.95 = 1.2825; total goals
      // Poisson(2.835): 4+ goals 0.3159, exactly 3 (a refund) 0.2230, so over wins 0.3159 / 0.7770 = 0.4065.
      // Only an "Over/Under" market (Goal Line empty): whole line 3, fair 0.5 each.
      [
        OVER_UNDER_ONLY,
        {
          lambdas: { home: 1.5525, away: 1.2825, blended: false },
          ouLine: 3,
          played: [10, 10],
          edges: [
            ['Over 3', -0.0935, true],
            ['Under 3', 0.0935, true],
          ],
          consensus: [],
          movement: [],
        },
      ],
      // λ 1.84 / 1.045 (home 0.5598, draw 0.2273, away 0.2128 on the grid) against Crown alone:
      // 0.5 + 0.2941 + 0.2632 = 1.0573 → fair 0.4729 / 0.2782 / 0.2489.
      [
        PARTLY_PRICED,
        {
          lambdas: { home: 1.84, away: 1.045, blended: false },
          ouLine: null,
          played: [10, 10],
          edges: [
            ['Home', 0.0869, true],
            ['Draw', -0.0508, true],
            ['Away', -0.0361, false],
          ],
          consensus: ['Match Winner：1 家书商公平概率均值 47.3%，极差 0.0%（共识强）'],
          movement: [],
        },
      ],
      [NOTHING, { lambdas: null, ouLine: null, played: [null, null], edges: [], consensus: [], movement: [] }],
    ],
  ),

  // A market priced exactly like the model (λ 1.61 / 0.95, total goals Poisson(2.56): ≤2 0.5285, 3 0.2162,
  // 4+ 0.2553) shows no edge on half, whole and quarter lines. Fair prices return the stake on average:
  // 2.5 over 1 / 0.4715 = 2.1210, under 1 / 0.5285 = 1.8921; 3 (3 goals refund) over 0.7838 / 0.2553 = 3.0700,
  // under 0.7838 / 0.5285 = 1.4831; 2.75 (half on 2.5, half on 3) over 0.8919 / 0.3634 = 2.4544, under
  // 0.8919 / 0.5285 = 1.6876. The second price pair of each line carries a 6% margin (prices ÷ 1.06).
  table(
    'buildQuantAnalysis on a market priced like the model',
    (prices: Prices) => {
      const a = buildQuantAnalysis(pricedGoalLine(prices))
      return { edges: r4(a.edges.map((e) => [e.value, e.edge, e.valueRef])), pick: topPick(a)?.kind }
    },
    [
      [[['Over 2.5', 2.121], ['Under 2.5', 1.8921]], { edges: [['Over 2.5', 0, false], ['Under 2.5', 0, false]], pick: 'probability' }],
      [[['Over 2.5', 2.0009], ['Under 2.5', 1.785]], { edges: [['Over 2.5', 0, false], ['Under 2.5', 0, false]], pick: 'probability' }],
      [[['Over 3', 3.07], ['Under 3', 1.4831]], { edges: [['Over 3', 0, false], ['Under 3', 0, false]], pick: 'probability' }],
      [[['Over 3', 2.8962], ['Under 3', 1.3991]], { edges: [['Over 3', 0, false], ['Under 3', 0, false]], pick: 'probability' }],
      [[['Over 2.75', 2.4544], ['Under 2.75', 1.6876]], { edges: [['Over 2.75', 0, false], ['Under 2.75', 0, false]], pick: 'probability' }],
      [[['Over 2.75', 2.3154], ['Under 2.75', 1.5921]], { edges: [['Over 2.75', 0, false], ['Under 2.75', 0, false]], pick: 'probability' }],
    ],
  ),

  // The grid grows with the rates until the scores beyond it weigh under 1e-6: at the cap (4 / 4)
  // 1 − F(16)² = 2.3e-6 but 1 − F(17)² = 5.0e-7, F the Poisson(4) distribution; 0…10 would drop 0.57%.
  table(
    'score grid sized from the rates',
    ([, scores]: readonly [string, () => ScoreProbabilities | null]) => {
      const p = scores()
      const mass = p ? p.totals.reduce((sum, x) => sum + x, 0) : 0
      return { grid: p ? (p.totals.length - 1) / 2 : null, droppedBelow1e6: 1 - mass < 1e-6 }
    },
    [
      [['poissonScores(4, 4)', () => poissonScores(4, 4)], { grid: 17, droppedBelow1e6: true }],
      [['poissonScores(0.2, 4)', () => poissonScores(0.2, 4)], { grid: 17, droppedBelow1e6: true }],
      [['poissonScores(1.84, 1.045)', () => poissonScores(1.84, 1.045)], { grid: 11, droppedBelow1e6: true }],
      [['poissonScores(1, 1)', () => poissonScores(1, 1)], { grid: 10, droppedBelow1e6: true }],
      [['analysis at the cap', () => buildQuantAnalysis({ ...NOTHING, homeForm: form(6, 5, 5), awayForm: form(6, 5, 5) }).probabilities], { grid: 17, droppedBelow1e6: true }],
    ],
  ),

  // Whatever arrives, the analysis holds no NaN, no Infinity and no "undefined" text.
  table('buildQuantAnalysis on bad input', (inputs: QuantInputs) => {
    const a = buildQuantAnalysis(inputs)
    return hasNonFinite(a) || hasNonFinite(topPick(a))
  }, SCENARIOS.map(([, inputs]) => [inputs, false] as const).concat(BAD_INPUTS.map((inputs) => [inputs, false] as const))),

  table('topPick', (analysis: QuantAnalysis) => r4(topPick(analysis)), [
    // Over 2.5 (+0.08) beats Home (+0.05); Under's −0.08 never leads.
    [
      analysisOf(
        [
          edge('Home', '主胜', 0.55, 0.5),
          edge('Draw', '平局', 0.2, 0.25),
          edge('Away', '客胜', 0.25, 0.25),
          edge('Over 2.5', '大 2.5', 0.6, 0.52),
          edge('Under 2.5', '小 2.5', 0.4, 0.48),
        ],
        { lambdas: { home: 1.82, away: 0.9725, blended: true }, homePlayed: 9, awayPlayed: 5, movement: [movementOf('down', 'Match Winner', 2, 'M'), movementOf('up', 'Goal Line', 2, 'G')] },
      ),
      {
        kind: 'value',
        market: 'TOTAL_GOALS',
        value: 'Over 2.5',
        label: '大 2.5',
        edge: 0.08,
        model: 0.6,
        fair: 0.52,
        reasons: [
          '价值首选：大 2.5 为模型与市场分歧最大的价值方向。',
          '大 2.5：模型 60.0% vs 市场公平 52.0%，差 +8.0 个百分点。',
          '预期进球 λ：主 1.82 / 客 0.97。',
          '近况样本：主 9 场 / 客 5 场。',
          '样本不足 6 场，预测可靠性下降，请谨慎参考。',
          '盘口变动：G，变动与首选方向反向。',
          '进行中比赛：预期进球已按现场 xG 分钟速率修正（权重 0.5），xG 本身存在统计误差。',
          '启发式估算，仅供分析参考。',
        ],
      },
    ],
    // Home's −0.06 is a value reference but never the value pick; no positive value edge,
    // so the most likely selection (Home, 0.40) is the probability pick.
    [
      analysisOf([edge('Home', '主胜', 0.4, 0.46), edge('Draw', '平局', 0.3, 0.28), edge('Away', '客胜', 0.3, 0.26)], {}),
      {
        kind: 'probability',
        market: 'WIN_DRAW_WIN',
        value: 'Home',
        label: '主胜',
        edge: -0.06,
        model: 0.4,
        fair: 0.46,
        reasons: [
          '模型概率首选（无显著价值差）：主胜 为模型概率最高方向。',
          '主胜：模型 40.0% vs 市场公平 46.0%，差 -6.0 个百分点。',
          '该玩法暂无盘口历史，无法对比开盘→即时变动。',
          '启发式估算，仅供分析参考。',
        ],
      },
    ],
    // An edge of exactly +0.05 is a value pick; equal edges (the same figures) keep the first. Only the away count exists (10).
    [
      analysisOf([edge('Draw', '平局', 0.3, 0.25), edge('Away', '客胜', 0.3, 0.25)], { awayPlayed: 10, movement: [movementOf('up', 'Match Winner', 1, 'M')] }),
      {
        kind: 'value',
        market: 'WIN_DRAW_WIN',
        value: 'Draw',
        label: '平局',
        edge: 0.05,
        model: 0.3,
        fair: 0.25,
        reasons: [
          '价值首选：平局 为模型与市场分歧最大的价值方向。',
          '平局：模型 30.0% vs 市场公平 25.0%，差 +5.0 个百分点。',
          '近况样本：客 10 场。',
          '盘口变动：M。',
          '启发式估算，仅供分析参考。',
        ],
      },
    ],
    // Equal model probabilities: the first wins. An under pick follows a rising goal line.
    [
      analysisOf([edge('Under 2.5', '小 2.5', 0.5, 0.5), edge('Over 2.5', '大 2.5', 0.5, 0.5)], { homePlayed: 4, movement: [movementOf('up', 'Over/Under', 1, 'O')] }),
      {
        kind: 'probability',
        market: 'TOTAL_GOALS',
        value: 'Under 2.5',
        label: '小 2.5',
        edge: 0,
        model: 0.5,
        fair: 0.5,
        reasons: [
          '模型概率首选（无显著价值差）：小 2.5 为模型概率最高方向。',
          '小 2.5：模型 50.0% vs 市场公平 50.0%，差 +0.0 个百分点。',
          '近况样本：主 4 场。',
          '样本不足 6 场，预测可靠性下降，请谨慎参考。',
          '盘口变动：O，变动与首选方向同向。',
          '启发式估算，仅供分析参考。',
        ],
      },
    ],
    // The most likely selection comes last; 6 matches are enough of a sample.
    [
      analysisOf([edge('Home', '主胜', 0.25, 0.25), edge('Draw', '平局', 0.25, 0.25), edge('Away', '客胜', 0.5, 0.5)], { homePlayed: 6 }),
      {
        kind: 'probability',
        market: 'WIN_DRAW_WIN',
        value: 'Away',
        label: '客胜',
        edge: 0,
        model: 0.5,
        fair: 0.5,
        reasons: [
          '模型概率首选（无显著价值差）：客胜 为模型概率最高方向。',
          '客胜：模型 50.0% vs 市场公平 50.0%，差 +0.0 个百分点。',
          '近况样本：主 6 场。',
          '该玩法暂无盘口历史，无法对比开盘→即时变动。',
          '启发式估算，仅供分析参考。',
        ],
      },
    ],
    [analysisOf([edge('Yes', '是', 0.6, 0.5)], {}), null],
    [analysisOf([], {}), null],
    [null as unknown as QuantAnalysis, null],
  ]),
]

