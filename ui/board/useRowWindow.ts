// A scrolling list that keeps only the rows in view (and a few either side)
// in the document: the scroller's position and height, each shown row's
// measured height, and the range of rows to render. The board's table and the
// widget's list share it, so neither renders rows nobody can see.

import { computed, onBeforeUnmount, onMounted, ref, type Directive, type Ref } from 'vue'
import { afterNextPaint } from '../core/afterPaint'
import { OVERSCAN_ROWS, ROW_ESTIMATE_PX, rowOffsets, unmeasuredViewport, visibleRange } from './tableWindow'

/** `scroller` is the element that scrolls; each row carries its id as `data-row-id`. */
export function useRowWindow(scroller: Ref<HTMLElement | null>, ids: () => readonly string[], estimate = ROW_ESTIMATE_PX) {
  const scrollTop = ref(0)
  /** The scroller's height as last observed; 0 until its first layout. */
  const viewport = ref(0)
  /**
   * The first frame draws only the rows in view; the rows either side join once
   * it is painted, so they never hold the first paint up.
   */
  const overscan = ref(0)
  /** Measured row heights by id; `heightsVersion` tells the offsets to follow. */
  const heights = new Map<string, number>()
  const heightsVersion = ref(0)
  let removed = false

  const offsets = computed(() => {
    void heightsVersion.value
    return rowOffsets(ids(), heights, estimate)
  })

  const range = computed(() =>
    visibleRange(offsets.value, scrollTop.value, viewport.value || unmeasuredViewport(window.innerHeight), overscan.value),
  )

  const sizes =
    typeof ResizeObserver === 'undefined'
      ? null
      : new ResizeObserver((entries) => {
          let changed = false
          for (const entry of entries) {
            const el = entry.target as HTMLElement
            if (el === scroller.value) {
              viewport.value = el.clientHeight
              continue
            }
            const id = el.dataset.rowId
            const height = entry.borderBoxSize?.[0]?.blockSize ?? el.getBoundingClientRect().height
            // A row as tall as the estimate leaves every offset where it was.
            if (id === undefined || !(height > 0) || (heights.get(id) ?? estimate) === height) continue
            heights.set(id, height)
            changed = true
          }
          if (changed) heightsVersion.value++
        })

  /** Rows report their height when shown and whenever it changes. */
  const vMeasure: Directive<HTMLElement> = {
    mounted: (el) => sizes?.observe(el),
    beforeUnmount: (el) => sizes?.unobserve(el),
  }

  function onScroll(): void {
    if (scroller.value) scrollTop.value = scroller.value.scrollTop
  }

  onMounted(() => {
    afterNextPaint(() => {
      if (!removed) overscan.value = OVERSCAN_ROWS
    })
    // Its height arrives with the first observation, after the first layout:
    // reading it here would force a layout of the whole window before the rows.
    if (scroller.value) sizes?.observe(scroller.value)
  })

  onBeforeUnmount(() => {
    removed = true
    sizes?.disconnect()
  })

  return { scrollTop, offsets, range, vMeasure, onScroll }
}
