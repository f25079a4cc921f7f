// A batch of pushed messages folded per match, so applying it costs one update
// per match however many messages a flood brought: the live updates of a match
// become the one update that leaves it where applying them in turn would, and
// the scores it passed through on the way stay known, so no goal is missed.
// Its odds updates fold by the feed's own market rules (`foldOdds`).

import type { FeedMessage, LiveUpdate, OddsUpdate } from '../core/types'
import { MAX_GOALS_PER_UPDATE } from './goals'

/** Most passed states of one match checked for goals per batch: as many as goals one update may announce. */
const MAX_PASSED_SCORES = MAX_GOALS_PER_UPDATE

export interface MatchMessages {
  matchId: string
  /** The live updates in arrival order. */
  live: LiveUpdate[]
  /** The odds updates in arrival order. */
  odds: OddsUpdate[]
}

/** The messages grouped by match: matches in order of their first message, each one's messages in arrival order. */
export function groupByMatch(batch: readonly { matchId: string; message: FeedMessage }[]): MatchMessages[] {
  const groups = new Map<string, MatchMessages>()
  for (const { matchId, message } of batch) {
    if (message.kind === 'unknown') continue
    let group = groups.get(matchId)
    if (!group) {
      group = { matchId, live: [], odds: [] }
      groups.set(matchId, group)
    }
    if (message.kind === 'live') group.live.push(message.data)
    else group.odds.push(message.data)
  }
  return [...groups.values()]
}

/**
 * One update equal to the given ones applied in turn: the last one's status
 * and short status, and its score and elapsed time unless it left them out
 * (then the latest given before it).
 */
export function composeLive(updates: readonly LiveUpdate[]): LiveUpdate | null {
  const last = updates[updates.length - 1]
  if (last === undefined) return null
  let score = last.score ?? null
  let elapsed = last.elapsed ?? null
  for (let i = updates.length - 2; i >= 0 && (score === null || elapsed === null); i--) {
    score ??= updates[i]!.score ?? null
    elapsed ??= updates[i]!.elapsed ?? null
  }
  return score === last.score && elapsed === last.elapsed ? last : { ...last, score, elapsed }
}

/**
 * The states a match passed through before the last of its updates where its
 * score changed: each is checked for goals in turn, so two goals inside one
 * batch read as two, each with the score after it. Only the newest few: a
 * score that changes more often than that within one batch is a broken feed
 * or a run of corrections, and checking each would make a flood's cost grow
 * with its messages again.
 */
export function passedScores(updates: readonly LiveUpdate[]): LiveUpdate[] {
  const out: LiveUpdate[] = []
  let score: string | null = null
  let elapsed: number | null = null
  for (let i = 0; i < updates.length; i++) {
    const u = updates[i]!
    elapsed = u.elapsed ?? elapsed
    const changed = u.score !== null && u.score !== score
    if (u.score !== null) score = u.score
    if (changed && i < updates.length - 1) out.push({ ...u, score, elapsed })
  }
  return out.length > MAX_PASSED_SCORES ? out.slice(-MAX_PASSED_SCORES) : out
}
