import { beforeEach, describe, expect, it, vi } from 'vitest'
import { checkNotices, goalNoticeText, showGoalNotice } from './goalNotice'
import type { GoalEvent } from './goals'

const shell = vi.hoisted(() => ({ invoke: vi.fn() }))
vi.mock('../core/shell', () => shell)

const goal = (side: 'home' | 'away', elapsed: number | null = 37): GoalEvent => ({
  type: 'goal',
  matchId: 'm9',
  side,
  home: 2,
  away: 1,
  elapsed,
})

beforeEach(() => {
  shell.invoke.mockReset()
})

describe('goalNoticeText', () => {
  it.each([
    ['a home goal', goal('home'), { homeName: '上海海港', awayName: '山东泰山' }, { title: '进球！上海海港', body: '上海海港 2 : 1 山东泰山（37′）' }],
    ['an away goal', goal('away'), { homeName: '上海海港', awayName: '山东泰山' }, { title: '进球！山东泰山', body: '上海海港 2 : 1 山东泰山（37′）' }],
    ['no minute', goal('home', null), { homeName: 'A', awayName: 'B' }, { title: '进球！A', body: 'A 2 : 1 B' }],
    ['no names', goal('away'), {}, { title: '进球！客队', body: '主队 2 : 1 客队（37′）' }],
    ['empty names', goal('home'), { homeName: '', awayName: null }, { title: '进球！主队', body: '主队 2 : 1 客队（37′）' }],
  ])('%s', (_name, g, names, expected) => {
    expect(goalNoticeText(g, names)).toEqual(expected)
  })
})

describe('showGoalNotice', () => {
  it('asks the shell with the texts and the match', () => {
    shell.invoke.mockResolvedValue({ shown: true, id: 4 })
    showGoalNotice(goal('home'), { homeName: 'A', awayName: 'B' })
    expect(shell.invoke).toHaveBeenCalledWith('notification.goal', { title: '进球！A', body: 'A 2 : 1 B（37′）', matchId: 'm9' })
  })

  it.each([
    ['rejects', () => Promise.reject('notification: no notification service: not found')],
    ['throws', () => {
      throw new Error('bridge unavailable')
    }],
  ])('stays quiet when the shell %s', async (_name, impl) => {
    shell.invoke.mockImplementation(impl)
    expect(() => showGoalNotice(goal('home'), {})).not.toThrow()
    await Promise.resolve()
  })
})

describe('checkNotices', () => {
  it.each([
    ['a service answers', () => Promise.resolve({ server: 'x' }), null],
    ['no service', () => Promise.reject('notification: no notification service: …'), 'service'],
  ])('%s', async (_name, impl, expected) => {
    shell.invoke.mockImplementation(impl)
    expect(await checkNotices()).toBe(expected)
    expect(shell.invoke).toHaveBeenCalledWith('notification.check')
  })
})
