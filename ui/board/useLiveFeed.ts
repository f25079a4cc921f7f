// The board's live feed: subscriptions that follow the wanted ids, pushed
// messages applied in batches, and the polling fallback while the feed serves
// none of them.

import { ref, type Ref } from 'vue'
import { classifyFeedMessage, LiveSubscriptions, MAX_LIVE_SUBSCRIPTIONS, needsPollingFallback, POLL_FALLBACK_MS } from '../core/feed'
import { getAccessToken } from '../core/session'
import type { FeedMessage, LiveStats, Match, OddsResource } from '../core/types'
import { rotationSlice } from './boardFilter'
import { boardGet, matchPath } from './boardService'
import type { BoardTimers } from './boardTimers'
import { BOARD_TIMINGS as T } from './boardView'
import { FeedBatcher } from './feedBatch'
import type { LineStore } from './useLineStore'

export interface LiveFeedDeps {
  timers: BoardTimers
  idle: Ref<boolean>
  wanted: () => string[]
  liveMatches: () => Match[]
  lines: LineStore
  /** Applies one batch of classified messages in arrival order. */
  applyBatch: (messages: { matchId: string; message: FeedMessage }[]) => void
  liveRefresh: () => Promise<void>
  /** After a fallback poll: reload the selected odds when live, emit a tick. */
  afterPoll: () => void
}

export function useLiveFeed(deps: LiveFeedDeps) {
  const { timers, lines } = deps
  const liveConnected = ref(false)
  const fallbackAlive = ref(false)
  let wantedIds: string[] = []
  let wantedKey = ''
  let rotation = 0
  let lastFallbackPoll = 0
  let fallbackTimer: ReturnType<typeof setInterval> | null = null
  let polling = false

  const batcher = new FeedBatcher<{ matchId: string; message: FeedMessage }>(
    (items) => {
      if (!timers.disposed) deps.applyBatch(items)
    },
    (ms, fn) => timers.later(ms, fn),
  )

  const subs = new LiveSubscriptions({
    onMessage: (matchId, data) => {
      if (timers.disposed) return
      const message = classifyFeedMessage(data)
      if (message.kind !== 'unknown') batcher.push({ matchId, message })
    },
    onStatus: () => {
      if (timers.disposed) return
      liveConnected.value = subs.connectedCount() > 0
      fallbackCheck()
    },
  })

  function wantedChanged(ids: readonly string[]): boolean {
    return ids.join(',') !== wantedKey
  }

  async function resubscribe(): Promise<void> {
    if (timers.disposed) return
    const ids = deps.wanted()
    wantedIds = ids
    wantedKey = ids.join(',')
    try {
      if (ids.length === 0) {
        await subs.sync([], '')
        if (timers.disposed) return
        liveConnected.value = false
        fallbackCheck()
        return
      }
      // A call made while this one waits for its token wins.
      await subs.sync(ids, getAccessToken())
      if (timers.disposed) return
      liveConnected.value = subs.connectedCount() > 0
      fallbackCheck()
    } catch {
      // The next change, focus or check tries again.
    }
  }

  function servedFewer(): boolean {
    return wantedIds.length > 0 && subs.connectedCount() < Math.min(wantedIds.length, MAX_LIVE_SUBSCRIPTIONS)
  }

  function fallbackCheck(): void {
    if (timers.disposed) return
    const needed = needsPollingFallback(subs.connectedCount(), wantedIds.length)
    if (needed && fallbackTimer === null) {
      fallbackTimer = timers.every(POLL_FALLBACK_MS, () => void fallbackPoll())
      void fallbackPoll()
    } else if (!needed) {
      fallbackTimer = timers.stopEvery(fallbackTimer)
    }
  }

  /** One fallback poll; skipped while idle or while the previous one still runs, so the rotation moves once per poll. */
  async function fallbackPoll(): Promise<void> {
    if (timers.disposed || deps.idle.value || polling) return
    polling = true
    try {
      await deps.liveRefresh().catch(() => {})
      if (timers.disposed) return
      const { taken, next } = rotationSlice(deps.liveMatches(), rotation, T.fallbackBatch)
      rotation = next
      await Promise.all(
        taken.map(async (m) => {
          const id = m.id
          try {
            const [resource, record] = await Promise.all([
              boardGet<OddsResource>(matchPath(id, 'odds?scope=all')),
              boardGet<LiveStats>(matchPath(id, 'live-stats')).catch(() => null),
            ])
            if (timers.disposed) return
            lines.storeResource(id, resource)
            lines.setStats(id, record)
          } catch {
            // Tried again when the rotation comes back to it.
          }
        }),
      )
      if (timers.disposed) return
      lastFallbackPoll = Date.now()
      fallbackAlive.value = true
      deps.afterPoll()
    } finally {
      polling = false
    }
  }

  /** Every 10 s: the fallback counts as alive for 45 s after its last poll. */
  function checkFallbackAlive(): void {
    fallbackAlive.value = Date.now() - lastFallbackPoll < T.fallbackAliveMs
  }

  function recountConnected(): void {
    liveConnected.value = subs.connectedCount() > 0
  }

  return {
    liveConnected,
    fallbackAlive,
    resubscribe,
    wantedChanged,
    servedFewer,
    fallbackPoll,
    checkFallbackAlive,
    recountConnected,
    dispose: () => subs.dispose(),
  }
}
