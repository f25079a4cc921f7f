// The quant model: a heuristic Poisson model of the match set against the
// market's fair probabilities, bookmaker consensus, odds movement, one
// reference direction and the caveats that apply. Pure: plain data in, new
// plain data out; a failed or malformed input counts as absent.

import { firstNumber, isRecord } from '../core/format'
import type { LiveStats, OddsMarket, SnapshotPoint } from '../core/types'
import { bookmakerConsensus, fairProbabilities, modelEdges, partialQuotes, usableMarketOdds } from './market'
import { distinctMarkets, movementSummary } from './movement'
import { expectedGoals, poissonScores } from './poisson'
import { percent, signedPercent } from './quantText'
import type { Consensus, FairSet, OddsMovement, PickMarket, QuantAnalysis, QuantInputs, TopPick } from './quantTypes'

export * from './market'
export * from './movement'
export * from './poisson'
export type * from './quantTypes'

/** Below this many counted matches a team's form is an unreliable sample. */
export const MIN_RELIABLE_SAMPLE = 6
export const OVERROUND_CAVEAT_ABOVE = 0.08

export const CAVEAT_BLENDED = '进行中比赛：预期进球已按现场 xG 分钟速率修正（权重 0.5），xG 本身存在统计误差。'
export const CAVEAT_NO_ODDS = '缺少可用即时赔率，无法对比市场公平概率。'
export const CAVEAT_NO_HISTORY = '暂无盘口历史，无法分析开盘→即时变动。'
export const CAVEAT_HEURISTIC = '泊松模型为启发式估算（近 10 场进失球 + 经验主客系数），仅供分析参考，不代表比赛结果。'
export const CAVEAT_XG_PROXY = '现场 xG 缺失：预期进球以射正×0.30 作代理估算，误差大于真 xG。'

const CONSENSUS_MARKETS: readonly (readonly [string, string])[] = [
  ['Match Winner', 'Home'],
  ['Goal Line', 'Over'],
  ['Asian Handicap', 'Home'],
]

function formCaveat(side: '主队' | '客队', played: number | null): string | null {
  if (played === null) return `${side}近况数据缺失，无法建立泊松模型。`
  if (played < MIN_RELIABLE_SAMPLE) return `${side}近况样本仅 ${played} 场（不足 6 场），预测可靠性下降。`
  return null
}

export function buildQuantAnalysis(inputs: QuantInputs): QuantAnalysis {
  const { homeForm, awayForm, elapsed } = inputs
  const stats: LiveStats | null = isRecord(inputs.stats) ? inputs.stats : null
  const markets: OddsMarket[] | null = isRecord(inputs.odds) && Array.isArray(inputs.odds.markets) ? inputs.odds.markets : null
  const history: readonly SnapshotPoint[] = Array.isArray(inputs.history) ? inputs.history : []
  const caveats: string[] = []

  const lambdas = expectedGoals(homeForm, awayForm, stats, elapsed)
  const probabilities = lambdas ? poissonScores(lambdas.home, lambdas.away) : null
  const homePlayed = homeForm ? homeForm.played : null
  const awayPlayed = awayForm ? awayForm.played : null
  for (const caveat of [formCaveat('主队', homePlayed), formCaveat('客队', awayPlayed)]) if (caveat) caveats.push(caveat)
  if (lambdas?.blended) caveats.push(CAVEAT_BLENDED)

  const winDrawWin: FairSet | null = fairProbabilities(usableMarketOdds(markets, 'Match Winner'))
  const goalLineItems = usableMarketOdds(markets, 'Goal Line')
  const overUnderMarket = goalLineItems ? 'Goal Line' : 'Over/Under'
  const overUnderItems = goalLineItems ?? usableMarketOdds(markets, 'Over/Under')
  const overUnder: FairSet | null = fairProbabilities(overUnderItems)
  if (!winDrawWin && !overUnder) caveats.push(CAVEAT_NO_ODDS)
  if (winDrawWin && winDrawWin.overround > OVERROUND_CAVEAT_ABOVE) {
    caveats.push(`胜平负市场抽水 ${(winDrawWin.overround * 100).toFixed(1)}%，公平概率为比例法近似。`)
  }
  const edges = [...modelEdges(probabilities, winDrawWin), ...modelEdges(probabilities, overUnder)]

  const consensus: Consensus[] = []
  for (const [market, prefix] of CONSENSUS_MARKETS) {
    const entry = bookmakerConsensus(markets, market, prefix)
    if (entry) consensus.push(entry)
  }
  const split = consensus.filter((c) => c.level === 'split').map((c) => c.market)
  if (split.length > 0) caveats.push(`${split.join('、')}书商分歧较大（公平概率极差 ≥12%），价值参考请降权。`)
  const readMarkets = new Set([...CONSENSUS_MARKETS.map(([market]) => market), overUnderMarket])
  let partial = 0
  for (const market of readMarkets) partial += partialQuotes(markets, market)
  if (partial > 0) caveats.push(`${partial} 条书商报价部分选项缺少可用赔率，已整条跳过。`)

  const movement: OddsMovement[] = distinctMarkets(history).map((market) => movementSummary(history, market))
  if (movement.length === 0) caveats.push(CAVEAT_NO_HISTORY)
  caveats.push(CAVEAT_HEURISTIC)

  const overItem = overUnderItems?.find((item) => isRecord(item) && typeof item.value === 'string' && item.value.startsWith('Over'))
  const ouLine = overItem ? firstNumber(overItem.value) : null
  if (lambdas?.blended && (stats?.homeXg === null || stats?.homeXg === undefined)) caveats.push(CAVEAT_XG_PROXY)

  return { lambdas, probabilities, edges, movement, caveats, ouLine, homePlayed, awayPlayed, consensus }
}

/** One line on how the pick's market moved, and whether that agrees with the pick. */
export function movementSentence(value: string, movement: OddsMovement | null | undefined): string {
  if (!movement || movement.bookmakers === 0) return '该玩法暂无盘口历史，无法对比开盘→即时变动。'
  let tail = ''
  if (value !== 'Draw' && (movement.direction === 'up' || movement.direction === 'down')) {
    // Falling odds on a selection mean the market moved towards it.
    const main = value.startsWith('Home') || value.startsWith('Over')
    const towards = main ? movement.direction === 'down' : movement.direction === 'up'
    tail = towards ? '，变动与首选方向同向' : '，变动与首选方向反向'
  }
  return `盘口变动：${movement.text}${tail}。`
}

function pickMarket(value: string): PickMarket | null {
  if (value === 'Home' || value === 'Draw' || value === 'Away') return 'WIN_DRAW_WIN'
  if (value.startsWith('Over') || value.startsWith('Under')) return 'TOTAL_GOALS'
  return null
}

const PICK_MOVEMENT_MARKETS: Readonly<Record<PickMarket, readonly string[]>> = {
  WIN_DRAW_WIN: ['Match Winner'],
  TOTAL_GOALS: ['Goal Line', 'Over/Under'],
}

/**
 * The reference direction: the largest positive value edge, else the
 * selection the model rates most likely.
 */
export function topPick(analysis: QuantAnalysis | null | undefined): TopPick | null {
  if (!analysis || !Array.isArray(analysis.edges) || analysis.edges.length === 0) return null
  const candidates = analysis.edges
    .map((edge, index) => ({ edge, index }))
    .filter(({ edge }) => edge.valueRef && edge.edge > 0)
    .sort((a, b) => b.edge.edge - a.edge.edge || a.index - b.index)
  let kind: TopPick['kind'] = 'value'
  let pick = candidates[0]?.edge
  if (!pick) {
    kind = 'probability'
    pick = analysis.edges.reduce((best, edge) => (edge.model > best.model ? edge : best))
  }
  const market = pickMarket(pick.value)
  if (!market) return null

  const reasons: string[] = [
    kind === 'value'
      ? `价值首选：${pick.label} 为模型与市场分歧最大的价值方向。`
      : `模型概率首选（无显著价值差）：${pick.label} 为模型概率最高方向。`,
    `${pick.label}：模型 ${percent(pick.model)} vs 市场公平 ${percent(pick.fair)}，差 ${signedPercent(pick.edge).slice(0, -1)} 个百分点。`,
  ]
  const { lambdas, homePlayed, awayPlayed } = analysis
  if (lambdas) reasons.push(`预期进球 λ：主 ${lambdas.home.toFixed(2)} / 客 ${lambdas.away.toFixed(2)}。`)
  const parts: string[] = []
  if (homePlayed !== null && homePlayed !== undefined) parts.push(`主 ${homePlayed} 场`)
  if (awayPlayed !== null && awayPlayed !== undefined) parts.push(`客 ${awayPlayed} 场`)
  if (parts.length > 0) reasons.push(`近况样本：${parts.join(' / ')}。`)
  const small = (n: number | null | undefined) => n !== null && n !== undefined && n < MIN_RELIABLE_SAMPLE
  if (small(homePlayed) || small(awayPlayed)) reasons.push('样本不足 6 场，预测可靠性下降，请谨慎参考。')
  const movement = (analysis.movement ?? []).find((m) => m.market !== null && PICK_MOVEMENT_MARKETS[market].includes(m.market))
  reasons.push(movementSentence(pick.value, movement))
  if (lambdas?.blended) reasons.push(CAVEAT_BLENDED)
  reasons.push('启发式估算，仅供分析参考。')
  return { kind, market, value: pick.value, label: pick.label, edge: pick.edge, model: pick.model, fair: pick.fair, reasons }
}
