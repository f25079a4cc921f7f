import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import type { Order } from './commerceTypes'
import { createFakeBridge, type FakeBridge } from './fakeBridge'

const bridge = vi.hoisted(() => ({ current: null as unknown as FakeBridge }))
vi.mock('../core/shell', () => ({
  invoke: (name: string, args?: Record<string, unknown>) => bridge.current.invoke(name, args),
  openUrl: (url: string) => bridge.current.openUrl(url),
}))

const NOW = Date.parse('2026-03-01T08:00:00Z')
const H = 3_600_000
const naive = (ms: number) => new Date(NOW + ms).toISOString().replace('Z', '').replace(/\.(\d{3})$/, '.$1456')
let b: FakeBridge
let wrapper: VueWrapper

async function mountPanel(orders: Order[]): Promise<VueWrapper> {
  b.on('GET /orders?pageNum=1&pageSize=50', { data: { records: orders, total: orders.length } })
  vi.resetModules()
  await (await import('../core/session')).restoreSession()
  const { default: OrdersPanel } = await import('./OrdersPanel.vue')
  wrapper = mount(OrdersPanel)
  await flushPromises()
  return wrapper
}

const card = (no: string) => wrapper.find(`[data-order="${no}"]`)

// Compiling the component tree once up front keeps the first test within its time limit on a busy machine.
beforeAll(async () => {
  await import('./OrdersPanel.vue')
}, 60_000)

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['Date'] })
  vi.setSystemTime(NOW)
  b = createFakeBridge()
  bridge.current = b
})

afterEach(() => {
  wrapper?.unmount()
  vi.useRealTimers()
})

describe('orders view', () => {
  it('lists orders with price, status and payment time, and asks for refund state only where there is some', async () => {
    b.on('GET /orders/GO1/refund-applications', { data: [] })
    await mountPanel([
      { orderNo: 'GO1', priceCents: 990, status: 'PAID', statusName: '已支付', payTime: '2026-03-01T06:30:00.123456', refundEligibleUntil: naive(2 * H) },
      { orderNo: 'GO2', priceCents: 500, status: 'PAID' },
    ])
    expect(wrapper.find('.bar').text()).toContain('我的订单')
    expect(card('GO1').find('.price').text()).toBe('9.9 金币')
    expect(card('GO1').find('.status').text()).toBe('已支付 · 支付 03/01 14:30')
    expect(card('GO1').find('.window').text()).toBe('比赛延期/取消 · 1 天内可申请全额退款')
    expect(card('GO2').find('.status').text()).toBe('PAID')
    expect(b.paths('GET').filter((p) => p.includes('refund-applications'))).toEqual(['/orders/GO1/refund-applications'])
  })

  it('applies for a full refund of the price with the service reason, then shows the application', async () => {
    let apps: unknown[] = []
    b.on('GET /orders/GO%2F1/refund-applications', () => ({ data: apps }))
    b.on('POST /orders/GO%2F1/refund-applications', () => {
      apps = [{ refundNo: 'RF1', status: 'PENDING', refundAmountCents: 990 }]
      return { data: null }
    })
    await mountPanel([{ orderNo: 'GO/1', priceCents: 990, status: 'PAID', refundEligibleUntil: naive(49 * H), refundEligibleReason: '比赛腰斩' }])
    expect(card('GO/1').find('.window').text()).toBe('比赛腰斩 · 3 天内可申请全额退款')
    await card('GO/1').find('.apply').trigger('click')
    expect(card('GO/1').find('.confirm-box p').text()).toBe('将为该订单申请全额退款 9.9 金币，提交后等待审核。确认申请？')
    await card('GO/1').find('.confirm').trigger('click')
    await flushPromises()
    expect(b.requests.find((r) => r.method === 'POST')?.body).toEqual({ refundAmountCents: 990, reason: '比赛腰斩' })
    expect(wrapper.find('.message').text()).toBe('退款申请已提交，等待审核')
    expect(card('GO/1').find('.application .badge').text()).toBe('审核中')
    expect(card('GO/1').find('.apply').exists()).toBe(false)
    expect(card('GO/1').find('.window').exists()).toBe(true)
  })

  it.each<[number, string, string]>([
    [104002, '订单不存在或不属于当前账号', '该订单不属于当前账号'],
    [104012, '退款金额超过订单原价', '退款金额超过订单原价'],
    [104013, 'REFUND_WINDOW_EXPIRED: 退款申请窗口已过', '申请窗口已过'],
  ])('a refused application (%i) shows its text and keeps the button', async (code, message, text) => {
    b.on('GET /orders/GO1/refund-applications', { data: [] })
    b.on('POST /orders/GO1/refund-applications', { code, message })
    await mountPanel([{ orderNo: 'GO1', priceCents: 990, status: 'PAID', refundEligibleUntil: naive(H) }])
    await card('GO1').find('.apply').trigger('click')
    await card('GO1').find('.confirm').trigger('click')
    await flushPromises()
    expect(wrapper.find('.message').text()).toBe(text)
    expect(card('GO1').find('.apply').exists()).toBe(true)
  })

  it('a refunded order without applications shows 已退款 with refundCents, else the price, never the button', async () => {
    b.on('GET /orders/GO1/refund-applications', { data: [] })
    b.on('GET /orders/GO2/refund-applications', { status: 500, code: 500 })
    await mountPanel([
      { orderNo: 'GO1', priceCents: 990, status: 'REFUNDED', refundTime: naive(-H), refundCents: 500, refundEligibleUntil: naive(H) },
      { orderNo: 'GO2', priceCents: 1990, status: 'REFUNDED', refundTime: naive(-H) },
    ])
    expect(card('GO1').find('.application').text()).toBe('已退款5 金币')
    expect(card('GO1').find('.apply').exists()).toBe(false)
    expect(card('GO2').find('.application').text()).toBe('已退款19.9 金币')
  })

  it('shows application states with their colours, comments and reasons; a passed window shows nothing', async () => {
    b.on('GET /orders/GO1/refund-applications', {
      data: [
        { status: 'FAILED', refundAmountCents: 990, reviewComment: '不符合', failReason: '已开奖' },
        { status: 'EXECUTED', refundAmountCents: 990 },
      ],
    })
    await mountPanel([{ orderNo: 'GO1', priceCents: 990, status: 'PAID', refundEligibleUntil: naive(-1000) }])
    const rows = card('GO1').findAll('.application')
    expect(rows.map((r) => r.text())).toEqual(['退款未通过9.9 金币 · 不符合 · 已开奖', '已退款9.9 金币'])
    expect(rows[0].find('.badge').classes()).toContain('bad')
    expect(rows[1].find('.badge').classes()).toContain('ok')
    expect(card('GO1').find('.window').exists()).toBe(false)
  })

  it("one order's application in flight holds only that order's buttons", async () => {
    let releaseA: (v: unknown) => void = () => {}
    b.on('GET /orders/GA/refund-applications', { data: [] })
    b.on('GET /orders/GB/refund-applications', { data: [] })
    b.on('POST /orders/GA/refund-applications', () => new Promise((r) => (releaseA = () => r({ data: null }))))
    b.on('POST /orders/GB/refund-applications', { data: null })
    await mountPanel([
      { orderNo: 'GA', priceCents: 990, status: 'PAID', refundEligibleUntil: naive(H) },
      { orderNo: 'GB', priceCents: 500, status: 'PAID', refundEligibleUntil: naive(H) },
    ])
    await card('GA').find('.apply').trigger('click')
    await card('GA').find('.confirm').trigger('click')
    await flushPromises()
    expect(card('GA').find('.apply').attributes('disabled')).toBeDefined()
    expect(card('GB').find('.apply').attributes('disabled')).toBeUndefined()
    await card('GB').find('.apply').trigger('click')
    expect(card('GB').find('.confirm').attributes('disabled')).toBeUndefined()
    await card('GB').find('.confirm').trigger('click')
    await flushPromises()
    const posted = () => b.requests.filter((r) => r.method === 'POST').map((r) => r.path)
    expect(posted()).toEqual(['/orders/GA/refund-applications', '/orders/GB/refund-applications'])
    releaseA(null)
    await flushPromises()
    expect(card('GA').find('.apply').attributes('disabled')).toBeUndefined()
  })

  it('a payment confirmed in the background shows its notice and reloads the orders', async () => {
    await mountPanel([])
    const listed = () => b.paths('GET').filter((p) => p.startsWith('/orders?')).length
    const before = listed()
    const { announcePayment } = await import('./paymentSweep')
    vi.setSystemTime(NOW + 20_000)
    announcePayment('后台已确认一笔银行卡支付，对应分析已解锁', 'P1')
    await flushPromises()
    expect(wrapper.find('.notice').text()).toBe('后台已确认一笔银行卡支付，对应分析已解锁')
    expect(listed()).toBe(before + 1)
  })

  it('shows a failed load and the empty list', async () => {
    b.on('GET /orders?pageNum=1&pageSize=50', { status: 500, code: 500, message: '服务繁忙' })
    vi.resetModules()
    const { default: OrdersPanel } = await import('./OrdersPanel.vue')
    wrapper = mount(OrdersPanel)
    await flushPromises()
    expect(wrapper.find('.error').text()).toBe('服务繁忙')
    wrapper.unmount()
    await mountPanel([])
    expect(wrapper.text()).toContain('暂无订单')
    // A reply without a body is an empty list, not a failure.
    wrapper.unmount()
    b.on('GET /orders?pageNum=1&pageSize=50', { data: null })
    vi.resetModules()
    wrapper = mount((await import('./OrdersPanel.vue')).default)
    await flushPromises()
    expect(wrapper.find('.error').exists()).toBe(false)
    expect(wrapper.text()).toContain('暂无订单')
  })
})
