import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { Analysis } from './commerceTypes'
import { createFakeBridge, type FakeBridge } from './fakeBridge'

const bridge = vi.hoisted(() => ({ current: null as unknown as FakeBridge }))
vi.mock('../core/shell', () => ({
  invoke: (name: string, args?: Record<string, unknown>) => bridge.current.invoke(name, args),
  openUrl: (url: string) => bridge.current.openUrl(url),
}))

type PurchaseModule = typeof import('./purchase')
let P: PurchaseModule
let records: typeof import('./pendingRecords')
let b: FakeBridge
let shown: Analysis | null
let purchase: ReturnType<PurchaseModule['createPurchase']>

const T0 = Date.parse('2026-03-01T08:00:00Z')
const CONTENT_KEY = 'aa-viewer-content-pay-pending'
const RECHARGE_KEY = 'aa-viewer-recharge-pending'
const locked = (over: Partial<Analysis> = {}): Analysis => ({ id: 'P1', accessState: 'LOCKED', priceCents: 990, ...over })
const unlockedP1: Analysis = { id: 'P1', accessState: 'UNLOCKED', reason: '全文', priceCents: 990 }
const flush = async () => {
  for (let i = 0; i < 30; i++) await Promise.resolve()
}

beforeEach(async () => {
  vi.resetModules()
  vi.useFakeTimers()
  vi.setSystemTime(T0)
  localStorage.clear()
  b = createFakeBridge()
  bridge.current = b
  await (await import('../core/session')).restoreSession()
  P = await import('./purchase')
  records = await import('./pendingRecords')
  shown = locked()
  purchase = P.createPurchase({ shown: () => shown, show: (a) => (shown = a) })
  b.on('GET /gold', { data: { balance: '1,288.50' } })
  b.on('GET /predictions/unlock-coupons', { data: [{ couponNo: 'CP1', templateName: '', remainingQuantity: 2 }] })
  b.on('GET /predictions/P1', { data: unlockedP1 })
})

afterEach(() => {
  purchase.dispose()
  vi.useRealTimers()
})

describe('wallet', () => {
  it('requests balance and coupons together with the token, each failure standing for none', async () => {
    await purchase.refreshWallet()
    expect(purchase.state.balance).toBe('1,288.50')
    expect(purchase.state.coupons).toHaveLength(1)
    expect(b.requests.every((r) => r.token === 'at')).toBe(true)
    b.on('GET /gold', { status: 500, code: 500, message: 'down' })
    b.on('GET /predictions/unlock-coupons', { status: 500, code: 500, message: 'down' })
    await purchase.refreshWallet()
    expect(purchase.state.balance).toBe('1,288.50')
    expect(purchase.state.coupons).toEqual([])
    // A coupon reply without a list holds none either.
    b.on('GET /predictions/unlock-coupons', { data: [{ couponNo: 'CP1', templateName: '', remainingQuantity: 2 }] })
    await purchase.refreshWallet()
    expect(purchase.state.coupons).toHaveLength(1)
    b.on('GET /predictions/unlock-coupons', { data: null })
    await purchase.refreshWallet()
    expect(purchase.state.coupons).toEqual([])
  })

  it.each([
    ['no reply body', { data: null }],
    ['a reply without a balance', { data: {} }],
    ['a null balance', { data: { balance: null } }],
  ])('%s keeps the last known balance', async (_name, answer) => {
    await purchase.refreshWallet()
    b.on('GET /gold', answer)
    await purchase.refreshWallet()
    expect(purchase.state.balance).toBe('1,288.50')
  })

  it('a reply that arrives after the panel went away changes nothing', async () => {
    await purchase.refreshWallet()
    let release: (v: unknown) => void = () => {}
    b.on('GET /gold', () => new Promise((r) => (release = () => r({ data: { balance: '9' } }))))
    const late = purchase.refreshWallet()
    await flush()
    purchase.dispose()
    release(null)
    await late
    expect(purchase.state.balance).toBe('1,288.50')
  })
})

describe('free unlock', () => {
  it.each<[string, Parameters<FakeBridge['on']>[1], Partial<{ success: string; error: string; shown: string }>]>([
    ['success', { data: unlockedP1 }, { success: '已解锁，完整分析已展开', shown: 'UNLOCKED' }],
    ['103022', { code: 103022, message: 'paid' }, { error: '该分析为付费内容，请购买后查看', shown: 'LOCKED' }],
    ['103029', { code: 103029, message: 'done' }, { success: '已解锁', shown: 'UNLOCKED' }],
    ['other', { code: 500100, message: '服务繁忙' }, { error: '服务繁忙', shown: 'LOCKED' }],
  ])('%s', async (_name, answer, expected) => {
    shown = locked({ priceCents: 0 })
    b.on('POST /predictions/P1/unlock', answer)
    await purchase.unlockFree()
    expect(purchase.state.actionSuccess).toBe(expected.success ?? '')
    expect(purchase.state.actionError).toBe(expected.error ?? '')
    expect(shown?.accessState).toBe(expected.shown)
    expect(purchase.state.busy).toBe(false)
  })

  it.each([
    ['an analysis that is not locked', unlockedP1],
    ['no analysis shown', null],
  ])('does nothing for %s', async (_name, analysis) => {
    shown = analysis
    await purchase.unlockFree()
    purchase.openPurchaseDialog('gold')
    expect(b.requests).toHaveLength(0)
    expect(purchase.state.dialog).toBeNull()
    expect(purchase.state.actionError).toBe('')
  })
})

describe('purchase dialog and gold', () => {
  it('refuses to open without a known price', () => {
    shown = locked({ priceCents: '0' })
    purchase.openPurchaseDialog('gold')
    expect(purchase.state.dialog).toBeNull()
    expect(purchase.state.actionError).toBe('价格缺失，请刷新后重试')
    // Refreshed with a price: the dialog opens and the complaint goes.
    shown = locked()
    purchase.openPurchaseDialog('gold')
    expect(purchase.state.dialog).toBe('gold')
    expect(purchase.state.actionError).toBe('')
  })

  it('buys, announces the order, reloads the analysis and the wallet', async () => {
    b.on('POST /orders', { data: { orderNo: 'GO42' } })
    purchase.openPurchaseDialog('gold')
    expect(purchase.state.dialog).toBe('gold')
    await purchase.buyWithGold()
    await flush()
    expect(purchase.state.dialog).toBeNull()
    expect(purchase.state.actionSuccess).toBe('购买成功（订单 GO42），完整分析已展开')
    expect(shown).toEqual(unlockedP1)
    expect(b.requests.find((r) => r.path === '/orders')?.body).toEqual({ predictionId: 'P1' })
    expect(b.paths('GET')).toContain('/gold')
  })

  it.each([106002, 106010])('balance too low (%i) opens the recharge dialog', async (code) => {
    b.on('POST /orders', { code, message: '金币余额不足' })
    purchase.openPurchaseDialog('gold')
    await purchase.buyWithGold()
    expect(purchase.state.dialog).toBeNull()
    expect(purchase.state.recharge.open).toBe(true)
    expect(purchase.state.recharge.message).toBe('金币余额不足，可充值后购买，或改用银行卡直付。')
  })

  it.each([103023, 104027])('closed sale (%i) reloads, keeping the old analysis when that fails', async (code) => {
    b.on('POST /orders', { code, message: 'closed' })
    b.on('GET /predictions/P1', { status: 502, code: 502 })
    purchase.openPurchaseDialog('gold')
    await purchase.buyWithGold()
    expect(purchase.state.actionError).toBe('该分析已停售，无法购买')
    expect(shown?.id).toBe('P1')
    expect(b.paths('GET')).toContain('/predictions/P1')
  })

  it.each<[string, Parameters<FakeBridge['on']>[1]]>([
    ['the relay fails', () => Promise.reject(new Error('request: connection reset'))],
    ['the service fails (502)', { status: 502, code: 502, message: 'Bad Gateway' }],
    ['it was already unlocked (103029)', { code: 103029, message: '该分析已解锁' }],
  ])('after the service charged, %s: the reloaded analysis and wallet are shown', async (_name, answer) => {
    b.on('POST /orders', answer)
    purchase.openPurchaseDialog('gold')
    await purchase.buyWithGold()
    await flush()
    expect(shown).toEqual(unlockedP1)
    expect(purchase.state.actionSuccess).toBe('已解锁')
    expect(purchase.state.actionError).toBe('')
    expect(b.paths('GET')).toContain('/gold')
  })

  it('an unknown outcome with the analysis still locked shows the failure, with the wallet reloaded', async () => {
    b.on('POST /orders', { status: 504, code: 504, message: '网关超时' })
    b.on('GET /predictions/P1', { data: locked() })
    await purchase.buyWithGold()
    await flush()
    expect(purchase.state.actionError).toBe('网关超时')
    expect(shown?.accessState).toBe('LOCKED')
    expect(b.paths('GET')).toEqual(expect.arrayContaining(['/predictions/P1', '/gold']))
  })

  it('bought, but the unlocked analysis does not load: says so and offers no second purchase', async () => {
    b.on('POST /orders', { data: { orderNo: 'GO9' } })
    b.on('GET /predictions/P1', { status: 502, code: 502 })
    await purchase.buyWithGold()
    expect(purchase.state.actionSuccess).toBe('购买成功（订单 GO9），正文加载失败，请稍后重新打开')
    expect(purchase.held('P1')).toBe(true)
    await purchase.buyWithGold()
    expect(b.requests.filter((r) => r.path === '/orders')).toHaveLength(1)
  })

  it('a late reply never replaces another analysis the user has opened', async () => {
    let release: (v: unknown) => void = () => {}
    b.on('POST /orders', () => new Promise((r) => (release = () => r({ data: { orderNo: 'GO1' } }))))
    purchase.openPurchaseDialog('gold')
    const buying = purchase.buyWithGold()
    await flush()
    shown = locked({ id: 'P2' })
    release(null)
    await buying
    expect(shown.id).toBe('P2')
    expect(purchase.state.actionSuccess).toBe('')
  })
})

describe('coupon unlock', () => {
  it('unlocks, closes the row and refreshes the wallet', async () => {
    b.on('POST /predictions/P1/unlock-with-coupon', { data: unlockedP1 })
    purchase.state.couponRowOpen = true
    await purchase.useCoupon({ couponNo: 'CP1' })
    expect(b.requests[0].body).toEqual({ couponNo: 'CP1' })
    expect(purchase.state.couponRowOpen).toBe(false)
    expect(purchase.state.actionSuccess).toBe('已用券解锁，完整分析已展开')
  })

  it('103029 reloads and says it is unlocked', async () => {
    b.on('POST /predictions/P1/unlock-with-coupon', { code: 103029, message: 'x' })
    await purchase.useCoupon({ couponNo: 'CP1' })
    expect(purchase.state.actionSuccess).toBe('已解锁')
    expect(shown).toEqual(unlockedP1)
  })
})

describe('card payment', () => {
  const payReply = { data: { unlocked: false, payUrl: ' https://checkout.stripe.com/c/pay/PAY1 ', payNo: 'PAY1' } }
  const confirmed = (n: number) => b.requests.filter((r) => r.path.endsWith('/confirm')).length === n

  async function startPayment(): Promise<void> {
    b.on('POST /orders/content-payments', payReply)
    purchase.openPurchaseDialog('channel')
    expect(purchase.state.dialog).toBe('channel')
    await purchase.payByCard()
  }

  it('opens the page, keeps a pending record and confirms after 2 s', async () => {
    b.on('POST /orders/content-payments/PAY1/confirm', { data: { unlocked: true, status: 'PAID' } })
    await startPayment()
    expect(b.requests.find((r) => r.path === '/orders/content-payments')?.body).toEqual({ predictionId: 'P1' })
    expect(b.opened).toEqual(['https://checkout.stripe.com/c/pay/PAY1'])
    expect(purchase.state.phase).toBe('confirming')
    expect(purchase.state.phaseMessage).toBe('已打开支付页。完成支付后回到这里，会自动确认并解锁。')
    // Only this analysis's ways to pay are held; the background run leaves this payment to the panel.
    expect([purchase.held('P1'), purchase.held('P2')]).toEqual([true, false])
    expect(records.isWatched('PAY1')).toBe(true)
    expect(JSON.parse(localStorage.getItem(CONTENT_KEY)!)).toEqual([
      { payNo: 'PAY1', predictionId: 'P1', ts: T0, payUrl: 'https://checkout.stripe.com/c/pay/PAY1', account: 'demo' },
    ])
    await vi.advanceTimersByTimeAsync(1999)
    expect(confirmed(0)).toBe(true)
    await vi.advanceTimersByTimeAsync(1)
    await flush()
    expect(purchase.state.phase).toBe('idle')
    expect(purchase.state.actionSuccess).toBe('支付已确认，完整分析已展开')
    expect(shown).toEqual(unlockedP1)
    expect(localStorage.getItem(CONTENT_KEY)).toBeNull()
    await vi.advanceTimersByTimeAsync(60_000)
    expect([purchase.state.phase, purchase.state.phaseMessage]).toEqual(['idle', ''])
    expect(records.isWatched('PAY1')).toBe(false)
    expect(confirmed(1)).toBe(true)
  })

  it.each<[string, unknown]>([
    ['no payUrl', { unlocked: false, payUrl: '  ', payNo: 'PAY1' }],
    ['no payNo', { unlocked: false, payUrl: 'https://checkout.stripe.com/x' }],
    ['a payUrl that is not text', { unlocked: false, payUrl: 7, payNo: 'PAY1' }],
    ['an empty payNo', { unlocked: false, payUrl: 'https://checkout.stripe.com/x', payNo: '' }],
  ])('%s: the channel is unavailable and no browser opens', async (_name, data) => {
    b.on('POST /orders/content-payments', { data })
    purchase.openPurchaseDialog('channel')
    await purchase.payByCard()
    expect(purchase.state.actionError).toBe('支付通道暂不可用，请稍后重试或改用金币')
    expect(b.opened).toEqual([])
    expect(purchase.state.dialog).toBeNull()
  })

  it('unlocked at once: reloads without opening a page', async () => {
    b.on('POST /orders/content-payments', { data: { unlocked: true } })
    await purchase.payByCard()
    expect(b.opened).toEqual([])
    expect(purchase.state.actionSuccess).toBe('已解锁，完整分析已展开')
    expect(shown).toEqual(unlockedP1)
  })

  it.each<[number, string, string, number?]>([
    [104026, 'success', '已解锁'],
    [103029, 'success', '已解锁'],
    [103023, 'error', '该分析已停售，无法购买'],
    [104027, 'error', '该分析已停售，无法购买'],
    [500001, 'error', '下单失败'],
    // The outcome is unknown: the reloaded analysis tells.
    [502, 'success', '已解锁', 502],
  ])('error %i', async (code, where, text, status) => {
    b.on('POST /orders/content-payments', { ...(status === undefined ? {} : { status }), code, message: '下单失败' })
    purchase.openPurchaseDialog('channel')
    await purchase.payByCard()
    expect(where === 'success' ? purchase.state.actionSuccess : purchase.state.actionError).toBe(text)
    expect(purchase.state.dialog).toBeNull()
  })

  it('a page that fails to open shows the failure and leaves no pending record', async () => {
    b.failOpening('opener.open_url: address not on the allow-list: http://x')
    await startPayment()
    expect(purchase.state.actionError).toBe('opener.open_url: address not on the allow-list: http://x')
    expect(purchase.state.phase).toBe('idle')
    expect(localStorage.getItem(CONTENT_KEY)).toBeNull()
  })

  it.each<[string, unknown, string]>([
    ['FAILED with a reason', { status: 'FAILED', failReason: '银行卡支付未通过，未扣款' }, '银行卡支付未通过，未扣款'],
    ['FAILED without a reason', { status: 'FAILED' }, '支付未完成或已超时，未扣款；可重试或改用金币。'],
    ['FAILED with a reason that is no text', { status: 'FAILED', failReason: 5 }, '支付未完成或已超时，未扣款；可重试或改用金币。'],
    ['CLOSED without a reason', { status: 'CLOSED', failReason: null }, '支付未完成或已超时，未扣款；可重试或改用金币。'],
    ['expired', { expired: true, status: 'PENDING' }, '支付未完成或已超时，未扣款；可重试或改用金币。'],
  ])('the service ends it: %s', async (_name, data, message) => {
    b.on('POST /orders/content-payments/PAY1/confirm', { data })
    await startPayment()
    await vi.advanceTimersByTimeAsync(2000)
    await flush()
    expect(purchase.state.phase).toBe('failed')
    expect(purchase.state.phaseMessage).toBe(message)
    expect(purchase.held('P1')).toBe(false)
    expect(localStorage.getItem(CONTENT_KEY)).toBeNull()
    await vi.advanceTimersByTimeAsync(60_000)
    expect(confirmed(1)).toBe(true)
    expect(purchase.state.phase).toBe('failed')
  })

  // A 429 (Retry-After 5 s) holds the attempt at 5 s inside the cool-down, so it never reaches the relay.
  const EVERY = [2000, 5000, 10_000, 18_000, 28_000, 38_000, 48_000]
  it.each<[string, Parameters<FakeBridge['on']>[1], number[]]>([
    ['104029 every time', { code: 104029, message: '支付尚未确认' }, EVERY],
    ['HTTP 502', { status: 502, code: 502 }, EVERY],
    ['a rate limit', { status: 429, code: 429 }, EVERY.filter((t) => t !== 5000)],
    ['an unknown code', { code: 500123, message: 'x' }, EVERY],
    ['a reply saying it is still pending', { data: { unlocked: false, status: 'PENDING' } }, EVERY],
  ])('%s keeps waiting: 2, 3, 5, 8, 10, 10, 10 s, then "exhausted" with the record kept', async (_name, answer, relayedAt) => {
    b.on('POST /orders/content-payments/PAY1/confirm', answer)
    await startPayment()
    const at: number[] = []
    let seen = 0
    for (let t = 0; t <= 60_000; t += 500) {
      await vi.advanceTimersByTimeAsync(500)
      const n = b.requests.filter((r) => r.path.endsWith('/confirm')).length
      if (n > seen) at.push(t + 500), (seen = n)
    }
    expect(at).toEqual(relayedAt)
    expect(purchase.state.phase).toBe('exhausted')
    expect(purchase.state.phaseMessage).toBe('渠道暂未确认。若已完成支付，点「再次确认」；不会重复扣款。')
    expect(purchase.held('P1')).toBe(true)
    expect(localStorage.getItem(CONTENT_KEY)).not.toBeNull()
  })

  it('between attempts the bar offers "再次确认" (pending)', async () => {
    b.on('POST /orders/content-payments/PAY1/confirm', { code: 104029, message: 'x' })
    await startPayment()
    await vi.advanceTimersByTimeAsync(2000)
    await flush()
    expect(purchase.state.phase).toBe('pending')
    expect(purchase.state.phaseMessage).toBe('已打开支付页。完成支付后回到这里，会自动确认并解锁。')
    expect(purchase.held('P1')).toBe(true)
  })

  it('"再次确认" during an attempt runs one chain, and a reset stops it', async () => {
    let release: (v: unknown) => void = () => {}
    b.on('POST /orders/content-payments/PAY1/confirm', () => new Promise((r) => (release = () => r({ code: 104029, message: 'x' }))))
    await startPayment()
    await vi.advanceTimersByTimeAsync(2000)
    const slow = release
    b.on('POST /orders/content-payments/PAY1/confirm', { code: 104029, message: 'x' })
    await purchase.confirmAgain()
    slow(null)
    await flush()
    // One chain: the old attempt's reply schedules nothing.
    const before = b.requests.filter((r) => r.path.endsWith('/confirm')).length
    await vi.advanceTimersByTimeAsync(2000)
    expect(b.requests.filter((r) => r.path.endsWith('/confirm')).length).toBe(before + 1)
    purchase.resetPurchase()
    await vi.advanceTimersByTimeAsync(60_000)
    expect(b.requests.filter((r) => r.path.endsWith('/confirm')).length).toBe(before + 1)
    expect(purchase.state.phase).toBe('idle')
  })

  it.each<[string, unknown]>([
    ['a success', { data: { unlocked: true } }],
    ['a failure', { data: { status: 'FAILED', failReason: '未扣款' } }],
    ['an unknown pay number', { code: 104030, message: '支付单不存在' }],
  ])('%s after leaving for another analysis does not replace or announce on it', async (_name, answer) => {
    let release: (v: unknown) => void = () => {}
    b.on('POST /orders/content-payments/PAY1/confirm', () => new Promise((r) => (release = () => r(answer))))
    await startPayment()
    await vi.advanceTimersByTimeAsync(2000)
    purchase.resetPurchase()
    shown = locked({ id: 'P2' })
    release(null)
    await flush()
    expect(shown.id).toBe('P2')
    expect(purchase.state.actionSuccess).toBe('')
    expect([purchase.state.phase, purchase.state.phaseMessage]).toEqual(['idle', ''])
  })

  it('resumes within 30 minutes, not after 31; "再次确认" after 30 minutes hides the bar', async () => {
    b.on('POST /orders/content-payments/PAY1/confirm', { code: 104029, message: 'x' })
    await startPayment()
    purchase.resetPurchase()
    vi.setSystemTime(T0 + 20 * 60_000)
    await purchase.resumePendingPayment('P1')
    expect(purchase.state.phase).toBe('confirming')
    expect(purchase.state.phaseMessage).toBe('检测到未确认的支付单，正在确认…')
    expect(confirmed(1)).toBe(true)
    expect(records.isWatched('PAY1')).toBe(true)
    purchase.resetPurchase()
    expect(records.isWatched('PAY1')).toBe(false)
    vi.setSystemTime(T0 + 31 * 60_000)
    await purchase.resumePendingPayment('P1')
    expect(purchase.state.phase).toBe('idle')
    purchase.state.phase = 'exhausted'
    await purchase.confirmAgain()
    expect(purchase.state.phase).toBe('idle')
    expect(purchase.state.phaseMessage).toBe('')
  })

  const ordersPosted = () => b.requests.filter((r) => r.method === 'POST' && r.path === '/orders').length
  const paymentsCreated = () => b.requests.filter((r) => r.path === '/orders/content-payments').length

  it('card then gold: the gold purchase is held while the card payment is open, and goes on once the service says it was not paid', async () => {
    b.on('POST /orders/content-payments/PAY1/confirm', { code: 104029, message: '支付尚未确认' })
    b.on('POST /orders', { data: { orderNo: 'GO7' } })
    await startPayment()
    expect(purchase.held('P1')).toBe(true)
    await purchase.buyWithGold()
    expect(ordersPosted()).toBe(0)
    // The bar went away (the user left and came back): the gold press asks about the card payment first.
    purchase.resetPurchase()
    expect(purchase.held('P1')).toBe(false)
    // Gold opens its own dialog; only a card press resumes the card payment.
    purchase.openPurchaseDialog('gold')
    expect(purchase.state.dialog).toBe('gold')
    await purchase.buyWithGold()
    expect(ordersPosted()).toBe(0)
    expect(purchase.state.actionError).toBe('该分析有一笔银行卡支付尚未确认；确认未支付前不能改用其他方式，以免重复扣款。')
    expect(purchase.state.phase).toBe('confirming')
    // The service closes the unpaid page: now gold may buy it, once.
    b.on('POST /orders/content-payments/PAY1/confirm', { data: { unlocked: false, status: 'CLOSED', expired: true } })
    purchase.resetPurchase()
    await purchase.buyWithGold()
    expect(ordersPosted()).toBe(1)
    expect(purchase.state.actionSuccess).toBe('购买成功（订单 GO7），完整分析已展开')
  })

  it.each<[string, () => Promise<void>]>([
    ['gold', () => purchase.buyWithGold()],
    ['a coupon', () => purchase.useCoupon({ couponNo: 'CP1' })],
    ['the card again', () => purchase.payByCard()],
  ])('paid on the card page, then %s: the analysis unlocks from the card payment, nothing is charged again', async (_name, pay) => {
    b.on('POST /orders/content-payments/PAY1/confirm', { code: 104029, message: 'x' })
    await startPayment()
    purchase.resetPurchase()
    b.on('POST /orders/content-payments/PAY1/confirm', { data: { unlocked: true, status: 'PAID' } })
    await pay()
    expect(ordersPosted()).toBe(0)
    expect(b.paths('POST')).not.toContain('/predictions/P1/unlock-with-coupon')
    expect(paymentsCreated()).toBe(1)
    expect(b.opened).toHaveLength(1)
    expect(purchase.state.actionSuccess).toBe('支付已确认，完整分析已展开')
    expect(purchase.state.actionError).toBe('')
    expect(purchase.state.phase).toBe('idle')
    expect(shown).toEqual(unlockedP1)
    expect(localStorage.getItem(CONTENT_KEY)).toBeNull()
  })

  it('a second card press resumes the open payment: its page again, no second payment', async () => {
    b.on('POST /orders/content-payments/PAY1/confirm', { code: 104029, message: 'x' })
    await startPayment()
    await vi.advanceTimersByTimeAsync(60_000)
    expect(purchase.state.phase).toBe('exhausted')
    purchase.openPurchaseDialog('channel')
    expect(purchase.state.dialog).toBeNull()
    await flush()
    expect(paymentsCreated()).toBe(1)
    expect(b.opened).toEqual(['https://checkout.stripe.com/c/pay/PAY1', 'https://checkout.stripe.com/c/pay/PAY1'])
    expect(purchase.state.phase).toBe('confirming')
    expect(purchase.state.phaseMessage).toBe('已打开支付页。完成支付后回到这里，会自动确认并解锁。')
    b.on('POST /orders/content-payments/PAY1/confirm', { data: { unlocked: true } })
    await vi.advanceTimersByTimeAsync(2000)
    await flush()
    expect(purchase.state.actionSuccess).toBe('支付已确认，完整分析已展开')
  })

  const kept = (payNo: string, minutesAgo: number, payUrl?: string) => ({
    payNo,
    predictionId: 'P1',
    ts: T0 - minutesAgo * 60_000,
    account: 'demo',
    ...(payUrl === undefined ? {} : { payUrl }),
  })

  it.each<[string, Parameters<FakeBridge['on']>[1], number]>([
    ['expired', { data: { unlocked: false, expired: true, status: 'PENDING' } }, 1],
    ['FAILED', { data: { unlocked: false, status: 'FAILED' } }, 1],
    ['CLOSED', { data: { unlocked: false, status: 'CLOSED' } }, 1],
    ['an unknown pay number (104030)', { code: 104030, message: '支付单不存在' }, 1],
    ['still pending', { data: { unlocked: false, status: 'PENDING' } }, 0],
    ['a failed request', { status: 502, code: 502 }, 0],
  ])('gold after a card page the service calls %s', async (_name, answer, orders) => {
    localStorage.setItem(CONTENT_KEY, JSON.stringify([kept('PAYK', 40, 'https://checkout.stripe.com/c/pay/PAYK')]))
    b.on('POST /orders/content-payments/PAYK/confirm', answer)
    b.on('POST /orders', { data: { orderNo: 'GO5' } })
    await purchase.buyWithGold()
    expect(ordersPosted()).toBe(orders)
    expect(localStorage.getItem(CONTENT_KEY) === null).toBe(orders === 1)
    expect(purchase.state.actionError).toBe(orders === 1 ? '' : '该分析有一笔银行卡支付尚未确认；确认未支付前不能改用其他方式，以免重复扣款。')
  })

  it('a card payment found paid by a purchase after leaving says nothing on the new analysis', async () => {
    localStorage.setItem(CONTENT_KEY, JSON.stringify([kept('PAYK', 40)]))
    let release: (v: unknown) => void = () => {}
    b.on('POST /orders/content-payments/PAYK/confirm', () => new Promise((r) => (release = () => r({ data: { unlocked: true } }))))
    const buying = purchase.buyWithGold()
    await flush()
    shown = locked({ id: 'P2' })
    release(null)
    await buying
    await flush()
    expect(purchase.state.actionSuccess).toBe('')
    expect(shown.id).toBe('P2')
    expect(localStorage.getItem(CONTENT_KEY)).toBeNull()
  })

  it.each<[string, ReturnType<typeof kept>[], string | null, string[], string, string]>([
    [
      'the newest page',
      [kept('PAYA', 20, 'https://checkout.stripe.com/c/pay/A'), kept('PAYB', 10, 'https://checkout.stripe.com/c/pay/B')],
      null,
      ['https://checkout.stripe.com/c/pay/B'],
      '已打开支付页。完成支付后回到这里，会自动确认并解锁。',
      '',
    ],
    [
      'the newest page there is',
      [kept('PAYA', 20, 'https://checkout.stripe.com/c/pay/A'), kept('PAYB', 10)],
      null,
      ['https://checkout.stripe.com/c/pay/A'],
      '已打开支付页。完成支付后回到这里，会自动确认并解锁。',
      '',
    ],
    ['no page when none was kept', [kept('PAYA', 20)], null, [], '检测到未确认的支付单，正在确认…', ''],
    [
      'a page that fails to open',
      [kept('PAYA', 20, 'https://checkout.stripe.com/c/pay/A')],
      'opener.open_url: refused',
      [],
      '检测到未确认的支付单，正在确认…',
      'opener.open_url: refused',
    ],
  ])('a card press with payments still open reopens %s and confirms them all', async (_name, open, failure, pages, message, error) => {
    localStorage.setItem(CONTENT_KEY, JSON.stringify(open))
    for (const r of open) b.on(`POST /orders/content-payments/${r.payNo}/confirm`, { code: 104029, message: 'x' })
    b.failOpening(failure)
    purchase.openPurchaseDialog('channel')
    await flush()
    expect(b.opened).toEqual(pages)
    expect([purchase.state.phase, purchase.state.phaseMessage, purchase.state.actionError]).toEqual(['confirming', message, error])
    expect(paymentsCreated()).toBe(0)
    expect(open.map((r) => records.isWatched(r.payNo))).toEqual(open.map(() => true))
    await vi.advanceTimersByTimeAsync(2000)
    expect(confirmed(open.length * 2)).toBe(true)
  })

  it('a run ends the payments the service ends, keeps confirming the others, and names the first reason of its last attempt', async () => {
    localStorage.setItem(CONTENT_KEY, JSON.stringify([kept('PAYA', 20), kept('PAYD', 15), kept('PAYB', 10), kept('PAYC', 5)]))
    b.on('POST /orders/content-payments/PAYA/confirm', { data: { status: 'FAILED', failReason: '第一笔未扣款' } })
    b.on('POST /orders/content-payments/PAYD/confirm', { code: 104030, message: '支付单不存在' })
    b.on('POST /orders/content-payments/PAYB/confirm', { code: 104029, message: 'x' })
    b.on('POST /orders/content-payments/PAYC/confirm', { data: { unlocked: false, status: 'PENDING' } })
    await purchase.resumePendingPayment('P1')
    expect(purchase.state.phase).toBe('confirming')
    expect(JSON.parse(localStorage.getItem(CONTENT_KEY)!).map((r: { payNo: string }) => r.payNo)).toEqual(['PAYB', 'PAYC'])
    b.on('POST /orders/content-payments/PAYB/confirm', { data: { status: 'FAILED', failReason: '第二笔未扣款' } })
    b.on('POST /orders/content-payments/PAYC/confirm', { data: { status: 'CLOSED', failReason: '第三笔未扣款' } })
    await vi.advanceTimersByTimeAsync(2000)
    await flush()
    expect(b.paths('POST').filter((p) => p.endsWith('/confirm')).slice(4)).toEqual([
      '/orders/content-payments/PAYB/confirm',
      '/orders/content-payments/PAYC/confirm',
    ])
    expect([purchase.state.phase, purchase.state.phaseMessage]).toEqual(['failed', '第二笔未扣款'])
    expect(localStorage.getItem(CONTENT_KEY)).toBeNull()
  })

  it('signed out, the card dialog opens and no payment of anyone is resumed', async () => {
    localStorage.setItem(CONTENT_KEY, JSON.stringify([kept('PAYA', 20, 'https://checkout.stripe.com/c/pay/A')]))
    await (await import('../core/session')).setSession(null)
    purchase.openPurchaseDialog('channel')
    expect(purchase.state.dialog).toBe('channel')
    expect(b.requests.filter((r) => r.path.startsWith('/orders'))).toEqual([])
  })

  it('a second press while the payment is being created creates nothing more', async () => {
    let release: (v: unknown) => void = () => {}
    b.on('POST /orders/content-payments', () => new Promise((r) => (release = () => r(payReply))))
    const first = purchase.payByCard()
    await flush()
    await purchase.payByCard()
    release(null)
    await first
    expect(paymentsCreated()).toBe(1)
    expect(b.opened).toEqual(['https://checkout.stripe.com/c/pay/PAY1'])
  })

  it.each<[string, Parameters<FakeBridge['on']>[1]]>([
    ['unlocked at once', { data: { unlocked: true } }],
    ['no page', { data: { unlocked: false, payUrl: '', payNo: 'PAY1' } }],
    ['a closed sale', { code: 104027, message: 'closed' }],
  ])('a card reply after leaving for another analysis (%s) says nothing on it', async (_name, answer) => {
    let release: (v: unknown) => void = () => {}
    b.on('POST /orders/content-payments', () => new Promise((r) => (release = () => r(typeof answer === 'function' ? null : answer))))
    const paying = purchase.payByCard()
    await flush()
    shown = locked({ id: 'P2' })
    release(null)
    await paying
    await flush()
    expect([purchase.state.actionSuccess, purchase.state.actionError]).toEqual(['', ''])
    expect(shown.id).toBe('P2')
  })

  it('a storage that refuses writes changes nothing: the run confirms its own payment', async () => {
    // A storage that reads but refuses writes. (A spy on Storage's methods is
    // not enough: once used, the test DOM's storage keeps its own.)
    const real = localStorage
    const refuse = () => {
      throw new DOMException('full', 'QuotaExceededError')
    }
    vi.stubGlobal('localStorage', { getItem: (key: string) => real.getItem(key), setItem: refuse, removeItem: refuse })
    try {
      b.on('POST /orders/content-payments/PAY1/confirm', { code: 104029, message: 'x' })
      await startPayment()
      expect(real.getItem(CONTENT_KEY)).toBeNull()
      await vi.advanceTimersByTimeAsync(60_000)
      expect(confirmed(7)).toBe(true)
      expect(purchase.state.phase).toBe('exhausted')
      b.on('POST /orders/content-payments/PAY1/confirm', { data: { unlocked: true } })
      await purchase.confirmAgain()
      await flush()
      expect(purchase.state.actionSuccess).toBe('支付已确认，完整分析已展开')
      expect(shown).toEqual(unlockedP1)
    } finally {
      vi.unstubAllGlobals()
    }
  })

  it.each<[string, () => void]>([
    ['another analysis is shown', () => (purchase.resetPurchase(), (shown = locked({ id: 'P2' })))],
    ['the panel went away', () => purchase.dispose()],
  ])('a payment created after %s opens nothing and keeps its record', async (_name, leave) => {
    let release: (v: unknown) => void = () => {}
    b.on('POST /orders/content-payments', () => new Promise((r) => (release = () => r(payReply))))
    b.on('POST /orders/content-payments/PAY1/confirm', { code: 104029, message: 'x' })
    const paying = purchase.payByCard()
    await flush()
    leave()
    release(null)
    await paying
    await vi.advanceTimersByTimeAsync(60_000)
    expect(b.opened).toEqual([])
    expect(confirmed(0)).toBe(true)
    expect(purchase.state.phase).toBe('idle')
    expect(purchase.state.actionError).toBe('')
    expect(JSON.parse(localStorage.getItem(CONTENT_KEY)!).map((r: { payNo: string }) => r.payNo)).toEqual(['PAY1'])
  })

  it('reopening the analysis after leaving mid-creation resumes the kept payment', async () => {
    let release: (v: unknown) => void = () => {}
    b.on('POST /orders/content-payments', () => new Promise((r) => (release = () => r(payReply))))
    b.on('POST /orders/content-payments/PAY1/confirm', { code: 104029, message: 'x' })
    const paying = purchase.payByCard()
    await flush()
    purchase.resetPurchase()
    shown = locked({ id: 'P2' })
    release(null)
    await paying
    shown = locked()
    await purchase.resumePendingPayment('P1')
    expect(purchase.state.phase).toBe('confirming')
    expect(confirmed(1)).toBe(true)
  })

  it("a record of another account is not this account's to confirm", async () => {
    localStorage.setItem(CONTENT_KEY, JSON.stringify([{ payNo: 'PAYX', predictionId: 'P1', ts: T0, account: 'other' }]))
    await purchase.resumePendingPayment('P1')
    expect(purchase.state.phase).toBe('idle')
    expect(b.requests).toHaveLength(0)
    b.on('POST /orders', { data: { orderNo: 'GO8' } })
    await purchase.buyWithGold()
    expect(ordersPosted()).toBe(1)
  })

  it('an unknown pay number (104030) ends the record at once instead of exhausting', async () => {
    b.on('POST /orders/content-payments/PAY1/confirm', { code: 104030, message: '支付单不存在' })
    await startPayment()
    await vi.advanceTimersByTimeAsync(2000)
    await flush()
    expect(purchase.state.phase).toBe('failed')
    expect(purchase.state.phaseMessage).toBe('支付单不存在')
    expect(localStorage.getItem(CONTENT_KEY)).toBeNull()
    await vi.advanceTimersByTimeAsync(60_000)
    expect(confirmed(1)).toBe(true)
  })

  it('unreadable pending records count as absent', async () => {
    localStorage.setItem(CONTENT_KEY, '{not json')
    await purchase.resumePendingPayment('P1')
    localStorage.setItem(CONTENT_KEY, JSON.stringify({ payNo: 'PAY1', ts: T0 }))
    await purchase.resumePendingPayment('P1')
    expect(purchase.state.phase).toBe('idle')
    expect(b.requests).toHaveLength(0)
  })
})

describe('recharge', () => {
  it.each<[unknown, number | null]>([
    [2.6, 300],
    [10, 1000],
    [0.4, null],
    [-1, null],
    ['', null],
  ])('amount %j', async (amount, cents) => {
    b.on('POST /wallet/recharges', { data: { payUrl: 'https://checkout.stripe.com/c/pay/RC1', orderNo: 'RC1' } })
    purchase.state.recharge.amount = amount as number
    await purchase.goToRecharge()
    if (cents === null) {
      expect(purchase.state.recharge.message).toBe('请输入正整数金额')
      expect(b.requests).toHaveLength(0)
    } else {
      expect(b.requests[0].body).toEqual({ amountCents: cents, channel: 'STRIPE' })
      expect(b.opened).toEqual(['https://checkout.stripe.com/c/pay/RC1'])
      expect(purchase.state.recharge.message).toBe('已打开支付页。完成支付后回到这里点「我已支付」确认到账（到账数量以入账为准）。')
    }
  })

  it.each([1e20, 10_001])('an amount above one recharge (%d coins) is refused with the limit, and nothing is requested', async (amount) => {
    purchase.state.recharge.amount = amount
    await purchase.goToRecharge()
    expect(purchase.state.recharge.message).toBe('单次充值最多 10,000 金币')
    expect(b.requests).toHaveLength(0)
  })

  it.each<[string, unknown]>([
    ['no payUrl', { orderNo: 'RC1' }],
    ['a blank payUrl', { payUrl: '  ', orderNo: 'RC1' }],
    ['no orderNo', { payUrl: 'https://checkout.stripe.com/c/pay/RC1' }],
    ['an empty orderNo', { payUrl: 'https://checkout.stripe.com/c/pay/RC1', orderNo: '' }],
    ['an orderNo that is not a text', { payUrl: 'https://checkout.stripe.com/c/pay/RC1', orderNo: 7 }],
  ])('with %s the channel is unavailable', async (_name, reply) => {
    b.on('POST /wallet/recharges', { data: reply })
    await purchase.goToRecharge()
    expect(purchase.state.recharge.message).toBe('充值通道暂不可用，请稍后重试')
    expect(b.opened).toEqual([])
    expect(localStorage.getItem(RECHARGE_KEY)).toBeNull()
  })

  it('a page that fails to open shows the failure and leaves no pending record', async () => {
    b.on('POST /wallet/recharges', { data: { payUrl: 'https://checkout.stripe.com/c/pay/RC1', orderNo: 'RC1' } })
    b.failOpening('opener.open_url: refused')
    await purchase.goToRecharge()
    expect(purchase.state.recharge).toMatchObject({ message: 'opener.open_url: refused', busy: false })
    expect(localStorage.getItem(RECHARGE_KEY)).toBeNull()
    purchase.openRecharge()
    await purchase.confirmRecharge()
    expect(purchase.state.recharge.message).toBe('没有待确认的充值单')
  })

  it('a second press while the recharge is being created creates nothing more; the old message goes at once', async () => {
    purchase.state.recharge.amount = ''
    await purchase.goToRecharge()
    expect(purchase.state.recharge.message).toBe('请输入正整数金额')
    let release: () => void = () => {}
    b.on('POST /wallet/recharges', () => new Promise((r) => (release = () => r({ data: { payUrl: 'https://checkout.stripe.com/c/pay/RC1', orderNo: 'RC1' } }))))
    purchase.state.recharge.amount = 10
    const first = purchase.goToRecharge()
    await flush()
    expect(purchase.state.recharge).toMatchObject({ busy: true, message: '' })
    await purchase.goToRecharge()
    release()
    await first
    expect(b.paths('POST')).toEqual(['/wallet/recharges'])
    expect(b.opened).toEqual(['https://checkout.stripe.com/c/pay/RC1'])
    expect(purchase.state.recharge.busy).toBe(false)
  })

  it('a second "我已支付" while capturing captures nothing twice', async () => {
    localStorage.setItem(RECHARGE_KEY, JSON.stringify([{ orderNo: 'RC1', ts: T0 - 60_000, account: 'demo' }]))
    let release: () => void = () => {}
    b.on('POST /wallet/recharges/RC1/capture', () => new Promise((r) => (release = () => r({ data: null }))))
    purchase.openRecharge()
    const first = purchase.confirmRecharge()
    await flush()
    expect(purchase.state.recharge.busy).toBe(true)
    await purchase.confirmRecharge()
    release()
    await first
    expect(b.paths('POST')).toEqual(['/wallet/recharges/RC1/capture'])
    expect(purchase.state.recharge).toMatchObject({ open: false, busy: false })
  })

  it.each<[string, object, boolean]>([
    ['nothing started in 30 minutes', { orderNo: 'RC0', ts: T0 - 31 * 60_000 }, true],
    ["signed out, with another account's recharge", { orderNo: 'RC0', ts: T0 - 60_000, account: 'demo' }, false],
  ])('"我已支付" with %s', async (_name, record, signedIn) => {
    localStorage.setItem(RECHARGE_KEY, JSON.stringify(record))
    if (!signedIn) await (await import('../core/session')).setSession(null)
    await purchase.confirmRecharge()
    expect(purchase.state.recharge.message).toBe('没有待确认的充值单')
    expect(b.paths('POST')).toEqual([])
  })

  it('an order the service does not know (106603) ends there, with its message', async () => {
    localStorage.setItem(RECHARGE_KEY, JSON.stringify([{ orderNo: 'RC1', ts: T0 - 60_000, account: 'demo' }]))
    b.on('POST /wallet/recharges/RC1/capture', { code: 106603, message: '充值单不存在' })
    purchase.openRecharge()
    await purchase.confirmRecharge()
    expect(purchase.state.recharge).toMatchObject({ open: true, message: '充值单不存在' })
    expect(localStorage.getItem(RECHARGE_KEY)).toBeNull()
  })

  it('captures every opened recharge; a second page never loses the first', async () => {
    let n = 0
    b.on('POST /wallet/recharges', () => ({ data: { payUrl: `https://checkout.stripe.com/c/pay/RC${++n}`, orderNo: `RC${n}` } }))
    purchase.openRecharge()
    await purchase.goToRecharge()
    await purchase.goToRecharge()
    b.on('POST /wallet/recharges/RC1/capture', { code: 106602, message: '渠道尚未确认收款' })
    b.on('POST /wallet/recharges/RC2/capture', { data: null })
    await purchase.confirmRecharge()
    expect(purchase.state.recharge).toMatchObject({ open: false, message: '' })
    expect(purchase.state.actionSuccess).toBe('充值已到账')
    expect(JSON.parse(localStorage.getItem(RECHARGE_KEY)!).map((r: { orderNo: string }) => r.orderNo)).toEqual(['RC1'])
    purchase.openRecharge()
    await purchase.confirmRecharge()
    expect(purchase.state.recharge.message).toBe('渠道尚未确认收款；若已支付请稍后再点一次（不会重复入账）。')
    expect(purchase.state.recharge.open).toBe(true)
  })

  it('closing keeps the amount and the pending record', async () => {
    b.on('POST /wallet/recharges', { data: { payUrl: 'https://checkout.stripe.com/c/pay/RC1', orderNo: 'RC1' } })
    purchase.openRecharge()
    purchase.state.recharge.amount = 20
    await purchase.goToRecharge()
    purchase.closeRecharge()
    expect(purchase.state.recharge).toMatchObject({ open: false, message: '', amount: 20 })
    expect(localStorage.getItem(RECHARGE_KEY)).not.toBeNull()
  })
})
