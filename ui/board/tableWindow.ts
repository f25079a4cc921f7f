// Which rows of a long table are in the document: those within the scroller's
// view plus a few either side. Row heights are measured once shown; rows not
// yet shown count with an estimate.

export const ROW_ESTIMATE_PX = 40
export const OVERSCAN_ROWS = 8
/** Used while the scroller has no layout yet and the window gives no height either. */
export const FALLBACK_VIEWPORT_PX = 1000

/**
 * The view height to window by before the scroller has been measured: the
 * window's own height (the table is never taller), read without a layout.
 */
export function unmeasuredViewport(windowHeight: number): number {
  return windowHeight > 0 ? windowHeight : FALLBACK_VIEWPORT_PX
}

/** Top of each row and, last, the total height: `offsets[i]` for row i, `offsets[n]` the sum. */
export function rowOffsets(ids: readonly string[], heights: ReadonlyMap<string, number>, estimate = ROW_ESTIMATE_PX): Float64Array {
  const offsets = new Float64Array(ids.length + 1)
  for (let i = 0; i < ids.length; i++) offsets[i + 1] = offsets[i]! + (heights.get(ids[i]!) ?? estimate)
  return offsets
}

/** The first row whose bottom lies below `y`. */
export function rowAt(offsets: Float64Array, y: number): number {
  const n = offsets.length - 1
  let lo = 0
  let hi = n
  while (lo < hi) {
    const mid = (lo + hi) >> 1
    if (offsets[mid + 1]! <= y) lo = mid + 1
    else hi = mid
  }
  return lo
}

/** Rows [start, end) to render for a view of `height` pixels from `top`. */
export function visibleRange(offsets: Float64Array, top: number, height: number, overscan = OVERSCAN_ROWS): { start: number; end: number } {
  const n = offsets.length - 1
  const first = rowAt(offsets, Math.max(0, top))
  const last = rowAt(offsets, top + height)
  return { start: Math.max(0, first - overscan), end: Math.min(n, last + 1 + overscan) }
}

/** The scroll position that brings row i fully into a view of `height` with `header` pixels covered at the top; null when it is in view. */
export function scrollToShow(offsets: Float64Array, i: number, top: number, height: number, header = 0): number | null {
  const rowTop = offsets[i]!
  const rowBottom = offsets[i + 1]!
  if (rowTop < top + header) return Math.max(0, rowTop - header)
  if (rowBottom > top + height) return Math.max(0, rowBottom - height)
  return null
}
