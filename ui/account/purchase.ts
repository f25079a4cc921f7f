// The purchase state of the analysis detail view: free unlock, purchase with
// gold, coupon unlock, card payment with its confirmation, the wallet and the
// recharge dialog. Plain state and operations over the service calls, so the
// flows are tested without mounting the panel.

import { reactive } from 'vue'
import { ApiError, errorMessage } from '../core/api'
import { openUrl } from '../core/shell'
import { effectiveAccess } from './access'
import * as service from './commerceApi'
import type { Analysis, UnlockCoupon } from './commerceTypes'
import { priceKnown, rechargeCents } from './money'
import {
  addPendingContent,
  addPendingRecharge,
  pendingContentFor,
  pendingRecharges,
  removePendingContent,
  removePendingRecharge,
} from './pendingRecords'

/** Waits before successive confirmation attempts of a card payment. */
export const CONFIRM_DELAYS_MS: readonly number[] = [2000, 3000, 5000, 8000, 10_000, 10_000, 10_000]

export const TEXT = {
  unlocked: '已解锁，完整分析已展开',
  alreadyUnlocked: '已解锁',
  paidContent: '该分析为付费内容，请购买后查看',
  salesClosed: '该分析已停售，无法购买',
  priceMissing: '价格缺失，请刷新后重试',
  lowBalance: '金币余额不足，可充值后购买，或改用银行卡直付。',
  couponUnlocked: '已用券解锁，完整分析已展开',
  channelUnavailable: '支付通道暂不可用，请稍后重试或改用金币',
  pageOpened: '已打开支付页。完成支付后回到这里，会自动确认并解锁。',
  resuming: '检测到未确认的支付单，正在确认…',
  paymentConfirmed: '支付已确认，完整分析已展开',
  paymentNotCompleted: '支付未完成或已超时，未扣款；可重试或改用金币。',
  exhausted: '渠道暂未确认。若已完成支付，点「再次确认」；不会重复扣款。',
  rechargeAmount: '请输入正整数金额',
  rechargeUnavailable: '充值通道暂不可用，请稍后重试',
  rechargeOpened: '已打开支付页。完成支付后回到这里点「我已支付」确认到账（到账数量以入账为准）。',
  noPendingRecharge: '没有待确认的充值单',
  rechargeUnpaid: '渠道尚未确认收款；若已支付请稍后再点一次（不会重复入账）。',
  recharged: '充值已到账',
} as const

export type PaymentPhase = 'idle' | 'confirming' | 'pending' | 'failed' | 'exhausted'
export type DialogKind = 'gold' | 'channel'

/** The panel that shows an analysis: the purchase state reads and replaces it. */
export interface PurchaseHost {
  shown(): Analysis | null
  show(analysis: Analysis): void
}

function codeOf(failure: unknown): number | null {
  return failure instanceof ApiError ? failure.code : null
}

export function createPurchase(host: PurchaseHost) {
  const state = reactive({
    busy: false,
    dialog: null as DialogKind | null,
    couponRowOpen: false,
    actionError: '',
    actionSuccess: '',
    phase: 'idle' as PaymentPhase,
    phaseMessage: '',
    attempts: 0,
    balance: null as unknown,
    coupons: [] as UnlockCoupon[],
    recharge: { open: false, amount: 10 as number | string, busy: false, message: '' },
  })

  let gone = false
  let timer: ReturnType<typeof setTimeout> | null = null
  // One confirmation run at a time: a reset or a new run makes the old one's
  // late replies change nothing.
  let run = 0
  let walletSeq = 0

  function stopTimer(): void {
    if (timer !== null) clearTimeout(timer)
    timer = null
  }

  function endRun(): void {
    stopTimer()
    run++
  }

  function shownId(): string | null {
    return host.shown()?.id ?? null
  }

  /** Replaces the shown analysis only while it is still the one the flow was for. */
  function applyIfShown(id: string, analysis: Analysis | null | undefined): boolean {
    if (!analysis || shownId() !== id) return false
    host.show(analysis)
    return true
  }

  async function reload(id: string): Promise<void> {
    try {
      applyIfShown(id, await service.getPrediction(id))
    } catch {
      // Keep the analysis already shown.
    }
  }

  async function refreshWallet(): Promise<void> {
    const seq = ++walletSeq
    const [balance, coupons] = await Promise.all([
      service.getGold().then(
        (b) => ({ ok: true as const, b }),
        () => ({ ok: false as const }),
      ),
      service.listUnlockCoupons().catch(() => [] as UnlockCoupon[]),
    ])
    if (seq !== walletSeq || gone) return
    if (balance.ok && balance.b !== undefined && balance.b !== null) state.balance = balance.b
    state.coupons = coupons
  }

  function lockedShown(): Analysis | null {
    const a = host.shown()
    return a && !state.busy && effectiveAccess(a) === 'LOCKED' ? a : null
  }

  async function unlockFree(): Promise<void> {
    const a = lockedShown()
    if (!a) return
    state.busy = true
    state.actionError = ''
    try {
      const result = await service.unlockPrediction(a.id)
      if (applyIfShown(a.id, result)) state.actionSuccess = TEXT.unlocked
      void refreshWallet()
    } catch (e) {
      const code = codeOf(e)
      if (code === 103022) state.actionError = TEXT.paidContent
      else if (code === 103029) await alreadyUnlocked(a.id)
      else state.actionError = errorMessage(e)
    } finally {
      state.busy = false
    }
  }

  async function alreadyUnlocked(id: string): Promise<void> {
    await reload(id)
    if (shownId() === id) state.actionSuccess = TEXT.alreadyUnlocked
  }

  function openPurchaseDialog(kind: DialogKind): void {
    const a = lockedShown()
    if (!a) return
    if (!priceKnown(a.priceCents)) {
      state.actionError = TEXT.priceMissing
      return
    }
    state.actionError = ''
    state.dialog = kind
  }

  function closeDialog(): void {
    state.dialog = null
  }

  async function buyWithGold(): Promise<void> {
    const a = host.shown()
    if (!a || state.busy) return
    state.busy = true
    state.actionError = ''
    try {
      const orderNo = await service.createOrder(a.id)
      state.dialog = null
      if (shownId() === a.id) state.actionSuccess = `购买成功（订单 ${orderNo}），完整分析已展开`
      await reload(a.id)
      void refreshWallet()
    } catch (e) {
      state.dialog = null
      const code = codeOf(e)
      if (code === 106002 || code === 106010) {
        state.recharge.open = true
        state.recharge.message = TEXT.lowBalance
      } else if (code === 103023 || code === 104027) {
        state.actionError = TEXT.salesClosed
        await reload(a.id)
      } else {
        state.actionError = errorMessage(e)
      }
    } finally {
      state.busy = false
    }
  }

  async function useCoupon(coupon: UnlockCoupon): Promise<void> {
    const a = host.shown()
    if (!a || state.busy) return
    state.busy = true
    state.actionError = ''
    try {
      const result = await service.unlockWithCoupon(a.id, coupon.couponNo)
      state.couponRowOpen = false
      if (applyIfShown(a.id, result)) state.actionSuccess = TEXT.couponUnlocked
      void refreshWallet()
    } catch (e) {
      if (codeOf(e) === 103029) {
        state.couponRowOpen = false
        await alreadyUnlocked(a.id)
      } else {
        state.actionError = errorMessage(e)
      }
    } finally {
      state.busy = false
    }
  }

  async function payByCard(): Promise<void> {
    const a = host.shown()
    if (!a || state.busy) return
    state.busy = true
    state.actionError = ''
    try {
      const reply = await service.createContentPayment(a.id)
      state.dialog = null
      if (reply.unlocked === true) {
        await reload(a.id)
        if (shownId() === a.id) state.actionSuccess = TEXT.unlocked
        void refreshWallet()
        return
      }
      const payUrl = typeof reply.payUrl === 'string' ? reply.payUrl.trim() : ''
      if (payUrl === '' || typeof reply.payNo !== 'string' || reply.payNo === '') {
        state.actionError = TEXT.channelUnavailable
        return
      }
      const payNo = reply.payNo
      addPendingContent({ payNo, predictionId: a.id, ts: Date.now() })
      try {
        await openUrl(payUrl)
      } catch (e) {
        // No page was shown, so nothing can have been paid on it.
        removePendingContent(payNo)
        throw e
      }
      endRun()
      state.phase = 'confirming'
      state.phaseMessage = TEXT.pageOpened
      state.attempts = 0
      schedule(run, a.id)
    } catch (e) {
      state.dialog = null
      const code = codeOf(e)
      if (code === 104026 || code === 103029) await alreadyUnlocked(a.id)
      else if (code === 103023 || code === 104027) state.actionError = TEXT.salesClosed
      else state.actionError = errorMessage(e)
    } finally {
      state.busy = false
    }
  }

  /**
   * One confirmation attempt for every pending payment of the analysis. Only
   * the service's explicit answer ends a payment; a failed request (rate limit,
   * time-out, a server error) leaves it pending and the schedule running.
   */
  async function attempt(myRun: number, predictionId: string): Promise<boolean> {
    const records = pendingContentFor(predictionId)
    if (records.length === 0) return false
    let ended = 0
    let failReason = ''
    for (const record of records) {
      let reply
      try {
        reply = await service.confirmContentPayment(record.payNo)
      } catch {
        if (myRun !== run) return false
        continue
      }
      if (myRun !== run) return false
      if (reply.unlocked === true) {
        removePendingContent(record.payNo)
        endRun()
        state.phase = 'idle'
        state.phaseMessage = ''
        await reload(predictionId)
        if (shownId() === predictionId) state.actionSuccess = TEXT.paymentConfirmed
        void refreshWallet()
        return true
      }
      if (reply.expired === true || reply.status === 'FAILED' || reply.status === 'CLOSED') {
        removePendingContent(record.payNo)
        ended++
        if (!failReason && typeof reply.failReason === 'string') failReason = reply.failReason
      }
    }
    if (ended === records.length) {
      endRun()
      state.phase = 'failed'
      state.phaseMessage = failReason || TEXT.paymentNotCompleted
    }
    return false
  }

  function schedule(myRun: number, predictionId: string): void {
    if (gone || myRun !== run) return
    if (state.attempts >= CONFIRM_DELAYS_MS.length) {
      state.phase = 'exhausted'
      state.phaseMessage = TEXT.exhausted
      return
    }
    timer = setTimeout(() => {
      timer = null
      state.attempts++
      void attempt(myRun, predictionId).then((succeeded) => {
        if (succeeded || gone || myRun !== run || state.phase === 'failed') return
        state.phase = 'pending'
        schedule(myRun, predictionId)
      })
    }, CONFIRM_DELAYS_MS[state.attempts])
  }

  async function resumePendingPayment(predictionId: string): Promise<void> {
    if (pendingContentFor(predictionId).length === 0) return
    endRun()
    const myRun = run
    state.phase = 'confirming'
    state.phaseMessage = TEXT.resuming
    state.attempts = 0
    const succeeded = await attempt(myRun, predictionId)
    if (!succeeded && !gone && myRun === run && (state.phase as PaymentPhase) !== 'failed') schedule(myRun, predictionId)
  }

  async function confirmAgain(): Promise<void> {
    endRun()
    const id = shownId()
    if (id === null || pendingContentFor(id).length === 0) {
      state.phase = 'idle'
      state.phaseMessage = ''
      return
    }
    await resumePendingPayment(id)
  }

  function resetPurchase(): void {
    endRun()
    state.phase = 'idle'
    state.phaseMessage = ''
    state.attempts = 0
    state.dialog = null
    state.couponRowOpen = false
  }

  function openRecharge(): void {
    state.recharge.open = true
  }

  function closeRecharge(): void {
    state.recharge.open = false
    state.recharge.message = ''
  }

  async function goToRecharge(): Promise<void> {
    const r = state.recharge
    if (r.busy) return
    const cents = rechargeCents(r.amount)
    if (cents === null) {
      r.message = TEXT.rechargeAmount
      return
    }
    r.busy = true
    r.message = ''
    try {
      const reply = await service.createRecharge(cents)
      const payUrl = typeof reply.payUrl === 'string' ? reply.payUrl.trim() : ''
      if (payUrl === '' || typeof reply.orderNo !== 'string' || reply.orderNo === '') {
        r.message = TEXT.rechargeUnavailable
        return
      }
      const orderNo = reply.orderNo
      addPendingRecharge({ orderNo, ts: Date.now() })
      try {
        await openUrl(payUrl)
      } catch (e) {
        removePendingRecharge(orderNo)
        throw e
      }
      r.message = TEXT.rechargeOpened
    } catch (e) {
      r.message = errorMessage(e)
    } finally {
      r.busy = false
    }
  }

  /** Captures every recharge whose page was opened in the last 30 minutes. */
  async function confirmRecharge(): Promise<void> {
    const r = state.recharge
    if (r.busy) return
    const records = pendingRecharges()
    if (records.length === 0) {
      r.message = TEXT.noPendingRecharge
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
          firstFailure ??= e
        }
      }
      if (captured > 0) {
        r.open = false
        r.message = ''
        state.actionSuccess = TEXT.recharged
        void refreshWallet()
      } else {
        r.message = codeOf(firstFailure) === 106602 ? TEXT.rechargeUnpaid : errorMessage(firstFailure)
      }
    } finally {
      r.busy = false
    }
  }

  function dispose(): void {
    gone = true
    endRun()
  }

  return {
    state,
    refreshWallet,
    unlockFree,
    openPurchaseDialog,
    closeDialog,
    buyWithGold,
    payByCard,
    useCoupon,
    confirmAgain,
    resumePendingPayment,
    resetPurchase,
    openRecharge,
    goToRecharge,
    confirmRecharge,
    closeRecharge,
    dispose,
  }
}

export type Purchase = ReturnType<typeof createPurchase>
