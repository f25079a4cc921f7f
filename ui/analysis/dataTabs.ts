// What each detail tab of the data panel loads: the resource under
// /matches/{id}/, or nothing for the quant tab, which loads its own data.

import { api } from '../core/api'
import { loadHalftimeSnapshot, loadOddsHistory, loadOpeningSnapshot } from '../core/loaders'
import { isRecord } from '../core/format'
import type { SnapshotPoint } from '../core/types'

export type DataTab = 'recent-form' | 'h2h' | 'lineups' | 'intel-brief' | 'odds-history' | 'stats' | 'statistics' | 'quant'

/** Resource per tab; null for the quant tab. */
export const TAB_RESOURCES: Readonly<Record<DataTab, string | null>> = {
  'recent-form': 'recent-form',
  h2h: 'h2h',
  lineups: 'lineups',
  'intel-brief': 'intel-brief',
  'odds-history': 'odds-history?limit=100&mainOnly=true',
  stats: 'statistics',
  statistics: 'statistics',
  quant: null,
}

export const DATA_RELOAD_MS = 15_000

export function tabResource(tab: string): string | null {
  return Object.hasOwn(TAB_RESOURCES, tab) ? TAB_RESOURCES[tab as DataTab] : null
}

export interface TabData {
  data: unknown
  htPoints: SnapshotPoint[]
  htReason: string | null
}

/**
 * The odds history with the opening snapshot's points in front of it, and the
 * half-time snapshot. The two snapshots are extras: their failures leave them out.
 */
async function loadHistoryTab(id: string, token: string | null): Promise<TabData> {
  const history = await loadOddsHistory(id, token)
  const base = isRecord(history) ? history : {}
  const points = Array.isArray(base.points) ? (base.points as SnapshotPoint[]) : []
  let opening: SnapshotPoint[] = []
  try {
    opening = await loadOpeningSnapshot(id, token)
  } catch {
    opening = []
  }
  let htPoints: SnapshotPoint[] = []
  let htReason: string | null = null
  try {
    const ht = await loadHalftimeSnapshot(id, token)
    htPoints = ht.points
    htReason = ht.reason
  } catch {
    htPoints = []
    htReason = null
  }
  return { data: { ...base, points: opening.length > 0 ? [...opening, ...points] : points }, htPoints, htReason }
}

/** Loads a tab's data; failures pass to the caller. A silent load bypasses the GET cache. */
export async function loadTab(id: string, tab: string, token: string | null, silent: boolean): Promise<TabData> {
  const resource = tabResource(tab)
  if (resource === null) return { data: null, htPoints: [], htReason: null }
  if (tab === 'odds-history') return loadHistoryTab(id, token)
  const data = await api('GET', `/matches/${encodeURIComponent(id)}/${resource}`, { token, fresh: silent })
  return { data, htPoints: [], htReason: null }
}
