import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import type { Match } from '../core/types'
import type { TickSnapshot, WidgetMatch } from './tickTypes'

type EventHandler = (m: { event: string; payload: unknown; source: string }) => void

type Reply = { status: number; data?: unknown; message?: string }

const shell = vi.hoisted(() => {
  const state = {
    handlers: new Map<string, EventHandler>(),
    emitted: [] as Array<[string, unknown]>,
    windowOps: [] as Array<[string, unknown?]>,
    requests: [] as string[],
    stored: null as string | null,
    route: (_path: string): Reply | Promise<Reply> => ({ status: 404, message: 'not found' }),
  }
  return {
    state,
    invoke: vi.fn(async (name: string, args: Record<string, unknown> = {}) => {
      if (name === 'token_load') return state.stored
      if (name === 'api_request') {
        const path = String(args.path)
        state.requests.push(path)
        // The service answers only reads made with the signed-in user's token.
        const reply = args.method === 'GET' && args.token === 'tok' ? await state.route(path) : { status: 401, message: '未登录' }
        const body = reply.status === 200 ? { code: 0, data: reply.data } : { code: reply.status, message: reply.message }
        return { status: reply.status, body: JSON.stringify(body), retryAfter: null }
      }
      throw `unknown command ${name}`
    }),
    listen: vi.fn(async (event: string, handler: EventHandler) => {
      state.handlers.set(event, handler)
      return () => state.handlers.delete(event)
    }),
    emit: vi.fn(async (event: string, payload: unknown) => void state.emitted.push([event, payload])),
    currentWindow: vi.fn(() => ({
      label: 'widget',
      setAlwaysOnTop: async (value: boolean) => void state.windowOps.push(['setAlwaysOnTop', value]),
      close: async () => void state.windowOps.push(['close']),
      startDragging: async () => void state.windowOps.push(['startDragging']),
    })),
  }
})
vi.mock('../core/shell', () => shell)

/** Which rows worked out their status text, in render order: one call per row render. */
const statusRenders = vi.hoisted(() => [] as string[])
vi.mock('./widgetRows', async (importOriginal) => {
  const real = await importOriginal<typeof import('./widgetRows')>()
  return {
    ...real,
    widgetStatusText: (m: Parameters<typeof real.widgetStatusText>[0] & { id?: string }) => {
      statusRenders.push(String(m.id))
      return real.widgetStatusText(m)
    },
  }
})

const START = Date.UTC(2024, 0, 15, 12, 0, 0)
const SESSION = JSON.stringify({ account: 'demo', accessToken: 'tok', refreshToken: 'r', expiresAt: START + 86_400_000 })

/** The simulated service: live page, single matches and odds replies. */
interface Service {
  live: Match[]
  byId: Map<string, Match>
  failing: Set<string>
}
let service: Service
let wrapper: VueWrapper
let chimes = 0

class FakeAudioContext {
  state = 'running'
  currentTime = 0
  destination = {}
  resume = async () => {}
  suspend = async () => {}
  createGain = () => ({ gain: { setValueAtTime() {}, exponentialRampToValueAtTime() {} }, connect() {} })
  createOscillator = () => ({ type: '', frequency: { setValueAtTime() {} }, connect() {}, start() {}, stop() {} })
}

/** Counts chimes: each chime creates two oscillators. */
class CountingAudioContext extends FakeAudioContext {
  override createOscillator = () => {
    chimes += 0.5
    return { type: '', frequency: { setValueAtTime() {} }, connect() {}, start() {}, stop() {} }
  }
}

function serviceMatch(id: string, status: string, home: number | null, away: number | null, extra: Partial<Match> = {}): Match {
  return {
    id,
    leagueName: 'L',
    homeTeamName: `Home${id}`,
    awayTeamName: `Away${id}`,
    homeTeamNameI18n: `主${id}`,
    awayTeamNameI18n: `客${id}`,
    homeTeamId: 1,
    awayTeamId: 2,
    kickoffTime: '2024-01-15T11:00:00',
    status,
    statusShort: status === 'IN_PLAY' ? '2H' : status,
    elapsed: status === 'IN_PLAY' ? 60 : null,
    score: home === null ? null : JSON.stringify({ fulltime: { home, away } }),
    ...extra,
  }
}

function setScore(id: string, home: number, away: number): void {
  const m = service.live.find((x) => x.id === id) ?? service.byId.get(id)!
  m.score = JSON.stringify({ fulltime: { home, away } })
}

const oddsReply = {
  markets: [
    {
      market: 'Asian Handicap',
      bookmakers: [{ bookmaker: 'Crown', capturedAt: '2024-01-15T11:59:00', odds: JSON.stringify([{ value: 'Home -0.5', odd: '1.90' }, { value: 'Away +0.5', odd: '1.95' }]) }],
    },
  ],
}

function route(path: string): { status: number; data?: unknown; message?: string } {
  const id = /^\/matches\/([^/?]+)/.exec(path)?.[1]
  if (id && service.failing.has(decodeURIComponent(id))) return { status: 500, message: '服务繁忙' }
  if (path === '/matches?status=IN_PLAY&pageSize=100') return { status: 200, data: { records: service.live, total: service.live.length } }
  if (id && path.endsWith('/odds?scope=all')) return { status: 200, data: oddsReply }
  if (id && service.byId.has(id)) return { status: 200, data: service.byId.get(id) }
  return { status: 404, message: '比赛不存在' }
}

function fire(event: string, payload: unknown): void {
  const handler = shell.state.handlers.get(event)
  if (!handler) throw new Error(`nobody listens to ${event}`)
  handler({ event, payload, source: 'main' })
}

/** A match as the board sends it in a tick, written out field by field (not with the board's own code). */
function sent(m: Match): WidgetMatch {
  return {
    id: m.id,
    homeTeamName: m.homeTeamName,
    awayTeamName: m.awayTeamName,
    homeTeamNameI18n: m.homeTeamNameI18n ?? null,
    awayTeamNameI18n: m.awayTeamNameI18n ?? null,
    status: m.status,
    statusShort: m.statusShort ?? null,
    elapsed: m.elapsed ?? null,
    score: m.score ?? null,
    kickoffTime: m.kickoffTime,
  }
}

/** A tick carrying the service's current live page. */
function tick(matches: Match[] = service.live): void {
  const payload: TickSnapshot = { matches: matches.map(sent), odds: {}, ts: Date.now() }
  fire('live://tick', payload)
}

async function start(): Promise<VueWrapper> {
  vi.resetModules()
  const { restoreSession } = await import('../core/session')
  await restoreSession()
  const { default: WidgetView } = await import('./WidgetView.vue')
  wrapper = mount(WidgetView, { attachTo: document.body })
  await flushPromises()
  return wrapper
}

const badge = () => wrapper.find('.mode').text()
const rowIds = () => wrapper.findAll('.row').map((r) => r.attributes('data-match-id'))
const row = (id: string) => wrapper.find(`.row[data-match-id="${id}"]`)
const listRequests = () => shell.state.requests.filter((p) => p.startsWith('/matches?')).length
const flashing = (id: string) => /goal-flash-/.test(row(id).classes().join(' '))
/** Only the rows in view are in the document: brings those from `top` in. */
async function scrollRows(top: number) {
  ;(wrapper.find('.rows').element as HTMLElement).scrollTop = top
  await wrapper.find('.rows').trigger('scroll')
}

// The first import compiles the view (about 2 s on a busy machine); doing it
// once up front keeps that out of the first test's time limit. Each test still
// imports fresh module instances after resetModules.
beforeAll(async () => {
  await import('./WidgetView.vue')
})

beforeEach(() => {
  vi.useFakeTimers()
  vi.setSystemTime(START)
  chimes = 0
  vi.stubGlobal('AudioContext', CountingAudioContext)
  shell.state.handlers.clear()
  shell.state.emitted.length = 0
  shell.state.windowOps.length = 0
  shell.state.requests.length = 0
  shell.state.stored = SESSION
  shell.state.route = route
  service = { live: [serviceMatch('m1', 'IN_PLAY', 1, 0), serviceMatch('m2', 'IN_PLAY', 0, 0)], byId: new Map(), failing: new Set() }
  localStorage.setItem('aa-pinned-matches', '["m1"]')
})

afterEach(() => {
  wrapper?.unmount()
  vi.unstubAllGlobals()
  vi.useRealTimers()
  localStorage.clear()
})

describe('take-over', () => {
  it.each([0, 500, 2_500, 4_900])(
    'with the last tick %i ms into a check period the badge turns to "自刷新" 25–30 s later and back at the next tick',
    async (offset) => {
      await start()
      expect(badge()).toBe('主窗实时')
      await vi.advanceTimersByTimeAsync(offset)
      tick()
      const lastTick = Date.now()
      const requestsAtTick = listRequests()

      await vi.advanceTimersByTimeAsync(lastTick + 25_000 - Date.now())
      expect(badge()).toBe('主窗实时')
      expect(listRequests()).toBe(requestsAtTick)

      await vi.advanceTimersByTimeAsync(lastTick + 30_000 - Date.now())
      expect(badge()).toBe('自刷新')
      expect(listRequests()).toBe(requestsAtTick + 1)

      tick()
      await flushPromises()
      expect(badge()).toBe('主窗实时')
      // Fed again: no requests of its own while the ticks keep coming.
      const requestsBack = shell.state.requests.length
      for (let i = 0; i < 6; i++) {
        await vi.advanceTimersByTimeAsync(10_000)
        tick()
      }
      expect(shell.state.requests.length).toBe(requestsBack)
      expect(badge()).toBe('主窗实时')
    },
  )

  it('refreshes every 30 s while self-refreshing, loading a pinned match outside the live page on its own', async () => {
    service.byId.set('p9', serviceMatch('p9', 'NS', null, null, { kickoffTime: '2024-01-15T14:30:00' }))
    service.byId.set('gone', serviceMatch('gone', 'FINISHED', 1, 1))
    service.failing.add('gone')
    localStorage.setItem('aa-pinned-matches', '["gone","p9","m2"]')
    await start()
    expect(rowIds()).toEqual(['m2', 'p9', 'm1'])
    expect(row('p9').find('.status').text()).toBe('22:30')
    expect(row('p9').find('.score').text()).toBe('-')
    await vi.advanceTimersByTimeAsync(30_000)
    expect(badge()).toBe('自刷新')
    const at30 = listRequests()
    await vi.advanceTimersByTimeAsync(30_000)
    expect(listRequests()).toBe(at30 + 1)
    expect(shell.state.requests.filter((p) => p === '/matches/p9').length).toBe(3)
    // A pinned match on the live page is not loaded again on its own.
    expect(shell.state.requests).not.toContain('/matches/m2')
    expect(wrapper.find('.error').exists()).toBe(false)
    // Closed: no more loads of its own.
    wrapper.unmount()
    const atClose = shell.state.requests.length
    await vi.advanceTimersByTimeAsync(90_000)
    expect(shell.state.requests.length).toBe(atClose)
  })

  it('takes over at once even while the load at mount is still running', async () => {
    // A pinned match outside the live page answers only after 40 s, holding the load at mount.
    service.byId.set('slow', serviceMatch('slow', 'NS', null, null))
    localStorage.setItem('aa-pinned-matches', '["slow"]')
    shell.state.route = (path) =>
      path === '/matches/slow' ? new Promise<Reply>((resolve) => setTimeout(() => resolve(route(path)), 40_000)) : route(path)
    await start()
    await vi.advanceTimersByTimeAsync(30_000)
    expect(badge()).toBe('自刷新')
    expect(listRequests()).toBe(1)
    setScore('m2', 0, 1)
    await vi.advanceTimersByTimeAsync(11_000)
    // The take-over's own load ran right after the one at mount, not at the next 30 s period.
    expect(listRequests()).toBe(2)
    await vi.advanceTimersByTimeAsync(40_000)
    expect(row('m2').find('.score').text()).toBe('0 : 1')
  })

  it('loads the lines of the first 20 live matches only', async () => {
    service.live = Array.from({ length: 25 }, (_, i) => serviceMatch(`L${i}`, 'IN_PLAY', 0, 0))
    await start()
    const oddsPaths = shell.state.requests.filter((p) => p.endsWith('/odds?scope=all'))
    expect(oddsPaths).toEqual(Array.from({ length: 20 }, (_, i) => `/matches/L${i}/odds?scope=all`))
    expect(row('L0').find('.lines').text()).toBe('亚 -0.5 1.90/1.95')
    await scrollRows(1_000)
    expect(row('L24').find('.lines').exists()).toBe(false)
    // A refresh whose lines of a match fail keeps that match's previous lines.
    service.failing.add('L0')
    await vi.advanceTimersByTimeAsync(30_000)
    expect(badge()).toBe('自刷新')
    expect(shell.state.requests.filter((p) => p === '/matches/L0/odds?scope=all')).toHaveLength(2)
    await scrollRows(0)
    expect(row('L0').find('.lines').text()).toBe('亚 -0.5 1.90/1.95')
  })
})

describe('goals', () => {
  it('a goal from the main window while it is alive flashes the row and plays nothing', async () => {
    await start()
    tick()
    fire('goal://scored', { type: 'goal', matchId: 'm1', side: 'home', home: 2, away: 0, elapsed: 61, homeName: '主m1', awayName: '客m1' })
    await flushPromises()
    expect(flashing('m1')).toBe(true)
    expect(chimes).toBe(0)
    // A second goal 6 s later makes the flash last until 10 s after it.
    await vi.advanceTimersByTimeAsync(6_000)
    fire('goal://scored', { type: 'goal', matchId: 'm1', side: 'away', home: 2, away: 1, elapsed: 67, homeName: '主m1', awayName: '客m1' })
    await vi.advanceTimersByTimeAsync(9_999)
    expect(flashing('m1')).toBe(true)
    await vi.advanceTimersByTimeAsync(1)
    expect(flashing('m1')).toBe(false)
  })

  it.each([
    ['seen by its own refresh first, then from the main window', 'self-first'],
    ['from the main window first, then by its own refresh', 'event-first'],
  ])('a goal %s is announced and flashed once', async (_name, order) => {
    await start()
    // No ticks: the widget takes over at the check 30 s after mount.
    if (order === 'self-first') {
      setScore('m1', 2, 0)
      await vi.advanceTimersByTimeAsync(30_000)
      expect(badge()).toBe('自刷新')
      expect(chimes).toBe(1)
      await vi.advanceTimersByTimeAsync(5_000)
      fire('goal://scored', { type: 'goal', matchId: 'm1', side: 'home', home: 2, away: 0, elapsed: 61 })
    } else {
      await vi.advanceTimersByTimeAsync(55_000)
      expect(badge()).toBe('自刷新')
      fire('goal://scored', { type: 'goal', matchId: 'm1', side: 'home', home: 2, away: 0, elapsed: 61 })
      expect(chimes).toBe(1)
      setScore('m1', 2, 0)
      // The next own refresh, 60 s after mount, sees the same goal.
      await vi.advanceTimersByTimeAsync(5_000)
      expect(row('m1').find('.score').text()).toBe('2 : 0')
    }
    await flushPromises()
    expect(chimes).toBe(1)
    expect(flashing('m1')).toBe(true)
    // The second sighting, 5 s after the first, does not restart the flash.
    await vi.advanceTimersByTimeAsync(5_000)
    expect(flashing('m1')).toBe(false)
  })

  it('announces the goals its own refresh finds, but not those of unpinned matches by default, and nothing else it finds', async () => {
    service.live.push(serviceMatch('m3', 'IN_PLAY', 0, 0))
    await start()
    setScore('m1', 1, 1)
    setScore('m2', 1, 0)
    service.live[2]!.status = 'PAUSED'
    await vi.advanceTimersByTimeAsync(30_000)
    expect(chimes).toBe(1)
    expect(flashing('m1')).toBe(true)
    expect(flashing('m2')).toBe(true)
    expect(flashing('m3')).toBe(false)
  })

  it.each([
    ['a listed match by its row\'s name', 'm1', 'home', {}, '进球！主队 主m1，比分 2 比 0'],
    ['a match it does not list by the name the event carries', 'x9', 'away', { homeName: '主x9', awayName: '客x9' }, '进球！客队 客x9，比分 0 比 1'],
    ['a match it does not list, and no names, as a side', 'x8', 'home', {}, '进球！主队得分，比分 1 比 0'],
  ])('once it has taken over, speaks a goal of %s', async (_name, matchId, side, names, expected) => {
    localStorage.setItem('aa-pinned-matches', '["m1","x8","x9"]')
    localStorage.setItem('aa-goal-alert', JSON.stringify({ sound: true, voice: true, scope: 'pinned', notify: false }))
    await start()
    await vi.advanceTimersByTimeAsync(30_000)
    expect(badge()).toBe('自刷新')
    const before = shell.invoke.mock.calls.length
    const [home, away] = side === 'home' ? [matchId === 'm1' ? 2 : 1, 0] : [0, 1]
    fire('goal://scored', { type: 'goal', matchId, side, home, away, elapsed: 70, ...names })
    await flushPromises()
    const spoken = shell.invoke.mock.calls.slice(before).filter(([name]) => name === 'speech.speak')
    expect(spoken.map(([, args]) => (args as { text: string }).text)).toEqual([expected])
  })

  it('detects no goals from ticks', async () => {
    await start()
    tick()
    setScore('m1', 3, 0)
    tick()
    await flushPromises()
    expect(row('m1').find('.score').text()).toBe('3 : 0')
    expect(flashing('m1')).toBe(false)
    expect(chimes).toBe(0)
  })
})

describe('rows and controls', () => {
  it('replaces the pinned set from "live://pins" and orders rows by it', async () => {
    await start()
    tick()
    await flushPromises()
    expect(rowIds()).toEqual(['m1', 'm2'])
    expect(row('m1').classes()).toContain('pinned')
    fire('live://pins', ['m2'])
    await flushPromises()
    expect(rowIds()).toEqual(['m2', 'm1'])
    expect(row('m1').classes()).not.toContain('pinned')
  })

  it('shows each row with names, score, minute and status', async () => {
    service.live = [serviceMatch('m1', 'IN_PLAY', 2, 1, { elapsed: null })]
    await start()
    const r = row('m1')
    expect([r.find('.home').text(), r.find('.score').text(), r.find('.away').text(), r.find('.status').text()]).toEqual([
      '主m1',
      '2 : 1',
      '客m1',
      '2H',
    ])
    expect(r.find('.score').classes()).toContain('live')
  })

  it('takes the minute and the status of each row from the tick', async () => {
    await start()
    fire('live://tick', {
      matches: [
        { id: 'm1', homeTeamName: 'Homem1', awayTeamName: 'Awaym1', homeTeamNameI18n: '主m1', awayTeamNameI18n: '客m1', status: 'IN_PLAY', statusShort: '2H', elapsed: 67, score: '{"fulltime":{"home":1,"away":0}}', kickoffTime: '2024-01-15T11:00:00' },
        { id: 'm2', homeTeamName: 'Homem2', awayTeamName: 'Awaym2', homeTeamNameI18n: '主m2', awayTeamNameI18n: '客m2', status: 'IN_PLAY', statusShort: 'ET', elapsed: null, score: '{"fulltime":{"home":0,"away":0}}', kickoffTime: '2024-01-15T11:00:00' },
      ],
      odds: {},
      ts: Date.now(),
    })
    await flushPromises()
    expect(row('m1').find('.status').text()).toBe("67'")
    expect(row('m2').find('.status').text()).toBe('ET')
  })

  it('a tick renders again only the rows whose match or lines changed', async () => {
    await start()
    const tickMatch = (id: string, elapsed: number): WidgetMatch => ({
      id,
      homeTeamName: `Home${id}`,
      awayTeamName: `Away${id}`,
      homeTeamNameI18n: null,
      awayTeamNameI18n: null,
      status: 'IN_PLAY',
      statusShort: '2H',
      elapsed,
      score: '{"fulltime":{"home":1,"away":0}}',
      kickoffTime: '2024-01-15T11:00:00',
    })
    const ah = (homeOdd: string) => ({ ah: { homeOdd, awayOdd: '1.95', label: '-0.5', line: -0.5 }, ou: null })
    const send = async (elapsed: [number, number, number], m3Odd: string) => {
      fire('live://tick', {
        matches: [tickMatch('m1', elapsed[0]), tickMatch('m2', elapsed[1]), tickMatch('m3', elapsed[2])],
        odds: { m1: ah('1.90'), m3: ah(m3Odd) },
        ts: Date.now(),
      })
      await flushPromises()
    }
    await send([60, 61, 62], '1.90')
    statusRenders.length = 0
    await send([60, 65, 62], '1.80')
    expect([...statusRenders].sort()).toEqual(['m2', 'm3'])
    expect(row('m2').find('.status').text()).toBe("65'")
    expect(row('m3').find('.lines').text()).toBe('亚 -0.5 1.80/1.95')
  })

  it('keeps only the rows in view in the document; a row scrolled out and back keeps its pin and its flash', async () => {
    service.live = Array.from({ length: 200 }, (_, i) => serviceMatch(`L${i}`, 'IN_PLAY', 0, 0))
    localStorage.setItem('aa-pinned-matches', '["L7"]')
    await start()
    tick()
    fire('goal://scored', { type: 'goal', matchId: 'L7', side: 'home', home: 1, away: 0, elapsed: 12 })
    fire('goal://scored', { type: 'goal', matchId: 'L199', side: 'away', home: 0, away: 1, elapsed: 30 })
    await flushPromises()
    const first = rowIds()
    expect(first[0]).toBe('L7')
    expect(first.length).toBeLessThan(40)
    expect(row('L7').classes()).toContain('pinned')
    expect(flashing('L7')).toBe(true)
    expect(row('L199').exists()).toBe(false)
    // The spacers stand in for the rows outside: the list keeps its whole height.
    const spacer = wrapper.find('.rows > div').element as HTMLElement
    expect(parseFloat(spacer.style.paddingBottom)).toBeGreaterThan(150 * 40)

    await scrollRows(200 * 50 - window.innerHeight)
    expect(row('L7').exists()).toBe(false)
    expect(rowIds().at(-1)).toBe('L199')
    expect(flashing('L199')).toBe(true)
    await scrollRows(0)
    expect(rowIds()).toEqual(first)
    expect(row('L7').classes()).toContain('pinned')
    expect(flashing('L7')).toBe(true)
  })

  it('a click on a row selects that match in the main window', async () => {
    await start()
    await row('m2').trigger('click')
    expect(shell.state.emitted).toEqual([['widget://select', 'm2']])
  })

  it('toggles always-on-top and closes for good', async () => {
    await start()
    const pin = wrapper.find('.on-top')
    expect([pin.text(), pin.attributes('title')]).toEqual(['📌', '窗口置顶'])
    await pin.trigger('click')
    expect(pin.text()).toBe('📍')
    await pin.trigger('click')
    expect(pin.text()).toBe('📌')
    await wrapper.find('.close').trigger('click')
    await flushPromises()
    expect(shell.state.windowOps).toEqual([['setAlwaysOnTop', false], ['setAlwaysOnTop', true], ['close']])
    expect(localStorage.getItem('aa-widget-open')).toBe('0')
  })

  it('says so when the desktop does not allow keeping the widget on top', async () => {
    await start()
    const pin = wrapper.find('.on-top')
    await pin.trigger('click')
    shell.currentWindow.mockReturnValueOnce({
      label: 'widget',
      setAlwaysOnTop: () => Promise.reject('window.set_always_on_top: this desktop (Wayland without XWayland) does not let an app keep a window above others'),
      close: async () => {},
      startDragging: async () => {},
    })
    expect(wrapper.find('.on-top-refused').exists()).toBe(false)
    await pin.trigger('click')
    await flushPromises()
    expect(pin.text()).toBe('📍')
    expect(wrapper.find('.on-top-refused').text()).toBe('此桌面不允许窗口置顶，小组件可能被其他窗口遮挡。')
  })

  it('a press on the header drags the window, a press on its buttons does not', async () => {
    await start()
    await wrapper.find('.title').trigger('mousedown', { button: 0 })
    await wrapper.find('.on-top').trigger('mousedown', { button: 0 })
    await wrapper.find('.widget-header').trigger('mousedown', { button: 2 })
    await flushPromises()
    expect(shell.state.windowOps).toEqual([['startDragging']])
    expect(wrapper.find('.widget-header').attributes()).toHaveProperty('data-drag-region')
  })

  it('shows "暂无置顶或进行中场次" without rows', async () => {
    service.live = []
    localStorage.removeItem('aa-pinned-matches')
    await start()
    expect(wrapper.find('.empty').text()).toBe('暂无置顶或进行中场次')
  })
})

describe('failures', () => {
  it('asks to sign in in the main window without a token', async () => {
    shell.state.stored = null
    await start()
    expect(wrapper.find('.error').text()).toBe('请先在主窗口登录')
    expect(shell.state.requests).toEqual([])
  })

  it('shows a failed load until the next tick', async () => {
    shell.state.route = () => ({ status: 500, message: '服务繁忙' })
    await start()
    expect(wrapper.find('.error').text()).toBe('服务繁忙')
    tick()
    await flushPromises()
    expect(wrapper.find('.error').exists()).toBe(false)
  })

  it.each([
    ['brings older scores', 200],
    ['fails', 500],
  ])('drops a load that a tick overtook and that %s', async (_name, status) => {
    let release: () => void = () => {}
    const gate = new Promise<void>((resolve) => (release = resolve))
    const direct = shell.invoke.getMockImplementation()!
    shell.invoke.mockImplementation(async (name, args) => {
      if (name === 'api_request') await gate
      return direct(name, args)
    })
    service.live = [serviceMatch('m1', 'IN_PLAY', 0, 0)]
    if (status !== 200) shell.state.route = () => ({ status, message: '服务繁忙' })
    await start()
    // Nothing to report while the first load is still on its way.
    expect(wrapper.find('.error').exists()).toBe(false)
    tick([serviceMatch('m1', 'IN_PLAY', 4, 4)])
    release()
    await flushPromises()
    shell.invoke.mockImplementation(direct)
    expect(shell.state.requests).toContain('/matches?status=IN_PLAY&pageSize=100')
    expect(row('m1').find('.score').text()).toBe('4 : 4')
    expect(wrapper.find('.error').exists()).toBe(false)
  })

  it('reads a live page holding nulls and a pinned match that is no record, without an engine error on screen', async () => {
    service.byId.set('odd', 'not a match' as unknown as Match)
    localStorage.setItem('aa-pinned-matches', '["odd","m1"]')
    const live = [null, service.live[0], { id: {}, status: 'IN_PLAY' }, 7, service.live[1]]
    shell.state.route = (path) => (path.startsWith('/matches?') ? { status: 200, data: { records: live, total: 5 } } : route(path))
    await start()
    expect(rowIds()).toEqual(['m1', 'm2'])
    expect(wrapper.find('.error').exists()).toBe(false)
    expect(row('m1').find('.score').text()).toBe('1 : 0')
  })

  it('shows a fixed text, never the engine\'s, for a failure that is not the service\'s', async () => {
    const { widgetErrorText } = await import('./widgetFeed')
    const { ApiError } = await import('../core/api')
    expect(widgetErrorText(new TypeError("Cannot read properties of null (reading 'id')"))).toBe('数据读取失败，稍后自动重试')
    expect(widgetErrorText(new ApiError('服务繁忙', 500, 500))).toBe('服务繁忙')
    expect(widgetErrorText('网络不可达')).toBe('网络不可达')
  })

  it('ignores payloads that are not what the main window sends', async () => {
    await start()
    tick()
    fire('live://tick', { matches: 'none' })
    fire('live://pins', 'm2')
    fire('goal://scored', { matchId: 'm1', side: 'middle', home: 1, away: 0 })
    await flushPromises()
    expect(rowIds()).toEqual(['m1', 'm2'])
    expect(flashing('m1')).toBe(false)
  })
})
