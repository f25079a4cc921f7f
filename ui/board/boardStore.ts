// What the board keeps in local storage: the pinned ids and a short-lived copy
// of the list. Unreadable values give the defaults; failed writes are ignored.

import type { Match } from '../core/types'

export const PINS_KEY = 'aa-pinned-matches'
export const LIST_COPY_KEY = 'aa-board-cache'
export const LIST_COPY_SIZE = 120
export const LIST_COPY_MAX_AGE_MS = 10 * 60_000

export function readPins(): string[] {
  try {
    const value: unknown = JSON.parse(localStorage.getItem(PINS_KEY) ?? '[]')
    if (!Array.isArray(value)) return []
    return [...new Set(value.filter((v) => typeof v === 'string' || typeof v === 'number').map(String))]
  } catch {
    return []
  }
}

export function savePins(ids: readonly string[]): void {
  try {
    localStorage.setItem(PINS_KEY, JSON.stringify(ids))
  } catch {
    // Storage full or refused: the pins still hold for this window.
  }
}

export function saveListCopy(list: readonly Match[], now = Date.now()): void {
  try {
    localStorage.setItem(LIST_COPY_KEY, JSON.stringify({ ts: now, matches: list.slice(0, LIST_COPY_SIZE) }))
  } catch {
    // A lost copy only costs the quick start.
  }
}

/** The stored copy when it holds a match and is younger than 10 minutes; minutes are dropped (they are old). */
export function readListCopy(now = Date.now()): Match[] | null {
  try {
    const value: unknown = JSON.parse(localStorage.getItem(LIST_COPY_KEY) ?? 'null')
    if (typeof value !== 'object' || value === null) return null
    const { ts, matches } = value as { ts?: unknown; matches?: unknown }
    if (typeof ts !== 'number' || !Array.isArray(matches) || matches.length === 0) return null
    if (!(now - ts < LIST_COPY_MAX_AGE_MS)) return null
    return matches
      .filter((m): m is Match => typeof m === 'object' && m !== null && typeof (m as Match).id === 'string')
      .map((m) => ({ ...m, elapsed: null }))
  } catch {
    return null
  }
}
