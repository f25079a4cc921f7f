// Properties of the quant model over generated service data: recent form,
// odds, odds history and live statistics as they may arrive. No exception, no
// junk text, no NaN or Infinity in what the panel shows. Run in V8 and in
// JavaScriptCore.
import fc from 'fast-check'
import * as A from '../jsc/arbitraries'
import { expectWellFormed, junkText, properties } from '../jsc/property'
import { table } from '../jsc/table'
import { readSnapshotPoints } from '../core/records'
import type { LiveStats, SnapshotPoint } from '../core/types'
import { bookmakerConsensus, fairProbabilities } from './market'
import { movementSummary } from './movement'
import { summarizeForm } from './poisson'
import { buildQuantAnalysis, topPick } from './quant'

const formEntry = A.recordOf({ score: A.scoreText, homeTeamId: A.identifier, awayTeamId: A.identifier })
const formReply = A.recordOf({ home: A.listOf(formEntry, 10), away: A.listOf(formEntry, 10) })
const teamId = fc.oneof(A.identifier, fc.constant(null))
const asRecord = (v: unknown): Record<string, unknown> | null => (typeof v === 'object' && v !== null && !Array.isArray(v) ? (v as Record<string, unknown>) : null)

// Found by the properties: a history point without a bookmaker read
// "盘口线 undefined 0→1"; the loader now drops such points.
const NAMELESS_POINTS = [
  { market: 'Goal Line', handicapLine: 0 },
  { market: 'Goal Line', odds: '[{"odd":"1.00"}]', handicapLine: 1 },
]

// Found again by the properties, with the points handed on unread: "盘口线 undefined 0→5e-324".
const NAMELESS_RAW_POINTS = [
  { market: 'Over/Under', odds: '[{"odd":0}]', handicapLine: 0 },
  { market: 'Over/Under', handicapLine: 5e-324 },
]

export const tables = [
  table('movement of history points as the loader reads them', (points: unknown) => junkText(movementSummary(readSnapshotPoints(points), 'Goal Line'), points), [
    [NAMELESS_POINTS, null],
  ]),
  table('movement of history points as they come', (points: unknown) => junkText(movementSummary(points as SnapshotPoint[], 'Over/Under'), points), [
    [NAMELESS_RAW_POINTS, null],
  ]),
  properties(
    'quant model',
    [
      [
        'the analysis of any replies',
        () =>
          fc.property(formReply, teamId, teamId, A.oddsReply, A.listOf(A.historyPoint, 8), A.liveStats, fc.oneof(A.weirdNumber, fc.constant(null)), (form, h, a, odds, history, stats, elapsed) => {
            const f = asRecord(form)
            const analysis = buildQuantAnalysis({
              homeForm: summarizeForm(f?.home, h as string),
              awayForm: summarizeForm(f?.away, a as string),
              odds: asRecord(odds),
              // What the loader hands on: the history's points read one by one.
              history: readSnapshotPoints(history),
              stats: asRecord(stats) as LiveStats | null,
              elapsed,
            })
            return expectWellFormed([analysis, topPick(analysis)], [form, odds, history, stats])
          }),
      ],
      ['fair probabilities of any price list', () => fc.property(A.listOf(A.oddsItem), (items) => expectWellFormed(fairProbabilities(items), items))],
      ['bookmaker consensus', () => fc.property(A.listOf(A.oddsMarket), A.market, (m, name) => expectWellFormed(bookmakerConsensus(m, name), m))],
      ['odds movement', () => fc.property(A.listOf(A.historyPoint, 10), A.market, (p, name) => expectWellFormed(movementSummary(p as SnapshotPoint[], name), p))],
    ],
    60,
  ),
]
