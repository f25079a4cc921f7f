import { describe, expect, it } from 'vitest'
import { FALLBACK_VIEWPORT_PX, rowAt, rowOffsets, scrollToShow, unmeasuredViewport, visibleRange } from './tableWindow'

const ids = Array.from({ length: 100 }, (_, i) => String(i))

describe('table window', () => {
  it('offsets sum measured heights and the estimate for rows not yet measured', () => {
    const offsets = rowOffsets(['a', 'b', 'c'], new Map([['b', 52]]), 40)
    expect([...offsets]).toEqual([0, 40, 92, 132])
  })

  it.each([
    [0, 0],
    [39.5, 0],
    [40, 1],
    [3_999, 99],
    [10_000, 100],
  ])('the row at %d px is %d', (y, row) => {
    expect(rowAt(rowOffsets(ids, new Map()), y)).toBe(row)
  })

  it.each([
    ['the top', 0, 400, { start: 0, end: 19 }],
    ['the middle', 2_000, 400, { start: 42, end: 69 }],
    ['the end', 3_800, 400, { start: 87, end: 100 }],
    ['an empty view', 0, 0, { start: 0, end: 9 }],
  ])('renders the view and 8 rows either side at %s', (_name, top, height, range) => {
    expect(visibleRange(rowOffsets(ids, new Map()), top, height, 8)).toEqual(range)
  })

  it.each([
    ['the top', 0, 400, { start: 0, end: 11 }],
    ['the middle', 2_000, 400, { start: 50, end: 61 }],
    ['the end', 3_800, 400, { start: 95, end: 100 }],
  ])('without overscan renders only the rows the view touches at %s', (_name, top, height, range) => {
    expect(visibleRange(rowOffsets(ids, new Map()), top, height, 0)).toEqual(range)
  })

  it.each([
    ['a window with a height', 820, 820],
    ['a window without one yet', 0, FALLBACK_VIEWPORT_PX],
  ])('before the scroller is measured, windows by %s', (_name, windowHeight, height) => {
    expect(unmeasuredViewport(windowHeight)).toBe(height)
  })

  it.each([
    ['a row in view', 12, 400, null],
    ['a row above the view, below the sticky header', 5, 280, 176],
    ['a row below the view', 30, 400, 840],
    ['a row right below the sticky header', 5, 176, null],
    ['a row partly under the sticky header', 7, 280, 256],
    ['a row ending at the bottom edge', 19, 400, null],
  ])('scrollToShow: %s', (_name, row, top, expected) => {
    expect(scrollToShow(rowOffsets(ids, new Map()), row, top, 400, 24)).toBe(expected)
  })
})
