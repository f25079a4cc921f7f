import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { ALERT_SETTINGS_KEY, type GoalAlertSettings } from './alertSettings'
import { DETECT_CASES, FULL_TIME_CASES } from './goals.cases'
import {
  announceGoal,
  detectGoals,
  goalKey,
  goalSpeechText,
  isGoalEvent,
  parseFullTime,
  RecentGoals,
  snapshotScores,
  type GoalEvent,
  type ScoreSnapshot,
  type ScoredMatch,
} from './goals'

const shell = vi.hoisted(() => ({ invoke: vi.fn(async (_name: string, _args?: Record<string, unknown>): Promise<unknown> => ({ shown: true })) }))
vi.mock('../core/shell', () => shell)

describe('parseFullTime', () => {
  it.each(FULL_TIME_CASES)('$name', ({ text, expected }) => {
    expect(parseFullTime(text)).toEqual(expected)
  })
})

describe('detectGoals', () => {
  it.each(DETECT_CASES)('$name', ({ lists, goals }) => {
    let snapshot: ScoreSnapshot = new Map()
    let events: ReturnType<typeof detectGoals> = []
    for (const list of lists) {
      events = detectGoals(snapshot, list)
      snapshot = snapshotScores(snapshot, list)
    }
    const last = lists[lists.length - 1]!
    const found = events.filter(isGoalEvent)
    expect(found.map((g) => [g.side, g.home, g.away])).toEqual(goals)
    for (const goal of found) {
      expect(goal).toMatchObject({ type: 'goal', matchId: 'm1', elapsed: last[0]!.elapsed ?? null })
    }
  })

  it('reports a status change after the goals of the same match', () => {
    const previous = snapshotScores(new Map(), [{ id: 'm1', status: 'IN_PLAY', score: '{"home":0,"away":0}', elapsed: 44 }])
    const events = detectGoals(previous, [{ id: 'm1', status: 'PAUSED', score: '{"home":1,"away":0}', elapsed: 45 }])
    expect(events).toEqual([
      { type: 'goal', matchId: 'm1', side: 'home', home: 1, away: 0, elapsed: 45 },
      { type: 'statusChange', matchId: 'm1', from: 'IN_PLAY', to: 'PAUSED' },
    ])
  })

  it('gives a goal without a minute a null elapsed', () => {
    const previous = snapshotScores(new Map(), [{ id: 'm1', status: 'IN_PLAY', score: '{"home":0,"away":0}' }])
    // The status stayed, so the goal is the only event.
    const events = detectGoals(previous, [{ id: 'm1', status: 'IN_PLAY', score: '{"home":0,"away":1}' }])
    expect(events).toEqual([{ type: 'goal', matchId: 'm1', side: 'away', home: 0, away: 1, elapsed: null }])
  })
})

describe('snapshotScores', () => {
  it('holds exactly the listed matches and keeps a known score over an unreadable one', () => {
    const first = snapshotScores(new Map(), [
      { id: 'a', status: 'IN_PLAY', score: '{"home":1,"away":0}', elapsed: 12 },
      { id: 'b', status: 'NS', score: null },
      // A numeric id is keyed as text; a missing status reads as empty, a minute that is no number as none.
      { id: 7, status: null, score: null, elapsed: Number.NaN },
      { id: Number.NaN, status: 'NS', score: null },
      { id: {}, status: 'NS', score: null },
    ] as unknown as ScoredMatch[])
    expect([...first.keys()]).toEqual(['a', 'b', '7'])
    expect(first.get('7')).toEqual({ score: null, status: '', elapsed: null })
    const second = snapshotScores(first, [{ id: 'a', status: 'PAUSED', score: 'broken', elapsed: null }])
    expect([...second.entries()]).toEqual([['a', { score: { home: 1, away: 0 }, status: 'PAUSED', elapsed: null }]])
  })
})

describe('goalSpeechText', () => {
  it.each([
    ['home', 1, 0, '曼城', '进球！主队 曼城，比分 1 比 0'],
    ['away', 2, 2, '利物浦', '进球！客队 利物浦，比分 2 比 2'],
    ['home', 1, 0, '', '进球！主队得分，比分 1 比 0'],
    ['away', 0, 1, null, '进球！客队得分，比分 0 比 1'],
  ] as const)('%s %i:%i %s', (side, home, away, team, expected) => {
    expect(goalSpeechText(side, home, away, team)).toBe(expected)
  })
})

describe('RecentGoals', () => {
  const goal = { matchId: 'm1', side: 'home' as const, home: 1, away: 0 }

  it('handles a goal once within 20 s and again after', () => {
    const recent = new RecentGoals()
    expect(recent.repeat(goal, 1_000)).toBe(false)
    expect(recent.repeat(goal, 20_999)).toBe(true)
    expect(recent.repeat({ ...goal, home: 2 }, 21_000)).toBe(false)
    expect(recent.repeat(goal, 21_000)).toBe(false)
  })

  it('forgets goals older than 20 s when pruned', () => {
    const recent = new RecentGoals()
    recent.repeat(goal, 0)
    recent.repeat({ ...goal, side: 'away' }, 5_000)
    recent.prune(20_000)
    expect(recent.size).toBe(1)
  })

  it('keeps only the goals of the last 20 s without being pruned by hand', () => {
    const recent = new RecentGoals()
    for (let i = 1; i <= 100; i++) recent.repeat({ ...goal, home: i }, i * 100)
    expect(recent.size).toBe(100)
    recent.repeat({ ...goal, side: 'away' }, 30_000)
    expect(recent.size).toBe(1)
  })

  it('keys a goal by match, side and score', () => {
    expect(goalKey(goal)).toBe('m1:home:1:0')
  })
})

describe('announceGoal', () => {
  const spoken: Array<{ text: string; lang: string; rate: number }> = []
  let chimes = 0
  let serial = 0

  class FakeUtterance {
    lang = ''
    rate = 1
    constructor(readonly text: string) {}
  }

  // The web view's audio and speech facilities, reduced to what is observable.
  class FakeAudioContext {
    state = 'running'
    currentTime = 0
    destination = {}
    resume = async () => {}
    suspend = async () => {}
    createGain = () => ({ gain: { setValueAtTime() {}, exponentialRampToValueAtTime() {} }, connect() {} })
    createOscillator = () => ({
      type: '',
      frequency: { setValueAtTime() {} },
      connect() {},
      start: () => void chimes++,
      stop() {},
    })
  }

  /** A new goal each time, so the repeat rule does not interfere. */
  function freshGoal(matchId = 'm1'): GoalEvent {
    serial += 1
    return { type: 'goal', matchId, side: 'away', home: 0, away: serial, elapsed: 10 }
  }

  beforeEach(() => {
    spoken.length = 0
    chimes = 0
    vi.stubGlobal('AudioContext', FakeAudioContext)
    vi.stubGlobal('SpeechSynthesisUtterance', FakeUtterance)
    vi.stubGlobal('speechSynthesis', { speak: (u: FakeUtterance) => spoken.push({ text: u.text, lang: u.lang, rate: u.rate }) })
  })

  afterEach(() => {
    vi.unstubAllGlobals()
    localStorage.clear()
  })

  const on = (sound: boolean, voice: boolean, scope: 'pinned' | 'all' = 'all'): GoalAlertSettings => ({ sound, voice, scope })

  it.each([
    ['main, alive', 'main', true, { played: true, spoke: true }],
    ['main, main window gone', 'main', false, { played: true, spoke: true }],
    ['widget while the main window is alive', 'widget', true, { played: false, spoke: false }],
    ['widget after the main window fell silent', 'widget', false, { played: true, spoke: true }],
  ])('role rule: %s', (_name, role, mainAlive, expected) => {
    const result = announceGoal(freshGoal(), { role, mainAlive, pinnedIds: [], teamName: '客队甲', settings: on(true, true) })
    expect(result).toEqual(expected)
    expect(chimes).toBe(expected.played ? 2 : 0)
    expect(spoken.length).toBe(expected.spoke ? 1 : 0)
  })

  it.each([
    ['pinned scope, unpinned match', 'pinned', new Set(['other']), false],
    ['pinned scope, pinned match', 'pinned', new Set(['m1']), true],
    ['pinned scope, pinned match given as a list', 'pinned', ['m1'], true],
    ['all scope, unpinned match', 'all', new Set<string>(), true],
  ] as const)('scope rule: %s', (_name, scope, pinnedIds, heard) => {
    const result = announceGoal(freshGoal(), { role: 'main', mainAlive: true, pinnedIds, settings: on(true, false, scope) })
    expect(result).toEqual({ played: heard, spoke: false })
  })

  it.each([
    ['sound only', on(true, false), { played: true, spoke: false }],
    ['voice only', on(false, true), { played: false, spoke: true }],
    ['both off', on(false, false), { played: false, spoke: false }],
  ])('settings: %s', (_name, settings, expected) => {
    expect(announceGoal(freshGoal(), { role: 'main', mainAlive: true, pinnedIds: [], settings })).toEqual(expected)
  })

  it('speaks the scoring team in Chinese at rate 1.05', () => {
    const goal = freshGoal()
    announceGoal(goal, { role: 'main', mainAlive: true, pinnedIds: [], teamName: '上海海港', settings: on(false, true) })
    expect(spoken).toEqual([{ text: `进球！客队 上海海港，比分 0 比 ${goal.away}`, lang: 'zh-CN', rate: 1.05 }])
  })

  it('reads the stored settings afresh at every goal', () => {
    const context = { role: 'main', mainAlive: true, pinnedIds: [] }
    expect(announceGoal(freshGoal(), context)).toEqual({ played: false, spoke: false })
    localStorage.setItem(ALERT_SETTINGS_KEY, JSON.stringify({ sound: true, voice: true, scope: 'all' }))
    expect(announceGoal(freshGoal(), context)).toEqual({ played: true, spoke: true })
    localStorage.setItem(ALERT_SETTINGS_KEY, JSON.stringify({ sound: false, voice: false, scope: 'all' }))
    expect(announceGoal(freshGoal(), context)).toEqual({ played: false, spoke: false })
  })

  it('with default settings a pinned goal chimes and an unpinned one is silent', () => {
    expect(announceGoal(freshGoal('m1'), { role: 'main', mainAlive: true, pinnedIds: ['m1'] })).toEqual({ played: true, spoke: false })
    expect(announceGoal(freshGoal('m2'), { role: 'main', mainAlive: true, pinnedIds: ['m1'] })).toEqual({ played: false, spoke: false })
  })

  it('announces the same goal once within 20 s, again after', () => {
    vi.useFakeTimers()
    try {
      const goal = freshGoal()
      const context = { role: 'main', mainAlive: true, pinnedIds: [], settings: on(true, false) }
      expect(announceGoal(goal, context).played).toBe(true)
      vi.advanceTimersByTime(19_000)
      expect(announceGoal({ ...goal, elapsed: 11 }, context).played).toBe(false)
      vi.advanceTimersByTime(1_000)
      expect(announceGoal(goal, context).played).toBe(true)
    } finally {
      vi.useRealTimers()
    }
  })

  it.each([
    ['the main window, notifications on', 'main', true, 'all', 1],
    ['the main window, notifications off', 'main', false, 'all', 0],
    ['the main window, a goal outside the scope', 'main', true, 'pinned', 0],
    ['the widget after taking over', 'widget', true, 'all', 0],
  ] as const)('desktop notification from %s', (_name, role, notify, scope, count) => {
    shell.invoke.mockClear()
    const goal = freshGoal()
    const settings = { ...on(true, false, scope), notify }
    announceGoal(goal, { role, mainAlive: false, pinnedIds: [], teamName: '乙', homeName: '甲', awayName: '乙', settings })
    const asked = shell.invoke.mock.calls.filter(([name]) => name === 'notification.goal')
    expect(asked).toHaveLength(count)
    if (count) expect(asked[0]).toEqual(['notification.goal', { title: '进球！乙', body: `甲 0 : ${goal.away} 乙（10′）`, matchId: 'm1' }])
  })

  it('a record stored without the notification choice notifies', () => {
    shell.invoke.mockClear()
    localStorage.setItem(ALERT_SETTINGS_KEY, JSON.stringify({ sound: false, voice: false, scope: 'all' }))
    announceGoal(freshGoal(), { role: 'main', mainAlive: true, pinnedIds: [] })
    expect(shell.invoke).toHaveBeenCalledWith('notification.goal', expect.objectContaining({ matchId: 'm1' }))
  })

  it('a goal the widget kept quiet is still announced when the widget takes over', () => {
    const goal = freshGoal()
    const settings = on(true, false)
    expect(announceGoal(goal, { role: 'widget', mainAlive: true, pinnedIds: [], settings }).played).toBe(false)
    expect(announceGoal(goal, { role: 'widget', mainAlive: false, pinnedIds: [], settings }).played).toBe(true)
  })
})
