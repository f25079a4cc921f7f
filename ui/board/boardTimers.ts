// Every interval and one-shot timer of one board, so its removal stops them
// all; a one-shot timer that fires after removal does nothing.

export type TimerId = ReturnType<typeof setTimeout>

export class BoardTimers {
  private readonly intervals = new Set<ReturnType<typeof setInterval>>()
  private readonly timeouts = new Set<TimerId>()
  disposed = false

  every(ms: number, fn: () => void): ReturnType<typeof setInterval> {
    const id = setInterval(fn, ms)
    this.intervals.add(id)
    return id
  }

  /** Stops an interval started by `every`; returns null for the caller's handle. */
  stopEvery(id: ReturnType<typeof setInterval> | null): null {
    if (id !== null) {
      clearInterval(id)
      this.intervals.delete(id)
    }
    return null
  }

  later(ms: number, fn: () => void): TimerId {
    const id = setTimeout(() => {
      this.timeouts.delete(id)
      if (!this.disposed) fn()
    }, ms)
    this.timeouts.add(id)
    return id
  }

  dispose(): void {
    this.disposed = true
    for (const id of this.intervals) clearInterval(id)
    for (const id of this.timeouts) clearTimeout(id)
    this.intervals.clear()
    this.timeouts.clear()
  }
}
