// Feed messages applied in batches: a message after a quiet spell is applied
// in the same turn (as a microtask), later ones wait until 100 ms have passed
// since the last batch, so a flood costs at most ten applications a second.

export const FEED_BATCH_MS = 100

export class FeedBatcher<T> {
  private queue: T[] = []
  private scheduled = false
  private lastFlush = Number.NEGATIVE_INFINITY

  constructor(
    private readonly apply: (items: T[]) => void,
    private readonly later: (ms: number, fn: () => void) => void,
    private readonly now: () => number = Date.now,
    private readonly gapMs = FEED_BATCH_MS,
  ) {}

  push(item: T): void {
    this.queue.push(item)
    if (this.scheduled) return
    this.scheduled = true
    const wait = this.lastFlush + this.gapMs - this.now()
    if (wait <= 0) void Promise.resolve().then(() => this.flush())
    else this.later(wait, () => this.flush())
  }

  private flush(): void {
    this.scheduled = false
    const items = this.queue
    this.queue = []
    this.lastFlush = this.now()
    if (items.length > 0) this.apply(items)
  }
}
