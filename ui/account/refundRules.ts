// What an order card shows about refunds, and when a refund may be applied for.

import { ApiError, errorMessage } from '../core/api'
import { parseServerTimeMicros } from '../core/format'
import type { Order, RefundApplication } from './commerceTypes'

const DAY_MS = 86_400_000
export const DEFAULT_REFUND_REASON = '比赛延期/取消'

function windowEnd(order: Order): number | null {
  if (typeof order.refundEligibleUntil !== 'string' || order.refundEligibleUntil === '') return null
  const at = parseServerTimeMicros(order.refundEligibleUntil).getTime()
  return Number.isNaN(at) ? null : at
}

export function refundWindowOpen(order: Order, now: number): boolean {
  const end = windowEnd(order)
  return end !== null && now < end
}

export function refundReason(order: Order): string {
  const reason: unknown = order.refundEligibleReason
  return typeof reason === 'string' && reason !== '' ? reason : DEFAULT_REFUND_REASON
}

/** "{reason} · {days} 天内可申请全额退款", days rounded up and at least 1. */
export function refundWindowText(order: Order, now: number): string {
  const end = windowEnd(order) ?? now
  const days = Math.max(1, Math.ceil((end - now) / DAY_MS))
  return `${refundReason(order)} · ${days} 天内可申请全额退款`
}

export function isOpenApplication(application: RefundApplication): boolean {
  return application.status === 'PENDING' || application.status === 'EXECUTING'
}

export function canApplyRefund(order: Order, applications: readonly RefundApplication[], now: number): boolean {
  return refundWindowOpen(order, now) && !applications.some(isOpenApplication) && !order.refundTime
}

/** Orders whose refund state is worth asking about. */
export function hasRefundHistory(order: Order): boolean {
  return !!order.refundEligibleUntil || !!order.refundTime || (order.refundCents !== undefined && order.refundCents !== null)
}

const STATUS_LABELS: ReadonlyMap<string, string> = new Map([
  ['PENDING', '审核中'],
  ['EXECUTING', '退款处理中'],
  ['EXECUTED', '已退款'],
  ['FAILED', '退款未通过'],
])

export function applicationStatusLabel(status: string | null | undefined): string {
  if (!status) return '审核中'
  return STATUS_LABELS.get(status) ?? status
}

const REFUND_CODE_TEXTS: ReadonlyMap<number, string> = new Map([
  [104002, '该订单不属于当前账号'],
  [104005, '当前订单状态不允许申请退款'],
  [104012, '退款金额超过订单原价'],
  [104011, '该订单已有未完结的退款申请'],
])

export function refundErrorText(failure: unknown): string {
  if (failure instanceof ApiError) {
    const text = REFUND_CODE_TEXTS.get(failure.code)
    if (text) return text
    if (failure.message.toUpperCase().includes('REFUND_WINDOW_EXPIRED')) return '申请窗口已过'
  }
  return errorMessage(failure)
}
