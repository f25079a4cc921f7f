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
  for (let i = 0; i < 40; i++) await Promise.resolve()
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
  // Paid two hours ago and never confirmed; still unpaid; another account's; unknown to the service.
  localStorage.setItem(
    CONTENT_KEY,
    JSON.stringify([
      { payNo: 'PAID1', predictionId: 'P1', ts: T0 - 2 * H, account: 'demo' },
      { payNo: 'OPEN1', predictionId: 'P2', ts: T0 - 60_000, account: 'demo' },
      { payNo: 'THEIRS', predictionId: 'P3', ts: T0 - 60_000, account: 'other' },
      { payNo: 'GONE1', predictionId: 'P4', ts: T0 - 60_000, account: 'demo' },
    ]),
  )
  localStorage.setItem(RECHARGE_KEY, JSON.stringify([{ orderNo: 'RC1', ts: T0 - 3 * H, account: 'demo' }]))
  b.on('POST /orders/content-payments/PAID1/confirm', { data: { unlocked: true, status: 'PAID' } })
  b.on('POST /orders/content-payments/OPEN1/confirm', { code: 104029, message: '支付尚未确认' })
  b.on('POST /orders/content-payments/GONE1/confirm', { code: 104030, message: '支付单不存在' })
  b.on('POST /wallet/recharges/RC1/capture', { data: null })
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
    ])
    expect(b.paths('POST')).toContain('/wallet/recharges/RC1/capture')
    expect(stored(CONTENT_KEY, 'payNo')).toEqual(['OPEN1', 'THEIRS'])
    expect(localStorage.getItem(RECHARGE_KEY)).toBeNull()
    expect(S.paymentNotice.seq).toBe(2)
    expect(S.paymentNotice.text).toBe('后台已确认一笔充值，金币已到账')
  })

  it('keeps asking every minute while a record is open, and tells when it succeeds', async () => {
    await (await import('../core/session')).restoreSession()
    stop = S.startPaymentSweep()
    await flush()
    b.on('POST /orders/content-payments/OPEN1/confirm', { data: { unlocked: true } })
    await vi.advanceTimersByTimeAsync(60_000)
    await flush()
    expect(confirms().filter((p) => p.includes('OPEN1'))).toHaveLength(2)
    expect(S.paymentNotice.text).toBe('后台已确认一笔银行卡支付，对应分析已解锁')
    expect(S.paymentNotice.predictionId).toBe('P2')
    expect(stored(CONTENT_KEY, 'payNo')).toEqual(['THEIRS'])
    await vi.advanceTimersByTimeAsync(S.NOTICE_MS)
    expect(S.paymentNotice.text).toBe('')
  })

  it('runs after a sign-in, for the account that signed in', async () => {
    const session = await import('../core/session')
    stop = S.startPaymentSweep()
    await flush()
    expect(b.requests).toHaveLength(0)
    b.on('POST /auth/login', { data: { accessToken: 'at2', refreshToken: 'rt2', expiresIn: 3600 } })
    b.on('POST /orders/content-payments/THEIRS/confirm', { data: { unlocked: true } })
    await session.login('other', 'pw')
    await flush()
    expect(confirms()).toEqual(['/orders/content-payments/THEIRS/confirm'])
    expect(b.requests.at(-1)?.token).toBe('at2')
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
