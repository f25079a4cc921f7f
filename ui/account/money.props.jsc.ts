// Properties of the money readers over generated values: a figure in coins or
// "价格待刷新", never junk text. Run in V8 and in JavaScriptCore.
import fc from 'fast-check'
import * as A from '../jsc/arbitraries'
import { expectClean, properties } from '../jsc/property'
import { table } from '../jsc/table'
import { formatGold, formatGoldCents, formatGoldNumber, priceText, rechargeCents } from './money'

const amount = fc.oneof(A.weirdNumber, A.weirdText, A.junk, fc.constantFrom('1,000', '12.5', ' 7 ', '-3', '1e3', '0x10'))
const FIGURE = /^\d{1,3}(,\d{3})*(\.\d{1,2})?$/

export const tables = [
  // Found by the properties: a huge balance read "In,fin,ity.NaN 金币" or in
  // exponents with invented cents; a huge recharge asked for unsafe cents.
  table('gold figures past 2^53 hundredths', formatGoldNumber, [
    [1e21, '1,000,000,000,000,000,000,000'],
    [90071992547409.5, '90,071,992,547,409.5'],
  ]),
  table('the largest balances still read as grouped figures', (n: number) => FIGURE.test(formatGoldNumber(n)), [
    [1e308, true],
    [Number.MAX_VALUE, true],
  ]),
  table('recharge cents past 2^53', rechargeCents, [
    [90071992547409.5, null],
    [1e21, null],
  ] as ReadonlyArray<readonly [unknown, number | null]>),
  properties('money readers', [
    ['formatGoldNumber is a grouped figure', () => fc.property(A.weirdNumber, (n) => FIGURE.test(formatGoldNumber(n)))],
    ['coin texts', () => fc.property(amount, (v) => expectClean([formatGold(v), formatGoldCents(v), priceText(v)], v))],
    [
      'recharge cents are whole coins or null',
      () =>
        fc.property(amount, (v) => {
          const cents = rechargeCents(v)
          return cents === null || (Number.isSafeInteger(cents) && cents >= 100 && cents % 100 === 0)
        }),
    ],
  ]),
]
