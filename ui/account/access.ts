// Whether the signed-in user may read an analysis, may still buy it, or neither.

import type { Analysis } from './commerceTypes'

export type AccessState = 'UNLOCKED' | 'LOCKED' | 'UNAVAILABLE'

const STATED: ReadonlyMap<string, AccessState> = new Map([
  ['UNLOCKED', 'UNLOCKED'],
  ['LOCKED', 'LOCKED'],
  ['SALES_CLOSED', 'UNAVAILABLE'],
])

/** The service's stated access wins; an unknown or missing one is derived from the flags. */
export function effectiveAccess(analysis: Analysis | null | undefined): AccessState {
  if (!analysis) return 'LOCKED'
  const stated = typeof analysis.accessState === 'string' ? STATED.get(analysis.accessState.trim().toUpperCase()) : undefined
  if (stated) return stated
  if (analysis.canViewFullContent === true || analysis.answerLocked === false) return 'UNLOCKED'
  if (analysis.salesClosed === true || analysis.soldOut === true) return 'UNAVAILABLE'
  return 'LOCKED'
}

export function unavailableLabel(analysis: Analysis): string {
  return analysis.soldOut === true ? '已售罄' : '已开赛 · 已停售'
}
