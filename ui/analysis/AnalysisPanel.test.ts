import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import type { Analysis } from '../account/commerceTypes'
import { createFakeBridge, type FakeBridge } from '../account/fakeBridge'

const bridge = vi.hoisted(() => ({ current: null as unknown as FakeBridge }))
vi.mock('../core/shell', () => ({
  invoke: (name: string, args?: Record<string, unknown>) => bridge.current.invoke(name, args),
  openUrl: (url: string) => bridge.current.openUrl(url),
}))

let b: FakeBridge
let wrapper: VueWrapper

const base: Analysis = {
  id: 'P1',
  authorId: '7000000000000001203',
  authorNickname: '老李看球',
  certLevel: 'GOLD',
  authorWinRateBps: 6549,
  type: 'ASIAN_HANDICAP',
  homeTeamName: 'Arsenal',
  homeTeamNameI18n: '阿森纳',
  awayTeamName: 'Spurs',
  leagueName: 'EPL',
  accessState: 'LOCKED',
  priceCents: 990,
  soldCount: 12,
}
/** Dialogs live at the end of the document, outside the panel's own tree. */
const press = (selector: string) => (document.querySelector(selector) as HTMLElement).click()
const list = (records: Analysis[]) => ({ data: { records, total: records.length } })
const listPath = (match: string, extra = '') => `GET /predictions?matchId=${match}&pageNum=1&pageSize=30&sort=LATEST${extra}`

async function mountPanel(matchId: string | null): Promise<VueWrapper> {
  vi.resetModules()
  await (await import('../core/session')).restoreSession()
  const { default: AnalysisPanel } = await import('./AnalysisPanel.vue')
  wrapper = mount(AnalysisPanel, { props: { matchId }, attachTo: document.body })
  await flushPromises()
  return wrapper
}

// Compiling the component tree once up front keeps the first test within its time limit on a busy machine.
beforeAll(async () => {
  await import('./AnalysisPanel.vue')
}, 60_000)

beforeEach(() => {
  localStorage.clear()
  b = createFakeBridge()
  bridge.current = b
  b.on('GET /gold', { data: { balance: '1,288.50' } })
  b.on('GET /predictions/unlock-coupons', { data: [] })
})

afterEach(() => {
  wrapper?.unmount()
})

describe('analysis list', () => {
  it('shows cards by access state with the balance', async () => {
    b.on(
      listPath('M1'),
      list([
        base,
        { ...base, id: 'P2', accessState: 'UNLOCKED', selectionLabel: '主队 -0.5', outcome: 'WON', authorId: '7000000000000000901' },
        { ...base, id: 'P3', accessState: 'SALES_CLOSED', soldOut: true, soldCount: undefined },
        { ...base, id: 'P4', priceCents: '0', type: '' },
      ]),
    )
    await mountPanel('M1')
    expect(wrapper.find('.balance').text()).toBe('余额 1,288.5 金币')
    const cards = wrapper.findAll('.card')
    expect(cards).toHaveLength(4)
    expect(cards[0].text()).toContain('让球老李看球认证命中率 65%')
    expect(cards[0].find('.match').text()).toBe('阿森纳 vs Spurs · EPL')
    expect(cards[0].find('.access-line').text()).toBe('🔒 未解锁9.9 金币已售 12')
    expect(cards[1].find('.access-line').text()).toBe('已解锁主队 -0.5判对已售 12')
    expect(cards[1].find('.author-name').text()).toBe('平台分析师')
    expect(cards[2].find('.access-line').text()).toBe('已售罄')
    expect(cards[3].find('.price').text()).toBe('价格待刷新')
    expect(cards[3].find('.market').exists()).toBe(false)
  })

  it('reloads on sort and filter, and drops a reply for an earlier choice', async () => {
    let release: (v: unknown) => void = () => {}
    b.on(listPath('M1'), () => new Promise((r) => (release = () => r(list([{ ...base, id: 'OLD' }])))))
    await mountPanel('M1')
    b.on(listPath('M1', '&onlyOnSale=true'), list([{ ...base, id: 'NEW' }]))
    await wrapper.find('.on-sale input').setValue(true)
    await flushPromises()
    release(null)
    await flushPromises()
    expect(wrapper.findAll('.card')).toHaveLength(1)
    expect(wrapper.find('.card .author-name').exists()).toBe(true)
    expect(b.paths('GET')).toContain('/predictions?matchId=M1&pageNum=1&pageSize=30&sort=LATEST&onlyOnSale=true')
    // The late reply for the earlier filter is dropped.
    await wrapper.find('.card').trigger('click')
    await flushPromises()
    expect(b.paths('GET')).toContain('/predictions/NEW')
  })

  it('says so when there are none, and shows a failed load', async () => {
    b.on(listPath('M1'), list([]))
    await mountPanel('M1')
    expect(wrapper.text()).toContain('本场暂无分析')
    b.on(listPath('M2'), { status: 500, code: 500, message: '服务繁忙' })
    await wrapper.setProps({ matchId: 'M2' })
    await flushPromises()
    expect(wrapper.find('.error').text()).toBe('服务繁忙')
    // A reply without a body is an empty list, not a failure.
    b.on(listPath('M3'), { data: null })
    await wrapper.setProps({ matchId: 'M3' })
    await flushPromises()
    expect(wrapper.find('.error').exists()).toBe(false)
    expect(wrapper.text()).toContain('本场暂无分析')
  })
})

describe('analysis detail', () => {
  it('opens a locked analysis, buys it with gold through the dialog, and shows the full text', async () => {
    b.on(listPath('M1'), list([base]))
    b.on('GET /predictions/P1', { data: base })
    b.on('POST /orders', () => {
      b.on('GET /predictions/P1', { data: { ...base, accessState: 'UNLOCKED', selectionLabel: '主队 -0.5', handicapLine: -0.5, reason: '第一段\n第二段' } })
      return { data: { orderNo: 'GO7' } }
    })
    await mountPanel('M1')
    await wrapper.find('.card').trigger('click')
    await flushPromises()
    expect(wrapper.find('.buy-gold').text()).toBe('金币购买 · 9.9 金币')
    await wrapper.find('.buy-gold').trigger('click')
    expect(document.body.textContent).toContain('将花费 9.9 金币 解锁这条分析，确认购买吗？')
    press('.modal-box .confirm')
    await flushPromises()
    expect(document.querySelector('.modal-layer')).toBeNull()
    expect(wrapper.find('.reason').text()).toBe('第一段\n第二段')
    expect(wrapper.find('.line').text()).toBe('线 -0.5')
    expect(wrapper.find('.action-success').text()).toBe('购买成功（订单 GO7），完整分析已展开')
  })

  it('shows the card dialog line, the empty text and the unavailable state', async () => {
    b.on(listPath('M1'), list([base]))
    b.on('GET /predictions/P1', { data: base })
    await mountPanel('M1')
    await wrapper.find('.card').trigger('click')
    await flushPromises()
    await wrapper.find('.pay-card').trigger('click')
    expect(document.querySelector('.channel-note')?.textContent).toBe('将通过 Stripe 支付等值金额（不扣金币），支付完成后自动解锁。')
    press('.modal-box .cancel')
    await flushPromises()
    expect(document.querySelector('.modal-layer')).toBeNull()

    b.on('GET /predictions/P1', { data: { ...base, accessState: 'UNLOCKED', reason: '' } })
    await wrapper.find('.back').trigger('click')
    await flushPromises()
    await wrapper.find('.card').trigger('click')
    await flushPromises()
    expect(wrapper.find('.reason').text()).toBe('（正文为空）')

    b.on('GET /predictions/P1', { data: { ...base, accessState: 'sales_closed ' } })
    await wrapper.find('.back').trigger('click')
    await flushPromises()
    await wrapper.find('.card').trigger('click')
    await flushPromises()
    expect(wrapper.find('.detail .access-line').text()).toBe('已开赛 · 已停售该内容已不可购买或解锁')
  })

  it('a text price of "0" disables both purchase buttons', async () => {
    b.on(listPath('M1'), list([base]))
    b.on('GET /predictions/P1', { data: { ...base, priceCents: '0' } })
    await mountPanel('M1')
    await wrapper.find('.card').trigger('click')
    await flushPromises()
    expect(wrapper.find('.buy-gold').text()).toBe('价格待刷新')
    expect(wrapper.find('.buy-gold').attributes('disabled')).toBeDefined()
    expect(wrapper.find('.pay-card').attributes('disabled')).toBeDefined()
  })

  it('a detail reply for an analysis the user left is dropped', async () => {
    b.on(listPath('M1'), list([base]))
    let release: (v: unknown) => void = () => {}
    b.on('GET /predictions/P1', () => new Promise((r) => (release = () => r({ data: base }))))
    await mountPanel('M1')
    await wrapper.find('.card').trigger('click')
    await wrapper.find('.back').trigger('click')
    release(null)
    await flushPromises()
    expect(wrapper.find('.detail').exists()).toBe(false)
    expect(wrapper.findAll('.card')).toHaveLength(1)
  })

  it('shows the letter whenever the avatar image does not load', async () => {
    b.on(listPath('M1'), list([base]))
    b.on('GET /predictions/P1', { data: { ...base, authorAvatar: 'https://img.talvorin.example/a/1203.png' } })
    await mountPanel('M1')
    await wrapper.find('.card').trigger('click')
    await flushPromises()
    expect(wrapper.find('img.avatar').exists()).toBe(true)
    await wrapper.find('img.avatar').trigger('error')
    expect(wrapper.find('img.avatar').exists()).toBe(false)
    expect(wrapper.find('.avatar.letter').text()).toBe('老')
  })

  it('a payment confirmed in the background: notice beside the balance, wallet and the analysis reloaded', async () => {
    b.on(listPath('M1'), list([base]))
    b.on('GET /predictions/P1', { data: base })
    await mountPanel('M1')
    await wrapper.find('.card').trigger('click')
    await flushPromises()
    b.on('GET /gold', { data: { balance: '1,298.40' } })
    b.on('GET /predictions/P1', { data: { ...base, accessState: 'UNLOCKED', reason: '全文' } })
    const { announcePayment } = await import('../account/paymentSweep')
    announcePayment('后台已确认一笔银行卡支付，对应分析已解锁', 'P1')
    await flushPromises()
    expect(wrapper.find('.pay-notice').text()).toBe('后台已确认一笔银行卡支付，对应分析已解锁')
    expect(wrapper.find('.balance').text()).toBe('余额 1,298.4 金币')
    expect(wrapper.find('.reason').text()).toBe('全文')
  })
})
