import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import type { Match, OddsSummary } from '../core/types'

/** The fake service behind the bridge: path → data; unknown paths fail. */
const service = vi.hoisted(() => ({
  routes: new Map<string, unknown>(),
  calls: [] as string[],
  gate: null as Promise<void> | null,
}))

vi.mock('../core/shell', () => ({
  invoke: vi.fn(async (name: string, args: { path: string }) => {
    if (name !== 'api_request') throw new Error(`unexpected ${name}`)
    service.calls.push(args.path)
    if (service.gate) await service.gate
    if (!service.routes.has(args.path)) return { status: 404, body: '{"code":404,"message":"无"}', retryAfter: null }
    return { status: 200, body: JSON.stringify({ code: 0, message: '', data: service.routes.get(args.path) }), retryAfter: null }
  }),
}))

const NOW = Date.UTC(2024, 0, 15, 12, 0)

const match = (id: string, fields: Partial<Match> = {}): Match =>
  ({
    id,
    leagueName: 'Premier League',
    leagueNameI18n: '英超',
    homeTeamName: `Home ${id}`,
    homeTeamNameI18n: `主${id}`,
    awayTeamName: `Away ${id}`,
    awayTeamNameI18n: '',
    homeTeamId: 10,
    awayTeamId: 20,
    kickoffTime: '2024-01-15T11:00:00',
    status: 'IN_PLAY',
    statusShort: '2H',
    elapsed: 67,
    score: '{"fulltime":{"home":1,"away":0},"halftime":{"home":1,"away":0}}',
    jingcaiNumber: '001',
    ...fields,
  }) as Match

const summary = (home: string, at = NOW): OddsSummary => ({
  ah: { homeOdd: home, awayOdd: '1.90', line: -0.5, homeLets: true, label: '-0.5' },
  ou: { overOdd: '1.85', underOdd: '1.95', line: 2.5, label: '2.5' },
  at,
})

let wrapper: VueWrapper
let MatchTable: typeof import('./MatchTable.vue').default

async function mountTable(props: Record<string, unknown> = {}) {
  wrapper = mount(MatchTable, {
    attachTo: document.body,
    props: {
      matches: [match('1'), match('2', { status: 'NS', elapsed: null, score: null })],
      odds: new Map<string, OddsSummary>(),
      stats: new Map(),
      pinnedIds: new Set<string>(),
      goalIds: new Set<string>(),
      selectedId: null,
      ...props,
    },
  })
  await flushPromises()
  return wrapper
}

const row = (id: string) => wrapper.find(`.trow[data-id="${id}"]`)

beforeEach(async () => {
  vi.useFakeTimers()
  vi.setSystemTime(NOW)
  service.routes.clear()
  service.calls.length = 0
  service.gate = null
  vi.resetModules()
  MatchTable = (await import('./MatchTable.vue')).default
})

afterEach(() => {
  wrapper?.unmount()
  vi.useRealTimers()
})

describe('rows', () => {
  it('shows the ten header texts and each cell of a live row', async () => {
    await mountTable({ stats: new Map([['1', { homeCorners: 5, awayCorners: 2, homeYellowCards: 1, awayYellowCards: 0 }]]), odds: new Map([['1', summary('1.88')]]) })
    expect(wrapper.findAll('.thead > div').map((d) => d.text())).toEqual(['', '体彩', '赛事', '时间', '状态', '主队', '比分', '客队', '角/牌', '亚盘 / 大小'])
    const r = row('1')
    expect(r.find('.c-lottery-col .lt-jc').text()).toBe('竞彩')
    expect(r.find('.c-league').text()).toBe('英超')
    expect(r.find('.c-league').attributes('title')).toBe('Premier League')
    expect(r.find('.c-time').text()).toBe('19:00')
    expect(r.find('.c-status').text()).toBe("67'")
    expect(r.find('.c-status').classes()).toContain('status-live')
    expect(r.find('.c-home').text()).toBe('主1')
    expect(r.find('.c-away').text()).toBe('Away 1')
    expect(r.find('.c-score').text()).toBe('1 : 0')
    expect(r.find('.c-score').classes()).toContain('score-live')
    expect(r.find('.c-cc').text()).toBe('5-21-0')
    expect(r.findAll('.c-odds .line').map((l) => l.text())).toEqual(['1.88-0.51.90', '1.852.51.95'])
    expect(row('2').find('.c-odds .loading').text()).toBe('…')
    expect(row('2').find('.c-score').text()).toBe('-')
  })

  it('selects on a row click; a pin click toggles the pin and does not select', async () => {
    await mountTable({ pinnedIds: new Set(['2']), selectedId: '1' })
    expect(row('1').classes()).toContain('active')
    expect(row('2').classes()).toContain('pinned')
    expect(row('2').find('.pin').attributes('title')).toBe('取消置顶')
    expect(row('1').find('.pin').text()).toBe('📍')
    await row('1').find('.pin').trigger('click')
    expect(wrapper.emitted('togglePin')).toEqual([['1']])
    expect(wrapper.emitted('select')).toBeUndefined()
    await row('2').trigger('click')
    expect((wrapper.emitted('select')![0]![0] as Match).id).toBe('2')
  })

  it('shows "暂无比赛" without matches and marks goal rows', async () => {
    await mountTable({ matches: [] })
    expect(wrapper.find('.empty').text()).toBe('暂无比赛')
    await wrapper.setProps({ matches: [match('1')], goalIds: new Set(['1']) })
    expect(row('1').classes()).toContain('flash-goal')
  })
})

describe('stale marker', () => {
  it('appears once the 30 s clock passes 10 minutes and counts whole minutes', async () => {
    await mountTable({ odds: new Map([['1', summary('1.9', NOW - 9 * 60_000 - 50_000)], ['2', summary('1.9', NOW - 3_600_000)]]) })
    expect(wrapper.find('.stale').exists()).toBe(false)
    await vi.advanceTimersByTimeAsync(30_000)
    const stale = row('1').find('.stale')
    expect(stale.text()).toBe('滞后10m')
    expect(stale.attributes('title')).toBe('盘口快照滞后 10 分钟（平台滚球供给恢复后自动消失）')
    // The not-started match is never stale.
    expect(row('2').find('.stale').exists()).toBe(false)
    // 12 min 50 s old after five more steps.
    await vi.advanceTimersByTimeAsync(150_000)
    expect(row('1').find('.stale').text()).toBe('滞后12m')
  })
})

describe('odds flash', () => {
  it('a second change 1 s later replaces the first batch and lasts 1.7 s from it', async () => {
    await mountTable({ odds: new Map([['1', summary('1.90')], ['2', summary('1.90')]]) })
    await wrapper.setProps({ odds: new Map([['1', summary('1.80')], ['2', summary('1.90')]]) })
    expect(row('1').classes()).toContain('flash-down')
    await vi.advanceTimersByTimeAsync(1_000)
    await wrapper.setProps({ odds: new Map([['1', summary('1.80')], ['2', summary('2.00')]]) })
    expect(row('1').classes()).not.toContain('flash-down')
    expect(row('2').classes()).toContain('flash-up')
    await vi.advanceTimersByTimeAsync(1_600)
    expect(row('2').classes()).toContain('flash-up')
    await vi.advanceTimersByTimeAsync(100)
    expect(row('2').classes()).not.toContain('flash-up')
  })
})

describe('head-to-head tip', () => {
  function routesFor(id: string) {
    service.routes.set(`/matches/${id}/h2h`, [
      { id: 'o1', matchKickoffTime: '2023-05-20T19:00:00', homeTeamName: 'X', homeTeamNameI18n: '甲', awayTeamName: 'Y', homeScore: 2, awayScore: 1, winner: 'HOME', referenceTeamIsHome: true },
      { id: 'o2', matchKickoffTime: '2022-05-20T19:00:00', homeTeamName: 'Y', awayTeamName: 'X', homeScore: null, awayScore: null, winner: 'DRAW', referenceTeamIsHome: false },
    ])
    service.routes.set(`/matches/${id}/live-stats`, { homePossession: 55, awayPossession: 45, homeShots: 7, awayShots: 3, homeRedCards: 0, awayRedCards: 1 })
    service.routes.set(`/matches/${id}/events`, [{ id: 1, type: 'GOAL', minute: 45, extra: 2, side: 'home', teamId: 10 }, { id: 2, type: 'CORNER', minute: 30, side: 'away', teamId: 20 }])
  }

  it('sweeping over rows within 250 ms each loads nothing', async () => {
    await mountTable()
    for (const id of ['1', '2', '1']) {
      await row(id).trigger('mouseenter', { clientX: 10, clientY: 10 })
      await vi.advanceTimersByTimeAsync(200)
      await row(id).trigger('mouseleave')
    }
    await vi.advanceTimersByTimeAsync(1_000)
    expect(service.calls).toEqual([])
  })

  it('shows the tip after 250 ms with history, tally, lines, live and event blocks', async () => {
    routesFor('1')
    await mountTable({ odds: new Map([['1', summary('1.88')]]) })
    await row('1').trigger('mouseenter', { clientX: 100, clientY: 50 })
    await vi.advanceTimersByTimeAsync(250)
    // The opening snapshots fail and are retried once after 1.5 s.
    await vi.advanceTimersByTimeAsync(3_500)
    await flushPromises()
    const tip = wrapper.find('.h2h-tip')
    expect(tip.exists()).toBe(true)
    expect(tip.attributes('style')).toContain('left: 112px')
    const text = tip.text()
    expect(text).toContain('历史对阵（最近 1 场）')
    expect(text).toContain('23-05-21')
    expect(text).toContain('2–1')
    expect(text).toContain('胜 100.0% · 平 0.0% · 负 0.0% · 大球 100.0% · 单 100.0%')
    expect(text).toContain('开 —')
    expect(text).toContain('即 1.88 -0.5 1.90')
    expect(text).toContain('55% / 45%')
    expect(text).toContain('射 7-3')
    expect(text).toContain('红 0-1')
    expect(text).toContain('半场')
    expect(text).toContain('角 0-1')
    expect(tip.findAll('.chip').map((c) => [c.text(), c.classes()])).toEqual([
      ["45+2' 进球", ['chip', 'chip-home']],
      ["30' 角球", ['chip', 'chip-away']],
    ])
    // The current line follows the odds prop while the tip is open.
    await wrapper.setProps({ odds: new Map([['1', summary('1.70')]]) })
    expect(wrapper.find('.h2h-tip').text()).toContain('即 1.70 -0.5 1.90')
    await row('1').trigger('mouseleave')
    expect(wrapper.find('.h2h-tip').exists()).toBe(false)
  })

  it('a tip that arrives after the pointer left its row is discarded', async () => {
    routesFor('1')
    let release!: () => void
    service.gate = new Promise<void>((r) => (release = r))
    await mountTable()
    await row('1').trigger('mouseenter', { clientX: 10, clientY: 10 })
    await vi.advanceTimersByTimeAsync(250)
    await row('1').trigger('mouseleave')
    await row('2').trigger('mouseenter', { clientX: 10, clientY: 10 })
    release()
    service.gate = null
    await vi.advanceTimersByTimeAsync(4_000)
    await flushPromises()
    expect(wrapper.find('.h2h-tip').exists()).toBe(false)
  })

  it('a failed head-to-head load shows no tip', async () => {
    await mountTable()
    await row('1').trigger('mouseenter', { clientX: 10, clientY: 10 })
    await vi.advanceTimersByTimeAsync(5_000)
    await flushPromises()
    expect(service.calls).toContain('/matches/1/h2h')
    expect(wrapper.find('.h2h-tip').exists()).toBe(false)
  })
})

describe('rows in view only', () => {
  const many = (n: number) => Array.from({ length: n }, (_, i) => match(String(i)))
  const scroller = () => wrapper.find('.mtable').element as HTMLElement
  async function scrollTo(top: number) {
    scroller().scrollTop = top
    await wrapper.find('.mtable').trigger('scroll')
  }

  /** Counts each shown row's renders from now on. */
  function countRenders(): Map<string, number> {
    const counts = new Map<string, number>()
    for (const c of wrapper.findAllComponents({ name: 'MatchRow' })) {
      const instance = (c.vm as unknown as { $: { props: { match: Match }; render: (...args: unknown[]) => unknown } }).$
      const id = instance.props.match.id
      const render = instance.render
      counts.set(id, 0)
      instance.render = function (this: unknown, ...args: unknown[]) {
        counts.set(id, counts.get(id)! + 1)
        return render.apply(this, args)
      }
    }
    return counts
  }

  it('a moving price re-renders its own row only', async () => {
    const { shallowReactive } = await import('vue')
    const odds = shallowReactive(new Map([['1', summary('1.90')], ['2', summary('1.90')], ['3', summary('1.90')]]))
    await mountTable({ matches: [match('1'), match('2'), match('3')], odds })
    const renders = countRenders()
    odds.set('2', summary('1.80'))
    await wrapper.setProps({ oddsChanges: { serial: 1, ids: ['2'] } })
    expect(row('2').classes()).toContain('flash-down')
    expect(Object.fromEntries(renders)).toEqual({ '1': 0, '2': 1, '3': 0 })
  })

  it('keeps only the rows in view in the document; a row scrolled out and back keeps its pin, flash and stale marker', async () => {
    const list = many(300)
    const odds = new Map(list.map((m) => [m.id, summary('1.90', NOW - 12 * 60_000)]))
    await mountTable({ matches: list, odds, pinnedIds: new Set(['0']) })
    expect(wrapper.findAll('.trow').length).toBeLessThan(60)
    await vi.advanceTimersByTimeAsync(30_000)
    await wrapper.setProps({ odds: new Map([...odds, ['0', summary('1.70', NOW - 12 * 60_000)]]) })
    expect(row('0').classes()).toEqual(expect.arrayContaining(['pinned', 'flash-down']))
    await scrollTo(6_000)
    expect(row('0').exists()).toBe(false)
    expect(row('150').exists()).toBe(true)
    await vi.advanceTimersByTimeAsync(1_000)
    await scrollTo(0)
    expect(row('0').classes()).toEqual(expect.arrayContaining(['pinned', 'flash-down']))
    expect(row('0').find('.pin').text()).toBe('📌')
    expect(row('0').find('.stale').text()).toBe('滞后12m')
  })

  it('scrolls a newly selected row into view', async () => {
    await mountTable({ matches: many(300) })
    expect(row('250').exists()).toBe(false)
    await wrapper.setProps({ selectedId: '250' })
    await flushPromises()
    expect(scroller().scrollTop).toBeGreaterThan(5_000)
    expect(row('250').classes()).toContain('active')
  })

  it('keeps the row holding keyboard focus in the document when scrolled away', async () => {
    await mountTable({ matches: many(300) })
    ;(row('1').find('.pin').element as HTMLElement).focus()
    await flushPromises()
    await scrollTo(6_000)
    expect(row('1').exists()).toBe(true)
    expect(document.activeElement).toBe(row('1').find('.pin').element)
  })

  it('a second move within the flash alternates the class, so the animation starts again', async () => {
    await mountTable({ odds: new Map([['1', summary('1.90')]]) })
    const step = async (home: string) => {
      await wrapper.setProps({ odds: new Map([['1', summary(home)]]) })
      return row('1').classes().filter((c) => c.startsWith('flash'))
    }
    expect(await step('1.80')).toEqual(['flash-down'])
    await vi.advanceTimersByTimeAsync(500)
    expect(await step('1.70')).toEqual(['flash-down', 'flash-alt'])
    await vi.advanceTimersByTimeAsync(500)
    expect(await step('1.60')).toEqual(['flash-down'])
  })
})
