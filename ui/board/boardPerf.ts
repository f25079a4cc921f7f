// Optional timing of the board's work for bench/board: off (one property read)
// unless the page holds `window.__boardPerf`. Per named job it adds up the
// calls, the time in our code (total and longest call) and the time of the
// render flush that follows.

import { nextTick } from 'vue'

interface JobTime {
  n: number
  ms: number
  renderMs: number
  maxMs: number
}

type PerfRecord = Record<string, JobTime>

function record(): PerfRecord | undefined {
  return (globalThis as { __boardPerf?: PerfRecord }).__boardPerf
}

export function timed<T>(name: string, job: () => T): T {
  const perf = record()
  if (!perf) return job()
  const start = performance.now()
  try {
    return job()
  } finally {
    const end = performance.now()
    const entry = (perf[name] ??= { n: 0, ms: 0, renderMs: 0, maxMs: 0 })
    entry.n += 1
    entry.ms += end - start
    entry.maxMs = Math.max(entry.maxMs, end - start)
    void nextTick(() => {
      entry.renderMs += performance.now() - end
    })
  }
}
