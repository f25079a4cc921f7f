import { describe, expect, it } from 'vitest'
import { ApiError } from '../core/api'
import type { Order, RefundApplication } from './commerceTypes'
import {
  applicationStatusLabel,
  canApplyRefund,
  hasRefundHistory,
  refundErrorText,
  refundWindowOpen,
  refundWindowText,
} from './refundRules'

const NOW = Date.parse('2026-03-01T08:00:00Z')
/** A naive server time (UTC, microseconds) `ms` from NOW. */
const at = (ms: number) => new Date(NOW + ms).toISOString().replace('Z', '').replace(/\.(\d{3})$/, '.$1123')
const H = 3_600_000
const order = (over: Partial<Order> = {}): Order => ({ orderNo: 'GO1', priceCents: 990, ...over })

describe('refund window', () => {
  it.each<[string, Order, boolean, string | null]>([
    ['ends in 2 hours', order({ refundEligibleUntil: at(2 * H), refundEligibleReason: '比赛腰斩' }), true, '比赛腰斩 · 1 天内可申请全额退款'],
    ['ends in 49 hours, no reason', order({ refundEligibleUntil: at(49 * H) }), true, '比赛延期/取消 · 3 天内可申请全额退款'],
    ['ended an hour ago', order({ refundEligibleUntil: at(-H) }), false, null],
    ['ends this instant', order({ refundEligibleUntil: at(0) }), false, null],
    ['ends in 2 hours, empty reason', order({ refundEligibleUntil: at(2 * H), refundEligibleReason: '' }), true, '比赛延期/取消 · 1 天内可申请全额退款'],
    ['unreadable end', order({ refundEligibleUntil: 'soon' }), false, null],
    ['no end', order(), false, null],
  ])('%s', (_name, o, open, text) => {
    expect(refundWindowOpen(o, NOW)).toBe(open)
    if (text !== null) expect(refundWindowText(o, NOW)).toBe(text)
  })

  it.each<[string, Order, RefundApplication[], boolean]>([
    ['open window', order({ refundEligibleUntil: at(H) }), [], true],
    ['a PENDING application', order({ refundEligibleUntil: at(H) }), [{ status: 'PENDING' }], false],
    ['an EXECUTING application', order({ refundEligibleUntil: at(H) }), [{ status: 'EXECUTING' }], false],
    ['only a FAILED application', order({ refundEligibleUntil: at(H) }), [{ status: 'FAILED' }], true],
    ['already refunded', order({ refundEligibleUntil: at(H), refundTime: at(-H) }), [], false],
    ['window passed', order({ refundEligibleUntil: at(-1) }), [], false],
  ])('can apply: %s', (_name, o, apps, expected) => {
    expect(canApplyRefund(o, apps, NOW)).toBe(expected)
  })

  it.each<[Order, boolean]>([
    [order({ refundEligibleUntil: at(H) }), true],
    [order({ refundTime: at(-H) }), true],
    [order({ refundCents: 0 }), true],
    [order({ refundCents: null }), false],
    [order(), false],
  ])('asks for applications of %j: %s', (o, expected) => {
    expect(hasRefundHistory(o)).toBe(expected)
  })
})

describe('texts', () => {
  it.each<[string | null | undefined, string]>([
    ['PENDING', '审核中'],
    ['EXECUTING', '退款处理中'],
    ['EXECUTED', '已退款'],
    ['FAILED', '退款未通过'],
    ['REVIEWING', 'REVIEWING'],
    ['', '审核中'],
    [null, '审核中'],
  ])('status %j reads %s', (status, label) => {
    expect(applicationStatusLabel(status)).toBe(label)
  })

  it.each<[unknown, string]>([
    [new ApiError('订单不存在或不属于当前账号', 104002, 200), '该订单不属于当前账号'],
    [new ApiError('x', 104005, 200), '当前订单状态不允许申请退款'],
    [new ApiError('x', 104012, 200), '退款金额超过订单原价'],
    [new ApiError('x', 104011, 200), '该订单已有未完结的退款申请'],
    [new ApiError('refund_window_expired: closed', 104013, 200), '申请窗口已过'],
    [new ApiError('REFUND_WINDOW_EXPIRED', 500, 500), '申请窗口已过'],
    [new ApiError('HTTP 429：限流，3s 后重试', 429, 429), 'HTTP 429：限流，3s 后重试'],
    ['request: timed out', 'request: timed out'],
    [new Error('refund_window_expired'), 'refund_window_expired'],
  ])('refund error %#', (failure, text) => {
    expect(refundErrorText(failure)).toBe(text)
  })
})
