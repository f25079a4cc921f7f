// Named moments of a start, for the start-up benchmark, which reads them with
// `performance.getEntriesByType('mark')` once the board's rows are painted.
// A mark is one entry in the page's timeline: nothing is logged or stored, and a
// start makes fewer than a dozen of them.

export type StartMark =
  | 'app:create'
  | 'app:mounted'
  | 'restore:start'
  | 'restore:end'
  | 'board:setup'
  | 'board:list-copy'
  | 'board:mounted'
  | 'rows:rendered'
  | 'rows:frame'
  | 'rows:painted'

export const START_MARK_PREFIX = 'start:'

export function startMark(name: StartMark): void {
  // Engines without the user-timing interface simply have no marks.
  globalThis.performance?.mark?.(START_MARK_PREFIX + name)
}

/**
 * Marks the next frame after the current work (`frameName`, its animation-frame
 * step) and the first task after that frame (`paintedName`): by then the page has
 * handed the frame's drawing on.
 */
export function markNextPaint(frameName: StartMark, paintedName: StartMark): void {
  if (typeof requestAnimationFrame !== 'function') return
  requestAnimationFrame(() => {
    startMark(frameName)
    setTimeout(() => startMark(paintedName), 0)
  })
}
