// The board's per-match lines: odds summaries, live statistics and the
// bookmaker index, with the loads that fill them. Changed odds are announced
// as one list of ids per turn, so the table checks those rows only.

import { shallowReactive, shallowRef } from 'vue'
import { isLive } from '../core/format'
import type { LiveStats, Match, OddsResource, OddsSummary } from '../core/types'
import { bookmakerNames, runWithWorkers, summaryFromOdds } from './boardFilter'
import { boardGet, matchPath } from './boardService'
import { timed } from './boardPerf'
import type { BoardTimers } from './boardTimers'
import { BOARD_TIMINGS as T } from './boardView'

/** The ids whose odds summary was set in one turn; `serial` counts the turns. */
export interface OddsChanges {
  serial: number
  ids: readonly string[]
}

export function useLineStore(timers: BoardTimers) {
  const odds = shallowReactive(new Map<string, OddsSummary>())
  const stats = shallowReactive(new Map<string, LiveStats>())
  const bookmakerIndex = shallowReactive(new Map<string, string[]>())
  const oddsChanges = shallowRef<OddsChanges>({ serial: 0, ids: [] })
  let pending: Set<string> | null = null
  let fillRunning = false
  let indexRunning = false

  function publish(): void {
    const ids = pending ? [...pending] : []
    pending = null
    if (ids.length > 0) oddsChanges.value = { serial: oddsChanges.value.serial + 1, ids }
  }

  function setSummary(id: string, summary: OddsSummary): void {
    odds.set(id, summary)
    if (pending === null) {
      pending = new Set()
      void Promise.resolve().then(publish)
    }
    pending.add(id)
  }

  function storeResource(id: string, resource: OddsResource): void {
    bookmakerIndex.set(id, bookmakerNames(resource))
    setSummary(id, summaryFromOdds(resource))
  }

  function setStats(id: string, record: unknown): void {
    if (record && typeof record === 'object') stats.set(id, record as LiveStats)
  }

  /** Drops the lines of ids no longer listed. */
  function keepListed(listed: ReadonlySet<string>): void {
    for (const id of [...odds.keys()]) if (!listed.has(id)) odds.delete(id)
    for (const id of [...stats.keys()]) if (!listed.has(id)) stats.delete(id)
  }

  /** Odds summaries of the first 60 without one, then live stats of every live match; 4 at a time. */
  async function fill(list: readonly Match[]): Promise<void> {
    if (fillRunning) return
    fillRunning = true
    try {
      const tasks: (() => Promise<void>)[] = []
      for (const m of list.slice(0, T.fillOddsCount)) {
        if (odds.has(m.id)) continue
        const id = m.id
        tasks.push(async () => {
          try {
            const resource = await boardGet<OddsResource>(matchPath(id, 'odds?scope=all'))
            if (!timers.disposed) timed('fill', () => storeResource(id, resource))
          } catch {
            if (!timers.disposed) setSummary(id, { ah: null, ou: null })
          }
        })
      }
      for (const m of list) {
        if (!isLive(m.status)) continue
        const id = m.id
        tasks.push(async () => {
          const record = await boardGet<LiveStats>(matchPath(id, 'live-stats'))
          if (!timers.disposed) timed('fill', () => setStats(id, record))
        })
      }
      await runWithWorkers(tasks, T.fillWorkers)
    } finally {
      fillRunning = false
    }
  }

  /** Indexes the listed matches without an entry, 6 at a time, until a group fails or `active` turns false. */
  async function fillBookmakerIndex(list: () => readonly Match[], active: () => boolean): Promise<void> {
    if (indexRunning) return
    indexRunning = true
    try {
      const missing = list().filter((m) => !bookmakerIndex.has(m.id)).map((m) => m.id)
      for (let i = 0; i < missing.length; i += T.indexGroup) {
        if (timers.disposed || !active()) return
        const group = missing.slice(i, i + T.indexGroup)
        const results = await Promise.all(
          group.map((id) =>
            boardGet<OddsResource>(matchPath(id, 'odds?scope=all')).then(
              (resource) => {
                if (!timers.disposed) bookmakerIndex.set(id, bookmakerNames(resource))
                return true
              },
              () => false,
            ),
          ),
        )
        if (results.includes(false)) return
      }
    } finally {
      indexRunning = false
    }
  }

  return { odds, stats, bookmakerIndex, oddsChanges, setSummary, storeResource, setStats, keepListed, fill, fillBookmakerIndex }
}

export type LineStore = ReturnType<typeof useLineStore>
