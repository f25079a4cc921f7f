// Confirms in the background every card payment and recharge the signed-in
// account has left unconfirmed: at start, after each sign-in, then every minute
// while any remain. A user who paid and came back late (another tab, a
// restart) still gets what they paid for. Silent, except for a short notice,
// shown in the orders view and beside the wallet balance, when one succeeds.
import { reactive } from 'vue'
import { currentSession, onSessionChange, type Session } from '../core/session'
import * as service from './commerceApi'
import { codeOf } from './outcome'
import {
  isWatched,
  keptContent,
  keptRecharges,
  rechargesWatched,
  removePendingContent,
  removePendingRecharge,
} from './pendingRecords'

export const SWEEP_INTERVAL_MS = 60_000
export const NOTICE_MS = 30_000
export const SWEEP_TEXT = {
  content: '后台已确认一笔银行卡支付，对应分析已解锁',
  recharge: '后台已确认一笔充值，金币已到账',
} as const

/** The latest success; `seq` counts them, so views can reload on each. */
export const paymentNotice = reactive({ text: '', seq: 0, predictionId: null as string | null })

let noticeTimer: ReturnType<typeof setTimeout> | null = null

export function announcePayment(text: string, predictionId: string | null): void {
  paymentNotice.text = text
  paymentNotice.predictionId = predictionId
  paymentNotice.seq++
  if (noticeTimer !== null) clearTimeout(noticeTimer)
  noticeTimer = setTimeout(() => {
    noticeTimer = null
    paymentNotice.text = ''
  }, NOTICE_MS)
}

const signedInAs = (account: string) => currentSession()?.account === account

/** One pass over the account's records; only the service's answer ends one. */
export async function sweepPayments(account: string): Promise<void> {
  for (const record of keptContent(account)) {
    // A panel confirming this payment right now answers for it.
    if (isWatched(record.payNo)) continue
    if (!signedInAs(account)) return
    try {
      const reply = await service.confirmContentPayment(record.payNo)
      if (reply.unlocked === true) {
        removePendingContent(record.payNo)
        announcePayment(SWEEP_TEXT.content, record.predictionId)
      } else if (reply.expired === true || reply.status === 'FAILED' || reply.status === 'CLOSED') {
        removePendingContent(record.payNo)
      }
    } catch (e) {
      if (codeOf(e) === 104030) removePendingContent(record.payNo)
    }
  }
  for (const record of keptRecharges(account)) {
    if (!signedInAs(account) || rechargesWatched()) return
    try {
      await service.captureRecharge(record.orderNo)
      removePendingRecharge(record.orderNo)
      announcePayment(SWEEP_TEXT.recharge, null)
    } catch (e) {
      if (codeOf(e) === 106603) removePendingRecharge(record.orderNo)
    }
  }
}

/** Starts following the session; returns the function that stops it. */
export function startPaymentSweep(): () => void {
  let account: string | null = null
  let running = false
  let again = false

  function sweep(): void {
    if (account === null) return
    if (running) {
      again = true
      return
    }
    running = true
    void sweepPayments(account).finally(() => {
      running = false
      if (again) {
        again = false
        sweep()
      }
    })
  }

  function follow(session: Session | null): void {
    const next = session?.account ?? null
    if (next === account) return
    account = next
    sweep()
  }

  follow(currentSession())
  const stopListening = onSessionChange(follow)
  const timer = setInterval(() => {
    if (account !== null && (keptContent(account).length > 0 || keptRecharges(account).length > 0)) sweep()
  }, SWEEP_INTERVAL_MS)
  return () => {
    stopListening()
    clearInterval(timer)
    account = null
  }
}
