import type { OddsSummary } from '../core/types'

/** One match as the board sends it to the widget window. */
export interface WidgetMatch {
  id: string
  homeTeamName: string
  awayTeamName: string
  homeTeamNameI18n: string | null
  awayTeamNameI18n: string | null
  status: string
  statusShort?: string | null
  elapsed: number | null
  score?: string | null
  kickoffTime: string
}

/** Payload of "live://tick": the pinned and live matches with their main lines. */
export interface TickSnapshot {
  matches: WidgetMatch[]
  /** Keyed by match id; only matches that have a summary. */
  odds: Record<string, OddsSummary>
  /** Epoch ms when the snapshot was built. */
  ts: number
}

/** Payload of "live://pins". */
export type PinnedIds = string[]
