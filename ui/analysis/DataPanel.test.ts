import { flushPromises, mount } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'

/** What the fake service answers per path: data, a failure, or a reply held until released. */
type Route = { data: unknown } | { status: number; message: string } | { held: Promise<Route> }

const service = vi.hoisted(() => ({ routes: new Map<string, Route>(), calls: [] as string[] }))

vi.mock('../core/shell', () => ({
  invoke: vi.fn(async (name: string, args: { method: string; path: string }) => {
    if (name === 'token_store' || name === 'token_clear') return null
    if (name !== 'api_request') throw new Error(`unexpected command ${name}`)
    // The panels only read.
    if (args.method !== 'GET') throw new Error(`unexpected ${args.method} ${args.path}`)
    service.calls.push(args.path)
    let route = service.routes.get(args.path)
    while (route && 'held' in route) route = await route.held
    if (!route) return { status: 404, body: JSON.stringify({ code: 404, message: '无此资源' }), retryAfter: null }
    if ('data' in route) return { status: 200, body: JSON.stringify({ code: 0, message: '', data: route.data }), retryAfter: null }
    return { status: route.status, body: JSON.stringify({ code: 40000 + route.status, message: route.message }), retryAfter: null }
  }),
}))

const { default: DataPanel } = await import('./DataPanel.vue')
const { setSession } = await import('../core/session')
const { default: QuantPanel } = await import('./QuantPanel.vue')

// Each test uses its own match ids: the API client's GET cache lives for the whole file.
let serial = 0
const newId = () => `t${++serial}`
const calls = (path: string) => service.calls.filter((c) => c === path).length

function hold(path: string): (data: unknown) => void {
  let release: (data: unknown) => void = () => {}
  service.routes.set(path, { held: new Promise((resolve) => (release = (data) => resolve({ data }))) })
  return release
}

/** Holds the next reply of the path until released with the reply it gives. */
function holdReply(path: string): (route: Route) => void {
  let release: (route: Route) => void = () => {}
  service.routes.set(path, { held: new Promise<Route>((resolve) => (release = resolve)) })
  return release
}

const mountPanel = (props: Record<string, unknown>) =>
  mount(DataPanel, { props: { matchId: null, tab: 'h2h', homeTeamId: null, awayTeamId: null, ...props } })

let testNumber = 0
beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] })
  // An hour apart per test, so a rate-limit cool-down started by one test is over by the next.
  vi.setSystemTime(Date.UTC(2024, 0, 15, 0, 0) + ++testNumber * 3_600_000)
  service.routes.clear()
  service.calls.length = 0
})
afterEach(() => {
  vi.useRealTimers()
})

const h2hRow = { id: 'h', matchKickoffTime: '2023-05-01T12:00:00', homeTeamName: 'Alpha', awayTeamName: 'Beta', homeScore: 2, awayScore: 1, winner: 'HOME' }

describe('DataPanel tabs', () => {
  it.each([
    ['recent-form', 'recent-form', { home: [], away: [] }, '主队近况'],
    ['h2h', 'h2h', [h2hRow], 'Alpha'],
    ['lineups', 'lineups', { home: { teamName: 'Alpha', startXI: [] }, away: {} }, '阵容未公布'],
    ['intel-brief', 'intel-brief', [{ kind: 'NEWS', text: '主帅发言' }], '主帅发言'],
    ['stats', 'statistics', { homeShots: 12, awayShots: 3 }, '射门'],
    ['statistics', 'statistics', { homeShots: 12, awayShots: 3 }, '射门'],
  ])('"%s" loads /matches/{id}/%s and shows its view', async (tab, resource, data, text) => {
    const id = newId()
    service.routes.set(`/matches/${id}/${resource}`, { data })
    const wrapper = mountPanel({ matchId: id, tab })
    expect(wrapper.text()).toBe('加载中…')
    await flushPromises()
    expect(wrapper.text()).toContain(text)
    expect(calls(`/matches/${id}/${resource}`)).toBe(1)
  })

  it.each([
    ['NS', '暂无技术统计（开赛后才会有）'],
    ['IN_PLAY', '暂无数据'],
    [null, '暂无数据'],
  ])('statistics of a match in status %s without a record show "%s"', async (matchStatus, text) => {
    const id = newId()
    service.routes.set(`/matches/${id}/statistics`, { data: null })
    const wrapper = mountPanel({ matchId: id, tab: 'stats', matchStatus })
    await flushPromises()
    expect(wrapper.get('.data-panel').text()).toContain(text)
  })

  it('shows "暂无数据" for an empty reply and loads nothing without a match or for "quant"', async () => {
    const id = newId()
    service.routes.set(`/matches/${id}/intel-brief`, { data: null })
    const wrapper = mountPanel({ matchId: id, tab: 'intel-brief' })
    await flushPromises()
    expect(wrapper.text()).toBe('暂无数据')
    service.calls.length = 0
    await wrapper.setProps({ tab: 'quant', homeTeamId: 3, awayTeamId: 4 })
    await flushPromises()
    expect(wrapper.getComponent(QuantPanel).props()).toEqual({ matchId: id, homeTeamId: 3, awayTeamId: 4 })
    service.calls.length = 0
    await wrapper.setProps({ tab: 'h2h', matchId: null })
    await flushPromises()
    expect(wrapper.text()).toBe('暂无数据')
    vi.advanceTimersByTime(60_000)
    await flushPromises()
    expect(service.calls).toEqual([])
  })

  it('switching from a failed tab to "quant" shows the quant panel, not the old error', async () => {
    const id = newId()
    service.routes.set(`/matches/${id}/h2h`, { status: 500, message: '服务繁忙' })
    const wrapper = mountPanel({ matchId: id, tab: 'h2h' })
    await flushPromises()
    expect(wrapper.get('[data-test=data-error]').text()).toBe('服务繁忙')
    await wrapper.setProps({ tab: 'quant' })
    expect(wrapper.find('[data-test=data-error]').exists()).toBe(false)
    expect(wrapper.findComponent(QuantPanel).exists()).toBe(true)
  })
})

describe('DataPanel reloads', () => {
  it('reloads silently every 15 s past the cache, keeping the shown data when a reload fails', async () => {
    const id = newId()
    const path = `/matches/${id}/intel-brief`
    service.routes.set(path, { data: [{ kind: 'NEWS', text: '第一版' }] })
    const wrapper = mountPanel({ matchId: id, tab: 'intel-brief' })
    await flushPromises()
    vi.advanceTimersByTime(14_999)
    await flushPromises()
    expect(calls(path)).toBe(1)
    service.routes.set(path, { data: [{ kind: 'NEWS', text: '第二版' }] })
    vi.advanceTimersByTime(1)
    await flushPromises()
    expect(calls(path)).toBe(2)
    expect(wrapper.text()).toContain('第二版')
    service.routes.set(path, { status: 429, message: '请求过于频繁' })
    vi.advanceTimersByTime(15_000)
    await flushPromises()
    expect(calls(path)).toBe(3)
    expect(wrapper.text()).toBe('情报第二版')
  })

  it('a later silent success clears the error of a failed visible load', async () => {
    const id = newId()
    const path = `/matches/${id}/h2h`
    service.routes.set(path, { status: 500, message: '服务繁忙' })
    const wrapper = mountPanel({ matchId: id, tab: 'h2h' })
    await flushPromises()
    expect(wrapper.text()).toBe('服务繁忙')
    service.routes.set(path, { data: [h2hRow] })
    vi.advanceTimersByTime(15_000)
    await flushPromises()
    expect(wrapper.text()).toContain('Alpha')
  })

  it('switching tabs runs a visible load and restarts the 15 s period; unmounting stops it', async () => {
    const id = newId()
    service.routes.set(`/matches/${id}/h2h`, { data: [h2hRow] })
    service.routes.set(`/matches/${id}/lineups`, { data: { home: {}, away: {} } })
    const wrapper = mountPanel({ matchId: id, tab: 'h2h' })
    await flushPromises()
    vi.advanceTimersByTime(10_000)
    await wrapper.setProps({ tab: 'lineups' })
    expect(wrapper.text()).toBe('加载中…')
    await flushPromises()
    vi.advanceTimersByTime(14_000)
    await flushPromises()
    expect(calls(`/matches/${id}/h2h`)).toBe(1)
    expect(calls(`/matches/${id}/lineups`)).toBe(1)
    vi.advanceTimersByTime(1_000)
    await flushPromises()
    expect(calls(`/matches/${id}/lineups`)).toBe(2)
    wrapper.unmount()
    vi.advanceTimersByTime(60_000)
    await flushPromises()
    expect(calls(`/matches/${id}/lineups`)).toBe(2)
  })

  it.each<[string, Route]>([
    ['older data', { data: [{ kind: 'NEWS', text: '旧版' }] }],
    ['its error', { status: 500, message: '服务繁忙' }],
  ])('a visible load slower than 15 s never replaces a newer silent reload with %s', async (_name, late) => {
    const id = newId()
    const path = `/matches/${id}/intel-brief`
    const signIn = (accessToken: string) => setSession({ account: 'u', accessToken, refreshToken: 'r', expiresAt: Date.now() + 3_600_000 })
    await signIn('first')
    const release = holdReply(path)
    const wrapper = mountPanel({ matchId: id, tab: 'intel-brief' })
    await flushPromises()
    // A refreshed token: the reload is a request of its own, not a share of the held one.
    await signIn('second')
    service.routes.set(path, { data: [{ kind: 'NEWS', text: '新版' }] })
    vi.advanceTimersByTime(15_000)
    await flushPromises()
    expect(wrapper.text()).toBe('情报新版')
    release(late)
    await flushPromises()
    expect(wrapper.text()).toBe('情报新版')
    await setSession(null)
  })

  it('drops a reply that arrives after the match changed', async () => {
    const first = newId()
    const second = newId()
    const release = hold(`/matches/${first}/intel-brief`)
    service.routes.set(`/matches/${second}/intel-brief`, { data: [{ kind: 'NEWS', text: '第二场' }] })
    const wrapper = mountPanel({ matchId: first, tab: 'intel-brief' })
    await flushPromises()
    await wrapper.setProps({ matchId: second })
    await flushPromises()
    release([{ kind: 'NEWS', text: '第一场' }])
    await flushPromises()
    expect(wrapper.text()).toBe('情报第二场')
  })

  it('drops a silent reply that arrives after the tab changed', async () => {
    const id = newId()
    service.routes.set(`/matches/${id}/h2h`, { data: [h2hRow] })
    service.routes.set(`/matches/${id}/intel-brief`, { data: [{ kind: 'NEWS', text: '情报内容' }] })
    const wrapper = mountPanel({ matchId: id, tab: 'h2h' })
    await flushPromises()
    const release = hold(`/matches/${id}/h2h`)
    vi.advanceTimersByTime(15_000)
    await flushPromises()
    await wrapper.setProps({ tab: 'intel-brief' })
    await flushPromises()
    release([])
    await flushPromises()
    expect(wrapper.text()).toBe('情报情报内容')
  })
})

describe('DataPanel odds history', () => {
  const history = (odd: string, hh = 11) => ({
    capturedAt: `2024-01-15T${hh}:00:00`,
    bookmaker: 'Crown',
    market: 'Asian Handicap',
    odds: JSON.stringify([{ value: 'Home -0.5', odd }]),
  })
  const snapshot = (odd: string) => ({
    markets: [{ market: 'Asian Handicap', bookmakers: [{ bookmaker: 'Crown', capturedAt: '2024-01-15T08:00:00', odds: JSON.stringify([{ value: 'Home -0.5', odd }]) }] }],
  })

  it('puts the opening snapshot first and shows the half-time price and reason', async () => {
    const id = newId()
    service.routes.set(`/matches/${id}/odds-history?limit=100&mainOnly=true`, { data: { points: [history('1.90')] } })
    service.routes.set(`/matches/${id}/opening-snapshot`, { data: snapshot('2.00') })
    service.routes.set(`/matches/${id}/ht-snapshot`, { data: { ...snapshot('1.70'), reason: null } })
    const wrapper = mountPanel({ matchId: id, tab: 'odds-history' })
    await flushPromises()
    const row = wrapper.get('[data-test=history-row]')
    expect(row.findAll('.quote b').map((b) => b.text())).toEqual(['2.00', '1.70', '1.90', '1.90', '2.00'])
  })

  it('shows the history alone when both snapshots fail', async () => {
    const id = newId()
    service.routes.set(`/matches/${id}/odds-history?limit=100&mainOnly=true`, { data: { points: [history('1.90'), history('1.95', 12)] } })
    const wrapper = mountPanel({ matchId: id, tab: 'odds-history' })
    await flushPromises()
    const row = wrapper.get('[data-test=history-row]')
    expect(row.findAll('.quote b').map((b) => b.text())).toEqual(['1.90', '1.95', '1.95', '1.90'])
    expect(row.get('[data-test=ht]').text()).toBe('—')
  })

  it('shows the failure of the history itself', async () => {
    const id = newId()
    service.routes.set(`/matches/${id}/odds-history?limit=100&mainOnly=true`, { status: 503, message: '盘口服务暂不可用' })
    const wrapper = mountPanel({ matchId: id, tab: 'odds-history' })
    await flushPromises()
    expect(wrapper.text()).toBe('盘口服务暂不可用')
  })
})
