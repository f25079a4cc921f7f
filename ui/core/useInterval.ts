// Timers owned by a component: stopped when it unmounts, so a view that went
// away never runs late work.

import { getCurrentInstance, onBeforeUnmount } from 'vue'

export interface IntervalControl {
  /** (Re)starts the period; a running one is stopped first. */
  start(): void
  stop(): void
  readonly running: boolean
}

/** Calls `fn` every `ms` milliseconds once started. */
export function useInterval(fn: () => void, ms: number): IntervalControl {
  let id: ReturnType<typeof setInterval> | null = null
  const control: IntervalControl = {
    start() {
      control.stop()
      id = setInterval(fn, ms)
    },
    stop() {
      if (id !== null) clearInterval(id)
      id = null
    },
    get running() {
      return id !== null
    },
  }
  if (getCurrentInstance()) onBeforeUnmount(control.stop)
  return control
}

export interface TimeoutControl {
  /** Schedules `fn` after `ms`; a pending one is cancelled first. */
  start(fn: () => void, ms: number): void
  cancel(): void
}

/** One pending timeout at a time. */
export function useTimeout(): TimeoutControl {
  let id: ReturnType<typeof setTimeout> | null = null
  const control: TimeoutControl = {
    start(fn, ms) {
      control.cancel()
      id = setTimeout(() => {
        id = null
        fn()
      }, ms)
    },
    cancel() {
      if (id !== null) clearTimeout(id)
      id = null
    },
  }
  if (getCurrentInstance()) onBeforeUnmount(control.cancel)
  return control
}
