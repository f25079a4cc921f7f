// The confirmation of card payments: one run at a time per panel, carrying the
// payments it confirms (storage holds only a copy), with the waits of
// CONFIRM_DELAYS_MS between attempts, and the one question every other way to
// pay asks first: has a card payment for this analysis been paid?
import { errorMessage } from '../core/api'
import { currentSession } from '../core/session'
import { openUrl } from '../core/shell'
import * as service from './commerceApi'
import type { Analysis } from './commerceTypes'
import { codeOf } from './outcome'
import {
  keptContentFor,
  pendingContentFor,
  removePendingContent,
  watchPayments,
  type PendingContent,
} from './pendingRecords'

/** Waits before successive confirmation attempts of a card payment. */
export const CONFIRM_DELAYS_MS: readonly number[] = [2000, 3000, 5000, 8000, 10_000, 10_000, 10_000]

export const CARD_TEXT = {
  pageOpened: '已打开支付页。完成支付后回到这里，会自动确认并解锁。',
  resuming: '检测到未确认的支付单，正在确认…',
  paymentConfirmed: '支付已确认，完整分析已展开',
  paymentNotCompleted: '支付未完成或已超时，未扣款；可重试或改用金币。',
  exhausted: '渠道暂未确认。若已完成支付，点「再次确认」；不会重复扣款。',
} as const

export type PaymentPhase = 'idle' | 'confirming' | 'pending' | 'failed' | 'exhausted'

/** What the service says about the unconfirmed card payments of one analysis. */
export type CardAnswer = 'none' | 'unlocked' | 'open'

/** The part of the purchase state the card payments read and write. */
export interface CardState {
  phase: PaymentPhase
  phaseMessage: string
  attempts: number
  cardFor: string | null
  actionError: string
  actionSuccess: string
}

export interface CardContext {
  state: CardState
  reload(id: string): Promise<Analysis | null>
  refreshWallet(): Promise<void>
  shownId(): string | null
  stillShown(id: string): boolean
  gone(): boolean
}

/** One confirmation run: the payments it confirms travel with it, not through storage. */
interface Run {
  predictionId: string
  records: PendingContent[]
  unwatch: () => void
}

export function account(): string | null {
  return currentSession()?.account ?? null
}

export function createCardPayments(ctx: CardContext) {
  const { state, reload, refreshWallet, shownId, stillShown } = ctx
  let timer: ReturnType<typeof setTimeout> | null = null
  // One confirmation run at a time: a reset or a new run makes the old one's
  // late replies change nothing.
  let run: Run | null = null

  function stopTimer(): void {
    if (timer !== null) clearTimeout(timer)
    timer = null
  }

  function endRun(): void {
    stopTimer()
    run?.unwatch()
    run = null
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
    if (stillShown(predictionId)) state.actionSuccess = CARD_TEXT.paymentConfirmed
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
      startRun(a.id, records, opened ? CARD_TEXT.pageOpened : CARD_TEXT.resuming)
    } else {
      startRun(a.id, records, CARD_TEXT.resuming)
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
      state.phaseMessage = failReason || CARD_TEXT.paymentNotCompleted
    }
    return false
  }

  function schedule(mine: Run): void {
    if (ctx.gone() || mine !== run) return
    if (state.attempts >= CONFIRM_DELAYS_MS.length) {
      state.phase = 'exhausted'
      state.phaseMessage = CARD_TEXT.exhausted
      return
    }
    timer = setTimeout(() => {
      timer = null
      state.attempts++
      void attempt(mine).then((succeeded) => {
        if (succeeded || ctx.gone() || mine !== run || state.phase === 'failed') return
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
    state.phaseMessage = CARD_TEXT.resuming
    state.attempts = 0
    const succeeded = await attempt(mine)
    if (!succeeded && !ctx.gone() && mine === run && (state.phase as PaymentPhase) !== 'failed') schedule(mine)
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

  return { endRun, askAboutCard, cardSucceeded, resumeCard, startRun, resumePendingPayment, confirmAgain }
}
