import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import type { Match, OddsResource } from '../core/types'

// Whole-board scenarios run minutes of fake time; give them room on a busy machine.
vi.setConfig({ testTimeout: 30_000 })

// ---- the fake bridge: a small service, the event bus and the endpoints ----------------

type Handler = (path: string) => unknown

const bridge = vi.hoisted(() => ({
  lists: { IN_PLAY: [] as unknown[], NS: [] as unknown[], FINISHED: [] as unknown[] },
  resources: new Map<string, unknown>(),
  /** Paths whose replies wait for `release`. */
  held: new Map<string, Promise<void>>(),
  override: null as Handler | null,
  /** Paths (by prefix) that fail with this status and message. */
  failures: new Map<string, { status: number; message: string }>(),
  calls: [] as string[],
  events: [] as { event: string; payload: unknown }[],
  endpoints: true,
}))

function reply(data: unknown) {
  return { status: 200, body: JSON.stringify({ code: 0, message: '', data }), retryAfter: null }
}

vi.mock('../core/shell', () => ({
  invoke: vi.fn(async (name: string, args: Record<string, unknown>) => {
    if (name === 'event.emit') {
      bridge.events.push({ event: String(args.event), payload: args.payload })
      return null
    }
    if (name === 'get_endpoints') {
      if (!bridge.endpoints) throw 'no endpoints'
      return { apiBase: 'http://127.0.0.1:1/api', wsBase: 'ws://127.0.0.1:1/ws' }
    }
    if (name === 'token_store' || name === 'token_clear') return null
    if (name !== 'api_request') throw `unexpected ${name}`
    const path = String(args.path)
    bridge.calls.push(path)
    const hold = [...bridge.held.entries()].find(([p]) => path.startsWith(p))
    if (hold) await hold[1]
    const failure = [...bridge.failures.entries()].find(([p]) => path.startsWith(p))
    if (failure) return { status: failure[1].status, body: JSON.stringify({ code: failure[1].status, message: failure[1].message }), retryAfter: null }
    if (bridge.override) {
      const data = bridge.override(path)
      if (data !== undefined) return reply(data)
    }
    const list = /^\/matches\?status=(\w+)&pageSize=(\d+)(?:&pageNum=(\d+))?/.exec(path)
    if (list) {
      const all = bridge.lists[list[1] as keyof typeof bridge.lists]
      const size = Number(list[2])
      const page = Number(list[3] ?? 1)
      return reply({ records: all.slice((page - 1) * size, page * size), total: all.length })
    }
    if (bridge.resources.has(path)) return reply(bridge.resources.get(path))
    return { status: 404, body: JSON.stringify({ code: 404, message: '无此资源' }), retryAfter: null }
  }),
  emit: vi.fn(async (event: string, payload: unknown) => {
    bridge.events.push({ event, payload: JSON.parse(JSON.stringify(payload)) })
  }),
}))

/** The feed socket: opens when told to; tests push frames through it. */
class FakeSocket {
  static all: FakeSocket[] = []
  readonly sent: unknown[] = []
  onopen: ((e: unknown) => void) | null = null
  onmessage: ((e: { data: unknown }) => void) | null = null
  onerror: ((e: unknown) => void) | null = null
  onclose: ((e: unknown) => void) | null = null
  constructor(readonly url: string) {
    FakeSocket.all.push(this)
  }
  send(text: string) {
    this.sent.push(JSON.parse(text))
  }
  closed = false
  close() {
    this.closed = true
    this.onclose?.({})
  }
  open() {
    this.onopen?.({})
  }
  push(matchId: string, data: unknown, channel = 'live') {
    this.onmessage?.({ data: JSON.stringify({ matchId, channel, data }) })
  }
  static last(): FakeSocket {
    return FakeSocket.all[FakeSocket.all.length - 1]!
  }
}

// ---- data -------------------------------------------------------------------------------

const NOW = Date.UTC(2024, 0, 15, 12, 0)

function match(id: string, status: string, fields: Partial<Match> = {}): Match {
  return {
    id,
    leagueName: 'Premier League',
    leagueNameI18n: '英超',
    homeTeamName: `Home ${id}`,
    homeTeamNameI18n: `主队${id}`,
    awayTeamName: `Away ${id}`,
    awayTeamNameI18n: `客队${id}`,
    homeTeamId: 1,
    awayTeamId: 2,
    kickoffTime: '2024-01-15T11:00:00',
    status,
    statusShort: status === 'IN_PLAY' ? '2H' : status === 'NS' ? 'NS' : 'FT',
    elapsed: status === 'IN_PLAY' ? 60 : null,
    score: status === 'NS' ? null : '{"fulltime":{"home":1,"away":0}}',
    ...fields,
  } as Match
}

const oddsResource = (home: string, bookmaker = 'Crown'): OddsResource => ({
  markets: [
    {
      market: 'Asian Handicap',
      bookmakers: [
        { bookmaker, capturedAt: '2024-01-15T11:59:00', odds: JSON.stringify([{ value: 'Home -0.5', odd: home }, { value: 'Away +0.5', odd: '1.90' }]) },
      ],
    },
  ],
})

// ---- harness ----------------------------------------------------------------------------

let wrapper: VueWrapper
let BoardView: typeof import('./BoardView.vue').default

beforeAll(async () => {
  await import('./BoardView.vue')
}, 60_000)

beforeEach(async () => {
  vi.useFakeTimers()
  vi.setSystemTime(NOW)
  localStorage.clear()
  bridge.lists = {
    IN_PLAY: [match('L1', 'IN_PLAY', { kickoffTime: '2024-01-15T11:10:00' }), match('L2', 'IN_PLAY', { leagueNameI18n: '西甲' })],
    NS: [match('N1', 'NS', { kickoffTime: '2024-01-15T13:00:00', jingcaiNumber: '001' })],
    FINISHED: [match('F1', 'FINISHED', { kickoffTime: '2024-01-15T08:00:00' })],
  }
  bridge.resources.clear()
  bridge.held.clear()
  bridge.failures.clear()
  bridge.override = null
  bridge.calls.length = 0
  bridge.events.length = 0
  bridge.endpoints = true
  FakeSocket.all = []
  vi.stubGlobal('WebSocket', FakeSocket)
  vi.resetModules()
  const session = await import('../core/session')
  await session.setSession({ account: 'demo', accessToken: 'tok', refreshToken: 'r', expiresAt: NOW + 3_600_000 })
  BoardView = (await import('./BoardView.vue')).default
})

afterEach(() => {
  wrapper?.unmount()
  vi.unstubAllGlobals()
  vi.useRealTimers()
})

async function mountBoard(props: Record<string, unknown> = {}) {
  wrapper = mount(BoardView, { attachTo: document.body, props })
  await flushPromises()
  await vi.advanceTimersByTimeAsync(0)
  return wrapper
}

const rowIds = () => wrapper.findAll('.trow').map((r) => r.attributes('data-id'))
const row = (id: string) => wrapper.find(`.trow[data-id="${id}"]`)
const eventsNamed = (name: string) => bridge.events.filter((e) => e.event === name)
const callsTo = (path: string) => bridge.calls.filter((c) => c === path).length

// ---- tests ------------------------------------------------------------------------------

describe('the list', () => {
  it('lists live before not-started, then the finished ones, with minutes and scores', async () => {
    await mountBoard()
    expect(rowIds()).toEqual(['L2', 'L1', 'N1', 'F1'])
    expect(row('L1').find('.c-status').text()).toBe("60'")
    expect(row('L1').find('.c-score').text()).toBe('1 : 0')
    expect(bridge.calls).toContain('/matches?status=IN_PLAY&pageSize=100&pageNum=1')
    expect(bridge.calls).toContain('/matches?status=FINISHED&pageSize=30')
    // The stored copy holds the list.
    expect(JSON.parse(localStorage.getItem('aa-board-cache')!).matches.map((m: Match) => m.id)).toEqual(['L2', 'L1', 'N1', 'F1'])
  })

  it.each([
    ['9 minutes old shows at once without minutes', 9, ['C1']],
    ['11 minutes old is ignored', 11, []],
  ])('a stored copy %s', async (_name, minutes, ids) => {
    localStorage.setItem('aa-board-cache', JSON.stringify({ ts: NOW - minutes * 60_000, matches: [match('C1', 'IN_PLAY')] }))
    bridge.held.set('/matches?status=', new Promise(() => {}))
    await mountBoard()
    expect(rowIds()).toEqual(ids)
    if (ids.length) expect(row('C1').find('.c-status').text()).toBe('下半')
  })

  it('a fresh stored copy is in the first render, and its live match is subscribed while the list loads', async () => {
    localStorage.setItem('aa-board-cache', JSON.stringify({ ts: NOW - 60_000, matches: [match('C1', 'IN_PLAY')] }))
    bridge.held.set('/matches?status=', new Promise(() => {}))
    wrapper = mount(BoardView, { attachTo: document.body })
    // Nothing flushed yet: what the table was first drawn with.
    expect(rowIds()).toEqual(['C1'])
    await flushPromises()
    await vi.advanceTimersByTimeAsync(0)
    const ws = FakeSocket.last()
    ws.open()
    expect(ws.sent[0]).toEqual({ op: 'sub', ids: ['C1'] })
  })

  it('the status buttons and the league select filter the list', async () => {
    await mountBoard()
    await wrapper.find('[data-status="upcoming"]').trigger('click')
    expect(rowIds()).toEqual(['N1'])
    await wrapper.find('[data-status="all"]').trigger('click')
    await wrapper.find('select.league').setValue('西甲')
    expect(rowIds()).toEqual(['L2'])
    expect(wrapper.findAll('select.league option').map((o) => o.text())).toEqual(['全部赛事', '英超', '西甲'])
  })

  it('a failed reload shows its message above the table and keeps the list; the next success clears it', async () => {
    await mountBoard()
    bridge.failures.set('/matches?status=NS', { status: 503, message: '服务维护中' })
    await vi.advanceTimersByTimeAsync(20_000)
    expect(wrapper.find('.list-error').text()).toBe('服务维护中')
    expect(rowIds()).toEqual(['L2', 'L1', 'N1', 'F1'])
    bridge.failures.clear()
    await vi.advanceTimersByTimeAsync(20_000)
    expect(wrapper.find('.list-error').exists()).toBe(false)
  })
})

describe('selection', () => {
  it('shows "{home} vs {away}", the nine tabs in order and the odds of the selected match', async () => {
    bridge.resources.set('/matches/L1/odds?scope=all', oddsResource('1.88'))
    await mountBoard()
    await row('L1').trigger('click')
    await flushPromises()
    expect(wrapper.find('.match-header .title').text()).toBe('主队L1 vs 客队L1')
    expect(wrapper.findAll('.tabs button').map((b) => b.text())).toEqual(['盘口', '分析', '变动', '数据', '量化', '近况', '交锋', '阵容', '情报'])
    expect(wrapper.find('.match-header .meta').text()).toContain('更新于 20:00:00')
    expect(row('L1').classes()).toContain('active')
  })

  it('a late reply for a match no longer selected is dropped', async () => {
    let release!: () => void
    bridge.held.set('/matches/L1/odds', new Promise<void>((r) => (release = r)))
    bridge.resources.set('/matches/L1/odds?scope=all', oddsResource('1.11'))
    bridge.resources.set('/matches/L2/odds?scope=all', oddsResource('2.22'))
    await mountBoard()
    await row('L1').trigger('click')
    await row('L2').trigger('click')
    await flushPromises()
    release()
    await flushPromises()
    const panel = wrapper.findComponent({ name: 'OddsPanel' })
    const shown = panel.props('odds') as OddsResource
    expect(shown.markets[0]!.bookmakers[0]!.odds).toContain('2.22')
  })

  it('a requested match not yet listed waits for a reload that lists it, then is handed back', async () => {
    await mountBoard({ selectId: 'N9' })
    expect(wrapper.find('.match-header').exists()).toBe(false)
    bridge.lists.NS.push(match('N9', 'NS', { kickoffTime: '2024-01-15T15:00:00' }))
    await vi.advanceTimersByTimeAsync(20_000)
    expect(wrapper.find('.match-header .title').text()).toBe('主队N9 vs 客队N9')
    expect(wrapper.emitted('update:selectId')).toEqual([[null]])
  })

  it('keeps pointing the selection at the listed record across reloads', async () => {
    await mountBoard()
    await row('L1').trigger('click')
    bridge.lists.IN_PLAY[0] = match('L1', 'PAUSED', { statusShort: 'HT', kickoffTime: '2024-01-15T11:10:00' })
    await vi.advanceTimersByTimeAsync(20_000)
    bridge.lists.IN_PLAY[0] = match('L1', 'IN_PLAY', { elapsed: 75, kickoffTime: '2024-01-15T11:10:00' })
    await vi.advanceTimersByTimeAsync(20_000)
    expect(row('L1').find('.c-status').text()).toBe("75'")
    expect(wrapper.findComponent({ name: 'OddsPanel' }).props('match')).toMatchObject({ id: 'L1', elapsed: 75 })
  })
})

describe('the live feed', () => {
  it('subscribes the live matches, merges pushed scores in place and raises one banner per goal', async () => {
    await mountBoard()
    const ws = FakeSocket.last()
    expect(ws.url).toBe('ws://127.0.0.1:1/ws/feed?token=tok')
    ws.open()
    expect(ws.sent[0]).toEqual({ op: 'sub', ids: ['L2', 'L1'] })
    ws.push('L1', { status: '2H', score: { home: 2, away: 0 }, elapsed: 61 })
    await flushPromises()
    expect(row('L1').find('.c-score').text()).toBe('2 : 0')
    expect(row('L1').classes()).toContain('flash-goal')
    const banner = wrapper.find('.goal-card')
    expect(banner.find('.team').text()).toBe('主队L1')
    expect(banner.find('.score').text()).toBe('2 : 0')
    expect(banner.find('.names').text()).toBe("主队L1 vs 客队L1 · 61'")
    expect(eventsNamed('goal://scored').map((e) => e.payload)).toEqual([
      { type: 'goal', matchId: 'L1', side: 'home', home: 2, away: 0, elapsed: 61, homeName: '主队L1', awayName: '客队L1' },
    ])
    // An older cached poll still saying 1 : 0, then the same 2 : 0 again: no second goal.
    await vi.advanceTimersByTimeAsync(5_000)
    expect(row('L1').find('.c-score').text()).toBe('2 : 0')
    bridge.lists.IN_PLAY[0] = match('L1', 'IN_PLAY', { score: '{"fulltime":{"home":2,"away":0}}', kickoffTime: '2024-01-15T11:10:00' })
    await vi.advanceTimersByTimeAsync(20_000)
    expect(eventsNamed('goal://scored')).toHaveLength(1)
    await vi.advanceTimersByTimeAsync(8_000)
    expect(row('L1').classes()).not.toContain('flash-goal')
  })

  it('with a league filter, a goal in another league that is not pinned raises nothing', async () => {
    await mountBoard()
    await wrapper.find('select.league').setValue('西甲')
    FakeSocket.last().open()
    FakeSocket.last().push('L1', { status: '2H', score: { home: 2, away: 0 } })
    await flushPromises()
    expect(wrapper.find('.goal-card').exists()).toBe(false)
    expect(eventsNamed('goal://scored')).toHaveLength(0)
  })

  it('keeps the five newest of six banners, each for 30 s', async () => {
    await mountBoard()
    FakeSocket.last().open()
    for (let goals = 2; goals <= 7; goals++) FakeSocket.last().push('L1', { status: '2H', score: { home: goals, away: 0 } })
    await flushPromises()
    expect(wrapper.findAll('.goal-card .score').map((s) => s.text())).toEqual(['3 : 0', '4 : 0', '5 : 0', '6 : 0', '7 : 0'])
    await vi.advanceTimersByTimeAsync(30_000)
    expect(wrapper.findAll('.goal-card')).toHaveLength(0)
  })

  it('coalesces a burst of messages into one tick a second later', async () => {
    await mountBoard()
    FakeSocket.last().open()
    const before = eventsNamed('live://tick').length
    for (let i = 0; i < 50; i++) FakeSocket.last().push('L2', { status: '2H', score: { home: 0, away: 0 }, elapsed: 60 + (i % 3) })
    await vi.advanceTimersByTimeAsync(999)
    expect(eventsNamed('live://tick').length).toBe(before)
    await vi.advanceTimersByTimeAsync(1)
    expect(eventsNamed('live://tick').length).toBe(before + 1)
    const tick = eventsNamed('live://tick').at(-1)!.payload as { matches: { id: string }[] }
    expect(tick.matches.map((m) => m.id)).toEqual(['L2', 'L1'])
  })
})

describe('pushed state against older poll data', () => {
  it('a reply cached before a pushed goal never brings the old score back, in a cool-down too, and the goal is raised once', async () => {
    await mountBoard()
    const ws = FakeSocket.last()
    ws.open()
    await vi.advanceTimersByTimeAsync(1_000)
    ws.push('L1', { status: '2H', score: { home: 2, away: 0 }, elapsed: 61 })
    await flushPromises()
    bridge.lists.IN_PLAY[0] = match('L1', 'IN_PLAY', { score: '{"fulltime":{"home":2,"away":0}}', kickoffTime: '2024-01-15T11:10:00' })
    // The refresh at 10 s meets a 429: a 30 s cool-down, in which replies come from the cache of any age.
    bridge.failures.set('/matches?status=IN_PLAY', { status: 429, message: '限流' })
    await vi.advanceTimersByTimeAsync(9_000)
    bridge.failures.clear()
    for (let t = 0; t < 4; t++) {
      await vi.advanceTimersByTimeAsync(5_000)
      expect(row('L1').find('.c-score').text()).toBe('2 : 0')
    }
    // Fresh data again after the cool-down: the same 2 : 0, no second goal.
    await vi.advanceTimersByTimeAsync(30_000)
    expect(row('L1').find('.c-score').text()).toBe('2 : 0')
    expect(eventsNamed('goal://scored')).toHaveLength(1)
  })

  it('the same goal seen again within 20 s (after a corrected score) raises one banner and one event', async () => {
    await mountBoard()
    const ws = FakeSocket.last()
    ws.open()
    ws.push('L1', { status: '2H', score: { home: 2, away: 0 } })
    ws.push('L1', { status: '2H', score: { home: 1, away: 0 } })
    await flushPromises()
    await vi.advanceTimersByTimeAsync(10_000)
    ws.push('L1', { status: '2H', score: { home: 2, away: 0 } })
    await flushPromises()
    expect(eventsNamed('goal://scored')).toHaveLength(1)
    expect(wrapper.findAll('.goal-card')).toHaveLength(1)
  })

  it('overlapping goals of one match keep its mark until 8 s after the last one', async () => {
    await mountBoard()
    const ws = FakeSocket.last()
    ws.open()
    ws.push('L1', { status: '2H', score: { home: 2, away: 0 } })
    await flushPromises()
    await vi.advanceTimersByTimeAsync(5_000)
    ws.push('L1', { status: '2H', score: { home: 2, away: 1 } })
    await flushPromises()
    await vi.advanceTimersByTimeAsync(4_000)
    expect(row('L1').classes()).toContain('flash-goal')
    await vi.advanceTimersByTimeAsync(3_900)
    expect(row('L1').classes()).toContain('flash-goal')
    await vi.advanceTimersByTimeAsync(100)
    expect(row('L1').classes()).not.toContain('flash-goal')
  })

  it('forgets when unlisted matches took pushed updates', async () => {
    await mountBoard()
    const ws = FakeSocket.last()
    ws.open()
    ws.push('L1', { status: '2H', score: { home: 1, away: 0 }, elapsed: 62 })
    ws.push('L2', { status: '2H', score: { home: 1, away: 0 }, elapsed: 62 })
    await flushPromises()
    const pushed = (wrapper.vm as unknown as { feedMergedAt: Map<string, number> }).feedMergedAt
    expect([...pushed.keys()].sort()).toEqual(['L1', 'L2'])
    bridge.lists.IN_PLAY = bridge.lists.IN_PLAY.filter((m) => (m as Match).id !== 'L1')
    await vi.advanceTimersByTimeAsync(20_000)
    expect([...pushed.keys()]).toEqual(['L2'])
  })
})

describe('polling fallback', () => {
  it('with the feed down polls 20 live matches at a time, rotating, and says so in the header', async () => {
    bridge.endpoints = false
    bridge.lists.IN_PLAY = Array.from({ length: 45 }, (_, i) => match(`P${i}`, 'IN_PLAY'))
    for (let i = 0; i < 45; i++) bridge.resources.set(`/matches/P${i}/odds?scope=all`, oddsResource('1.9'))
    await mountBoard()
    const polled = () => new Set(bridge.calls.filter((c) => /\/live-stats$/.test(c)).map((c) => c.split('/')[2]))
    const firstPoll = [...polled()]
    // The fill loads live stats of every live match too; count per poll through the odds instead.
    const oddsLoads = (id: string) => callsTo(`/matches/${id}/odds?scope=all`)
    expect(firstPoll.length).toBe(45)
    expect(oddsLoads('P0')).toBeGreaterThanOrEqual(1)
    await wrapper.find('.trow').trigger('click')
    await flushPromises()
    expect(wrapper.find('.match-header .meta').text()).toContain('实时已连接（轮询兜底）')
    // Three more polls cover P20..P39, P40..P44 + P0..P14, P15..P34.
    const before = bridge.calls.length
    await vi.advanceTimersByTimeAsync(30_000)
    const poll2 = bridge.calls.slice(before).filter((c) => /odds\?scope=all$/.test(c) && !c.includes('/P0/'))
    expect(poll2.some((c) => c.includes('/P20/'))).toBe(true)
    expect(poll2.some((c) => c.includes('/P39/'))).toBe(true)
    expect(poll2.some((c) => c.includes('/P40/'))).toBe(false)
    const mid = bridge.calls.length
    await vi.advanceTimersByTimeAsync(30_000)
    const poll3 = bridge.calls.slice(mid).filter((c) => /odds\?scope=all$/.test(c))
    expect(poll3.some((c) => c.includes('/P44/'))).toBe(true)
    expect(poll3.some((c) => c.includes('/P14/'))).toBe(true)
  })

  it('a poll that is still running when the next is due makes that one skip, so no match is passed over', async () => {
    bridge.endpoints = false
    bridge.lists.IN_PLAY = Array.from({ length: 45 }, (_, i) => match(`P${i}`, 'IN_PLAY'))
    for (let i = 0; i < 45; i++) bridge.resources.set(`/matches/P${i}/odds?scope=all`, oddsResource('1.9'))
    await mountBoard()
    let release!: () => void
    bridge.held.set('/matches/P', new Promise<void>((r) => (release = r)))
    await vi.advanceTimersByTimeAsync(30_000)
    expect(bridge.calls.some((c) => c === '/matches/P39/odds?scope=all')).toBe(true)
    const before = bridge.calls.length
    await vi.advanceTimersByTimeAsync(30_000)
    expect(bridge.calls.slice(before).filter((c) => c.startsWith('/matches/P'))).toEqual([])
    bridge.held.clear()
    release()
    await flushPromises()
    // The poll after the slow one takes the next 20 in turn.
    await vi.advanceTimersByTimeAsync(30_000)
    const next = bridge.calls.slice(before).filter((c) => /odds\?scope=all$/.test(c))
    expect(next).toContain('/matches/P40/odds?scope=all')
    expect(next).toContain('/matches/P14/odds?scope=all')
  })
})

describe('pins and idle', () => {
  it('pins a match: stored, announced to the widget, moved to the front, and cleared all at once', async () => {
    await mountBoard()
    await row('N1').find('.pin').trigger('click')
    expect(rowIds()[0]).toBe('N1')
    expect(localStorage.getItem('aa-pinned-matches')).toBe('["N1"]')
    expect(eventsNamed('live://pins').at(-1)!.payload).toEqual(['N1'])
    const unpin = wrapper.find('.unpin-all')
    expect(unpin.text()).toBe('取消置顶 (1)')
    expect(unpin.attributes('title')).toBe('取消全部置顶')
    await unpin.trigger('click')
    expect(wrapper.find('.unpin-all').exists()).toBe(false)
    expect(localStorage.getItem('aa-pinned-matches')).toBe('[]')
  })

  it('goes idle after 5 minutes without input, stops reloading, and resumes on a click of the banner', async () => {
    await mountBoard()
    const served = FakeSocket.last()
    served.open()
    await vi.advanceTimersByTimeAsync(300_000)
    expect(wrapper.find('.idle-banner').text()).toBe('长时间未操作，已暂停自动刷新 · 点击此处或按任意键恢复')
    const reloads = callsTo('/matches?status=NS&pageSize=100&pageNum=1')
    const ticks = eventsNamed('live://tick').length
    await vi.advanceTimersByTimeAsync(60_000)
    expect(callsTo('/matches?status=NS&pageSize=100&pageNum=1')).toBe(reloads)
    expect(eventsNamed('live://tick').length).toBe(ticks)
    // The feed serves nothing while idle: the connection that served the matches is gone.
    expect(served.closed).toBe(true)
    expect(FakeSocket.all.filter((ws) => ws.url.endsWith('token=tok') && !ws.closed)).toHaveLength(0)
    await wrapper.find('.idle-banner').trigger('click')
    await flushPromises()
    expect(wrapper.find('.idle-banner').exists()).toBe(false)
    expect(callsTo('/matches?status=NS&pageSize=100&pageNum=1')).toBe(reloads + 1)
  })

  it('a pinned match keeps the board awake; removing the last pin lets it sleep 5 minutes after the last input', async () => {
    localStorage.setItem('aa-pinned-matches', '["L1"]')
    await mountBoard()
    await vi.advanceTimersByTimeAsync(600_000)
    expect(wrapper.find('.idle-banner').exists()).toBe(false)
    await row('L1').find('.pin').trigger('click')
    window.dispatchEvent(new Event('mousemove'))
    await vi.advanceTimersByTimeAsync(285_000)
    expect(wrapper.find('.idle-banner').exists()).toBe(false)
    await vi.advanceTimersByTimeAsync(30_000)
    expect(wrapper.find('.idle-banner').exists()).toBe(true)
  })

  it('stops every timer and the feed when removed', async () => {
    await mountBoard()
    FakeSocket.last().open()
    wrapper.unmount()
    const calls = bridge.calls.length
    await vi.advanceTimersByTimeAsync(120_000)
    expect(bridge.calls.length).toBe(calls)
    expect(vi.getTimerCount()).toBe(0)
  })
})
