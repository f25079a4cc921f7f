// The head-to-head tip's placement and texts, apart from the table that shows it.

import { eventTypeLabel, parseServerTime } from '../core/format'
import type { MatchEvent } from '../core/types'

/** The stale marker's clock steps this often. */
export const CLOCK_STEP_MS = 30_000
/** Flashing rows are cleared this long after the last pass that flashed. */
export const FLASH_CLEAR_MS = 1_700
export const TIP_DELAY_MS = 250
export const TIP_WIDTH_ROOM = 460
export const TIP_HEIGHT_ROOM = 320
export const TIP_HISTORY_ROWS = 6

/** Where the tip goes: 12 px off the pointer, kept clear of the right and bottom edges. */
export function tipPosition(pointerX: number, pointerY: number, windowWidth: number, windowHeight: number): { x: number; y: number } {
  return {
    x: Math.min(pointerX + 12, windowWidth - TIP_WIDTH_ROOM),
    y: Math.min(pointerY + 12, windowHeight - TIP_HEIGHT_ROOM),
  }
}

const two = (n: number) => String(n).padStart(2, '0')

/**
 * The date of an earlier meeting as "YY-MM-DD" in the machine's time zone, so
 * it agrees with the head-to-head tab; the raw text's characters when it is
 * not a readable time.
 */
export function h2hDate(kickoff: string | null | undefined): string {
  if (typeof kickoff !== 'string' || kickoff === '') return ''
  const instant = parseServerTime(kickoff)
  if (Number.isNaN(instant.getTime())) return kickoff.slice(2, 10)
  return `${two(instant.getFullYear() % 100)}-${two(instant.getMonth() + 1)}-${two(instant.getDate())}`
}

/** An event chip: "{minute}{+extra}' {label}"; the label alone when the minute is unknown. */
export function eventChipText(event: MatchEvent): string {
  const label = eventTypeLabel(typeof event.type === 'string' ? event.type : '')
  const known = (n: unknown): n is number => typeof n === 'number' && Number.isFinite(n)
  const extra = known(event.extra) && event.extra !== 0 ? `+${event.extra}` : ''
  const time = known(event.minute) ? `${event.minute}${extra}'` : ''
  return [time, label].filter((part) => part !== '').join(' ')
}

/** A live figure pair "{h}-{a}" with "-" for a missing side. */
export function pairText(home: number | null | undefined, away: number | null | undefined): string {
  const show = (v: number | null | undefined) => (typeof v === 'number' && Number.isFinite(v) ? String(v) : '-')
  return `${show(home)}-${show(away)}`
}
