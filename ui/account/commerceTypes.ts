// Records of the content commerce as the service sends them. Every field the
// service may leave out is optional, so views are checked against what they read.

export interface AuthorTag {
  tagLabel?: string | null
  tagCode?: string | null
  scope?: string | null
  confidence?: number | null
}

export interface AuthorHighlight {
  settled?: number | null
  won?: number | null
  kind?: string | null
  leagueName?: string | null
  streak?: number | null
}

/** An analyst's analysis of a match (the service calls it a prediction). */
export interface Analysis {
  id: string
  matchId?: string
  authorId?: string | null
  authorNickname?: string | null
  authorAvatar?: string | null
  certLevel?: string | null
  authorWinRateBps?: number | null
  authorTags?: AuthorTag[] | null
  authorHighlight?: AuthorHighlight | null
  type?: string | null
  homeTeamName?: string | null
  homeTeamNameI18n?: string | null
  awayTeamName?: string | null
  awayTeamNameI18n?: string | null
  leagueName?: string | null
  leagueNameI18n?: string | null
  accessState?: string | null
  canViewFullContent?: boolean | null
  answerLocked?: boolean | null
  salesClosed?: boolean | null
  soldOut?: boolean | null
  /** Integer cents; the service may send none, or an odd value. */
  priceCents?: unknown
  soldCount?: number | null
  selectionLabel?: string | null
  handicapLine?: number | string | null
  outcome?: string | null
  reason?: string | null
}

export interface UnlockCoupon {
  couponNo: string
  templateName?: string | null
  remainingQuantity?: number | null
}

export interface ContentPaymentReply {
  unlocked?: boolean | null
  payUrl?: string | null
  payNo?: string | null
}

export interface PaymentConfirmation {
  unlocked?: boolean | null
  expired?: boolean | null
  status?: string | null
  failReason?: string | null
}

export interface RechargeReply {
  payUrl?: string | null
  orderNo?: string | null
}

export interface Order {
  orderNo: string
  priceCents?: unknown
  status?: string | null
  statusName?: string | null
  payTime?: string | null
  refundEligibleUntil?: string | null
  refundEligibleReason?: string | null
  refundTime?: string | null
  refundCents?: unknown
}

export type RefundStatus = 'PENDING' | 'EXECUTING' | 'EXECUTED' | 'FAILED'

export interface RefundApplication {
  refundNo?: string | null
  status?: string | null
  refundAmountCents?: unknown
  reviewComment?: string | null
  failReason?: string | null
}

export interface PageReply<T> {
  records?: T[] | null
  total?: number
}
