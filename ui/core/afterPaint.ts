// Work that nothing on screen waits for starts once the next frame is drawn,
// so it does not hold that frame up. A page that draws no frames (a hidden
// window) runs it after AFTER_PAINT_LIMIT_MS instead.

export const AFTER_PAINT_LIMIT_MS = 200

export function afterNextPaint(work: () => void): void {
  let done = false
  const run = (): void => {
    if (done) return
    done = true
    clearTimeout(limit)
    work()
  }
  const limit = setTimeout(run, AFTER_PAINT_LIMIT_MS)
  // The frame's callbacks run before it is drawn; the task after them, once it is.
  if (typeof requestAnimationFrame === 'function') requestAnimationFrame(() => setTimeout(run, 0))
}
