// The snapshot the board sends the widget window with "live://tick".

import { isLive } from '../core/format'
import type { Match, OddsSummary } from '../core/types'
import type { TickSnapshot, WidgetMatch } from './tickTypes'
import { kickoffOrder, statusRank, toWidgetMatch } from './widgetRows'

function rank(m: Match, pinned: ReadonlySet<string>): number {
  return (pinned.has(m.id) ? 0 : 3) + statusRank(m.status)
}

/** One picked match: its place in the list (for ties), its rank and kick-off, and what the widget gets. */
interface Picked {
  id: string
  i: number
  rank: number
  at: number
  wm: WidgetMatch
}

const byTickOrder = (a: Picked, b: Picked): number =>
  a.rank - b.rank || (a.at === b.at ? 0 : a.at < b.at ? -1 : 1) || a.i - b.i

/**
 * The widget's snapshot kept between ticks. The pinned and live matches are
 * picked from the whole list only when the list or the pins are replaced;
 * between those, only the matches marked changed are converted again, and
 * the order is sorted again only when one joined, left or changed rank.
 */
export class TickBuilder {
  private list: readonly Match[] | null = null
  private pinned: ReadonlySet<string> | null = null
  /** Listed records and their positions, as of the last pick. */
  private listed = new Map<string, { m: Match; i: number }>()
  private picked = new Map<string, Picked>()
  private order: Picked[] = []
  private sorted = true
  private changed = new Set<string>()

  /** Listed matches whose live fields changed in place since the last build. */
  markChanged(ids: Iterable<string>): void {
    for (const id of ids) this.changed.add(id)
  }

  /** Pinned or live matches: pinned first, then live before not-started before the rest, then by kick-off. */
  build(list: readonly Match[], pinned: ReadonlySet<string>, odds: ReadonlyMap<string, OddsSummary>, now = Date.now()): TickSnapshot {
    if (list !== this.list || pinned !== this.pinned) this.pick(list, pinned)
    else this.update(pinned)
    if (!this.sorted) {
      this.order.sort(byTickOrder)
      this.sorted = true
    }
    const matches: WidgetMatch[] = new Array(this.order.length)
    const summaries: Record<string, OddsSummary> = {}
    for (let k = 0; k < this.order.length; k++) {
      const p = this.order[k]!
      matches[k] = p.wm
      const s = odds.get(p.id)
      if (s) summaries[p.id] = s
    }
    return { matches, odds: summaries, ts: now }
  }

  private entry(m: Match, i: number, pinned: ReadonlySet<string>): Picked {
    return { id: m.id, i, rank: rank(m, pinned), at: kickoffOrder(m.kickoffTime), wm: toWidgetMatch(m) }
  }

  private pick(list: readonly Match[], pinned: ReadonlySet<string>): void {
    this.list = list
    this.pinned = pinned
    this.changed.clear()
    this.listed = new Map()
    this.picked = new Map()
    list.forEach((m, i) => {
      this.listed.set(m.id, { m, i })
      if (pinned.has(m.id) || isLive(m.status)) this.picked.set(m.id, this.entry(m, i, pinned))
    })
    this.order = [...this.picked.values()]
    this.sorted = false
  }

  private update(pinned: ReadonlySet<string>): void {
    if (this.changed.size === 0) return
    let left = false
    for (const id of this.changed) {
      const at = this.listed.get(id)
      if (!at) continue
      const { m, i } = at
      const was = this.picked.get(id)
      if (!pinned.has(id) && !isLive(m.status)) {
        if (was) {
          this.picked.delete(id)
          left = true
        }
        continue
      }
      if (!was) {
        const next = this.entry(m, i, pinned)
        this.picked.set(id, next)
        this.order.push(next)
        this.sorted = false
        continue
      }
      // A pushed update leaves the kick-off alone: only the rank and the record move.
      const r = rank(m, pinned)
      if (was.rank !== r) this.sorted = false
      was.rank = r
      was.wm = toWidgetMatch(m)
    }
    this.changed.clear()
    if (left) this.order = this.order.filter((p) => this.picked.get(p.id) === p)
  }
}

/** One snapshot from scratch (the builder without history). */
export function buildTickSnapshot(
  list: readonly Match[],
  pinned: ReadonlySet<string>,
  odds: ReadonlyMap<string, OddsSummary>,
  now = Date.now(),
): TickSnapshot {
  return new TickBuilder().build(list, pinned, odds, now)
}
