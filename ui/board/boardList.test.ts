import { describe, expect, it } from 'vitest'
import type { Match, MatchListReply } from '../core/types'
import { copyLiveFields, joinLists, loadPaged, orderMatches, refreshRecord } from './boardList'

const m = (id: string, status = 'NS', kickoffTime = '2024-01-15T12:00:00', extra: Partial<Match> = {}): Match =>
  ({ id, status, kickoffTime, leagueName: 'L', homeTeamName: 'H', awayTeamName: 'A', homeTeamId: 1, awayTeamId: 2, ...extra }) as Match

/** Pages of `count` matches each, numbered from `from`. */
const page = (from: number, count: number, total?: number): MatchListReply =>
  ({ records: Array.from({ length: count }, (_, i) => m(String(from + i))), ...(total === undefined ? {} : { total }) }) as MatchListReply

describe('paged load', () => {
  it.each([
    ['stops when the total is reached', [page(0, 100, 150), page(100, 50, 150), page(150, 100, 150)], 2, 150],
    ['stops after a page without total', [page(0, 100), page(100, 100, 300)], 1, 100],
    ['stops at an empty page', [page(0, 100, 900), page(100, 0, 900)], 2, 100],
    ['stops at 600 matches and 6 pages', Array.from({ length: 8 }, (_, i) => page(i * 100, 100, 5000)), 6, 600],
    ['stops at 600 matches from pages longer than asked', Array.from({ length: 8 }, (_, i) => page(i * 130, 130, 5000)), 5, 600],
    ['stops after 6 pages short of 600 new matches', Array.from({ length: 8 }, (_, i) => page(i * 50, 100, 5000)), 6, 350],
    ['stops at a page that does not read', [null as unknown as MatchListReply, page(0, 100, 200)], 1, 0],
    ['skips ids already seen', [page(0, 100, 180), page(50, 100, 180), page(150, 30, 180)], 3, 180],
  ])('%s', async (_name, pages, requests, count) => {
    const paths: string[] = []
    const result = await loadPaged('/matches?status=IN_PLAY', async (path) => {
      paths.push(path)
      return pages[paths.length - 1]!
    })
    expect(paths.length).toBe(requests)
    expect(paths[0]).toBe('/matches?status=IN_PLAY&pageSize=100&pageNum=1')
    expect(result.length).toBe(count)
    expect(new Set(result.map((r) => r.id)).size).toBe(count)
  })

  it('skips records that are no match and gives a numeric id as text', async () => {
    const records = [null, 'x', { homeTeamName: 'no id' }, { ...m('a'), id: 7 }, m('b')]
    const result = await loadPaged('/matches', async () => ({ records, total: 5 }) as unknown as MatchListReply)
    expect(result.map((r) => r.id)).toEqual(['7', 'b'])
  })

  it('uses "?" for a path without a query', async () => {
    const paths: string[] = []
    await loadPaged('/matches', async (p) => (paths.push(p), page(0, 0, 0)))
    expect(paths).toEqual(['/matches?pageSize=100&pageNum=1'])
  })
})

describe('merge and order', () => {
  it('puts live before not-started before the rest, then kick-off, ties in their order', () => {
    const list = [
      m('fin', 'FINISHED', '2024-01-15T08:00:00'),
      m('ns2', 'NS', '2024-01-15T14:00:00'),
      m('ht', 'PAUSED', '2024-01-15T11:00:00'),
      m('ns1a', 'NS', '2024-01-15T13:00:00'),
      m('live', 'IN_PLAY', '2024-01-15T10:00:00'),
      m('ns1b', 'NS', '2024-01-15T13:00:00'),
      m('unk', 'UNKNOWN', '2024-01-15T07:00:00'),
    ]
    expect(orderMatches(list).map((x) => x.id)).toEqual(['live', 'ht', 'ns1a', 'ns1b', 'ns2', 'unk', 'fin'])
  })

  it('joins lists live first and drops repeated ids', () => {
    expect(joinLists([m('1', 'IN_PLAY'), m('2', 'IN_PLAY')], [m('2'), m('3')]).map((x) => x.id)).toEqual(['1', '2', '3'])
  })

  it('copies the live fields and reports whether anything changed', () => {
    const into = m('1', 'IN_PLAY', undefined, { score: '{"home":0,"away":0}', elapsed: 10 })
    expect(copyLiveFields(into, m('1', 'IN_PLAY', undefined, { score: '{"home":0,"away":0}', elapsed: 10 }))).toBe(false)
    expect(copyLiveFields(into, m('1', 'PAUSED', undefined, { score: '{"home":1,"away":0}', statusShort: 'HT', elapsed: 45 }))).toBe(true)
    expect([into.status, into.statusShort, into.elapsed, into.score]).toEqual(['PAUSED', 'HT', 45, '{"home":1,"away":0}'])
  })

  it('refreshes a record in place, keeping its live fields when asked', () => {
    const into = m('1', 'IN_PLAY', undefined, { score: 'new', homeTeamName: 'Old' })
    refreshRecord(into, m('1', 'IN_PLAY', undefined, { score: 'older', homeTeamName: 'Renamed' }), true)
    expect([into.score, into.homeTeamName]).toEqual(['new', 'Renamed'])
    refreshRecord(into, m('1', 'IN_PLAY', undefined, { score: 'older' }), false)
    expect(into.score).toBe('older')
  })
})
