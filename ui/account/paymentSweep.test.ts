import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createFakeBridge, type FakeBridge } from './fakeBridge'

const bridge = vi.hoisted(() => ({ current: null as unknown as FakeBridge }))
vi.mock('../core/shell', () => ({
  invoke: (name: string, args?: Record<string, unknown>) => bridge.current.invoke(name, args),
  openUrl: (url: string) => bridge.current.openUrl(url),
}))

const T0 = Date.parse('2026-03-01T08:00:00Z')
const H = 3_600_000
const CONTENT_KEY = 'aa-viewer-content-pay-pending'
const RECHARGE_KEY = 'aa-viewer-recharge-pending'
let b: FakeBridge
let stop: () => void = () => {}
type Sweep = typeof import('./paymentSweep')
let S: Sweep

const flush = async () => {
  for (let i = 0; i < 200; i++) await Promise.resolve()
}
const stored = (key: string, field: string) =>
  (JSON.parse(localStorage.getItem(key) ?? '[]') as Record<string, unknown>[]).map((r) => r[field])
const confirms = () => b.paths('POST').filter((p) => p.endsWith('/confirm'))

beforeEach(async () => {
  vi.resetModules()
  vi.useFakeTimers()
  vi.setSystemTime(T0)
  localStorage.clear()
  b = createFakeBridge()
  bridge.current = b
  // Paid two hours ago and never confirmed; still unpaid; another account's; unknown to the service;
  // expired, failed and closed, each on its own; answered but not paid yet.
  localStorage.setItem(
    CONTENT_KEY,
    JSON.stringify([
      { payNo: 'PAID1', predictionId: 'P1', ts: T0 - 2 * H, account: 'demo' },
      { payNo: 'OPEN1', predictionId: 'P2', ts: T0 - 60_000, account: 'demo' },
      { payNo: 'THEIRS', predictionId: 'P3', ts: T0 - 60_000, account: 'other' },
      { payNo: 'GONE1', predictionId: 'P4', ts: T0 - 60_000, account: 'demo' },
      { payNo: 'EXPIRED1', predictionId: 'P5', ts: T0 - 60_000, account: 'demo' },
      { payNo: 'FAILED1', predictionId: 'P6', ts: T0 - 60_000, account: 'demo' },
      { payNo: 'CLOSED1', predictionId: 'P7', ts: T0 - 60_000, account: 'demo' },
      { payNo: 'WAIT1', predictionId: 'P8', ts: T0 - 60_000, account: 'demo' },
    ]),
  )
  // Paid; unknown to the service; not yet paid.
  localStorage.setItem(
    RECHARGE_KEY,
    JSON.stringify([
      { orderNo: 'RC1', ts: T0 - 3 * H, account: 'demo' },
      { orderNo: 'RC2', ts: T0 - 60_000, account: 'demo' },
      { orderNo: 'RC3', ts: T0 - 60_000, account: 'demo' },
    ]),
  )
  b.on('POST /orders/content-payments/PAID1/confirm', { data: { unlocked: true, status: 'PAID' } })
  b.on('POST /orders/content-payments/OPEN1/confirm', { code: 104029, message: '支付尚未确认' })
  b.on('POST /orders/content-payments/GONE1/confirm', { code: 104030, message: '支付单不存在' })
  b.on('POST /orders/content-payments/EXPIRED1/confirm', { data: { unlocked: false, expired: true, status: 'PENDING' } })
  b.on('POST /orders/content-payments/FAILED1/confirm', { data: { unlocked: false, status: 'FAILED', failReason: '卡被拒绝' } })
  b.on('POST /orders/content-payments/CLOSED1/confirm', { data: { unlocked: false, status: 'CLOSED' } })
  b.on('POST /orders/content-payments/WAIT1/confirm', { data: { unlocked: false, expired: false, status: 'PENDING' } })
  b.on('POST /wallet/recharges/RC1/capture', { data: null })
  b.on('POST /wallet/recharges/RC2/capture', { code: 106603, message: '充值单不存在' })
  b.on('POST /wallet/recharges/RC3/capture', { code: 106602, message: '渠道尚未确认收款' })
  S = await import('./paymentSweep')
})

afterEach(() => {
  stop()
  vi.useRealTimers()
})

describe('background confirmation', () => {
  it("at start confirms every record of the signed-in account, however old, and ends only those the service answered for", async () => {
    await (await import('../core/session')).restoreSession()
    stop = S.startPaymentSweep()
    await flush()
    expect(confirms()).toEqual([
      '/orders/content-payments/PAID1/confirm',
      '/orders/content-payments/OPEN1/confirm',
      '/orders/content-payments/GONE1/confirm',
      '/orders/content-payments/EXPIRED1/confirm',
      '/orders/content-payments/FAILED1/confirm',
      '/orders/content-payments/CLOSED1/confirm',
      '/orders/content-payments/WAIT1/confirm',
    ])
    expect(b.paths('POST').filter((p) => p.startsWith('/wallet/'))).toEqual([
      '/wallet/recharges/RC1/capture',
      '/wallet/recharges/RC2/capture',
      '/wallet/recharges/RC3/capture',
    ])
    expect(stored(CONTENT_KEY, 'payNo')).toEqual(['OPEN1', 'THEIRS', 'WAIT1'])
    expect(stored(RECHARGE_KEY, 'orderNo')).toEqual(['RC3'])
    expect(S.paymentNotice.seq).toBe(2)
    expect(S.paymentNotice.text).toBe('后台已确认一笔充值，金币已到账')
  })

  it('keeps asking every minute while a payment is open (not when only the tokens are renewed), tells when it succeeds, and stops when stopped', async () => {
    const session = await import('../core/session')
    localStorage.removeItem(RECHARGE_KEY)
    await session.restoreSession()
    stop = S.startPaymentSweep()
    await flush()
    b.on('POST /auth/refresh', { data: { accessToken: 'at2', refreshToken: 'rt2', expiresIn: 3600 } })
    await session.refreshSession()
    await flush()
    expect(confirms().filter((p) => p.includes('OPEN1'))).toHaveLength(1)
    b.on('POST /orders/content-payments/OPEN1/confirm', { data: { unlocked: true } })
    await vi.advanceTimersByTimeAsync(60_000)
    await flush()
    expect(confirms().filter((p) => p.includes('OPEN1'))).toHaveLength(2)
    expect(S.paymentNotice.text).toBe('后台已确认一笔银行卡支付，对应分析已解锁')
    expect(S.paymentNotice.predictionId).toBe('P2')
    expect(stored(CONTENT_KEY, 'payNo')).toEqual(['THEIRS', 'WAIT1'])
    await vi.advanceTimersByTimeAsync(S.NOTICE_MS)
    expect(S.paymentNotice.text).toBe('')
    // WAIT1 is still open, so only stopping keeps the next minute quiet.
    stop()
    const sent = b.requests.length
    await vi.advanceTimersByTimeAsync(S.SWEEP_INTERVAL_MS)
    expect(b.requests).toHaveLength(sent)
  })

  it('a notice lasts its full time from the latest success', async () => {
    S.announcePayment(S.SWEEP_TEXT.content, 'P1')
    await vi.advanceTimersByTimeAsync(20_000)
    S.announcePayment(S.SWEEP_TEXT.recharge, null)
    await vi.advanceTimersByTimeAsync(S.NOTICE_MS - 1)
    expect(S.paymentNotice).toMatchObject({ text: S.SWEEP_TEXT.recharge, seq: 2, predictionId: null })
    await vi.advanceTimersByTimeAsync(1)
    expect(S.paymentNotice.text).toBe('')
  })

  /** Signed in and sweeping, with PAID1's confirmation held until `answer()`. */
  async function sweepWithHeldConfirm() {
    const session = await import('../core/session')
    let release!: () => void
    b.on('POST /orders/content-payments/PAID1/confirm', () => new Promise((resolve) => (release = () => resolve({ data: { unlocked: true } }))))
    await session.restoreSession()
    stop = S.startPaymentSweep()
    await flush()
    return { session, answer: () => release() }
  }

  it('a pass stops at a sign-out', async () => {
    const { session, answer } = await sweepWithHeldConfirm()
    await session.logout()
    answer()
    await flush()
    expect(b.paths('POST')).toEqual(['/orders/content-payments/PAID1/confirm', '/auth/logout'])
  })

  it('a pass asked for while one runs follows it, once', async () => {
    const { answer } = await sweepWithHeldConfirm()
    await vi.advanceTimersByTimeAsync(S.SWEEP_INTERVAL_MS)
    expect(confirms()).toEqual(['/orders/content-payments/PAID1/confirm'])
    answer()
    await flush()
    // The first pass, then the one the minute asked for (PAID1 has ended by then).
    expect(confirms().filter((p) => p.includes('PAID1'))).toHaveLength(1)
    expect(confirms().filter((p) => p.includes('OPEN1'))).toHaveLength(2)
  })

  it('runs after a sign-in, for the account that signed in, and every minute while only a recharge is open', async () => {
    const session = await import('../core/session')
    localStorage.setItem(RECHARGE_KEY, JSON.stringify([{ orderNo: 'RCX', ts: T0 - 60_000, account: 'other' }]))
    stop = S.startPaymentSweep()
    await flush()
    expect(b.requests).toHaveLength(0)
    expect(S.paymentNotice).toMatchObject({ text: '', seq: 0 })
    b.on('POST /auth/login', { data: { accessToken: 'at2', refreshToken: 'rt2', expiresIn: 3600 } })
    b.on('POST /orders/content-payments/THEIRS/confirm', { data: { unlocked: true } })
    b.on('POST /wallet/recharges/RCX/capture', { code: 106602, message: '渠道尚未确认收款' })
    await session.login('other', 'pw')
    await flush()
    expect(confirms()).toEqual(['/orders/content-payments/THEIRS/confirm'])
    expect(b.requests.at(-1)?.token).toBe('at2')
    await vi.advanceTimersByTimeAsync(S.SWEEP_INTERVAL_MS)
    expect(b.paths('POST').filter((p) => p.startsWith('/wallet/'))).toEqual(['/wallet/recharges/RCX/capture', '/wallet/recharges/RCX/capture'])
  })

  it('leaves a payment a panel is confirming, and recharges an open dialog answers for, to them', async () => {
    const records = await import('./pendingRecords')
    const unwatch = records.watchPayments(['OPEN1'])
    const unwatchRecharges = records.watchRecharges()
    await (await import('../core/session')).restoreSession()
    stop = S.startPaymentSweep()
    await flush()
    expect(confirms()).not.toContain('/orders/content-payments/OPEN1/confirm')
    expect(b.paths('POST')).not.toContain('/wallet/recharges/RC1/capture')
    unwatch()
    unwatchRecharges()
    await vi.advanceTimersByTimeAsync(60_000)
    expect(confirms()).toContain('/orders/content-payments/OPEN1/confirm')
    expect(b.paths('POST')).toContain('/wallet/recharges/RC1/capture')
  })
})
