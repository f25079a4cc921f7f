import { flushPromises, mount } from '@vue/test-utils'
import { beforeEach, describe, expect, it, vi } from 'vitest'

type Route = { data: unknown } | { status: number; message: string }

const service = vi.hoisted(() => ({ routes: new Map<string, Route>(), calls: [] as string[] }))

vi.mock('../core/shell', () => ({
  invoke: vi.fn(async (name: string, args: { path: string }) => {
    if (name !== 'api_request') throw new Error(`unexpected command ${name}`)
    service.calls.push(args.path)
    const route = service.routes.get(args.path)
    if (!route) return { status: 404, body: JSON.stringify({ code: 404, message: '无此资源' }), retryAfter: null }
    if ('data' in route) return { status: 200, body: JSON.stringify({ code: 0, message: '', data: route.data }), retryAfter: null }
    return { status: route.status, body: JSON.stringify({ code: route.status, message: route.message }), retryAfter: null }
  }),
}))

const { default: StatsPanel } = await import('./StatsPanel.vue')
const { firstHalfRows, mainStatRows } = await import('./statsRows')

const record = {
  matchId: 'm1',
  homePossession: 0,
  awayPossession: 100,
  homeShots: 9,
  awayShots: 4,
  homeXg: 1.2,
  awayXg: null,
  firstHalf: JSON.stringify({ possession: { home: 55, away: 45 }, attacks: { home: 20 } }),
}

function rowsOf(wrapper: ReturnType<typeof mount>, selector = '[data-test=stat-row]') {
  return Object.fromEntries(
    wrapper.findAll(selector).map((r) => {
      const [home, label, away] = r.findAll('span').map((s) => s.text())
      return [label, `${home}|${away}`]
    }),
  )
}

beforeEach(() => {
  service.routes.clear()
  service.calls.length = 0
})

describe('stat rows', () => {
  it('writes possession with %, xG with two decimals and missing figures as —', () => {
    const rows = Object.fromEntries(mainStatRows(record, null, null).map((r) => [r.label, `${r.home}|${r.away}`]))
    expect(rows['控球率']).toBe('0%|100%')
    expect(rows.xG).toBe('1.20|—')
    expect(rows['犯规']).toBe('—|—')
    expect(rows['半场比分']).toBe('—|—')
    expect(mainStatRows(record, null, null).map((r) => r.label)).toEqual([
      '控球率', '射门', '射正', '进攻', '危险进攻', '角球', '黄牌', '红牌', '犯规', '越位', 'xG', '半场比分', '半场角球',
    ])
  })

  it('maps every field to its row and marks the highlighted rows; a figure that is no finite number is missing', () => {
    const full = {
      homePossession: 61, awayPossession: Number.NaN,
      homeShots: 14, awayShots: '6',
      homeShotsOnTarget: 5, awayShotsOnTarget: 2,
      homeAttacks: 101, awayAttacks: 77,
      homeDangerousAttacks: 55, awayDangerousAttacks: 31,
      homeCorners: 7, awayCorners: 3,
      homeYellowCards: 2, awayYellowCards: 4,
      homeRedCards: 0, awayRedCards: 1,
      homeFouls: 11, awayFouls: Number.NaN,
      homeOffsides: 3, awayOffsides: 8,
      homeXg: 1.456, awayXg: Number.NaN,
      firstHalf: JSON.stringify({ possession: { home: 58, away: 42 }, shots_on_target: { home: 3, away: 1 }, attacks: { home: 50, away: 40 }, dangerous_attacks: { home: 25 } }),
    }
    const table = (rows: ReturnType<typeof mainStatRows> | null) => rows?.map((r) => `${r.label} ${r.home}|${r.away}${r.highlighted ? ' *' : ''}`)
    expect(table(mainStatRows(full, [1, 0], [4, 2]))).toEqual([
      '控球率 61%|—', '射门 14|—', '射正 5|2', '进攻 101|77', '危险进攻 55|31', '角球 7|3 *', '黄牌 2|4 *', '红牌 0|1 *',
      '犯规 11|—', '越位 3|8', 'xG 1.46|—', '半场比分 1|0 *', '半场角球 4|2',
    ])
    expect(table(firstHalfRows(full))).toEqual(['上半控球 58%|42%', '上半射正 3|1', '上半进攻 50|40', '上半危险进攻 25|—'])
    expect(firstHalfRows(null)).toBeNull()
  })

  it.each([
    [{ possession: { home: 55, away: 45 } }, false],
    [JSON.stringify({ possession: { home: 0, away: null }, attacks: { home: 0, away: 0 } }), false],
    ['{not json', false],
    [undefined, false],
    [JSON.stringify({ shots_on_target: { home: 0, away: 1 } }), true],
  ])('first-half block for %s: %s', (firstHalf, shown) => {
    expect(firstHalfRows({ firstHalf }) !== null).toBe(shown)
  })
})

describe('StatsPanel', () => {
  it('loads the half-time score and first-half corners for the match, in parallel', async () => {
    service.routes.set('/matches/m1', { data: { id: 'm1', score: JSON.stringify({ fulltime: { home: 2, away: 1 }, halftime: { home: 1, away: 0 } }) } })
    service.routes.set('/matches/m1/events', {
      data: [
        { id: 1, type: 'CORNER', minute: 45, side: 'home' },
        { id: 2, type: 'CORNER', minute: 46, side: 'away' },
        { id: 3, type: 'CORNER', side: 'away' },
        { id: 4, type: 'corner', minute: 3, side: 'away' },
      ],
    })
    const wrapper = mount(StatsPanel, { props: { data: record } })
    await flushPromises()
    const rows = rowsOf(wrapper)
    expect(rows['半场比分']).toBe('1|0')
    expect(rows['半场角球']).toBe('1|1')
    expect(rowsOf(wrapper, '[data-test=half-row]')).toEqual({
      上半控球: '55%|45%',
      上半射正: '—|—',
      上半进攻: '20|—',
      上半危险进攻: '—|—',
    })
    expect(service.calls.sort()).toEqual(['/matches/m1', '/matches/m1/events'])
  })

  it('leaves the extras "—" when their loads fail, and 0 : 0 corners for events without corners', async () => {
    // Match ids differ per test: the API client's 10 s GET cache lives for the whole file.
    service.routes.set('/matches/m3', { status: 500, message: '服务繁忙' })
    service.routes.set('/matches/m3/events', { status: 500, message: '服务繁忙' })
    const failing = mount(StatsPanel, { props: { data: { ...record, matchId: 'm3' } } })
    await flushPromises()
    expect(rowsOf(failing)['半场比分']).toBe('—|—')
    expect(rowsOf(failing)['半场角球']).toBe('—|—')
    expect(failing.text()).not.toMatch(/undefined|NaN|服务繁忙/)

    service.routes.set('/matches/m4/events', { data: [{ id: 1, type: 'GOAL', minute: 10, side: 'home' }] })
    const quiet = mount(StatsPanel, { props: { data: { ...record, matchId: 'm4' } } })
    await flushPromises()
    expect(rowsOf(quiet)['半场角球']).toBe('0|0')
  })

  it('reloads the extras only when the match changes, and drops an answer for the previous match', async () => {
    let release: () => void = () => {}
    service.routes.set('/matches/m2/events', { data: [{ id: 9, type: 'CORNER', minute: 5, side: 'home' }] })
    service.routes.set('/matches/m5/events', { data: [{ id: 9, type: 'CORNER', minute: 5, side: 'away' }] })
    const { invoke } = await import('../core/shell')
    const real = vi.mocked(invoke).getMockImplementation()!
    vi.mocked(invoke).mockImplementationOnce(async (...args) => {
      await new Promise<void>((resolve) => (release = resolve))
      return real(...args)
    })
    const wrapper = mount(StatsPanel, { props: { data: { ...record, matchId: 'm5' } } })
    await wrapper.setProps({ data: { ...record, matchId: 'm2' } })
    await flushPromises()
    release()
    await flushPromises()
    expect(rowsOf(wrapper)['半场角球']).toBe('1|0')
    const before = service.calls.length
    await wrapper.setProps({ data: { ...record, matchId: 'm2', homeShots: 10 } })
    await flushPromises()
    expect(service.calls.length).toBe(before)
  })

  it('without a record shows the head row and the waiting text, and loads nothing', async () => {
    const wrapper = mount(StatsPanel, { props: { data: null } })
    await flushPromises()
    expect(wrapper.text()).toBe('主队技术统计客队暂无技术统计（开赛后才会有）')
    expect(service.calls).toEqual([])
  })
})
