// Goals on the board: the score snapshot, detection over the matches that
// changed, and for each goal the banner, the row mark, the announcement and
// the application event.

import { ref, shallowRef, toRaw } from 'vue'
import type { Match } from '../core/types'
import type { BoardTimers } from './boardTimers'
import { BOARD_TIMINGS as T } from './boardView'
import { announceGoal, detectGoals, isGoalEvent, RecentGoals, snapshotScores, type GoalEvent, type ScoredMatch, type ScoreSnapshot } from './goals'
import { awayName, homeName } from './tableCells'

export interface Banner extends GoalEvent {
  key: number
  homeName: string
  awayName: string
}

export interface GoalAlertDeps {
  timers: BoardTimers
  /** Whether a goal of this match passes the board's focus (filters and pins). */
  passes: (matchId: string) => boolean
  lookup: (matchId: string) => Match | undefined
  pinned: () => ReadonlySet<string>
  send: (event: string, payload: unknown) => void
}

export function useGoalAlerts(deps: GoalAlertDeps) {
  const { timers } = deps
  let snapshot: ScoreSnapshot = new Map()
  const banners = ref<Banner[]>([])
  const goalIds = shallowRef<ReadonlySet<string>>(new Set())
  const recentGoals = new RecentGoals()
  let bannerSerial = 0
  /** Goals whose 8 s mark is still running, per match: the mark lasts until the last one ends. */
  const goalCounts = new Map<string, number>()

  /** The snapshot from a list shown before any detection (the stored copy): no goals. */
  function prime(matches: readonly Match[]): void {
    snapshot = snapshotScores(new Map(), matches)
  }

  /** Goals of a whole new list against the snapshot, which then holds exactly that list. */
  function detectAll(matches: readonly Match[]): GoalEvent[] {
    const raw = matches.map((m) => toRaw(m))
    const events = detectGoals(snapshot, raw)
    snapshot = snapshotScores(snapshot, raw)
    return events.filter(isGoalEvent)
  }

  /** Detects and handles goals of the given (changed) matches only; a state a listed match passed through will do. */
  function detectOver(matches: readonly ScoredMatch[]): void {
    if (matches.length === 0) return
    const raw = matches.map((m) => toRaw(m))
    const events = detectGoals(snapshot, raw)
    for (const [id, entry] of snapshotScores(snapshot, raw)) snapshot.set(id, entry)
    handle(events.filter(isGoalEvent))
  }

  function handle(goals: readonly GoalEvent[]): void {
    for (const goal of goals) handleGoal(goal)
  }

  function handleGoal(goal: GoalEvent): void {
    if (!deps.passes(goal.matchId)) return
    // The same goal may come back from an older poll or another source.
    if (recentGoals.repeat(goal)) return
    const m = deps.lookup(goal.matchId)
    const names = { homeName: m ? homeName(m) : '', awayName: m ? awayName(m) : '' }
    announceGoal(goal, {
      role: 'main',
      mainAlive: true,
      pinnedIds: deps.pinned(),
      teamName: goal.side === 'home' ? names.homeName : names.awayName,
      ...names,
    })
    const banner: Banner = { ...goal, ...names, key: ++bannerSerial }
    banners.value = [...banners.value, banner].slice(-T.maxBanners)
    timers.later(T.bannerMs, () => closeBanner(banner.key))
    goalCounts.set(goal.matchId, (goalCounts.get(goal.matchId) ?? 0) + 1)
    goalIds.value = new Set(goalCounts.keys())
    timers.later(T.goalMarkMs, () => {
      const left = (goalCounts.get(goal.matchId) ?? 1) - 1
      if (left > 0) goalCounts.set(goal.matchId, left)
      else goalCounts.delete(goal.matchId)
      goalIds.value = new Set(goalCounts.keys())
    })
    deps.send('goal://scored', { ...goal, ...names })
  }

  function closeBanner(key: number): void {
    banners.value = banners.value.filter((b) => b.key !== key)
  }

  return { banners, goalIds, prime, detectAll, detectOver, handle, closeBanner }
}

export type GoalAlerts = ReturnType<typeof useGoalAlerts>
