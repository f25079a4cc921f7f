// Which rows flash after their main odds moved: a pass over every summary
// compares a short signature with the one seen last time.

import type { OddsSummary } from '../core/types'

export type FlashDirection = 'up' | 'down'

/** Asian-handicap home odd and label, over odd and goal-line label; away and under odds are left out. */
export function oddsSignature(summary: OddsSummary | null | undefined): string {
  const ah = summary?.ah
  const ou = summary?.ou
  return [ah?.homeOdd ?? '', ah?.label ?? '', ou?.overOdd ?? '', ou?.label ?? ''].join('|')
}

function homeOddOf(signature: string, emptyReads: number): number {
  const text = signature.slice(0, signature.indexOf('|'))
  return text === '' ? emptyReads : Number(text)
}

/** "down" only when the home odd fell; any other change (a missing new odd too) reads "up". */
export function flashDirection(before: string, after: string): FlashDirection {
  const a = homeOddOf(before, 0)
  const b = homeOddOf(after, Number.NaN)
  return Number.isFinite(a) && Number.isFinite(b) && b < a ? 'down' : 'up'
}

/**
 * One flash pass over the whole list. Updates `signatures` in place (ids seen
 * for the first time are stored without flashing; ids no longer listed are
 * forgotten) and returns this pass's flashes.
 */
export function flashPass(
  signatures: Map<string, string>,
  entries: Iterable<readonly [string, OddsSummary]>,
  listedIds: ReadonlySet<string>,
): Map<string, FlashDirection> {
  const flashes = flashChanges(signatures, entries, listedIds)
  forgetUnlisted(signatures, listedIds)
  return flashes
}

/**
 * A pass over the summaries that changed only, without the sweep over every
 * stored signature (ids that are not listed are skipped, so their return
 * counts as new).
 */
export function flashChanges(
  signatures: Map<string, string>,
  entries: Iterable<readonly [string, OddsSummary]>,
  listedIds: ReadonlySet<string>,
): Map<string, FlashDirection> {
  const flashes = new Map<string, FlashDirection>()
  for (const [id, summary] of entries) {
    if (!listedIds.has(id)) continue
    const next = oddsSignature(summary)
    const before = signatures.get(id)
    if (before !== undefined && before !== next) flashes.set(id, flashDirection(before, next))
    signatures.set(id, next)
  }
  return flashes
}

/** Forgets the signatures of ids no longer listed. */
export function forgetUnlisted(signatures: Map<string, string>, listedIds: ReadonlySet<string>): void {
  for (const id of signatures.keys()) if (!listedIds.has(id)) signatures.delete(id)
}

/**
 * One row's flash. `alt` alternates when a row flashes again while its class
 * is still on, so the row gets another animation name and the flash restarts.
 */
export interface RowFlash {
  dir: FlashDirection
  alt: boolean
}

export function nextRowFlash(previous: RowFlash | undefined, dir: FlashDirection): RowFlash {
  return { dir, alt: previous ? !previous.alt : false }
}
