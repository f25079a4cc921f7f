import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import QuantPanel from './QuantPanel.vue'

/** What the fake service answers per path: data, an HTTP failure, or a reply held back. */
type Route = { data: unknown } | { status: number; message: string } | { pending: Promise<unknown> }

const service = vi.hoisted(() => ({
  routes: new Map<string, unknown>(),
  calls: [] as { method: string; path: string; token: unknown }[],
}))

vi.mock('../core/shell', () => ({
  invoke: vi.fn(async (name: string, args: { method: string; path: string; token: unknown }) => {
    if (name === 'token_clear') return null
    if (name === 'token_load') return JSON.stringify({ account: 'demo', accessToken: 'at', refreshToken: 'rt', expiresAt: 4102444800000 })
    if (name !== 'api_request') throw new Error(`unexpected command ${name}`)
    service.calls.push({ method: args.method, path: args.path, token: args.token })
    let route = service.routes.get(args.path) as Route | undefined
    if (route && 'pending' in route) route = { data: await route.pending }
    if (!route) return { status: 404, body: JSON.stringify({ code: 404, message: '无此资源' }), retryAfter: null }
    if ('data' in route) return { status: 200, body: JSON.stringify({ code: 0, message: '', data: route.data }), retryAfter: null }
    return { status: route.status, body: JSON.stringify({ code: route.status, message: route.message }), retryAfter: null }
  }),
}))

const HOME = 11
const AWAY = 12

function past(homeTeamId: number, home: number, away: number) {
  return { homeTeamId, score: JSON.stringify({ fulltime: { home, away } }) }
}

/** n matches of a team that scored `gf` and conceded `ga` at home each time. */
function formOf(team: number, n: number, gf: number, ga: number) {
  return Array.from({ length: n }, () => past(team, gf, ga))
}

function quote(bookmaker: string, capturedAt: string, prices: [string, number][]) {
  return { bookmaker, capturedAt, odds: JSON.stringify(prices.map(([value, odd]) => ({ value, odd }))) }
}

function paths(id: string) {
  const base = `/matches/${id}`
  return {
    form: `${base}/recent-form`,
    odds: `${base}/odds?scope=all&bookmakers=all`,
    history: `${base}/odds-history?limit=100&mainOnly=true`,
    opening: `${base}/opening-snapshot`,
    stats: `${base}/live-stats`,
    inPlay: '/matches?status=IN_PLAY&pageSize=100',
  }
}

/**
 * Match "m1": the home side won 2–1 in each of 8 matches, the away side lost
 * 1–2 at home in each of 5, so λ home = (2 + 2) / 2 × 1.15 = 2.3 and away =
 * (1 + 1) / 2 × 0.95 = 0.95. Bet365 2.00 / 3.50 / 4.00 gives fair home 0.4828,
 * Crown 3.00 / 3.30 / 2.40 gives 0.3166: a spread of 0.166, split. Bet365's
 * home went 2.10 → 2.00.
 */
function serveMatch(id = 'm1') {
  const p = paths(id)
  service.routes.set(p.form, { data: { home: formOf(HOME, 8, 2, 1), away: formOf(AWAY, 5, 1, 2) } })
  service.routes.set(p.odds, {
    data: {
      markets: [
        {
          market: 'Match Winner',
          bookmakers: [
            quote('Bet365', '2024-01-15T11:00:00', [['Home', 2], ['Draw', 3.5], ['Away', 4]]),
            quote('Crown', '2024-01-15T11:00:00', [['Home', 3], ['Draw', 3.3], ['Away', 2.4]]),
          ],
        },
        { market: 'Goal Line', bookmakers: [quote('Bet365', '2024-01-15T11:00:00', [['Over 2.5', 1.6], ['Under 2.5', 2.6]])] },
      ],
    },
  })
  service.routes.set(p.history, {
    data: { points: [{ ...quote('Bet365', '2024-01-15T11:00:00', [['Home', 2]]), market: 'Match Winner', handicapLine: null }] },
  })
  service.routes.set(p.opening, {
    data: { markets: [{ market: 'Match Winner', bookmakers: [quote('Bet365', '2024-01-15T09:00:00', [['Home', 2.1]])] }] },
  })
  service.routes.set(p.stats, { data: { homeXg: 0.4, awayXg: 0.2 } })
  service.routes.set(p.inPlay, { data: { records: [{ id, elapsed: 20 }], total: 1 } })
}

let wrapper: VueWrapper | undefined

async function mountPanel(matchId: string | null = 'm1') {
  wrapper = mount(QuantPanel, { props: { matchId, homeTeamId: HOME, awayTeamId: AWAY } })
  await flushPromises()
  return wrapper
}

const text = () => wrapper!.text()

let testIndex = 0

beforeEach(() => {
  vi.useFakeTimers()
  // The API client's 10 s GET cache lives as long as the document: each test
  // starts a minute after the last, so no reply carries over.
  vi.setSystemTime(Date.UTC(2024, 0, 15, 12, 0) + ++testIndex * 60_000)
  service.routes.clear()
  service.calls.length = 0
})

afterEach(async () => {
  wrapper?.unmount()
  wrapper = undefined
  await (await import('../core/session')).setSession(null)
  vi.useRealTimers()
})

describe('QuantPanel', () => {
  it('loads the six inputs at once, signed in, and shows every block', async () => {
    serveMatch()
    await (await import('../core/session')).restoreSession()
    await mountPanel()
    expect(service.calls.map((c) => c.path).sort()).toEqual(Object.values(paths('m1')).sort())
    expect(service.calls.map((c) => [c.method, c.token])).toEqual(Array(6).fill(['GET', 'at']))
    const pick = wrapper!.get('[data-test="pick"]').text()
    expect(pick).toContain('模型参考方向')
    // Summing the Poisson grid at 2.3 / 0.95 rates home 0.6765 against Bet365's fair 0.4828 (priority bookmaker):
    // +19.4 points, the largest value edge (over 2.5: 0.6304 against 1.6 / 2.6 → 0.6190, +1.1).
    expect(pick).toContain('价值首选')
    expect(pick).toContain('主胜胜平负分歧 +19.4%')
    expect(pick).toContain('主胜：模型 67.7% vs 市场公平 48.3%，差 +19.4 个百分点。')
    expect(pick).toContain('预期进球 λ：主 2.30 / 客 0.95。')
    expect(pick).toContain('盘口变动：胜平负：1 家公司覆盖，1 项水位有变动，主选项水位多数下调（1 家同向），变动与首选方向同向。')
    expect(pick).toContain('近况样本：主 8 场 / 客 5 场。')
    const wdw = wrapper!.get('[data-test="win-draw-win"]').text()
    expect(wdw).toContain('胜平负 · 模型 vs 市场公平概率')
    expect(wdw).toContain('λ 主 2.30 / 客 0.95')
    // Minute 20 is too early for the live correction.
    expect(wdw).not.toContain('现场 xG 修正')
    expect(wdw).toContain('市场公平（比例去水）')
    expect(wdw).toMatch(/主胜.*%.*平局.*%.*客胜/)
    const ou = wrapper!.get('[data-test="over-under"]').text()
    expect(ou).toContain('大小 2.5 球 · 双方进球')
    expect(ou).toContain('大 2.5')
    expect(ou).toContain('小 2.5')
    // Both score: 0.5518 from the grid.
    expect(ou).toContain('双方进球（模型）：是 55.2% / 否 44.8%')
    const consensus = wrapper!.get('[data-test="consensus"]')
    expect(consensus.text()).toContain('Match Winner：2 家书商公平概率均值')
    expect(consensus.find('.split').exists()).toBe(true)
    // The opening point comes before the history: 2.10 → 2.00 is a fall.
    expect(wrapper!.get('[data-test="movement"]').text()).toContain('胜平负：1 家公司覆盖，1 项水位有变动，主选项水位多数下调（1 家同向）')
    const caveats = wrapper!.get('[data-test="caveats"]').text()
    expect(caveats).toContain('客队近况样本仅 5 场（不足 6 场），预测可靠性下降。')
    expect(caveats).toContain('Match Winner书商分歧较大')
    expect(text()).not.toMatch(/NaN|undefined|Infinity/)
  })

  it('writes rows as model and fair percentages with the value badge where the edge is large', async () => {
    serveMatch()
    await mountPanel()
    const rows = wrapper!.findAll('[data-test="win-draw-win"] .row').map((r) => r.findAll('span').map((s) => s.text()))
    // Bet365's 2.00 / 3.50 / 4.00: implied 0.5 + 0.2857 + 0.25 = 1.0357, fair 48.3% / 27.6% / 24.1%.
    expect(rows.map((r) => [r[0], r[3]])).toEqual([
      ['主胜', '48.3%'],
      ['平局', '27.6%'],
      ['客胜', '24.1%'],
    ])
    const homeBadge = wrapper!.get('[data-test="win-draw-win"] .row .badge')
    expect(homeBadge.text()).toBe('价值参考 +19.4%')
    expect(homeBadge.attributes('title')).toBe('模型与市场分歧 +19.4%，仅供分析参考')
  })

  it('sets a whole goal line against the market with the push refunded, so a market priced like the model shows no value', async () => {
    serveMatch()
    // Total goals Poisson(3.25): 2 or fewer 0.3696, exactly 3 (stake back) 0.2218, 4 or more 0.4086.
    // Fair prices 0.7782 / 0.4086 = 1.9045 and 0.7782 / 0.3696 = 2.1056: over wins 52.5%, under 47.5%.
    service.routes.set(paths('m1').odds, {
      data: { markets: [{ market: 'Goal Line', bookmakers: [quote('Bet365', '2024-01-15T11:00:00', [['Over 3', 1.9045], ['Under 3', 2.1056]])] }] },
    })
    await mountPanel()
    const ou = wrapper!.get('[data-test="over-under"]')
    expect(ou.text()).toContain('大小 3 球 · 双方进球')
    const rows = ou.findAll('.row').map((r) => r.findAll('span').map((s) => s.text()))
    expect(rows.map((r) => r.slice(0, 4))).toEqual([
      ['大 3', '', '52.5%', '52.5%'],
      ['小 3', '', '47.5%', '47.5%'],
    ])
    expect(ou.find('.badge').exists()).toBe(false)
    expect(wrapper!.get('[data-test="pick"]').text()).toContain('模型概率首选（无显著价值差）')
  })

  it('shows the placeholder and the missing-data caveats when the form fails while the rest arrives', async () => {
    serveMatch()
    service.routes.set(paths('m1').form, { status: 500, message: '服务器错误' })
    await mountPanel()
    expect(wrapper!.find('.error').exists()).toBe(false)
    expect(wrapper!.get('[data-test="no-model"]').text()).toBe('近况数据不足，无法建立量化模型')
    expect(wrapper!.find('[data-test="pick"]').exists()).toBe(false)
    expect(text()).toContain('主队近况数据缺失，无法建立泊松模型。')
    expect(text()).toContain('客队近况数据缺失，无法建立泊松模型。')
    expect(wrapper!.get('[data-test="consensus"]').text()).toContain('Match Winner')
  })

  it('reads a failed history and opening snapshot as no history', async () => {
    serveMatch()
    service.routes.delete(paths('m1').history)
    service.routes.delete(paths('m1').opening)
    await mountPanel()
    expect(wrapper!.get('[data-test="movement"]').text()).toBe('盘口变动摘要（开盘→即时）暂无盘口历史')
    expect(text()).toContain('暂无盘口历史，无法分析开盘→即时变动。')
    expect(wrapper!.get('[data-test="pick"]').text()).toContain('该玩法暂无盘口历史，无法对比开盘→即时变动。')
  })

  it.each<[string, (keyof ReturnType<typeof paths>)[]]>([
    ['the statistics', ['stats']],
    ['history, opening and statistics', ['history', 'opening', 'stats']],
    ['form, history, opening and statistics', ['form', 'history', 'opening', 'stats']],
    ['form, odds, history and opening', ['form', 'odds', 'history', 'opening']],
  ])('shows what arrived when %s fail', async (_name, failing) => {
    serveMatch()
    for (const input of failing) service.routes.set(paths('m1')[input], { status: 503, message: '不可用' })
    await mountPanel()
    expect(wrapper!.find('.error').exists()).toBe(false)
    expect(wrapper!.find('[data-test="caveats"]').exists()).toBe(true)
  })

  // At minute 90 the live rate is the xG itself, weighed half against the form's 2.30 / 0.95.
  it.each<[string, Route, string]>([
    ['in play at minute 90, after another match', { data: { records: [{ id: 'm0', elapsed: 10 }, { id: 'm1', elapsed: 90 }] } }, 'λ 主 1.60 / 客 0.70 现场 xG 修正'],
    ['not in play', { data: { records: [{ id: 'm0', elapsed: 90 }] } }, 'λ 主 2.30 / 客 0.95'],
    ['of an unknown minute', { status: 503, message: '不可用' }, 'λ 主 2.30 / 客 0.95'],
  ])('blends the live statistics only into a match %s', async (_name, inPlay, lambdas) => {
    serveMatch()
    service.routes.set(paths('m1').stats, { data: { homeXg: 0.9, awayXg: 0.45 } })
    service.routes.set(paths('m1').inPlay, inPlay)
    await mountPanel()
    expect(wrapper!.get('[data-test="win-draw-win"] .lambdas').text()).toBe(lambdas)
  })

  it('reports a load failure when form, odds, history and statistics all fail', async () => {
    service.routes.set(paths('m1').inPlay, { data: { records: [], total: 0 } })
    await mountPanel()
    expect(wrapper!.get('.error').text()).toBe('数据加载失败，请稍后重试')
  })

  it('shows 加载中… during the first load and 暂无数据 without a match', async () => {
    serveMatch()
    let release!: (v: unknown) => void
    service.routes.set(paths('m1').form, { pending: new Promise((r) => (release = r)) })
    await mountPanel()
    expect(text()).toBe('加载中…')
    release({ home: formOf(HOME, 8, 2, 1), away: formOf(AWAY, 5, 1, 2) })
    await flushPromises()
    expect(wrapper!.find('[data-test="pick"]').exists()).toBe(true)

    wrapper!.unmount()
    service.calls.length = 0
    await mountPanel(null)
    expect(text()).toBe('暂无数据')
    await vi.advanceTimersByTimeAsync(60_000)
    expect(service.calls).toEqual([])
  })

  it('reloads silently every 20 s and keeps the last analysis when a reload fails', async () => {
    serveMatch()
    await mountPanel()
    expect(wrapper!.get('[data-test="movement"]').text()).toContain('主选项水位多数下调')

    // The next reload sees Bet365's home back up at 2.20.
    service.routes.set(paths('m1').history, {
      data: { points: [{ ...quote('Bet365', '2024-01-15T12:00:00', [['Home', 2.2]]), market: 'Match Winner', handicapLine: null }] },
    })
    service.calls.length = 0
    await vi.advanceTimersByTimeAsync(19_999)
    expect(service.calls).toEqual([])
    await vi.advanceTimersByTimeAsync(1)
    await flushPromises()
    expect(service.calls).toHaveLength(6)
    expect(wrapper!.get('[data-test="movement"]').text()).toContain('主选项水位多数上调')

    // A network outage: every request fails; nothing on screen changes and no error appears.
    const before = wrapper!.html()
    for (const path of Object.values(paths('m1'))) service.routes.set(path, { status: 503, message: '不可用' })
    await vi.advanceTimersByTimeAsync(20_000)
    await flushPromises()
    expect(wrapper!.html()).toBe(before)
    expect(wrapper!.find('.error').exists()).toBe(false)
  })

  it('drops a reply for a match the user has left and starts over for the new one', async () => {
    serveMatch('m1')
    serveMatch('m2')
    service.routes.set(paths('m2').form, { data: { home: [], away: [] } })
    let release!: (v: unknown) => void
    service.routes.set(paths('m1').form, { pending: new Promise((r) => (release = r)) })
    await mountPanel('m1')
    await wrapper!.setProps({ matchId: 'm2' })
    await flushPromises()
    expect(text()).toContain('近况数据不足，无法建立量化模型')
    release({ home: formOf(HOME, 8, 2, 1), away: formOf(AWAY, 5, 1, 2) })
    await flushPromises()
    expect(text()).toContain('近况数据不足，无法建立量化模型')
    expect(wrapper!.find('[data-test="pick"]').exists()).toBe(false)

    // One timer, for the new match only.
    service.calls.length = 0
    await vi.advanceTimersByTimeAsync(20_000)
    expect(service.calls.filter((c) => c.path.startsWith('/matches/m1'))).toEqual([])
    expect(service.calls.filter((c) => c.path.startsWith('/matches/m2'))).toHaveLength(5)
  })

  it('stops reloading when it goes away', async () => {
    serveMatch()
    await mountPanel()
    wrapper!.unmount()
    wrapper = undefined
    service.calls.length = 0
    await vi.advanceTimersByTimeAsync(60_000)
    expect(service.calls).toEqual([])
  })
})
