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
 * round(value × scale), half up, from the exact binary value of a finite
 * non-negative double: no product or decimal text of the engine is involved,
 * so 1e21 coins and 19.99 coins come out exact.
 */
function scaledRound(value: number, scale: bigint): bigint {
  const view = new DataView(new ArrayBuffer(8))
  view.setFloat64(0, value)
  const bits = view.getBigUint64(0)
  const biased = Number((bits >> 52n) & 0x7ffn)
  let mantissa = bits & 0xfffffffffffffn
  if (biased !== 0) mantissa |= 1n << 52n
  const exponent = (biased === 0 ? 1 : biased) - 1075
  const scaled = mantissa * scale
  if (exponent >= 0) return scaled << BigInt(exponent)
  const divisor = 1n << BigInt(-exponent)
  const whole = scaled / divisor
  return 2n * (scaled % divisor) >= divisor ? whole + 1n : whole
}

const PLAIN_DECIMAL = /^(\d*)(?:\.(\d*))?$/

/** round(text × 10^places), half up, for a plain decimal text; null for any other text. */
function decimalTextRound(text: string, places: number): bigint | null {
  const m = PLAIN_DECIMAL.exec(text)
  if (!m || (m[1] === '' && (m[2] ?? '') === '')) return null
  const fraction = (m[2] ?? '').padEnd(places + 1, '0')
  const kept = BigInt((m[1] || '0') + fraction.slice(0, places))
  return fraction.charCodeAt(places) >= 53 /* "5" */ ? kept + 1n : kept
}

/** Hundredths as a gold figure: grouped whole part, trailing zeros and a bare point dropped. */
function figureOfHundredths(hundredths: bigint): string {
  const whole = String(hundredths / 100n)
  const rest = Number(hundredths % 100n)
  const fraction = rest === 0 ? '' : rest % 10 === 0 ? `.${rest / 10}` : `.${String(rest).padStart(2, '0')}`
  return groupThousands(whole) + fraction
}

/**
 * A gold figure: "0" unless finite and above 0; else rounded to two decimals,
 * thousands grouped with ",", trailing zeros and a bare point dropped.
 */
export function formatGoldNumber(value: number): string {
  if (!Number.isFinite(value) || value <= 0) return '0'
  return figureOfHundredths(scaledRound(value, 100n))
}

/** Whole cents of a number or numeric text; null when not finite or not above 0. */
function centsOf(value: unknown): bigint | null {
  if (typeof value === 'string') {
    const exact = decimalTextRound(value.trim(), 0)
    if (exact !== null) return exact > 0n ? exact : null
  }
  const n = toNumber(value)
  return Number.isFinite(n) && n > 0 ? scaledRound(n, 1n) : null
}

/** Cents (number or numeric text) as "{figure} 金币"; bad or non-positive → "0 金币". */
export function formatGoldCents(cents: unknown): string {
  const whole = centsOf(cents)
  return `${whole === null ? '0' : figureOfHundredths(whole)} 金币`
}

/** A gold amount (number, or text whose "," are dropped) as "{figure} 金币". */
export function formatGold(amount: unknown): string {
  if (typeof amount === 'string') {
    const exact = decimalTextRound(amount.replace(/,/g, '').trim(), 2)
    if (exact !== null) return `${figureOfHundredths(exact)} 金币`
  }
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

/** The most coins one recharge may buy. */
export const MAX_RECHARGE_COINS = 10_000

export const RECHARGE_AMOUNT_TEXT = '请输入正整数金额'
export const RECHARGE_LIMIT_TEXT = `单次充值最多 ${formatGoldNumber(MAX_RECHARGE_COINS)} 金币`

function rechargeCoins(amount: unknown): number | null {
  const n = toNumber(amount)
  if (!Number.isFinite(n) || n <= 0) return null
  const coins = Math.round(n)
  return coins >= 1 ? coins : null
}

/** Why `amount` coins cannot be recharged, or null when it can. */
export function rechargeProblem(amount: unknown): string | null {
  const coins = rechargeCoins(amount)
  if (coins === null) return RECHARGE_AMOUNT_TEXT
  return coins > MAX_RECHARGE_COINS ? RECHARGE_LIMIT_TEXT : null
}

/**
 * Cents to request for a recharge of `amount` coins: whole coins only, at least
 * one and at most MAX_RECHARGE_COINS. Null when the amount would buy nothing
 * (0.4 rounds to 0 coins) or more than one recharge may.
 */
export function rechargeCents(amount: unknown): number | null {
  const coins = rechargeCoins(amount)
  return coins === null || coins > MAX_RECHARGE_COINS ? null : coins * 100
}
