// The recharge dialog's operations: open the provider's page for an amount of
// coins, then capture what was paid ("我已支付").
import { errorMessage } from '../core/api'
import { currentSession } from '../core/session'
import { openUrl } from '../core/shell'
import * as service from './commerceApi'
import { rechargeCents, rechargeProblem } from './money'
import { codeOf } from './outcome'
import { addPendingRecharge, pendingRecharges, removePendingRecharge } from './pendingRecords'

export const RECHARGE_TEXT = {
  unavailable: '充值通道暂不可用，请稍后重试',
  opened: '已打开支付页。完成支付后回到这里点「我已支付」确认到账（到账数量以入账为准）。',
  noPending: '没有待确认的充值单',
  unpaid: '渠道尚未确认收款；若已支付请稍后再点一次（不会重复入账）。',
  recharged: '充值已到账',
} as const

export interface RechargeState {
  open: boolean
  amount: number | string
  busy: boolean
  message: string
}

export function createRechargeFlow(r: RechargeState, done: () => void) {
  function openRecharge(): void {
    r.open = true
  }

  function closeRecharge(): void {
    r.open = false
    r.message = ''
  }

  async function goToRecharge(): Promise<void> {
    if (r.busy) return
    const problem = rechargeProblem(r.amount)
    const cents = rechargeCents(r.amount)
    if (problem !== null || cents === null) {
      r.message = problem ?? ''
      return
    }
    r.busy = true
    r.message = ''
    try {
      const reply = await service.createRecharge(cents)
      const payUrl = typeof reply.payUrl === 'string' ? reply.payUrl.trim() : ''
      if (payUrl === '' || typeof reply.orderNo !== 'string' || reply.orderNo === '') {
        r.message = RECHARGE_TEXT.unavailable
        return
      }
      const orderNo = reply.orderNo
      addPendingRecharge({ orderNo, ts: Date.now(), account: currentSession()?.account })
      try {
        await openUrl(payUrl)
      } catch (e) {
        removePendingRecharge(orderNo)
        throw e
      }
      r.message = RECHARGE_TEXT.opened
    } catch (e) {
      r.message = errorMessage(e)
    } finally {
      r.busy = false
    }
  }

  /** Captures every recharge of this account whose page was opened in the last 30 minutes. */
  async function confirmRecharge(): Promise<void> {
    if (r.busy) return
    const records = pendingRecharges(currentSession()?.account ?? null)
    if (records.length === 0) {
      r.message = RECHARGE_TEXT.noPending
      return
    }
    r.busy = true
    let captured = 0
    let firstFailure: unknown = null
    try {
      for (const record of records) {
        try {
          await service.captureRecharge(record.orderNo)
          removePendingRecharge(record.orderNo)
          captured++
        } catch (e) {
          // The service does not know the order (another account's, or gone): it ends here.
          if (codeOf(e) === 106603) removePendingRecharge(record.orderNo)
          firstFailure ??= e
        }
      }
      if (captured > 0) {
        r.open = false
        r.message = ''
        done()
      } else {
        r.message = codeOf(firstFailure) === 106602 ? RECHARGE_TEXT.unpaid : errorMessage(firstFailure)
      }
    } finally {
      r.busy = false
    }
  }

  return { openRecharge, closeRecharge, goToRecharge, confirmRecharge }
}
