// What the board sends the widget window: a tick with the pinned and live
// matches and their lines, periodically and at most once a second after
// changes, and the pinned ids after every pin change.

import { toRaw, type Ref } from 'vue'
import { emit as emitEvent } from '../core/shell'
import type { Match, OddsSummary } from '../core/types'
import { timed } from './boardPerf'
import type { BoardTimers } from './boardTimers'
import { BOARD_TIMINGS as T } from './boardView'
import { TickBuilder } from './tick'

/** Application events are best effort: the widget may be closed, the bridge may refuse. */
export function sendEvent(event: string, payload: unknown): void {
  try {
    emitEvent(event, payload).catch(() => {})
  } catch {
    // No bridge: nothing listens anyway.
  }
}

export function useWidgetTick(deps: {
  timers: BoardTimers
  list: Ref<Match[]>
  pinned: Ref<ReadonlySet<string>>
  odds: ReadonlyMap<string, OddsSummary>
  idle: Ref<boolean>
}) {
  const { timers } = deps
  let pending: ReturnType<typeof setTimeout> | null = null
  const builder = new TickBuilder()

  function emitTick(): void {
    if (timers.disposed) return
    timed('tick', () => sendEvent('live://tick', builder.build(toRaw(deps.list.value), deps.pinned.value, toRaw(deps.odds))))
  }

  /** Listed matches whose live fields changed in place: the next tick converts these again. */
  function markChanged(matches: readonly Match[]): void {
    builder.markChanged(matches.map((m) => m.id))
  }

  /** One tick per second at most, however many changes arrive. */
  function scheduleTick(): void {
    if (pending !== null || timers.disposed) return
    pending = timers.later(T.tickDelayMs, () => {
      pending = null
      if (!deps.idle.value) emitTick()
    })
  }

  return { emitTick, scheduleTick, markChanged }
}
