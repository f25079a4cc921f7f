// Case tables of the odds readers that lean on number and date parsing, run in
// V8 (Vitest) and in JavaScriptCore (ui/jsc). Nothing here depends on the
// machine's time zone.
import { table } from '../jsc/table'
import { buildHistoryRows, formatNet, oddValue } from './oddsHistory'
import { flattenQuotes } from './oddsQuotes'
import { selectionLabel } from './oddsLabels'

const point = (capturedAt: string, odd: unknown) => ({
  capturedAt,
  bookmaker: 'Crown',
  market: 'Asian Handicap',
  odds: JSON.stringify([{ value: 'Home -0.5', odd }]),
})

/** Net change, changed flag and kept prices (oldest first) of a one-selection series. */
function series(odds: readonly unknown[]): string {
  const points = odds.map((odd, i) => point(`2024-01-15T12:0${i}:00.123456`, odd))
  const row = buildHistoryRows(points, null, null)[0]
  return row ? `${formatNet(row.net)} ${String(row.changed)} ${row.history.map((s) => s.odd).reverse().join(',')}` : 'none'
}

function phaseAt(capturedAt: string): string {
  const odds = { markets: [{ market: 'Match Winner', bookmakers: [{ bookmaker: 'Crown', capturedAt, odds: '[{"value":"Home","odd":"2.00"}]' }] }] }
  return flattenQuotes(odds, { kickoffTime: '2024-01-15T12:30:00' })[0]?.phase ?? 'none'
}

export const tables = [
  table('oddValue', oddValue, [
    ['1.90', 1.9],
    ['2', 2],
    ['-', null],
    ['', null],
    ['1,90', null],
    ['Infinity', null],
  ] as const),
  table('formatNet', formatNet, [
    [1.95 - 1.9, '+0.05'],
    [1.9 - 2.0, '-0.10'],
    [0, '0.00'],
    [Number.NaN, '—'],
  ]),
  table('history series', series, [
    [['1.90', '1.90', '1.95', '1.90'], '0.00 true 1.90,1.95,1.90'],
    [['2.00', '-', '', null, '2.10'], '+0.10 true 2.00,2.10'],
    [['-'], 'none'],
  ]),
  table('quote phase for a 12:30 UTC kick-off', phaseAt, [
    ['2024-01-15T12:30:00.000000', 'live'],
    ['2024-01-15T12:29:59.999999', 'pre'],
    ['2024-01-15T12:45:00.123456Z', 'live'],
    ['2024-01-15T20:29:00+08:00', 'pre'],
    ['2024-01-15T20:31:00.5+08:00', 'live'],
    ['garbage', 'pre'],
  ]),
  table('selection label by market', ([market, value]: readonly [string, string]) => selectionLabel(market, value), [
    [['Asian Handicap', 'Away +0.25'], '客 -0.25'],
    [['Corner Asian Handicap', 'Away -1.5'], '客 +1.5'],
    [['Goal Line', 'Over 2.5'], '大 2.5'],
    [['Double Chance', '1X'], '1X'],
  ] as const),
]
