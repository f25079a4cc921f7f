// Records of the quant model: what it reads from the service and what it
// derives. Everything here is plain data so the model stays a set of pure
// functions.

import type { Identifier, LiveStats, SnapshotPoint } from '../core/types'

/** One past match of a team as the recent-form resource lists it. */
export interface FormMatch {
  homeTeamId?: Identifier | null
  /** JSON text whose `fulltime` holds the numeric `home` and `away` goals. */
  score?: string | null
}

/** `data` of GET /matches/{id}/recent-form: each list newest first. */
export interface RecentFormReply {
  home?: FormMatch[] | null
  away?: FormMatch[] | null
}

export interface FormSummary {
  played: number
  gf: number
  ga: number
  gfAvg: number
  gaAvg: number
}

export interface Lambdas {
  home: number
  away: number
  /** True when the live expected-goals correction was applied. */
  blended: boolean
}

export interface ScoreProbabilities {
  /** Indexed by total goals. */
  totals: number[]
  pHome: number
  pDraw: number
  pAway: number
  pBTTS: number
}

export interface FairItem {
  value: string
  odd: number
  implied: number
  fair: number
}

export interface FairSet {
  items: FairItem[]
  overround: number
}

export interface ModelEdge {
  value: string
  label: string
  model: number
  fair: number
  edge: number
  valueRef: boolean
}

export type ConsensusLevel = 'converged' | 'mixed' | 'split'

export interface Consensus {
  market: string
  books: number
  mean: number
  spread: number
  level: ConsensusLevel
  text: string
}

export type MovementDirection = 'flat' | 'up' | 'down' | 'mixed'

export interface LineMove {
  bookmaker: string
  from: number
  to: number
}

export interface OddsMovement {
  market: string | null
  bookmakers: number
  changed: number
  upBooks: number
  downBooks: number
  direction: MovementDirection
  lineMoves: LineMove[]
  text: string
}

export interface QuantAnalysis {
  lambdas: Lambdas | null
  probabilities: ScoreProbabilities | null
  edges: ModelEdge[]
  movement: OddsMovement[]
  caveats: string[]
  ouLine: number | null
  homePlayed: number | null
  awayPlayed: number | null
  consensus: Consensus[]
}

export type PickKind = 'value' | 'probability'
export type PickMarket = 'WIN_DRAW_WIN' | 'TOTAL_GOALS'

export interface TopPick {
  kind: PickKind
  market: PickMarket
  value: string
  label: string
  edge: number
  model: number
  fair: number
  reasons: string[]
}

/** Everything one analysis reads; any part may be missing when its load failed. */
export interface QuantInputs {
  homeForm: FormSummary | null
  awayForm: FormSummary | null
  /** The odds resource ({markets}) or nothing. */
  odds: unknown
  history: readonly SnapshotPoint[] | null
  stats: LiveStats | null
  elapsed: number | null
}
