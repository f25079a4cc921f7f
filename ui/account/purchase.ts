// The purchase state of the analysis detail view: free unlock, purchase with
// gold, coupon unlock, card payment with its confirmation, the wallet and the
// recharge dialog. Plain state and operations over the service calls, so the
// flows are tested without mounting the panel.
//
// One analysis is never paid twice: while a card payment for it is unconfirmed,
// every other way to pay first asks the service about that payment and goes on
// only when the service says it was not paid (or unlocks when it was).

import { reactive, watch } from 'vue'
import { errorMessage } from '../core/api'
import { openUrl } from '../core/shell'
import { effectiveAccess } from './access'
import { account, CARD_TEXT, createCardPayments, type PaymentPhase } from './cardPayments'
import * as service from './commerceApi'
import type { Analysis, UnlockCoupon } from './commerceTypes'
import { priceKnown } from './money'
import { codeOf, outcomeUnknown } from './outcome'
import { addPendingContent, keptContentFor, removePendingContent, watchRecharges, type PendingContent } from './pendingRecords'
import { createRechargeFlow, RECHARGE_TEXT } from './rechargeFlow'

export { CONFIRM_DELAYS_MS, type PaymentPhase } from './cardPayments'

export const TEXT = {
  unlocked: '已解锁，完整分析已展开',
  alreadyUnlocked: '已解锁',
  paidContent: '该分析为付费内容，请购买后查看',
  salesClosed: '该分析已停售，无法购买',
  priceMissing: '价格缺失，请刷新后重试',
  lowBalance: '金币余额不足，可充值后购买，或改用银行卡直付。',
  couponUnlocked: '已用券解锁，完整分析已展开',
  channelUnavailable: '支付通道暂不可用，请稍后重试或改用金币',
  ...CARD_TEXT,
  cardOpen: '该分析有一笔银行卡支付尚未确认；确认未支付前不能改用其他方式，以免重复扣款。',
  boughtNotShown: '，正文加载失败，请稍后重新打开',
  rechargeAmount: '请输入正整数金额',
  rechargeUnavailable: RECHARGE_TEXT.unavailable,
  rechargeOpened: RECHARGE_TEXT.opened,
  noPendingRecharge: RECHARGE_TEXT.noPending,
  rechargeUnpaid: RECHARGE_TEXT.unpaid,
  recharged: RECHARGE_TEXT.recharged,
} as const

export type DialogKind = 'gold' | 'channel'

/** The panel that shows an analysis: the purchase state reads and replaces it. */
export interface PurchaseHost {
  shown(): Analysis | null
  show(analysis: Analysis): void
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
    /** The analysis the card-payment bar is about. */
    cardFor: null as string | null,
    /** Analyses bought here whose unlocked form has not loaded yet. */
    bought: [] as string[],
    balance: null as unknown,
    coupons: [] as UnlockCoupon[],
    recharge: { open: false, amount: 10 as number | string, busy: false, message: '' },
  })

  let gone = false
  let walletSeq = 0
  const { endRun, askAboutCard, resumeCard, startRun, resumePendingPayment, confirmAgain } = createCardPayments({
    state,
    reload,
    refreshWallet,
    shownId,
    stillShown,
    gone: () => gone,
  })

  function shownId(): string | null {
    return host.shown()?.id ?? null
  }

  function stillShown(id: string): boolean {
    return !gone && shownId() === id
  }

  /** Replaces the shown analysis only while it is still the one the flow was for. */
  function applyIfShown(id: string, analysis: Analysis | null | undefined): boolean {
    if (!analysis || !stillShown(id)) return false
    host.show(analysis)
    return true
  }

  /** Reloads the analysis; the fresh one, or null when it did not load (the old one stays). */
  async function reload(id: string): Promise<Analysis | null> {
    try {
      const fresh = await service.getPrediction(id)
      applyIfShown(id, fresh)
      return fresh ?? null
    } catch {
      return null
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

  /** Whether the ways to pay for this analysis are held: a card payment is being confirmed, or it was just bought. */
  function held(id: string): boolean {
    const confirming = state.cardFor === id && (state.phase === 'confirming' || state.phase === 'pending' || state.phase === 'exhausted')
    return confirming || state.bought.includes(id)
  }

  function lockedShown(): Analysis | null {
    const a = host.shown()
    return a && !state.busy && effectiveAccess(a) === 'LOCKED' ? a : null
  }

  async function alreadyUnlocked(id: string): Promise<void> {
    await reload(id)
    if (stillShown(id)) state.actionSuccess = TEXT.alreadyUnlocked
    void refreshWallet()
  }

  /**
   * The request failed without telling whether the service did the work (or
   * said it already had): what the reloaded analysis and wallet say is shown.
   */
  async function settleUnknown(id: string, failure: unknown): Promise<void> {
    const fresh = await reload(id)
    void refreshWallet()
    if (!stillShown(id)) return
    if (fresh && effectiveAccess(fresh) === 'UNLOCKED') state.actionSuccess = TEXT.alreadyUnlocked
    else state.actionError = errorMessage(failure)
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
      if (!stillShown(a.id)) return
      if (code === 103022) state.actionError = TEXT.paidContent
      else if (code === 103029) await alreadyUnlocked(a.id)
      else if (outcomeUnknown(e)) await settleUnknown(a.id, e)
      else state.actionError = errorMessage(e)
    } finally {
      state.busy = false
    }
  }

  function openPurchaseDialog(kind: DialogKind): void {
    const a = lockedShown()
    if (!a) return
    if (!priceKnown(a.priceCents)) {
      state.actionError = TEXT.priceMissing
      return
    }
    state.actionError = ''
    // A second card press resumes the payment already open for this analysis.
    if (kind === 'channel' && keptContentFor(a.id, account()).length > 0) {
      void payByCard()
      return
    }
    state.dialog = kind
  }

  function closeDialog(): void {
    state.dialog = null
  }

  /** Runs before any way to pay: true when the purchase may go on. */
  async function cardAllowsPurchase(a: Analysis): Promise<boolean> {
    const answer = await askAboutCard(a.id)
    if (answer === 'none') return true
    if (answer === 'open' && stillShown(a.id)) {
      state.actionError = TEXT.cardOpen
      if (!held(a.id)) startRun(a.id, keptContentFor(a.id, account()), TEXT.resuming)
    }
    return false
  }

  async function buyWithGold(): Promise<void> {
    const a = host.shown()
    if (!a || state.busy || held(a.id)) return
    state.busy = true
    state.actionError = ''
    try {
      if (!(await cardAllowsPurchase(a))) {
        state.dialog = null
        return
      }
      const orderNo = await service.createOrder(a.id)
      state.dialog = null
      const fresh = await reload(a.id)
      void refreshWallet()
      if (!stillShown(a.id)) return
      if (fresh && effectiveAccess(fresh) === 'UNLOCKED') {
        state.actionSuccess = `购买成功（订单 ${orderNo}），完整分析已展开`
      } else {
        // Paid, but the unlocked text did not arrive: say so, and offer no second purchase.
        state.actionSuccess = `购买成功（订单 ${orderNo}）${TEXT.boughtNotShown}`
        state.bought.push(a.id)
      }
    } catch (e) {
      state.dialog = null
      if (!stillShown(a.id)) return
      const code = codeOf(e)
      if (code === 106002 || code === 106010) {
        state.recharge.open = true
        state.recharge.message = TEXT.lowBalance
      } else if (code === 103023 || code === 104027) {
        state.actionError = TEXT.salesClosed
        await reload(a.id)
      } else if (code === 103029) {
        await alreadyUnlocked(a.id)
      } else if (outcomeUnknown(e)) {
        await settleUnknown(a.id, e)
      } else {
        state.actionError = errorMessage(e)
      }
    } finally {
      state.busy = false
    }
  }

  async function useCoupon(coupon: UnlockCoupon): Promise<void> {
    const a = host.shown()
    if (!a || state.busy || held(a.id)) return
    state.busy = true
    state.actionError = ''
    try {
      if (!(await cardAllowsPurchase(a))) return
      const result = await service.unlockWithCoupon(a.id, coupon.couponNo)
      state.couponRowOpen = false
      if (applyIfShown(a.id, result)) state.actionSuccess = TEXT.couponUnlocked
      void refreshWallet()
    } catch (e) {
      if (!stillShown(a.id)) return
      if (codeOf(e) === 103029) {
        state.couponRowOpen = false
        await alreadyUnlocked(a.id)
      } else if (outcomeUnknown(e)) {
        await settleUnknown(a.id, e)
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
      const answer = await askAboutCard(a.id)
      if (answer !== 'none') {
        state.dialog = null
        if (answer === 'open' && stillShown(a.id)) await resumeCard(a)
        return
      }
      const reply = await service.createContentPayment(a.id)
      state.dialog = null
      if (reply.unlocked === true) {
        await reload(a.id)
        if (stillShown(a.id)) state.actionSuccess = TEXT.unlocked
        void refreshWallet()
        return
      }
      const payUrl = typeof reply.payUrl === 'string' ? reply.payUrl.trim() : ''
      if (payUrl === '' || typeof reply.payNo !== 'string' || reply.payNo === '') {
        if (stillShown(a.id)) state.actionError = TEXT.channelUnavailable
        return
      }
      const record: PendingContent = { payNo: reply.payNo, predictionId: a.id, ts: Date.now(), payUrl }
      const owner = account()
      if (owner !== null) record.account = owner
      addPendingContent(record)
      // The user left this analysis while the payment was being created: open
      // nothing; the kept record resumes when they come back to it.
      if (!stillShown(a.id)) return
      try {
        await openUrl(payUrl)
      } catch (e) {
        // No page was shown, so nothing can have been paid on it.
        removePendingContent(record.payNo)
        if (stillShown(a.id)) state.actionError = errorMessage(e)
        return
      }
      if (!stillShown(a.id)) return
      startRun(a.id, [record], TEXT.pageOpened)
    } catch (e) {
      state.dialog = null
      if (!stillShown(a.id)) return
      const code = codeOf(e)
      if (code === 104026 || code === 103029) await alreadyUnlocked(a.id)
      else if (code === 103023 || code === 104027) state.actionError = TEXT.salesClosed
      else if (outcomeUnknown(e)) await settleUnknown(a.id, e)
      else state.actionError = errorMessage(e)
    } finally {
      state.busy = false
    }
  }

  function resetPurchase(): void {
    endRun()
    state.phase = 'idle'
    state.phaseMessage = ''
    state.cardFor = null
    state.attempts = 0
    state.dialog = null
    state.couponRowOpen = false
  }

  const recharge = createRechargeFlow(state.recharge, () => {
    state.actionSuccess = TEXT.recharged
    void refreshWallet()
  })

  // An open recharge dialog answers for the recharges; the background run waits.
  let unwatchRecharges: (() => void) | null = null
  const stopDialogWatch = watch(
    () => state.recharge.open,
    (open) => {
      if (open) unwatchRecharges ??= watchRecharges()
      else {
        unwatchRecharges?.()
        unwatchRecharges = null
      }
    },
    { flush: 'sync' },
  )

  function dispose(): void {
    gone = true
    endRun()
    stopDialogWatch()
    unwatchRecharges?.()
    unwatchRecharges = null
  }

  return {
    state,
    held,
    refreshWallet,
    reload,
    unlockFree,
    openPurchaseDialog,
    closeDialog,
    buyWithGold,
    payByCard,
    useCoupon,
    confirmAgain,
    resumePendingPayment,
    resetPurchase,
    ...recharge,
    dispose,
  }
}

export type Purchase = ReturnType<typeof createPurchase>
