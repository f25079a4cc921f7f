// Gold coins and their texts. The service exchanges amounts as integer cents
// (100 cents = 1 金币); only the wallet balance arrives in coins, as a number
// or as a text that may carry "," separators.

/** Reads a number or numeric text; anything else is NaN. */
function toNumber(value: unknown): number {
  if (typeof value === 'number') return value
  if (typeof value !== 'string' || value.trim() === '') return Number.NaN
  return Number(value.trim())
}

function groupThousands(digits: string): string {
  let out = ''
  for (let i = 0; i < digits.length; i++) {
    if (i > 0 && (digits.length - i) % 3 === 0) out += ','
    out += digits[i]
  }
  return out
}

/**
 * A gold figure: "0" unless finite and above 0; else rounded to two decimals,
 * thousands grouped with ",", trailing zeros and a bare point dropped.
 * Built from integer hundredths so no engine's number formatting is involved.
 */
export function formatGoldNumber(value: number): string {
  if (!Number.isFinite(value) || value <= 0) return '0'
  const hundredths = Math.round(value * 100)
  // Past 2^53 hundredths a double holds no cents (and String() turns to
  // exponents): the whole coins, written out in full.
  if (!Number.isSafeInteger(hundredths)) return groupThousands(BigInt(Math.floor(value)).toString())
  const whole = Math.floor(hundredths / 100)
  const rest = hundredths % 100
  const fraction = rest === 0 ? '' : rest % 10 === 0 ? `.${rest / 10}` : `.${String(rest).padStart(2, '0')}`
  return groupThousands(String(whole)) + fraction
}

/** Cents (number or numeric text) as "{figure} 金币"; bad or non-positive → "0 金币". */
export function formatGoldCents(cents: unknown): string {
  const n = toNumber(cents)
  return `${formatGoldNumber(Number.isFinite(n) && n > 0 ? n / 100 : 0)} 金币`
}

/** A gold amount (number, or text whose "," are dropped) as "{figure} 金币". */
export function formatGold(amount: unknown): string {
  const n = toNumber(typeof amount === 'string' ? amount.replace(/,/g, '') : amount)
  return `${formatGoldNumber(n)} 金币`
}

/** Free: the price is the number 0 (a text "0" is not a price the service gave). */
export function isFree(priceCents: unknown): boolean {
  return priceCents === 0
}

/** Priced: a finite number above 0. */
export function isPriced(priceCents: unknown): priceCents is number {
  return typeof priceCents === 'number' && Number.isFinite(priceCents) && priceCents > 0
}

export function priceKnown(priceCents: unknown): boolean {
  return isFree(priceCents) || isPriced(priceCents)
}

export const PRICE_UNKNOWN_TEXT = '价格待刷新'

/** "免费", the price in coins, or "价格待刷新" when the price is not known. */
export function priceText(priceCents: unknown): string {
  if (isFree(priceCents)) return '免费'
  if (isPriced(priceCents)) return formatGoldCents(priceCents)
  return PRICE_UNKNOWN_TEXT
}

/**
 * Cents to request for a recharge of `amount` coins: whole coins only, at least
 * one. Null when the amount would buy nothing (0.4 rounds to 0 coins).
 */
export function rechargeCents(amount: unknown): number | null {
  const n = toNumber(amount)
  if (!Number.isFinite(n) || n <= 0) return null
  const coins = Math.round(n)
  return coins >= 1 && Number.isSafeInteger(coins * 100) ? coins * 100 : null
}
