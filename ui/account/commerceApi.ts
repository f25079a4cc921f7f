// The service operations of analyses, orders, payments and the wallet. Every
// call carries the signed-in user's access token; identifiers in paths are
// percent-encoded.

import { api } from '../core/api'
import { getAccessToken } from '../core/session'
import type {
  Analysis,
  ContentPaymentReply,
  Order,
  PageReply,
  PaymentConfirmation,
  RechargeReply,
  RefundApplication,
  UnlockCoupon,
} from './commerceTypes'

const enc = encodeURIComponent

async function call<T>(method: string, path: string, options: { body?: unknown; fresh?: boolean } = {}): Promise<T> {
  const token = await getAccessToken()
  return (await api(method, path, { ...options, token })) as T
}

export type AnalysisSort = 'LATEST' | 'HOT'

export interface ListPredictionsQuery {
  matchId?: string
  pageNum?: number
  pageSize?: number
  sort?: AnalysisSort
  onlyOnSale?: boolean
}

export function predictionsPath(q: ListPredictionsQuery): string {
  const parts: string[] = []
  if (q.matchId !== undefined) parts.push(`matchId=${enc(q.matchId)}`)
  parts.push(`pageNum=${q.pageNum ?? 1}`, `pageSize=${q.pageSize ?? 20}`)
  if (q.sort) parts.push(`sort=${enc(q.sort)}`)
  if (q.onlyOnSale) parts.push('onlyOnSale=true')
  return `/predictions?${parts.join('&')}`
}

export async function listPredictions(q: ListPredictionsQuery): Promise<Analysis[]> {
  const reply = await call<PageReply<Analysis> | null>('GET', predictionsPath(q))
  return reply?.records ?? []
}

export function getPrediction(id: string): Promise<Analysis> {
  return call<Analysis>('GET', `/predictions/${enc(id)}`, { fresh: true })
}

export function unlockPrediction(id: string): Promise<Analysis> {
  return call<Analysis>('POST', `/predictions/${enc(id)}/unlock`)
}

export async function createOrder(predictionId: string): Promise<string> {
  const reply = await call<{ orderNo?: string } | null>('POST', '/orders', { body: { predictionId } })
  return reply?.orderNo ?? ''
}

export async function listUnlockCoupons(): Promise<UnlockCoupon[]> {
  const reply = await call<UnlockCoupon[] | null>('GET', '/predictions/unlock-coupons', { fresh: true })
  return Array.isArray(reply) ? reply : []
}

export function unlockWithCoupon(id: string, couponNo: string): Promise<Analysis> {
  return call<Analysis>('POST', `/predictions/${enc(id)}/unlock-with-coupon`, { body: { couponNo } })
}

export async function createContentPayment(predictionId: string): Promise<ContentPaymentReply> {
  return (await call<ContentPaymentReply | null>('POST', '/orders/content-payments', { body: { predictionId } })) ?? {}
}

export async function confirmContentPayment(payNo: string): Promise<PaymentConfirmation> {
  return (await call<PaymentConfirmation | null>('POST', `/orders/content-payments/${enc(payNo)}/confirm`)) ?? {}
}

export async function getGold(): Promise<unknown> {
  const reply = await call<{ balance?: unknown } | null>('GET', '/gold', { fresh: true })
  return reply?.balance
}

export async function createRecharge(amountCents: number): Promise<RechargeReply> {
  return (await call<RechargeReply | null>('POST', '/wallet/recharges', { body: { amountCents, channel: 'STRIPE' } })) ?? {}
}

export async function captureRecharge(orderNo: string): Promise<void> {
  await call('POST', `/wallet/recharges/${enc(orderNo)}/capture`)
}

export async function listOrders(pageNum = 1, pageSize = 20): Promise<Order[]> {
  const reply = await call<PageReply<Order> | null>('GET', `/orders?pageNum=${pageNum}&pageSize=${pageSize}`)
  return reply?.records ?? []
}

export async function listRefundApplications(orderNo: string): Promise<RefundApplication[]> {
  const reply = await call<RefundApplication[] | null>('GET', `/orders/${enc(orderNo)}/refund-applications`, { fresh: true })
  return Array.isArray(reply) ? reply : []
}

export async function applyRefund(orderNo: string, refundAmountCents: number, reason: string): Promise<void> {
  await call('POST', `/orders/${enc(orderNo)}/refund-applications`, { body: { refundAmountCents, reason } })
}
