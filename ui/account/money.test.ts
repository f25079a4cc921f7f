import { describe, expect, it } from 'vitest'
import { formatGold, formatGoldCents, isFree, isPriced, priceKnown, priceText, rechargeCents } from './money'

describe('gold figures', () => {
  // formatGoldNumber's cases are in money.jsc.ts, which runs here and in JavaScriptCore.
  it.each<[unknown, string]>([
    [550, '5.5 金币'],
    [1999, '19.99 金币'],
    [2000, '20 金币'],
    [0, '0 金币'],
    [-100, '0 金币'],
    ['abc', '0 金币'],
    ['1999', '19.99 金币'],
    [' 250 ', '2.5 金币'],
    ['', '0 金币'],
    [null, '0 金币'],
    [undefined, '0 金币'],
    [{}, '0 金币'],
    [123456789, '1,234,567.89 金币'],
  ])('formatGoldCents(%j) is %s', (cents, text) => {
    expect(formatGoldCents(cents)).toBe(text)
  })

  it.each<[unknown, string]>([
    ['1,234.5', '1,234.5 金币'],
    ['1,288.50', '1,288.5 金币'],
    [1234567.5, '1,234,567.5 金币'],
    ['0', '0 金币'],
    [-5, '0 金币'],
    ['五十', '0 金币'],
    [null, '0 金币'],
    ['12,345,678', '12,345,678 金币'],
  ])('formatGold(%j) is %s', (amount, text) => {
    expect(formatGold(amount)).toBe(text)
  })
})

describe('prices', () => {
  it.each<[unknown, boolean, boolean, string]>([
    [0, true, false, '免费'],
    [990, false, true, '9.9 金币'],
    ['0', false, false, '价格待刷新'],
    ['990', false, false, '价格待刷新'],
    [null, false, false, '价格待刷新'],
    [undefined, false, false, '价格待刷新'],
    [-100, false, false, '价格待刷新'],
    [Number.NaN, false, false, '价格待刷新'],
  ])('price %j: free %s, priced %s, text %s', (price, free, priced, text) => {
    expect(isFree(price)).toBe(free)
    expect(isPriced(price)).toBe(priced)
    expect(priceKnown(price)).toBe(free || priced)
    expect(priceText(price)).toBe(text)
  })
})

describe('recharge amounts', () => {
  it.each<[unknown, number | null]>([
    [10, 1000],
    [2.6, 300],
    ['5', 500],
    [0.4, null],
    [0.5, 100],
    [0, null],
    [-2, null],
    ['', null],
    ['abc', null],
    [Number.POSITIVE_INFINITY, null],
  ])('%j gold requests %s cents', (amount, cents) => {
    expect(rechargeCents(amount)).toBe(cents)
  })
})
