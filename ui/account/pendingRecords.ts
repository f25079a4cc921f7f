// Card payments and recharges whose page has been opened but whose outcome the
// service has not answered for yet. Each record belongs to the account that
// opened it. The window's own memory holds them first; local storage keeps a
// copy so a payment survives restarting, and a storage that refuses writes
// changes nothing for the running window.
//
// Two ages count: within 30 minutes a record resumes the bar of its analysis
// (and "我已支付" captures it); for a week it is still confirmed in the
// background, because money paid on a page that was opened must reach the user
// however late they come back. A record ends only with the service's answer.

export const PENDING_TTL_MS = 1_800_000
export const PENDING_KEEP_MS = 7 * 86_400_000
export const CONTENT_PENDING_KEY = 'aa-viewer-content-pay-pending'
export const RECHARGE_PENDING_KEY = 'aa-viewer-recharge-pending'

export interface PendingContent {
  payNo: string
  predictionId: string
  ts: number
  /** The account that opened the page; absent in records of older versions. */
  account?: string
  /** The page itself, so a second press can reopen it. */
  payUrl?: string
}

export interface PendingRecharge {
  orderNo: string
  ts: number
  account?: string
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
    // Storage refused: the window's memory still holds the records.
  }
}

function youngerThan(ts: unknown, now: number, age: number): ts is number {
  return typeof ts === 'number' && Number.isFinite(ts) && now - ts < age && ts <= now + PENDING_TTL_MS
}

function optionalText(value: unknown): string | undefined {
  return nonEmptyText(value) ? value : undefined
}

function asContent(value: unknown): PendingContent | null {
  if (typeof value !== 'object' || value === null) return null
  const r = value as Record<string, unknown>
  if (!nonEmptyText(r.payNo) || !nonEmptyText(r.predictionId) || typeof r.ts !== 'number') return null
  const record: PendingContent = { payNo: r.payNo, predictionId: r.predictionId, ts: r.ts }
  const account = optionalText(r.account)
  const payUrl = optionalText(r.payUrl)
  if (account !== undefined) record.account = account
  if (payUrl !== undefined) record.payUrl = payUrl
  return record
}

function asRecharge(value: unknown): PendingRecharge | null {
  if (typeof value !== 'object' || value === null) return null
  const r = value as Record<string, unknown>
  if (!nonEmptyText(r.orderNo) || typeof r.ts !== 'number') return null
  const record: PendingRecharge = { orderNo: r.orderNo, ts: r.ts }
  const account = optionalText(r.account)
  if (account !== undefined) record.account = account
  return record
}

/** A record of an older version names no account: it may be anyone's, and the service tells. */
function ofAccount(record: { account?: string }, account: string | null): boolean {
  return record.account === undefined || record.account === account
}

/** One kind of record: the window's memory first, then the stored copy, one per key. */
function recordStore<T extends { ts: number; account?: string }>(
  storageKey: string,
  read: (value: unknown) => T | null,
  keyOf: (record: T) => string,
) {
  let memory: T[] = []
  const removed = new Set<string>()

  function all(): T[] {
    const seen = new Set(memory.map(keyOf))
    const stored = readList(storageKey)
      .map(read)
      .filter((r): r is T => r !== null && !seen.has(keyOf(r)) && !removed.has(keyOf(r)))
    return [...memory, ...stored]
  }

  return {
    /** Records of this account younger than `age`, oldest first. */
    list(account: string | null, age: number, now: number): T[] {
      return all()
        .filter((r) => ofAccount(r, account) && youngerThan(r.ts, now, age))
        .sort((a, b) => a.ts - b.ts)
    },
    add(record: T): void {
      const key = keyOf(record)
      removed.delete(key)
      memory = [...memory.filter((r) => keyOf(r) !== key), record]
      const kept = readList(storageKey)
        .map(read)
        .filter((r): r is T => r !== null && keyOf(r) !== key && youngerThan(r.ts, record.ts, PENDING_KEEP_MS))
      writeList(storageKey, [...kept, record])
    },
    remove(key: string): void {
      // Remembered, so a copy that storage failed to drop never comes back.
      removed.add(key)
      memory = memory.filter((r) => keyOf(r) !== key)
      writeList(
        storageKey,
        readList(storageKey).filter((v) => {
          const r = read(v)
          return r !== null && keyOf(r) !== key
        }),
      )
    },
  }
}

const content = recordStore(CONTENT_PENDING_KEY, asContent, (r) => r.payNo)
const recharges = recordStore(RECHARGE_PENDING_KEY, asRecharge, (r) => r.orderNo)

/** Card payments of this analysis that resume its bar (the last 30 minutes), oldest first. */
export function pendingContentFor(predictionId: string, account: string | null, now: number = Date.now()): PendingContent[] {
  return content.list(account, PENDING_TTL_MS, now).filter((r) => r.predictionId === predictionId)
}

/** Every card payment of this analysis the service has not answered for. */
export function keptContentFor(predictionId: string, account: string | null, now: number = Date.now()): PendingContent[] {
  return content.list(account, PENDING_KEEP_MS, now).filter((r) => r.predictionId === predictionId)
}

/** Every card payment of the account the service has not answered for. */
export function keptContent(account: string | null, now: number = Date.now()): PendingContent[] {
  return content.list(account, PENDING_KEEP_MS, now)
}

export function addPendingContent(record: PendingContent): void {
  content.add(record)
}

export function removePendingContent(payNo: string): void {
  content.remove(payNo)
}

/** Recharges "我已支付" captures: those of the last 30 minutes, oldest first. */
export function pendingRecharges(account: string | null, now: number = Date.now()): PendingRecharge[] {
  return recharges.list(account, PENDING_TTL_MS, now)
}

/** Every recharge of the account the service has not captured. */
export function keptRecharges(account: string | null, now: number = Date.now()): PendingRecharge[] {
  return recharges.list(account, PENDING_KEEP_MS, now)
}

export function addPendingRecharge(record: PendingRecharge): void {
  recharges.add(record)
}

export function removePendingRecharge(orderNo: string): void {
  recharges.remove(orderNo)
}

// Payments a panel is confirming right now: the background run leaves them to it.
const watched = new Set<string>()

export function watchPayments(payNos: readonly string[]): () => void {
  for (const no of payNos) watched.add(no)
  return () => {
    for (const no of payNos) watched.delete(no)
  }
}

export function isWatched(payNo: string): boolean {
  return watched.has(payNo)
}

// While a recharge dialog is open, its "我已支付" answers for the recharges.
let rechargeWatchers = 0

export function watchRecharges(): () => void {
  rechargeWatchers++
  let done = false
  return () => {
    if (!done) rechargeWatchers--
    done = true
  }
}

export function rechargesWatched(): boolean {
  return rechargeWatchers > 0
}
