import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { BoardTimers } from './boardTimers'

beforeEach(() => {
  vi.useFakeTimers()
})

afterEach(() => {
  vi.useRealTimers()
})

describe('board timers', () => {
  it('an interval runs until stopped, and stopping gives null for the handle', () => {
    const timers = new BoardTimers()
    const tick = vi.fn()
    const id = timers.every(1000, tick)
    vi.advanceTimersByTime(2000)
    expect(tick).toHaveBeenCalledTimes(2)
    expect(timers.stopEvery(id)).toBeNull()
    expect(timers.stopEvery(null)).toBeNull()
    vi.advanceTimersByTime(5000)
    expect(tick).toHaveBeenCalledTimes(2)
  })

  it('removal stops every interval and pending one-shot timer, and says it is removed', () => {
    const timers = new BoardTimers()
    const tick = vi.fn()
    const once = vi.fn()
    const fired = vi.fn()
    timers.every(1000, tick)
    timers.later(500, fired)
    timers.later(3000, once)
    vi.advanceTimersByTime(1000)
    expect([tick.mock.calls.length, fired.mock.calls.length, timers.disposed]).toEqual([1, 1, false])
    timers.dispose()
    vi.advanceTimersByTime(10_000)
    expect([tick.mock.calls.length, once.mock.calls.length, timers.disposed]).toEqual([1, 0, true])
  })
})
