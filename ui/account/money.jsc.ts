// Case tables of the gold amounts, price texts, recharge amounts and access
// states. They run in V8 (Vitest) and in JavaScriptCore (ui/jsc), the
// product's engine, since they turn numbers and texts into what users pay.
import { table } from '../jsc/table'
import { effectiveAccess } from './access'
import type { Analysis } from './commerceTypes'
import { formatGold, formatGoldCents, formatGoldNumber, priceText, rechargeCents, rechargeProblem } from './money'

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
    // Beyond 2^53 hundredths: exact digits, no exponent and no drift.
    [1e21, '1,000,000,000,000,000,000,000'],
    [123456789012345.67, '123,456,789,012,345.67'],
    [90071992547409.9375, '90,071,992,547,409.94'],
    [Number.MAX_SAFE_INTEGER, '9,007,199,254,740,991'],
    // The binary value decides: 1.115 is stored just below 1.115, 0.005 just above 0.005.
    [1.115, '1.11'],
    [0.005, '0.01'],
    [5e-324, '0'],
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
    [1e22, '100,000,000,000,000,000,000 金币'],
    ['100000000000000000000001', '1,000,000,000,000,000,000,000.01 金币'],
    ['1999.5', '20 金币'],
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
    ['1,000,000,000,000,000,000,000.92', '1,000,000,000,000,000,000,000.92 金币'],
    ['0.005', '0.01 金币'],
    ['.5', '0.5 金币'],
    [1e21, '1,000,000,000,000,000,000,000 金币'],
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
    [10_000, 1_000_000],
    [10_000.4, 1_000_000],
    [10_000.5, null],
    [1e20, null],
  ] as ReadonlyArray<readonly [unknown, number | null]>),
  table('rechargeProblem', rechargeProblem, [
    [10, null],
    [0.4, '请输入正整数金额'],
    ['', '请输入正整数金额'],
    [10_001, '单次充值最多 10,000 金币'],
    [1e20, '单次充值最多 10,000 金币'],
    [Number.POSITIVE_INFINITY, '请输入正整数金额'],
  ] as ReadonlyArray<readonly [unknown, string | null]>),
  table('effectiveAccess', (a: Partial<Analysis> | null) => effectiveAccess(a === null ? null : { id: 'p', ...a }), [
    [null, 'LOCKED'],
    [{ accessState: 'sales_closed ' }, 'UNAVAILABLE'],
    [{ answerLocked: false }, 'UNLOCKED'],
    [{ accessState: 'LOCKED', canViewFullContent: true }, 'LOCKED'],
    [{ accessState: 'WHATEVER', answerLocked: true, soldOut: true }, 'UNAVAILABLE'],
    [{ answerLocked: true }, 'LOCKED'],
  ] as ReadonlyArray<readonly [Partial<Analysis> | null, string]>),
]
