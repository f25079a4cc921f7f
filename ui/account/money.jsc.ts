// Case tables of the gold amounts, price texts, recharge amounts and access
// states. They run in V8 (Vitest) and in JavaScriptCore (ui/jsc), the
// product's engine, since they turn numbers and texts into what users pay.
import { table } from '../jsc/table'
import { effectiveAccess } from './access'
import type { Analysis } from './commerceTypes'
import { formatGold, formatGoldCents, formatGoldNumber, priceText, rechargeCents } from './money'

export const tables = [
  table('formatGoldNumber', formatGoldNumber, [
    [1234567.5, '1,234,567.5'],
    [5, '5'],
    [0, '0'],
    [-3, '0'],
    [Number.NaN, '0'],
    [Number.POSITIVE_INFINITY, '0'],
    [19.99, '19.99'],
    [20, '20'],
    [0.05, '0.05'],
    [0.004, '0'],
    [999.999, '1,000'],
    [1000, '1,000'],
    [12.3456, '12.35'],
    // A whole part of a multiple of three digits takes no leading separator.
    [123456.5, '123,456.5'],
  ]),
  table('formatGoldCents', formatGoldCents, [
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
    [123456789, '1,234,567.89 金币'],
  ] as ReadonlyArray<readonly [unknown, string]>),
  table('formatGold', formatGold, [
    ['1,234.5', '1,234.5 金币'],
    ['1,288.50', '1,288.5 金币'],
    [1234567.5, '1,234,567.5 金币'],
    ['0', '0 金币'],
    [-5, '0 金币'],
    ['五十', '0 金币'],
    [null, '0 金币'],
    ['12,345,678', '12,345,678 金币'],
  ] as ReadonlyArray<readonly [unknown, string]>),
  table('priceText', priceText, [
    [0, '免费'],
    [990, '9.9 金币'],
    ['0', '价格待刷新'],
    [null, '价格待刷新'],
    [-100, '价格待刷新'],
    [Number.NaN, '价格待刷新'],
    [Number.POSITIVE_INFINITY, '价格待刷新'],
  ] as ReadonlyArray<readonly [unknown, string]>),
  table('rechargeCents', rechargeCents, [
    [10, 1000],
    [2.6, 300],
    ['5', 500],
    [0.4, null],
    [0.5, 100],
    [0, null],
    ['abc', null],
  ] as ReadonlyArray<readonly [unknown, number | null]>),
  table('effectiveAccess', (a: Partial<Analysis> | null) => effectiveAccess(a === null ? null : { id: 'p', ...a }), [
    [null, 'LOCKED'],
    [{ accessState: 'sales_closed ' }, 'UNAVAILABLE'],
    [{ answerLocked: false }, 'UNLOCKED'],
    [{ accessState: 'LOCKED', canViewFullContent: true }, 'LOCKED'],
    [{ accessState: 'WHATEVER', answerLocked: true, soldOut: true }, 'UNAVAILABLE'],
    [{ answerLocked: true }, 'LOCKED'],
  ] as ReadonlyArray<readonly [Partial<Analysis> | null, string]>),
]
