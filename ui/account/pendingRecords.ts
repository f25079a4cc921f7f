// Card payments and recharges whose page has been opened but whose outcome the
// service has not confirmed yet. They live in local storage so a payment
// survives leaving the view or restarting, and each counts for 30 minutes.
// Every unconfirmed record is kept (a second payment page never hides the
// first), so money paid on any page that was opened is still confirmed.

export const PENDING_TTL_MS = 1_800_000
export const CONTENT_PENDING_KEY = 'aa-viewer-content-pay-pending'
export const RECHARGE_PENDING_KEY = 'aa-viewer-recharge-pending'

export interface PendingContent {
  payNo: string
  predictionId: string
  ts: number
}

export interface PendingRecharge {
  orderNo: string
  ts: number
}

function nonEmptyText(value: unknown): value is string {
  return typeof value === 'string' && value !== ''
}

function readList(key: string): unknown[] {
  try {
    const text = localStorage.getItem(key)
    if (!text) return []
    const parsed = JSON.parse(text) as unknown
    // A single record is the form older versions wrote.
    return Array.isArray(parsed) ? parsed : [parsed]
  } catch {
    return []
  }
}

function writeList(key: string, list: readonly unknown[]): void {
  try {
    if (list.length === 0) localStorage.removeItem(key)
    else localStorage.setItem(key, JSON.stringify(list))
  } catch {
    // Storage refused: the payment itself is unaffected.
  }
}

function fresh(ts: unknown, now: number): ts is number {
  return typeof ts === 'number' && Number.isFinite(ts) && now - ts < PENDING_TTL_MS && ts <= now + PENDING_TTL_MS
}

function asContent(value: unknown, now: number): PendingContent | null {
  if (typeof value !== 'object' || value === null) return null
  const r = value as Record<string, unknown>
  if (!nonEmptyText(r.payNo) || !nonEmptyText(r.predictionId) || !fresh(r.ts, now)) return null
  return { payNo: r.payNo, predictionId: r.predictionId, ts: r.ts }
}

function asRecharge(value: unknown, now: number): PendingRecharge | null {
  if (typeof value !== 'object' || value === null) return null
  const r = value as Record<string, unknown>
  if (!nonEmptyText(r.orderNo) || !fresh(r.ts, now)) return null
  return { orderNo: r.orderNo, ts: r.ts }
}

function valid<T>(list: unknown[], read: (v: unknown, now: number) => T | null, now: number): T[] {
  return list.map((v) => read(v, now)).filter((v): v is T => v !== null)
}

/** Valid content payment records naming this analysis, newest first. */
export function pendingContentFor(predictionId: string, now: number = Date.now()): PendingContent[] {
  return valid(readList(CONTENT_PENDING_KEY), asContent, now)
    .filter((r) => r.predictionId === predictionId)
    .sort((a, b) => b.ts - a.ts)
}

export function addPendingContent(record: PendingContent): void {
  const now = record.ts
  const kept = valid(readList(CONTENT_PENDING_KEY), asContent, now).filter((r) => r.payNo !== record.payNo)
  writeList(CONTENT_PENDING_KEY, [...kept, record])
}

export function removePendingContent(payNo: string): void {
  writeList(
    CONTENT_PENDING_KEY,
    readList(CONTENT_PENDING_KEY).filter((r) => !(typeof r === 'object' && r !== null && (r as PendingContent).payNo === payNo)),
  )
}

/** Valid recharge records, oldest first. */
export function pendingRecharges(now: number = Date.now()): PendingRecharge[] {
  return valid(readList(RECHARGE_PENDING_KEY), asRecharge, now).sort((a, b) => a.ts - b.ts)
}

export function addPendingRecharge(record: PendingRecharge): void {
  const kept = valid(readList(RECHARGE_PENDING_KEY), asRecharge, record.ts).filter((r) => r.orderNo !== record.orderNo)
  writeList(RECHARGE_PENDING_KEY, [...kept, record])
}

export function removePendingRecharge(orderNo: string): void {
  writeList(
    RECHARGE_PENDING_KEY,
    readList(RECHARGE_PENDING_KEY).filter((r) => !(typeof r === 'object' && r !== null && (r as PendingRecharge).orderNo === orderNo)),
  )
}
