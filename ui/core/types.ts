// Records the service sends about matches, and the shapes the interface derives
// from them. Fields the service may leave out are optional; JSON carried inside
// text fields (`score`, `odds`, `firstHalf`) stays text and is parsed where read.

/** Match identifiers travel as text; team ids are whatever the service uses. */
export type Identifier = string | number

// ---- matches --------------------------------------------------------------

/** Long statuses the interface tells apart; any other text may arrive as well. */
export type KnownMatchStatus = 'NS' | 'IN_PLAY' | 'PAUSED' | 'FINISHED' | 'UNKNOWN'

export interface Match {
  id: string
  leagueName: string
  leagueNameI18n?: string | null
  homeTeamName: string
  awayTeamName: string
  homeTeamNameI18n?: string | null
  awayTeamNameI18n?: string | null
  homeTeamId: Identifier
  awayTeamId: Identifier
  /** ISO 8601; read as UTC when it carries no zone. */
  kickoffTime: string
  status: KnownMatchStatus | (string & {})
  statusShort?: string | null
  /** "kickoff_unconfirmed" when the kick-off itself is unsure. */
  statusReason?: string | null
  elapsed?: number | null
  /** JSON text of a `ScoreObject`. */
  score?: string | null
  jingcaiNumber?: string | number | null
  beidanNumber?: string | number | null
}

/** A pair of goal counts as the score object writes them. */
export interface ScorePair {
  home?: number | null
  away?: number | null
}

/** The object inside a match's `score` text. */
export interface ScoreObject extends ScorePair {
  fulltime?: ScorePair | null
  halftime?: ScorePair | null
}

/** `data` of GET /matches. */
export interface MatchListReply {
  records: Match[]
  total: number
}

/** Query keys of GET /matches. */
export interface MatchListQuery {
  status: 'IN_PLAY' | 'NS' | 'FINISHED'
  pageSize: number
  pageNum: number
}

// ---- odds -------------------------------------------------------------------

/** One selection of a bookmaker's price list; both texts are shown unchanged. */
export interface OddsItem {
  value: string
  odd: string
}

/** Why a half-time snapshot has no prices. */
export type HalftimeSnapshotReason = 'not_paused_yet' | 'paused_passed' | 'no_paused_record'

/** Which prices a half-time snapshot row holds. */
export type HalftimeSource = 'pre_ht_last_tick' | 'current_snapshot'

export interface BookmakerRow {
  bookmaker: string
  /** JSON text of a list of `OddsItem`. */
  odds: string
  capturedAt: string
  handicapLine?: number | null
  htSource?: HalftimeSource | (string & {}) | null
}

export interface OddsMarket {
  market: string
  bookmakers: BookmakerRow[]
}

/** `data` of GET /matches/{id}/odds?scope=all. */
export interface OddsResource {
  markets: OddsMarket[]
}

/** `data` of the opening and half-time snapshots. */
export interface SnapshotReply {
  markets?: OddsMarket[]
  reason?: HalftimeSnapshotReason | (string & {}) | null
}

/** One bookmaker row of a snapshot or of the odds history, flattened. */
export interface SnapshotPoint {
  capturedAt: string
  bookmaker: string
  market: string
  handicapLine?: number | null
  odds: string
  htSource?: string | null
}

export interface HalftimeSnapshot {
  points: SnapshotPoint[]
  reason: string | null
}

/** `data` of GET /matches/{id}/odds-history. */
export interface OddsHistory {
  points: SnapshotPoint[]
}

/** The main Asian handicap of a match. */
export interface AsianHandicapLine {
  homeOdd: string
  awayOdd: string
  /** The home side's line; negative when the home side gives goals. */
  line: number
  homeLets: boolean
  label: string
}

/** The main goal line of a match. */
export interface OverUnderLine {
  overOdd: string
  underOdd: string
  line: number
  label: string
}

/** Per-match line summary kept by the board and sent to the widget. */
export interface OddsSummary {
  ah: AsianHandicapLine | null
  ou: OverUnderLine | null
  /** Epoch ms of the newest prices that fed it. */
  at?: number
}

/** An opening or half-time line: `a`/`b` are home/away or over/under prices. */
export interface OpeningLine {
  line: number
  label: string
  a: string
  b: string
}

export interface OpeningLines {
  ah: OpeningLine | null
  ou: OpeningLine | null
  htAh: OpeningLine | null
  htOu: OpeningLine | null
}

// ---- formatting helpers' records ------------------------------------------

export interface LotteryTag {
  k: 'jc' | 'bd'
  t: string
  n: string | number
}

export interface HalfFigures {
  possession: number | null
  shots_on_target: number | null
  attacks: number | null
  dangerous_attacks: number | null
}

export interface HalfStats {
  home: HalfFigures
  away: HalfFigures
}

// ---- head-to-head -----------------------------------------------------------

export type H2HWinner = 'HOME' | 'AWAY' | 'DRAW'

export interface H2HRow {
  id: string
  matchKickoffTime: string
  homeTeamName: string
  homeTeamNameI18n?: string | null
  awayTeamName: string
  awayTeamNameI18n?: string | null
  homeScore: number | null
  awayScore: number | null
  winner: H2HWinner | (string & {})
  /** Whether the current match's home team was at home in that match. */
  referenceTeamIsHome: boolean
}

export interface H2HTally {
  n: number
  win: number
  draw: number
  loss: number
  over: number
  odd: number
}

// ---- live extras --------------------------------------------------------------

export interface GoalTimingSegment {
  seg: string
  scoredPct: number
  concededPct: number
}

/** `data` of GET /matches/{id}/goal-timing. */
export interface GoalTiming {
  home: GoalTimingSegment[]
  away: GoalTimingSegment[]
}

export type MatchSide = 'home' | 'away'

/** One entry of GET /matches/{id}/events. */
export interface MatchEvent {
  id: Identifier
  type: string
  minute?: number | null
  extra?: number | null
  side: MatchSide | (string & {})
  teamId?: Identifier | null
}

/** `data` of GET /matches/{id}/live-stats; every figure may be missing. */
export interface LiveStats {
  homePossession?: number | null
  awayPossession?: number | null
  homeShots?: number | null
  awayShots?: number | null
  homeShotsOnTarget?: number | null
  awayShotsOnTarget?: number | null
  homeAttacks?: number | null
  awayAttacks?: number | null
  homeDangerousAttacks?: number | null
  awayDangerousAttacks?: number | null
  homeCorners?: number | null
  awayCorners?: number | null
  homeYellowCards?: number | null
  awayYellowCards?: number | null
  homeRedCards?: number | null
  awayRedCards?: number | null
  homeXg?: number | null
  awayXg?: number | null
  /** JSON text of first-half figures, read by `parseHalfStats`. */
  firstHalf?: string | null
}

export interface LiveExtras {
  timing: GoalTiming | null
  events: MatchEvent[]
  stats: LiveStats | null
}

// ---- live feed ----------------------------------------------------------------

/** Live state pushed by the feed, normalised. */
export interface LiveUpdate {
  matchId: string
  /** JSON text of the score object. */
  score: string | null
  status: string
  statusShort: string | null
  elapsed: number | null
  capturedAt: string | null
}

/** One bookmaker's prices for one market pushed by the feed, normalised. */
export interface OddsUpdate {
  matchId: string
  market: string
  bookmaker: string | null
  handicapLine: number | null
  /** JSON text of a list of `OddsItem`. */
  odds: string
  capturedAt: string | null
}

export type FeedMessage =
  | { kind: 'live'; data: LiveUpdate }
  | { kind: 'odds'; data: OddsUpdate }
  | { kind: 'unknown' }

/** Frames the client sends to the feed. */
export interface FeedSubscriptionFrame {
  op: 'sub' | 'unsub'
  ids: string[]
}
