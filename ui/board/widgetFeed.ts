// The score widget's data: fed by the main window's ticks while it is alive,
// refreshing itself once the ticks have stopped for 25 s. Holds the reactive
// state and the timers; WidgetView renders the state and passes events in.

import { reactive, toRaw } from 'vue'
import { api, ApiError, errorMessage } from '../core/api'
import { POLL_FALLBACK_MS } from '../core/feed'
import { readMatch, readMatchList } from '../core/records'
import { getAccessToken } from '../core/session'
import type { Match, OddsSummary } from '../core/types'
import { announceGoal, detectGoals, isGoalEvent, RecentGoals, snapshotScores, type GoalEvent, type ScoreSnapshot } from './goals'
import type { TickSnapshot, WidgetMatch } from './tickTypes'
import type { ScoredGoal } from './widgetPayloads'
import { loadPinnedIds, teamName, toWidgetMatch, widgetOddsSummary } from './widgetRows'
import { reuseMatches, reuseOdds } from './widgetReuse'

/** Longest silence after which the main window no longer counts as feeding the widget. */
export const TICK_STALE_MS = 25_000
export const TAKEOVER_CHECK_MS = 5_000
export const WIDGET_FLASH_MS = 10_000
/** Live matches whose lines the widget loads itself per refresh. */
export const WIDGET_ODDS_LIMIT = 20
export const SIGN_IN_FIRST = '请先在主窗口登录'
/** Shown for a failure that is neither the service's nor the relay's own text. */
export const LOAD_FAILED = '数据读取失败，稍后自动重试'

/** The service's and the relay's failure texts as they are; never an engine's error text. */
export function widgetErrorText(failure: unknown): string {
  return failure instanceof ApiError || typeof failure === 'string' ? errorMessage(failure) : LOAD_FAILED
}

const LIVE_LIST_PATH = '/matches?status=IN_PLAY&pageSize=100'

export function isTickStale(lastTick: number | null, now: number): boolean {
  return lastTick === null || now - lastTick > TICK_STALE_MS
}

export interface WidgetState {
  pinned: Set<string>
  matches: WidgetMatch[]
  odds: Record<string, OddsSummary>
  error: string
  selfRefresh: boolean
  /** Match id → flash serial; a new serial restarts the row's pulse. */
  flashing: Map<string, number>
  lastTick: number | null
}

export class WidgetFeed {
  readonly state: WidgetState
  private snapshot: ScoreSnapshot = new Map()
  private readonly recentGoals = new RecentGoals()
  private readonly flashTimers = new Map<string, ReturnType<typeof setTimeout>>()
  private checkTimer: ReturnType<typeof setInterval> | null = null
  private refreshTimer: ReturnType<typeof setInterval> | null = null
  private flashSerial = 0
  /** Bumped by every tick and every load: a load that finds it moved on drops its result. */
  private generation = 0
  private loading = false
  /** A load asked for while one ran: it runs once that one ends. */
  private loadAgain = false
  private stopped = false

  constructor(now = Date.now()) {
    this.state = reactive<WidgetState>({
      pinned: new Set(loadPinnedIds()),
      matches: [],
      odds: {},
      error: '',
      selfRefresh: false,
      flashing: new Map(),
      lastTick: now,
    })
  }

  /** Whether the main window still sends ticks. */
  mainAlive(now = Date.now()): boolean {
    return !isTickStale(this.state.lastTick, now)
  }

  /** One load at start, then the take-over check every 5 s. */
  start(): void {
    void this.selfLoad()
    this.checkTimer = setInterval(() => this.check(), TAKEOVER_CHECK_MS)
  }

  stop(): void {
    this.stopped = true
    if (this.checkTimer !== null) clearInterval(this.checkTimer)
    this.checkTimer = null
    this.stopSelfRefresh()
    for (const timer of this.flashTimers.values()) clearTimeout(timer)
    this.flashTimers.clear()
  }

  onTick(tick: TickSnapshot, now = Date.now()): void {
    if (this.stopped) return
    this.generation += 1
    // Records that read as before keep their identity, so their rows are not rendered again.
    this.state.matches = reuseMatches(toRaw(this.state.matches), tick.matches)
    this.state.odds = reuseOdds(toRaw(this.state.odds), tick.odds)
    this.state.lastTick = Number.isFinite(tick.ts) ? tick.ts : now
    this.snapshot = snapshotScores(this.snapshot, tick.matches)
    this.state.error = ''
    this.stopSelfRefresh()
  }

  onPins(ids: string[]): void {
    this.state.pinned = new Set(ids)
  }

  /** A goal from the main window or from a self load; the same goal within 20 s is handled once. */
  handleGoal(goal: GoalEvent | ScoredGoal, now = Date.now()): void {
    if (this.stopped || this.recentGoals.repeat(goal, now)) return
    this.flash(goal.matchId)
    announceGoal(goal, {
      role: 'widget',
      mainAlive: this.mainAlive(now),
      pinnedIds: this.state.pinned,
      teamName: this.scorerName(goal),
    })
  }

  /** Every 5 s: forget old goals; take over after 25 s without ticks, hand back once they return. */
  check(now = Date.now()): void {
    this.recentGoals.prune(now)
    if (isTickStale(this.state.lastTick, now)) {
      if (!this.state.selfRefresh) this.startSelfRefresh()
    } else if (this.state.selfRefresh) {
      this.stopSelfRefresh()
    }
  }

  private startSelfRefresh(): void {
    this.state.selfRefresh = true
    void this.selfLoad()
    this.refreshTimer = setInterval(() => void this.selfLoad(), POLL_FALLBACK_MS)
  }

  private stopSelfRefresh(): void {
    this.state.selfRefresh = false
    if (this.refreshTimer !== null) clearInterval(this.refreshTimer)
    this.refreshTimer = null
  }

  private scorerName(goal: GoalEvent | ScoredGoal): string {
    const match = this.state.matches.find((m) => m.id === goal.matchId)
    if (match) return teamName(match, goal.side)
    const named = goal as ScoredGoal
    return (goal.side === 'home' ? named.homeName : named.awayName) ?? ''
  }

  private flash(matchId: string): void {
    const old = this.flashTimers.get(matchId)
    if (old !== undefined) clearTimeout(old)
    this.flashSerial += 1
    this.state.flashing.set(matchId, this.flashSerial)
    this.flashTimers.set(
      matchId,
      setTimeout(() => {
        this.flashTimers.delete(matchId)
        this.state.flashing.delete(matchId)
      }, WIDGET_FLASH_MS),
    )
  }

  /** Loads the live page, the pinned matches outside it and the main lines of the first 20 live ones. */
  async selfLoad(): Promise<void> {
    if (this.stopped) return
    if (this.loading) {
      // The take-over's first load must not wait for the next 30 s period.
      this.loadAgain = true
      return
    }
    this.loading = true
    this.loadAgain = false
    const generation = ++this.generation
    const current = () => !this.stopped && generation === this.generation
    try {
      const token = await getAccessToken()
      if (!current()) return
      if (!token) {
        this.state.error = SIGN_IN_FIRST
        return
      }
      const live = readMatchList(await api('GET', LIVE_LIST_PATH, { token }))
      const extra = await this.loadPinnedOutside(live, token)
      if (!current()) return
      const list = [...live, ...extra]
      const events = detectGoals(this.snapshot, list)
      this.snapshot = snapshotScores(this.snapshot, list)
      this.state.matches = reuseMatches(toRaw(this.state.matches), list.map(toWidgetMatch))
      for (const event of events) if (isGoalEvent(event)) this.handleGoal(event)

      const odds = await this.loadOdds(live.slice(0, WIDGET_ODDS_LIMIT), token)
      if (!current()) return
      this.state.odds = reuseOdds(toRaw(this.state.odds), odds)
      this.state.error = ''
    } catch (e) {
      if (current()) this.state.error = widgetErrorText(e)
    } finally {
      this.loading = false
      if (this.loadAgain && this.state.selfRefresh) void this.selfLoad()
    }
  }

  private async loadPinnedOutside(live: Match[], token: string): Promise<Match[]> {
    const listed = new Set(live.map((m) => String(m.id)))
    const extra: Match[] = []
    // One after the other: a handful of pins must not burst the rate limit.
    for (const id of this.state.pinned) {
      if (listed.has(id)) continue
      try {
        const match = readMatch(await api('GET', `/matches/${encodeURIComponent(id)}`, { token }))
        if (match) extra.push(match)
      } catch {
        // A pinned match that cannot be loaded is left out this time.
      }
      if (this.stopped) break
    }
    return extra
  }

  private async loadOdds(live: Match[], token: string): Promise<Record<string, OddsSummary>> {
    const listed = new Set(this.state.matches.map((m) => m.id))
    const odds: Record<string, OddsSummary> = {}
    for (const [id, summary] of Object.entries(this.state.odds)) if (listed.has(id)) odds[id] = summary
    await Promise.all(
      live.map(async (match) => {
        const id = String(match.id)
        try {
          const resource = await api('GET', `/matches/${encodeURIComponent(id)}/odds?scope=all`, { token })
          odds[id] = widgetOddsSummary(resource)
        } catch {
          // Keep the previous lines of this match.
        }
      }),
    )
    return odds
  }
}
