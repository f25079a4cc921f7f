// Goal detection over successive score snapshots of a match list, and the
// decision whether this window announces a goal. The board and the widget both
// use it; the chime and the speech live in their own modules.

import { isRecord, tryParseJson } from '../core/format'
import type { Match } from '../core/types'
import { loadAlertSettings, type GoalAlertSettings } from './alertSettings'
import { playGoalChime } from './chime'
import { showGoalNotice } from './goalNotice'
import { speakText } from './speech'

export type GoalSide = 'home' | 'away'

export interface FullTimeScore {
  home: number
  away: number
}

export interface ScoreEntry {
  score: FullTimeScore | null
  status: string
  elapsed: number | null
}

/** Last known score and status per match id; exactly the matches of the list it was built from. */
export type ScoreSnapshot = Map<string, ScoreEntry>

export interface GoalEvent {
  type: 'goal'
  matchId: string
  side: GoalSide
  /** The score after the goal. */
  home: number
  away: number
  elapsed: number | null
}

export interface StatusChangeEvent {
  type: 'statusChange'
  matchId: string
  from: string
  to: string
}

export type ScoreEvent = GoalEvent | StatusChangeEvent

/** What detection needs of a match; `Match` and the widget's records both fit. */
export type ScoredMatch = Pick<Match, 'id' | 'status' | 'score' | 'elapsed'>

/** A goal seen again within this time is the same goal (another source, an older poll). */
export const GOAL_REPEAT_WINDOW_MS = 20_000

/**
 * More goals than this between two snapshots of one match is a correction of
 * the score (or a broken one), not goals: no match scores that fast, and a
 * loop over an absurd jump would hold the window.
 */
export const MAX_GOALS_PER_UPDATE = 5

function isGoalCount(value: unknown): value is number {
  return typeof value === 'number' && Number.isSafeInteger(value) && value >= 0
}

function finitePair(value: unknown): FullTimeScore | null {
  if (!isRecord(value)) return null
  const { home, away } = value
  if (!isGoalCount(home) || !isGoalCount(away)) return null
  return { home, away }
}

/**
 * The full-time goals of a score text: `fulltime`, else the object's own
 * `home`/`away` (the live feed's short form). Null when neither is a pair of
 * whole non-negative numbers or the text does not parse.
 */
export function parseFullTime(text: string | null | undefined): FullTimeScore | null {
  const score = tryParseJson(text)
  if (!isRecord(score)) return null
  return finitePair(score.fulltime) ?? finitePair(score)
}

function elapsedOf(match: ScoredMatch): number | null {
  return typeof match.elapsed === 'number' && Number.isFinite(match.elapsed) ? match.elapsed : null
}

/** The id of a listed match as text; null for an element that is no match with an id. */
function idOf(match: unknown): string | null {
  if (!isRecord(match)) return null
  const { id } = match
  if (typeof id === 'string') return id
  return typeof id === 'number' && Number.isFinite(id) ? String(id) : null
}

function statusOf(match: ScoredMatch): string {
  return typeof match.status === 'string' ? match.status : ''
}

/** One entry per listed match; an unreadable score keeps the previous one. */
export function snapshotScores(previous: ScoreSnapshot, matches: readonly ScoredMatch[]): ScoreSnapshot {
  const next: ScoreSnapshot = new Map()
  for (const match of matches) {
    const id = idOf(match)
    if (id === null) continue
    next.set(id, {
      score: parseFullTime(match.score) ?? previous.get(id)?.score ?? null,
      status: statusOf(match),
      elapsed: elapsedOf(match),
    })
  }
  return next
}

/**
 * Goals (one event per goal, home before away) and status changes of the
 * listed matches against the previous snapshot. A first snapshot, a match new
 * to the list, a score that fell and a jump of more than
 * `MAX_GOALS_PER_UPDATE` goals announce nothing.
 */
export function detectGoals(previous: ScoreSnapshot, matches: readonly ScoredMatch[]): ScoreEvent[] {
  const events: ScoreEvent[] = []
  if (previous.size === 0) return events
  for (const match of matches) {
    const matchId = idOf(match)
    if (matchId === null) continue
    const before = previous.get(matchId)
    if (!before) continue
    const now = parseFullTime(match.score)
    if (before.score && now && isGoalStep(before.score, now)) {
      const elapsed = elapsedOf(match)
      const goal = (side: GoalSide): GoalEvent => ({ type: 'goal', matchId, side, home: now.home, away: now.away, elapsed })
      for (let i = before.score.home; i < now.home; i++) events.push(goal('home'))
      for (let i = before.score.away; i < now.away; i++) events.push(goal('away'))
    }
    const status = statusOf(match)
    if (before.status !== status) events.push({ type: 'statusChange', matchId, from: before.status, to: status })
  }
  return events
}

function isGoalStep(before: FullTimeScore, now: FullTimeScore): boolean {
  const added = Math.max(0, now.home - before.home) + Math.max(0, now.away - before.away)
  return added <= MAX_GOALS_PER_UPDATE
}

export function isGoalEvent(event: ScoreEvent): event is GoalEvent {
  return event.type === 'goal'
}

/** Identifies one goal across windows and sources: match, side and the score after it. */
export function goalKey(goal: Pick<GoalEvent, 'matchId' | 'side' | 'home' | 'away'>): string {
  return [goal.matchId, goal.side, goal.home, goal.away].join(':')
}

/** Goals handled within the last 20 s, so the same goal is handled once. */
export class RecentGoals {
  private readonly seen = new Map<string, number>()

  constructor(private readonly windowMs = GOAL_REPEAT_WINDOW_MS) {}

  /**
   * True when the goal was already handled less than the window ago; otherwise
   * records it. Goals older than the window are dropped first, so the record
   * holds only the last 20 s however long the window lives.
   */
  repeat(goal: Pick<GoalEvent, 'matchId' | 'side' | 'home' | 'away'>, now = Date.now()): boolean {
    this.prune(now)
    const key = goalKey(goal)
    const at = this.seen.get(key)
    if (at !== undefined && now - at < this.windowMs) return true
    this.seen.set(key, now)
    return false
  }

  /** Drops goals older than the window. */
  prune(now = Date.now()): void {
    for (const [key, at] of this.seen) if (now - at >= this.windowMs) this.seen.delete(key)
  }

  get size(): number {
    return this.seen.size
  }
}

export function goalSpeechText(side: GoalSide, home: number, away: number, teamName?: string | null): string {
  const sideText = side === 'home' ? '主队' : '客队'
  return teamName
    ? `进球！${sideText} ${teamName}，比分 ${home} 比 ${away}`
    : `进球！${sideText}得分，比分 ${home} 比 ${away}`
}

export type AnnounceRole = 'main' | 'widget'

export interface AnnounceContext {
  role: AnnounceRole | (string & {})
  /** Whether the main window still feeds the widget; only the widget reads it. */
  mainAlive: boolean
  pinnedIds: ReadonlySet<string> | readonly string[]
  teamName?: string | null
  /** Read from storage at every goal when not given. */
  settings?: GoalAlertSettings
  /** The teams, for the main window's desktop notification. */
  homeName?: string | null
  awayName?: string | null
}

export interface AnnounceResult {
  played: boolean
  spoke: boolean
}

// Goals this window has announced: an older poll arriving after a feed update
// can bring back a score the snapshot already passed, and the same goal must
// not chime twice.
const announced = new RecentGoals()

function isPinned(pinnedIds: AnnounceContext['pinnedIds'], matchId: string): boolean {
  return Array.isArray(pinnedIds) ? pinnedIds.includes(matchId) : (pinnedIds as ReadonlySet<string>).has(matchId)
}

/**
 * Plays and/or speaks a goal as this window's role, scope and the user's
 * settings allow; the main window also asks for a desktop notification.
 */
export function announceGoal(goal: GoalEvent, context: AnnounceContext): AnnounceResult {
  const silent: AnnounceResult = { played: false, spoke: false }
  if (context.role !== 'main' && context.mainAlive) return silent
  const settings = context.settings ?? loadAlertSettings()
  if (settings.scope !== 'all' && !isPinned(context.pinnedIds, goal.matchId)) return silent
  if (announced.repeat(goal)) return silent
  const played = settings.sound ? playGoalChime() : false
  const spoke = settings.voice ? speakText(goalSpeechText(goal.side, goal.home, goal.away, context.teamName)) : false
  if (context.role === 'main' && settings.notify) showGoalNotice(goal, context)
  return { played, spoke }
}
