// The idle pause: after 5 minutes without input and without pins the board
// stops refreshing; any input (or a click on the idle banner) resumes it.

import { ref, type Ref } from 'vue'
import type { BoardTimers } from './boardTimers'
import { BOARD_TIMINGS as T } from './boardView'

const ACTIVITY_EVENTS = ['mousemove', 'mousedown', 'keydown', 'wheel', 'touchstart', 'scroll'] as const

export function useIdlePause(deps: { timers: BoardTimers; pinned: Ref<ReadonlySet<string>>; onResume: () => void }) {
  const idle = ref(false)
  let lastActivity = Date.now()

  function onActivity(): void {
    lastActivity = Date.now()
    if (idle.value) resume()
  }

  function resume(): void {
    if (deps.timers.disposed) return
    lastActivity = Date.now()
    idle.value = false
    deps.onResume()
  }

  function check(): void {
    if (deps.pinned.value.size > 0) {
      // Pinned matches keep the board awake; no reload, the timers run again.
      idle.value = false
      return
    }
    if (Date.now() - lastActivity >= T.idleAfterMs) idle.value = true
  }

  function attach(): void {
    for (const name of ACTIVITY_EVENTS) window.addEventListener(name, onActivity, { passive: true })
    deps.timers.every(T.idleCheckMs, check)
  }

  function detach(): void {
    for (const name of ACTIVITY_EVENTS) window.removeEventListener(name, onActivity)
  }

  return { idle, resume, attach, detach }
}
