// The board's match list and the loads that keep it current: the full reload,
// the finished matches, the live-score refresh, and pushed live updates.
// Pushed state wins over any poll data fetched before it arrived.

import { computed, ref, toRaw } from 'vue'
import { errorMessage } from '../core/api'
import { mergeLiveUpdate } from '../core/feed'
import type { LiveUpdate, Match, MatchListReply } from '../core/types'
import { copyLiveFields, FINISHED_LIST_PATH, joinLists, LIVE_LIST_PATH, loadPaged, NOT_STARTED_LIST_PATH, orderMatches, refreshRecord } from './boardList'
import { boardGet, boardGetTimed } from './boardService'
import { saveListCopy } from './boardStore'
import { timed } from './boardPerf'
import type { BoardTimers } from './boardTimers'
import type { GoalAlerts } from './useGoalAlerts'

export interface MatchListDeps {
  timers: BoardTimers
  goals: GoalAlerts
  /** After the list was replaced: the selection follows, a pending selection applies, lines of unlisted ids go. */
  onReplaced: (listed: ReadonlySet<string>) => void
  /** After a successful full reload and its bookkeeping: start the fill. */
  onReloaded: () => void
  /** After the finished matches were appended. */
  onExtended: () => void
  /** Listed matches whose live fields changed in place (by a poll or a pushed update). */
  onLiveChanged: (changed: readonly Match[]) => void
}

/** Paged loads of one list; remembers the oldest fetch time of its pages. */
function timedPages(): { get: (path: string) => Promise<MatchListReply>; fetchedAt: () => number } {
  let oldest = Number.POSITIVE_INFINITY
  return {
    get: async (path) => {
      const reply = await boardGetTimed<MatchListReply>(path)
      oldest = Math.min(oldest, reply.fetchedAt)
      return reply.data
    },
    fetchedAt: () => oldest,
  }
}

export function useMatchList(deps: MatchListDeps) {
  const { timers, goals } = deps
  /** Listed matches; each record is reactive, so an in-place update re-renders its row only. */
  const list = ref<Match[]>([])
  const listError = ref('')
  /** When each listed match last took a pushed live update: poll data fetched before that must not overwrite it. */
  const feedMergedAt = new Map<string, number>()
  let reloadSerial = 0
  let appliedReload = 0
  let refreshing: Promise<void> | null = null

  /** Listed records by id; rebuilt only when the list itself is replaced. */
  const listIndex = computed(() => {
    const map = new Map<string, Match>()
    for (const m of list.value) map.set(m.id, m)
    return map
  })

  function pushedSince(id: string, fetchedAt: number): boolean {
    const at = feedMergedAt.get(id)
    return at !== undefined && at >= fetchedAt
  }

  function saveCopy(): void {
    saveListCopy(toRaw(list.value).map((m) => toRaw(m)))
  }

  async function fullReload(): Promise<void> {
    const serial = ++reloadSerial
    const live = timedPages()
    const upcoming = timedPages()
    try {
      const [liveList, upcomingList] = await Promise.all([loadPaged(LIVE_LIST_PATH, live.get), loadPaged(NOT_STARTED_LIST_PATH, upcoming.get)])
      if (timers.disposed || serial < appliedReload) return
      appliedReload = serial
      timed('full reload', () => replaceList(liveList, upcomingList, Math.min(live.fetchedAt(), upcoming.fetchedAt())))
      await addFinished()
      timed('list copy', saveCopy)
    } catch (e) {
      if (!timers.disposed) listError.value = errorMessage(e)
    }
  }

  function replaceList(liveList: Match[], upcomingList: Match[], fetchedAt: number): void {
    const old = listIndex.value
    const next = orderMatches(joinLists(liveList, upcomingList)).map((fresh) => {
      const known = old.get(fresh.id)
      if (!known) return fresh
      refreshRecord(known, fresh, pushedSince(fresh.id, fetchedAt))
      return known
    })
    const events = goals.detectAll(next)
    list.value = next
    const listed = new Set(next.map((m) => m.id))
    for (const id of feedMergedAt.keys()) if (!listed.has(id)) feedMergedAt.delete(id)
    deps.onReplaced(listed)
    goals.handle(events)
    listError.value = ''
    deps.onReloaded()
  }

  async function addFinished(): Promise<void> {
    try {
      const reply = await boardGet<MatchListReply>(FINISHED_LIST_PATH)
      if (timers.disposed) return
      const listed = new Set(list.value.map((m) => m.id))
      const extra = (Array.isArray(reply?.records) ? reply.records : [])
        .filter((m) => m && m.id !== undefined && !listed.has(String(m.id)))
        .map((m) => ({ ...m, id: String(m.id) }))
      if (extra.length === 0) return
      timed('finished', () => {
        list.value = orderMatches([...list.value, ...extra])
        deps.onExtended()
      })
      saveCopy()
    } catch {
      // Finished matches come back with the next reload.
    }
  }

  /** Copies fresh live fields into the listed matches, except those pushed since; goals over the changed ones. */
  async function refreshLive(): Promise<void> {
    const live = timedPages()
    const fresh = await loadPaged(LIVE_LIST_PATH, live.get)
    if (timers.disposed) return
    timed('live refresh', () => {
      const listed = listIndex.value
      const changed: Match[] = []
      for (const record of fresh) {
        const m = listed.get(String(record.id))
        if (m && !pushedSince(m.id, live.fetchedAt()) && copyLiveFields(m, record)) changed.push(m)
      }
      goals.detectOver(changed)
      if (changed.length > 0) deps.onLiveChanged(changed)
    })
  }

  /** The live-score refresh; a call while one runs joins it instead of starting another. */
  function liveRefresh(): Promise<void> {
    refreshing ??= refreshLive().finally(() => {
      refreshing = null
    })
    return refreshing
  }

  /** Merges a pushed live update into its listed match; the match when its live fields changed. */
  function applyLive(matchId: string, update: LiveUpdate, now = Date.now()): Match | null {
    const m = listIndex.value.get(matchId)
    if (!m) return null
    feedMergedAt.set(matchId, now)
    if (!copyLiveFields(m, mergeLiveUpdate(toRaw(m), update))) return null
    deps.onLiveChanged([m])
    return m
  }

  return { list, listError, listIndex, feedMergedAt, fullReload, addFinished, liveRefresh, applyLive, saveCopy }
}

export type MatchList = ReturnType<typeof useMatchList>
