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
import { currentSession } from '../core/session'
import { openUrl } from '../core/shell'
import { effectiveAccess } from './access'
import * as service from './commerceApi'
import type { Analysis, UnlockCoupon } from './commerceTypes'
import { priceKnown } from './money'
import { codeOf, outcomeUnknown } from './outcome'
import {
  addPendingContent,
  keptContentFor,
  pendingContentFor,
  removePendingContent,
  watchPayments,
  watchRecharges,
  type PendingContent,
} from './pendingRecords'
import { createRechargeFlow, RECHARGE_TEXT } from './rechargeFlow'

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
  cardOpen: '该分析有一笔银行卡支付尚未确认；确认未支付前不能改用其他方式，以免重复扣款。',
  boughtNotShown: '，正文加载失败，请稍后重新打开',
  rechargeAmount: '请输入正整数金额',
  rechargeUnavailable: RECHARGE_TEXT.unavailable,
  rechargeOpened: RECHARGE_TEXT.opened,
  noPendingRecharge: RECHARGE_TEXT.noPending,
  rechargeUnpaid: RECHARGE_TEXT.unpaid,
  recharged: RECHARGE_TEXT.recharged,
} as const

export type PaymentPhase = 'idle' | 'confirming' | 'pending' | 'failed' | 'exhausted'
export type DialogKind = 'gold' | 'channel'

/** The panel that shows an analysis: the purchase state reads and replaces it. */
export interface PurchaseHost {
  shown(): Analysis | null
  show(analysis: Analysis): void
}

/** One confirmation run: the payments it confirms travel with it, not through storage. */
interface Run {
  predictionId: string
  records: PendingContent[]
  unwatch: () => void
}

/** What the service says about the unconfirmed card payments of one analysis. */
type CardAnswer = 'none' | 'unlocked' | 'open'

function account(): string | null {
  return currentSession()?.account ?? null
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
  let timer: ReturnType<typeof setTimeout> | null = null
  // One confirmation run at a time: a reset or a new run makes the old one's
  // late replies change nothing.
  let run: Run | null = null
  let walletSeq = 0

  function stopTimer(): void {
    if (timer !== null) clearTimeout(timer)
    timer = null
  }

  function endRun(): void {
    stopTimer()
    run?.unwatch()
    run = null
  }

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

  /** The confirmed card payment unlocked the analysis: end its run, show it, refresh the wallet. */
  async function cardSucceeded(predictionId: string, payNo: string): Promise<void> {
    removePendingContent(payNo)
    if (state.cardFor === predictionId || state.cardFor === null) {
      endRun()
      state.phase = 'idle'
      state.phaseMessage = ''
      state.cardFor = null
    }
    await reload(predictionId)
    if (stillShown(predictionId)) state.actionSuccess = TEXT.paymentConfirmed
    void refreshWallet()
  }

  /**
   * Asks the service once about every unconfirmed card payment of the
   * analysis. "none": there is none, or the service ended each (nothing was
   * paid); "unlocked": one was paid, and the analysis is shown unlocked;
   * "open": the service has not settled one yet.
   */
  async function askAboutCard(predictionId: string): Promise<CardAnswer> {
    const records = keptContentFor(predictionId, account())
    let open = false
    for (const record of records) {
      try {
        const reply = await service.confirmContentPayment(record.payNo)
        if (reply.unlocked === true) {
          await cardSucceeded(predictionId, record.payNo)
          return 'unlocked'
        }
        if (reply.expired === true || reply.status === 'FAILED' || reply.status === 'CLOSED') removePendingContent(record.payNo)
        else open = true
      } catch (e) {
        if (codeOf(e) === 104030) removePendingContent(record.payNo)
        else open = true
      }
    }
    return open ? 'open' : 'none'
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

  /** Reopens the newest page of the analysis's open payment and confirms them all again. */
  async function resumeCard(a: Analysis): Promise<void> {
    const records = keptContentFor(a.id, account())
    const page = [...records].reverse().find((r) => r.payUrl !== undefined)
    if (page?.payUrl) {
      let opened = true
      try {
        await openUrl(page.payUrl)
      } catch (e) {
        opened = false
        if (stillShown(a.id)) state.actionError = errorMessage(e)
      }
      if (!stillShown(a.id)) return
      startRun(a.id, records, opened ? TEXT.pageOpened : TEXT.resuming)
    } else {
      startRun(a.id, records, TEXT.resuming)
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

  /** Starts confirming these payments of the analysis, its first attempt after the first wait. */
  function startRun(predictionId: string, records: PendingContent[], message: string): Run {
    endRun()
    const mine: Run = { predictionId, records: [...records], unwatch: watchPayments(records.map((r) => r.payNo)) }
    run = mine
    state.cardFor = predictionId
    state.phase = 'confirming'
    state.phaseMessage = message
    state.attempts = 0
    schedule(mine)
    return mine
  }

  /**
   * One confirmation attempt for every payment of the run. Only the service's
   * explicit answer ends a payment; a failed request (rate limit, time-out, a
   * server error) leaves it pending and the schedule running. An unknown pay
   * number (104030: another account's, or gone) ends it.
   */
  async function attempt(mine: Run): Promise<boolean> {
    let failReason = ''
    for (const record of [...mine.records]) {
      let reply
      try {
        reply = await service.confirmContentPayment(record.payNo)
      } catch (e) {
        if (mine !== run) return false
        if (codeOf(e) === 104030) {
          removePendingContent(record.payNo)
          mine.records = mine.records.filter((r) => r !== record)
          failReason ||= errorMessage(e)
        }
        continue
      }
      if (mine !== run) return false
      if (reply.unlocked === true) {
        await cardSucceeded(mine.predictionId, record.payNo)
        return true
      }
      if (reply.expired === true || reply.status === 'FAILED' || reply.status === 'CLOSED') {
        removePendingContent(record.payNo)
        mine.records = mine.records.filter((r) => r !== record)
        if (!failReason && typeof reply.failReason === 'string') failReason = reply.failReason
      }
    }
    if (mine.records.length === 0) {
      endRun()
      state.phase = 'failed'
      state.phaseMessage = failReason || TEXT.paymentNotCompleted
    }
    return false
  }

  function schedule(mine: Run): void {
    if (gone || mine !== run) return
    if (state.attempts >= CONFIRM_DELAYS_MS.length) {
      state.phase = 'exhausted'
      state.phaseMessage = TEXT.exhausted
      return
    }
    timer = setTimeout(() => {
      timer = null
      state.attempts++
      void attempt(mine).then((succeeded) => {
        if (succeeded || gone || mine !== run || state.phase === 'failed') return
        state.phase = 'pending'
        schedule(mine)
      })
    }, CONFIRM_DELAYS_MS[state.attempts])
  }

  /** Resumes the bar of an analysis whose card payment of the last 30 minutes is unconfirmed. */
  async function resumePendingPayment(predictionId: string): Promise<void> {
    const records = pendingContentFor(predictionId, account())
    if (records.length === 0) return
    endRun()
    const mine: Run = { predictionId, records, unwatch: watchPayments(records.map((r) => r.payNo)) }
    run = mine
    state.cardFor = predictionId
    state.phase = 'confirming'
    state.phaseMessage = TEXT.resuming
    state.attempts = 0
    const succeeded = await attempt(mine)
    if (!succeeded && !gone && mine === run && (state.phase as PaymentPhase) !== 'failed') schedule(mine)
  }

  async function confirmAgain(): Promise<void> {
    endRun()
    const id = shownId()
    if (id === null || pendingContentFor(id, account()).length === 0) {
      state.phase = 'idle'
      state.phaseMessage = ''
      state.cardFor = null
      return
    }
    await resumePendingPayment(id)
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
