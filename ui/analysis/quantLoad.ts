// The inputs of one quant analysis: six requests issued together, each failing
// on its own. A failed request, or a reply of another shape, counts as absent.

import { api } from '../core/api'
import { isRecord } from '../core/format'
import { loadOddsHistory, loadOpeningSnapshot } from '../core/loaders'
import { getAccessToken } from '../core/session'
import type { Identifier, LiveStats, SnapshotPoint } from '../core/types'
import { buildQuantAnalysis, summarizeForm } from './quant'
import type { QuantAnalysis } from './quant'

export const QUANT_REFRESH_MS = 20_000

function matchPath(id: string, resource: string): string {
  return `/matches/${encodeURIComponent(id)}/${resource}`
}

function orNull<T>(work: Promise<T>): Promise<T | null> {
  return work.catch(() => null)
}

/** The minutes played of the match when it is in the in-play list, else none. */
function elapsedOf(list: unknown, id: string): number | null {
  if (!isRecord(list) || !Array.isArray(list.records)) return null
  const record = list.records.find((r) => isRecord(r) && String(r.id) === id)
  return isRecord(record) && typeof record.elapsed === 'number' ? record.elapsed : null
}

/**
 * Loads and models one match. Resolves null when the form, odds, history and
 * live statistics all failed: there is nothing to show then.
 */
export async function loadQuantAnalysis(
  matchId: string,
  homeTeamId: Identifier | null,
  awayTeamId: Identifier | null,
): Promise<QuantAnalysis | null> {
  const token = await getAccessToken()
  const get = (path: string) => api('GET', path, { token })
  const [form, odds, history, opening, stats, inPlay] = await Promise.all([
    orNull(get(matchPath(matchId, 'recent-form'))),
    orNull(get(matchPath(matchId, 'odds?scope=all&bookmakers=all'))),
    orNull(loadOddsHistory(matchId, token)),
    loadOpeningSnapshot(matchId, token).catch((): SnapshotPoint[] => []),
    orNull(get(matchPath(matchId, 'live-stats'))),
    orNull(get('/matches?status=IN_PLAY&pageSize=100')),
  ])
  const formReply = isRecord(form) ? form : null
  const oddsReply = isRecord(odds) ? odds : null
  const historyReply = isRecord(history) ? history : null
  const statsReply = isRecord(stats) ? (stats as LiveStats) : null
  if (!formReply && !oddsReply && !historyReply && !statsReply) return null
  const historyPoints = historyReply && Array.isArray(historyReply.points) ? (historyReply.points as SnapshotPoint[]) : []
  return buildQuantAnalysis({
    homeForm: summarizeForm(formReply?.home, homeTeamId),
    awayForm: summarizeForm(formReply?.away, awayTeamId),
    odds: oddsReply,
    history: [...opening, ...historyPoints],
    stats: statsReply,
    elapsed: elapsedOf(inPlay, matchId),
  })
}
