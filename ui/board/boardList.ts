// The board's match list: paged loads, joining and ordering, and copying fresh
// state into the records the view already holds.

import { isLive, parseServerTime } from '../core/format'
import type { Match, MatchListReply } from '../core/types'

export const PAGE_SIZE = 100
export const MAX_PAGES = 6
export const MAX_PER_STATUS = 600
export const LIVE_LIST_PATH = '/matches?status=IN_PLAY'
export const NOT_STARTED_LIST_PATH = '/matches?status=NS'
export const FINISHED_LIST_PATH = '/matches?status=FINISHED&pageSize=30'

/** The fields a poll or a pushed update keeps current. */
export const LIVE_FIELDS = ['score', 'status', 'statusShort', 'elapsed'] as const

export type PageGetter = (path: string) => Promise<MatchListReply>

function isMatch(value: unknown): value is Match {
  return typeof value === 'object' && value !== null && (typeof (value as Match).id === 'string' || typeof (value as Match).id === 'number')
}

/**
 * Up to six pages of 100: stops when the reply's `total` is reached (a reply
 * without one ends after its page), on an empty page, or at 600 matches.
 */
export async function loadPaged(path: string, get: PageGetter): Promise<Match[]> {
  const joiner = path.includes('?') ? '&' : '?'
  const seen = new Set<string>()
  const out: Match[] = []
  for (let page = 1; page <= MAX_PAGES; page++) {
    const reply = await get(`${path}${joiner}pageSize=${PAGE_SIZE}&pageNum=${page}`)
    const records = Array.isArray(reply?.records) ? reply.records : []
    for (const record of records) {
      if (!isMatch(record)) continue
      const id = String(record.id)
      if (seen.has(id) || out.length >= MAX_PER_STATUS) continue
      seen.add(id)
      out.push(id === record.id ? record : { ...record, id })
    }
    const total = reply?.total
    if (records.length === 0 || typeof total !== 'number' || out.length >= total || out.length >= MAX_PER_STATUS) break
  }
  return out
}

function statusRank(status: string): number {
  if (isLive(status)) return 0
  return status === 'NS' ? 1 : 2
}

function kickoffMs(m: Match): number {
  const t = parseServerTime(m.kickoffTime).getTime()
  return Number.isNaN(t) ? Number.POSITIVE_INFINITY : t
}

/**
 * Live before not-started before the rest, then by kick-off; ties keep their
 * order (the index breaks them, so no engine's sort stability is relied on).
 */
export function orderMatches(list: readonly Match[]): Match[] {
  return list
    .map((m, i) => ({ m, i, rank: statusRank(m.status), at: kickoffMs(m) }))
    .sort((a, b) => a.rank - b.rank || (a.at === b.at ? 0 : a.at < b.at ? -1 : 1) || a.i - b.i)
    .map((e) => e.m)
}

/** The lists joined in order without repeated ids. */
export function joinLists(...lists: readonly (readonly Match[])[]): Match[] {
  const seen = new Set<string>()
  const out: Match[] = []
  for (const list of lists) {
    for (const m of list) {
      if (seen.has(m.id)) continue
      seen.add(m.id)
      out.push(m)
    }
  }
  return out
}

/** Copies the live fields of `from` into `into`; false when nothing changed. */
export function copyLiveFields(into: Match, from: Match): boolean {
  let changed = false
  for (const key of LIVE_FIELDS) {
    const value = from[key] ?? null
    if ((into[key] ?? null) !== value) {
      ;(into as unknown as Record<string, unknown>)[key] = value
      changed = true
    }
  }
  return changed
}

/** Copies every field of `from` into `into` (keeping its identity), or only the non-live ones. */
export function refreshRecord(into: Match, from: Match, keepLiveFields: boolean): void {
  const target = into as unknown as Record<string, unknown>
  for (const [key, value] of Object.entries(from)) {
    if (keepLiveFields && (LIVE_FIELDS as readonly string[]).includes(key)) continue
    if (target[key] !== value) target[key] = value
  }
}
