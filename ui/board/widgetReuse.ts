// A tick replaces the widget's whole list, but at most seconds apart most of
// its records read the same as before. Keeping the previous object for each
// such record lets the widget skip rendering its row again.

import type { OddsSummary } from '../core/types'
import type { WidgetMatch } from './tickTypes'

/** Equal plain data: the same primitives, or records and lists equal element by element. */
export function samePlain(a: unknown, b: unknown): boolean {
  if (Object.is(a, b)) return true
  if (typeof a !== 'object' || typeof b !== 'object' || a === null || b === null) return false
  if (Array.isArray(a) !== Array.isArray(b)) return false
  const ka = Object.keys(a)
  if (ka.length !== Object.keys(b).length) return false
  for (const k of ka) {
    if (!Object.prototype.hasOwnProperty.call(b, k)) return false
    if (!samePlain((a as Record<string, unknown>)[k], (b as Record<string, unknown>)[k])) return false
  }
  return true
}

/** `next`, with each match that reads the same as the previous one of its id replaced by that previous object. */
export function reuseMatches(previous: readonly WidgetMatch[], next: readonly WidgetMatch[]): WidgetMatch[] {
  const before = new Map<string, WidgetMatch>()
  for (const m of previous) before.set(m.id, m)
  return next.map((m) => {
    const old = before.get(m.id)
    return old !== undefined && samePlain(old, m) ? old : m
  })
}

/** `next`, with each summary that reads the same as the previous one of its id replaced by that previous object. */
export function reuseOdds(previous: Readonly<Record<string, OddsSummary>>, next: Readonly<Record<string, OddsSummary>>): Record<string, OddsSummary> {
  const out: Record<string, OddsSummary> = {}
  for (const [id, summary] of Object.entries(next)) {
    const old = Object.prototype.hasOwnProperty.call(previous, id) ? previous[id] : undefined
    out[id] = old !== undefined && samePlain(old, summary) ? old : summary
  }
  return out
}
