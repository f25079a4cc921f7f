import { mount } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { Match, OddsResource } from '../core/types'
import OddsPanel from './OddsPanel.vue'

const match = (status: string): Match => ({
  id: 'm1',
  leagueName: 'L',
  homeTeamName: 'A',
  awayTeamName: 'B',
  homeTeamId: 1,
  awayTeamId: 2,
  kickoffTime: '2024-01-15T12:30:00',
  status,
})

const row = (bookmaker: string, capturedAt: string, items: [string, string][]) => ({
  bookmaker,
  capturedAt,
  odds: JSON.stringify(items.map(([value, odd]) => ({ value, odd }))),
})

function resource(homeOdd = '1.90'): OddsResource {
  return {
    markets: [
      {
        market: 'Asian Handicap',
        bookmakers: [
          row('Bet365', '2024-01-15T12:40:00.000001', [['Home -0.5', homeOdd], ['Away +0.5', '1.95']]),
          row('Crown', '2024-01-15T11:00:00', [['Home -0.5', '1.88'], ['Away +0.5', '1.98']]),
        ],
      },
      { market: 'Goal Line', bookmakers: [row('Crown', '2024-01-15T12:30:00', [['Over 2.5', '1.80'], ['Under 2.5', '2.00']])] },
      { market: 'Match Winner', bookmakers: [row('Macauslot', '2024-01-15T10:00:00', [['Home', '2.10'], ['Draw', '3.20'], ['Away', '3.50']])] },
    ],
  }
}

beforeEach(() => {
  vi.useFakeTimers()
})
afterEach(() => {
  vi.useRealTimers()
})

describe('OddsPanel', () => {
  it('asks for a match when there is no odds resource, and says so when it has no quotes', async () => {
    const wrapper = mount(OddsPanel, { props: { odds: null, match: null } })
    expect(wrapper.text()).toBe('选择左侧比赛查看盘口')
    await wrapper.setProps({ odds: { markets: [{ market: 'Match Winner', bookmakers: [row('Crown', 'x', [])] }] } })
    expect(wrapper.text()).toContain('该场暂无盘口数据')
  })

  it('splits in-play and pre-match quotes with labels, counts and market blocks in order', () => {
    const wrapper = mount(OddsPanel, { props: { odds: resource(), match: match('IN_PLAY') } })
    expect(wrapper.get('[data-test=phase-note]').text()).toBe('进行中 · 含滚球盘（实时）与赛前盘')
    const live = wrapper.get('[data-test=section-live]')
    expect(live.get('h3').text()).toBe('滚球盘 · 实时 4 项')
    expect(live.findAll('h4').map((h) => h.text())).toEqual(['亚洲让球', '大小球'])
    expect(live.findAll('tr')[1]!.text()).toBe('365客 -0.51.95')
    expect(live.get('td.bookmaker').attributes('title')).toBe('Bet365')
    const pre = wrapper.get('[data-test=section-pre]')
    expect(pre.get('h3').text()).toBe('赛前盘 5 项')
    expect(pre.findAll('h4').map((h) => h.text())).toEqual(['亚洲让球', '胜平负'])
    expect(pre.findAll('td.bookmaker').map((td) => td.text())).toEqual(['皇冠', '皇冠', '澳门', '澳门', '澳门'])
  })

  it('shows the not-started note for an NS match even with quotes after the kick-off time', () => {
    const wrapper = mount(OddsPanel, { props: { odds: resource(), match: match('NS') } })
    expect(wrapper.get('[data-test=phase-note]').text()).toBe('未开赛 · 以下均为赛前盘')
    expect(wrapper.find('[data-test=section-live]').exists()).toBe(true)
    expect(wrapper.find('[data-test=section-pre]').exists()).toBe(true)
  })

  it('shows no note without in-play quotes for a match under way', () => {
    const odds = { markets: [resource().markets[2]!] }
    const wrapper = mount(OddsPanel, { props: { odds, match: match('IN_PLAY') } })
    expect(wrapper.find('[data-test=phase-note]').exists()).toBe(false)
  })

  it('flashes only the moved quote, once, and clears the flash 1.7 s later', async () => {
    const wrapper = mount(OddsPanel, { props: { odds: resource('1.90'), match: match('IN_PLAY') } })
    expect(wrapper.findAll('.flash-up, .flash-down')).toHaveLength(0)
    await wrapper.setProps({ odds: resource('1.95') })
    const flashing = wrapper.findAll('.flash-up')
    expect(flashing.map((c) => c.text())).toEqual(['1.95'])
    expect(wrapper.findAll('.flash-down')).toHaveLength(0)
    vi.advanceTimersByTime(1699)
    await wrapper.vm.$nextTick()
    expect(wrapper.findAll('.flash-up')).toHaveLength(1)
    vi.advanceTimersByTime(1)
    await wrapper.vm.$nextTick()
    expect(wrapper.findAll('.flash-up')).toHaveLength(0)
    await wrapper.setProps({ odds: resource('1.95') })
    expect(wrapper.findAll('.flash-up, .flash-down')).toHaveLength(0)
    await wrapper.setProps({ odds: resource('1.85') })
    expect(wrapper.findAll('.flash-down').map((c) => c.text())).toEqual(['1.85'])
  })

  it('does not flash the first quotes after the odds were cleared for another match', async () => {
    const wrapper = mount(OddsPanel, { props: { odds: resource('1.90'), match: match('IN_PLAY') } })
    await wrapper.setProps({ odds: null })
    await wrapper.setProps({ odds: resource('2.50') })
    expect(wrapper.findAll('.flash-up, .flash-down')).toHaveLength(0)
  })

  it('stops its flash timer when it goes away', async () => {
    const wrapper = mount(OddsPanel, { props: { odds: resource('1.90'), match: match('IN_PLAY') } })
    await wrapper.setProps({ odds: resource('1.99') })
    expect(vi.getTimerCount()).toBe(1)
    wrapper.unmount()
    expect(vi.getTimerCount()).toBe(0)
  })
})
