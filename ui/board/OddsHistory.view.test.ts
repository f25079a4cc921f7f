import { mount } from '@vue/test-utils'
import { describe, expect, it } from 'vitest'
import type { HistoryPoint } from './oddsHistory'
import OddsHistory from './OddsHistory.vue'

const point = (bookmaker: string, market: string, hh: number, items: [string, string][], htSource?: string): HistoryPoint => ({
  bookmaker,
  market,
  capturedAt: `2024-01-15T${hh}:00:00`,
  odds: JSON.stringify(items.map(([value, odd]) => ({ value, odd }))),
  ...(htSource ? { htSource } : {}),
})

const points = [
  point('Bet365', 'Asian Handicap', 10, [['Home -0.5', '1.90'], ['Away +0.5', '1.95']]),
  point('Bet365', 'Goal Line', 10, [['Over 2.5', '1.85'], ['Under 2.5', '2.00']]),
  point('Bet365', 'Asian Handicap', 11, [['Home -0.5', '1.80'], ['Away +0.5', '2.05']]),
  point('Crown', 'Asian Handicap', 11, [['Home -0.5', '1.92'], ['Away +0.5', '1.93']]),
]

describe('OddsHistory', () => {
  it('offers a chip per market with the rows it would give, and filters', async () => {
    const wrapper = mount(OddsHistory, { props: { data: { points }, htPoints: null, htReason: null } })
    const chips = wrapper.findAll('[data-test=chip]')
    expect(chips.map((c) => c.text())).toEqual(['全部', '亚洲让球4', '大小球2'])
    expect(chips[0]!.classes()).toContain('primary')
    expect(wrapper.get('[data-test=summary]').text()).toBe('2 项有变动 · 倒序（新→旧）')
    expect(wrapper.findAll('[data-test=history-row]')).toHaveLength(6)
    await chips[2]!.trigger('click')
    expect(wrapper.findAll('[data-test=chip]')[2]!.classes()).toContain('primary')
    expect(wrapper.findAll('[data-test=history-row]')).toHaveLength(2)
    expect(wrapper.get('[data-test=summary]').text()).toBe('0 项有变动 · 倒序（新→旧）')
  })

  it('colours the current price and the net change by direction, the steps by their move', () => {
    const wrapper = mount(OddsHistory, { props: { data: { points }, htPoints: null, htReason: null } })
    const rows = wrapper.findAll('[data-test=history-row]')
    // Changed rows first: Bet365 Away (up), then Bet365 Home (down).
    expect(rows[0]!.text()).toContain('客 -0.5')
    expect(rows[0]!.get('[data-test=net]').text()).toBe('+0.10')
    expect(rows[0]!.get('[data-test=net]').classes()).toContain('up')
    expect(rows[0]!.find('.steps b.up').text()).toBe('2.05')
    expect(rows[0]!.classes()).toContain('changed')
    expect(rows[1]!.get('[data-test=net]').text()).toBe('-0.10')
    expect(rows[1]!.get('[data-test=net]').classes()).toContain('down')
    expect(rows[1]!.text()).toContain('1.80')
    const still = rows[2]!
    expect(still.get('[data-test=net]').text()).toBe('0.00')
    expect(still.get('[data-test=net]').classes()).toContain('muted')
    expect(still.classes()).not.toContain('changed')
  })

  it.each([
    ['pre_ht_last_tick', '19:00 · 收盘'],
    ['current_snapshot', '19:00 · 最后已知'],
    ['other', '19:00'],
  ])('labels a half-time price from %s as "%s"', (source, shown) => {
    const ht = [point('Bet365', 'Asian Handicap', 11, [['Home -0.25', '1.70'], ['Away +0.25', '2.10']], source)]
    const wrapper = mount(OddsHistory, { props: { data: { points }, htPoints: ht, htReason: null } })
    const home = wrapper.findAll('[data-test=history-row]').find((r) => r.text().includes('主 -0.5') && r.text().includes('365'))!
    expect(home.get('[data-test=ht]').text()).toBe(`1.70${shown}`)
    const crown = wrapper.findAll('[data-test=history-row]').find((r) => r.text().includes('皇冠'))!
    expect(crown.get('[data-test=ht]').text()).toBe('—')
  })

  it.each([
    ['not_paused_yet', '中场：未到中场'],
    ['paused_passed', '中场：中场已过'],
    ['no_paused_record', '中场：暂无中场盘'],
  ])('explains a missing half-time snapshot (%s)', (reason, line) => {
    const wrapper = mount(OddsHistory, { props: { data: { points }, htPoints: [], htReason: reason } })
    expect(wrapper.get('[data-test=ht-reason]').text()).toBe(line)
  })

  it('shows only "暂无盘口历史" without rows, whatever the reason, and never NaN for broken prices', () => {
    const broken = [point('Crown', 'Match Winner', 10, [['Home', '-']])]
    for (const data of [{ points: [] }, null, { points: broken }]) {
      const wrapper = mount(OddsHistory, { props: { data, htPoints: null, htReason: 'paused_passed' } })
      expect(wrapper.find('[data-test=ht-reason]').exists()).toBe(false)
      expect(wrapper.text()).toContain('暂无盘口历史')
      expect(wrapper.text()).not.toMatch(/NaN|undefined/)
    }
  })
})
