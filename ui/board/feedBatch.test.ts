import { describe, expect, it } from 'vitest'
import { FeedBatcher } from './feedBatch'

describe('feed batches', () => {
  it('applies a message after a quiet spell in the same turn and later ones together 100 ms after the last batch', async () => {
    let now = 0
    const timers: { at: number; fn: () => void }[] = []
    const batches: number[][] = []
    const batcher = new FeedBatcher<number>(
      (items) => batches.push(items),
      (ms, fn) => timers.push({ at: now + ms, fn }),
      () => now,
    )
    batcher.push(1)
    batcher.push(2)
    await Promise.resolve()
    expect(batches).toEqual([[1, 2]])
    now = 30
    for (let i = 3; i <= 500; i++) batcher.push(i)
    await Promise.resolve()
    expect(batches).toHaveLength(1)
    expect(timers.map((t) => t.at)).toEqual([100])
    now = 100
    timers.shift()!.fn()
    expect(batches).toHaveLength(2)
    expect(batches[1]).toHaveLength(498)
    expect(batches[1]![497]).toBe(500)
    // Quiet again for 100 ms: the next one goes at once.
    now = 250
    batcher.push(501)
    await Promise.resolve()
    expect(batches[2]).toEqual([501])
    expect(timers).toEqual([])
  })
})
