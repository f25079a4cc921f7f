import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'

// The keys and ages are literal here: records written by earlier versions and
// by other windows are read under these names and within these windows.
const CONTENT_KEY = 'aa-viewer-content-pay-pending'
const RECHARGE_KEY = 'aa-viewer-recharge-pending'
const NOW = Date.parse('2026-03-01T08:00:00Z')
const TTL = 30 * 60_000
const WEEK = 7 * 86_400_000

type Records = typeof import('./pendingRecords')
let R: Records

// The module keeps the window's memory, so each test starts from a fresh copy.
beforeEach(async () => {
  localStorage.clear()
  vi.resetModules()
  R = await import('./pendingRecords')
})

afterEach(() => {
  vi.unstubAllGlobals()
  localStorage.clear()
})

const store = (key: string, value: unknown) => localStorage.setItem(key, typeof value === 'string' ? value : JSON.stringify(value))
const stored = (key: string): unknown => JSON.parse(localStorage.getItem(key) ?? 'null')
// A storage that still reads but refuses every write. (Spying on Storage's
// methods is not enough: once used, the test DOM's storage keeps its own.)
const refuseWrites = () => {
  const real = localStorage
  const refuse = () => {
    throw new DOMException('quota', 'QuotaExceededError')
  }
  vi.stubGlobal('localStorage', { getItem: (key: string) => real.getItem(key), setItem: refuse, removeItem: refuse })
}

describe('what a stored copy reads as', () => {
  const full = { payNo: 'P1', predictionId: 'm1', ts: NOW - 60_000, account: 'demo', payUrl: 'https://pay.example/P1' }
  it.each([
    ['nothing stored', null, []],
    ['text that is not JSON', '[{"payNo":', []],
    ['a single record, as older versions wrote it', full, [full]],
    ['entries that are not records', [null, 7, 'P1', true, [full]], []],
    ['a record without a pay number', [{ ...full, payNo: undefined }], []],
    ['an empty pay number', [{ ...full, payNo: '' }], []],
    ['a pay number that is not text', [{ ...full, payNo: 5 }], []],
    ['an empty analysis id', [{ ...full, predictionId: '' }], []],
    ['a time given as text', [{ ...full, ts: String(NOW - 60_000) }], []],
    [
      'an empty account and page, which read as absent',
      [{ ...full, account: '', payUrl: '' }],
      [{ payNo: 'P1', predictionId: 'm1', ts: NOW - 60_000 }],
    ],
    ['an account and page that are not text', [{ ...full, account: 7, payUrl: {} }], [{ payNo: 'P1', predictionId: 'm1', ts: NOW - 60_000 }]],
    ['fields of no use dropped', [{ ...full, amount: 3, status: 'NEW' }], [full]],
  ])('card payments: %s', (_name, value, expected) => {
    if (value !== null) store(CONTENT_KEY, value)
    expect(R.keptContent('demo', NOW)).toStrictEqual(expected)
  })

  const recharge = { orderNo: 'RC1', ts: NOW - 60_000, account: 'demo' }
  it.each([
    ['nothing stored', null, []],
    ['text that is not JSON', 'RC1', []],
    ['a single record, as older versions wrote it', recharge, [recharge]],
    ['entries that are not records', [null, 'RC1', 3], []],
    ['an empty order number', [{ ...recharge, orderNo: '' }], []],
    ['an order number that is not text', [{ ...recharge, orderNo: 12 }], []],
    ['a time given as text', [{ ...recharge, ts: 'now' }], []],
    ['an empty account, which reads as absent', [{ ...recharge, account: '' }], [{ orderNo: 'RC1', ts: NOW - 60_000 }]],
    ['fields of no use dropped', [{ ...recharge, payUrl: 'https://pay.example', amount: 50 }], [recharge]],
  ])('recharges: %s', (_name, value, expected) => {
    if (value !== null) store(RECHARGE_KEY, value)
    expect(R.keptRecharges('demo', NOW)).toStrictEqual(expected)
  })
})

describe('which records each reader sees', () => {
  // Stored out of order: every reader lists them oldest first.
  const content = [
    { payNo: 'future-too-far', predictionId: 'm1', ts: NOW + TTL + 1, account: 'demo' },
    { payNo: 'ttl-edge', predictionId: 'm1', ts: NOW - TTL, account: 'demo' },
    { payNo: 'week-edge', predictionId: 'm1', ts: NOW - WEEK, account: 'demo' },
    { payNo: 'fresh', predictionId: 'm1', ts: NOW - TTL + 1, account: 'demo' },
    { payNo: 'future-skew', predictionId: 'm1', ts: NOW + TTL, account: 'demo' },
    { payNo: 'last-week', predictionId: 'm1', ts: NOW - WEEK + 1, account: 'demo' },
    { payNo: 'no-account', predictionId: 'm1', ts: NOW - 1000 },
    { payNo: 'theirs', predictionId: 'm1', ts: NOW - 2000, account: 'other' },
    { payNo: 'other-analysis', predictionId: 'm2', ts: NOW - 3000, account: 'demo' },
  ]
  const recharges = [
    { orderNo: 'rc-ttl-edge', ts: NOW - TTL, account: 'demo' },
    { orderNo: 'rc-old', ts: NOW - WEEK, account: 'demo' },
    { orderNo: 'rc-fresh', ts: NOW - 5000, account: 'demo' },
    { orderNo: 'rc-day', ts: NOW - 86_400_000 },
    { orderNo: 'rc-theirs', ts: NOW - 5000, account: 'other' },
    { orderNo: 'rc-future', ts: NOW + TTL + 1, account: 'demo' },
  ]
  const ids = (list: readonly { payNo?: string; orderNo?: string }[]) => list.map((r) => r.payNo ?? r.orderNo)

  it.each<[string, (r: Records) => readonly { payNo?: string; orderNo?: string }[], string[]]>([
    ['the bar of an analysis: the last 30 minutes', (r) => r.pendingContentFor('m1', 'demo', NOW), ['fresh', 'no-account', 'future-skew']],
    [
      'background confirmation of an analysis: the last week',
      (r) => r.keptContentFor('m1', 'demo', NOW),
      ['last-week', 'ttl-edge', 'fresh', 'no-account', 'future-skew'],
    ],
    [
      'background confirmation of the account: every analysis',
      (r) => r.keptContent('demo', NOW),
      ['last-week', 'ttl-edge', 'fresh', 'other-analysis', 'no-account', 'future-skew'],
    ],
    ['another account', (r) => r.keptContent('other', NOW), ['theirs', 'no-account']],
    ['nobody signed in: only records naming no account', (r) => r.keptContent(null, NOW), ['no-account']],
    ['an analysis with nothing open', (r) => r.pendingContentFor('m3', 'demo', NOW), []],
    ['recharges "我已支付" captures: the last 30 minutes', (r) => r.pendingRecharges('demo', NOW), ['rc-fresh']],
    ['every recharge of the account not captured', (r) => r.keptRecharges('demo', NOW), ['rc-day', 'rc-ttl-edge', 'rc-fresh']],
    ['recharges of nobody signed in', (r) => r.keptRecharges(null, NOW), ['rc-day']],
  ])('%s', (_name, read, expected) => {
    store(CONTENT_KEY, content)
    store(RECHARGE_KEY, recharges)
    expect(ids(read(R))).toEqual(expected)
  })

  it('reads the clock when no time is given', () => {
    store(CONTENT_KEY, content)
    store(RECHARGE_KEY, recharges)
    vi.useFakeTimers({ now: NOW })
    try {
      expect(ids(R.pendingContentFor('m1', 'demo'))).toEqual(['fresh', 'no-account', 'future-skew'])
      expect(ids(R.keptContentFor('m1', 'demo'))).toHaveLength(5)
      expect(ids(R.keptContent('demo'))).toHaveLength(6)
      expect(ids(R.pendingRecharges('demo'))).toEqual(['rc-fresh'])
      expect(ids(R.keptRecharges('demo'))).toEqual(['rc-day', 'rc-ttl-edge', 'rc-fresh'])
    } finally {
      vi.useRealTimers()
    }
  })
})

describe('opening and ending records', () => {
  const pay = (payNo: string, ts: number, extra: Record<string, unknown> = {}) => ({ payNo, predictionId: 'm1', ts, account: 'demo', ...extra })

  it('a new payment joins the stored ones, and the stored copy drops what is past a week, unreadable or replaced', () => {
    store(CONTENT_KEY, [
      pay('kept', NOW - WEEK + 1),
      pay('week-old', NOW - WEEK),
      pay('too-far-ahead', NOW + TTL + 1),
      { payNo: '', predictionId: 'm1', ts: NOW },
      pay('P1', NOW - 5000, { payUrl: 'https://pay.example/old' }),
    ])
    R.addPendingContent(pay('P1', NOW, { payUrl: 'https://pay.example/new' }))
    expect(stored(CONTENT_KEY)).toEqual([pay('kept', NOW - WEEK + 1), pay('P1', NOW, { payUrl: 'https://pay.example/new' })])
    expect(R.keptContent('demo', NOW)).toStrictEqual([pay('kept', NOW - WEEK + 1), pay('P1', NOW, { payUrl: 'https://pay.example/new' })])
  })

  it('opening the same payment again keeps one record, the latest', () => {
    R.addPendingContent(pay('P1', NOW - 2000))
    R.addPendingContent(pay('P2', NOW - 1000))
    R.addPendingContent(pay('P1', NOW, { payUrl: 'https://pay.example/again' }))
    expect(R.keptContent('demo', NOW)).toStrictEqual([pay('P2', NOW - 1000), pay('P1', NOW, { payUrl: 'https://pay.example/again' })])
    expect(stored(CONTENT_KEY)).toEqual([pay('P2', NOW - 1000), pay('P1', NOW, { payUrl: 'https://pay.example/again' })])
  })

  it("ending a payment drops it from memory and storage, keeps the others, and the last one ending clears the key", () => {
    R.addPendingContent(pay('P1', NOW - 2000))
    R.addPendingContent(pay('P2', NOW - 1000))
    // Another window (or an older version) wrote beside them, some of it unreadable.
    store(CONTENT_KEY, [...(stored(CONTENT_KEY) as unknown[]), pay('S1', NOW - 3000), 'junk', pay('T1', NOW, { ts: String(NOW) })])
    R.removePendingContent('P1')
    expect(R.keptContent('demo', NOW).map((r) => r.payNo)).toEqual(['S1', 'P2'])
    expect(stored(CONTENT_KEY)).toEqual([pay('P2', NOW - 1000), pay('S1', NOW - 3000)])
    R.removePendingContent('S1')
    R.removePendingContent('P2')
    expect(R.keptContent('demo', NOW)).toEqual([])
    expect(localStorage.getItem(CONTENT_KEY)).toBeNull()
  })

  it('recharges open and end the same way', () => {
    store(RECHARGE_KEY, { orderNo: 'RC0', ts: NOW - WEEK - 1000, account: 'demo' })
    R.addPendingRecharge({ orderNo: 'RC1', ts: NOW - 1000, account: 'demo' })
    R.addPendingRecharge({ orderNo: 'RC2', ts: NOW })
    expect(stored(RECHARGE_KEY)).toEqual([{ orderNo: 'RC1', ts: NOW - 1000, account: 'demo' }, { orderNo: 'RC2', ts: NOW }])
    store(RECHARGE_KEY, [...(stored(RECHARGE_KEY) as unknown[]), null, { orderNo: 'RCT', ts: String(NOW) }])
    R.removePendingRecharge('RC1')
    expect(R.pendingRecharges('demo', NOW)).toStrictEqual([{ orderNo: 'RC2', ts: NOW }])
    expect(stored(RECHARGE_KEY)).toEqual([{ orderNo: 'RC2', ts: NOW }])
    R.removePendingRecharge('RC2')
    expect(R.keptRecharges('demo', NOW)).toEqual([])
    expect(localStorage.getItem(RECHARGE_KEY)).toBeNull()
  })

  it('a storage that refuses writes changes nothing for the running window', () => {
    store(CONTENT_KEY, [pay('S1', NOW - 3000), pay('P1', NOW - 4000, { predictionId: 'm-old' })])
    store(RECHARGE_KEY, [{ orderNo: 'RC1', ts: NOW - 1000, account: 'demo' }])
    refuseWrites()
    R.addPendingContent(pay('P1', NOW - 2000))
    R.addPendingContent(pay('P2', NOW - 1000))
    // The memory's record wins over a stored copy of the same payment.
    expect(R.keptContent('demo', NOW).map((r) => [r.payNo, r.predictionId])).toEqual([
      ['S1', 'm1'],
      ['P1', 'm1'],
      ['P2', 'm1'],
    ])
    // A stored copy storage failed to drop never comes back.
    R.removePendingContent('S1')
    R.removePendingContent('P1')
    R.removePendingRecharge('RC1')
    expect(R.keptContent('demo', NOW).map((r) => r.payNo)).toEqual(['P2'])
    expect(R.keptRecharges('demo', NOW)).toEqual([])
    expect(stored(CONTENT_KEY)).toHaveLength(2)
  })
})

describe('payments and recharges being confirmed right now', () => {
  it('a panel watches its payments until it lets them go', () => {
    const release = R.watchPayments(['P1', 'P2'])
    const other = R.watchPayments(['P3'])
    expect(['P1', 'P2', 'P3', 'P4'].map(R.isWatched)).toEqual([true, true, true, false])
    release()
    expect(['P1', 'P2', 'P3'].map(R.isWatched)).toEqual([false, false, true])
    other()
    expect(R.isWatched('P3')).toBe(false)
  })

  it('recharges are watched while any dialog is open, and letting go twice counts once', () => {
    expect(R.rechargesWatched()).toBe(false)
    const first = R.watchRecharges()
    const second = R.watchRecharges()
    first()
    first()
    expect(R.rechargesWatched()).toBe(true)
    second()
    expect(R.rechargesWatched()).toBe(false)
  })
})
