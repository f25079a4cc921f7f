// Properties of the texts the analyses list and the orders view build from
// service records: author lines, tags, hit rates, match lines and refund
// windows. No exception and no junk text, whatever the record holds. Run in V8
// and in JavaScriptCore.
import fc from 'fast-check'
import * as A from '../jsc/arbitraries'
import { expectClean, properties } from '../jsc/property'
import { table } from '../jsc/table'
import {
  authorDisplayName,
  avatarLetter,
  highlightText,
  hitRateText,
  marketLabel,
  matchLine,
  outcomeLabel,
  visibleTags,
} from '../analysis/analysisDisplay'
import { applicationStatusLabel, refundReason, refundWindowText } from './refundRules'

const tag = A.recordOf({ tagLabel: A.weirdText, tagCode: A.weirdText, scope: fc.constantFrom('LEAGUE', 'market', 'x'), confidence: A.weirdNumber })
const highlight = A.recordOf({ kind: fc.constantFrom('LEAGUE', 'ALL'), leagueName: A.weirdText, settled: A.weirdNumber, won: A.weirdNumber, streak: A.weirdNumber })
const analysis = A.recordOf({
  id: A.identifier,
  authorId: A.identifier,
  authorNickname: A.weirdText,
  certLevel: A.weirdNumber,
  authorWinRateBps: A.weirdNumber,
  authorTags: A.listOf(tag),
  homeTeamName: A.weirdText,
  homeTeamNameI18n: A.weirdText,
  awayTeamName: A.weirdText,
  awayTeamNameI18n: A.weirdText,
  leagueName: A.weirdText,
  leagueNameI18n: A.weirdText,
})
const order = A.recordOf({ refundEligibleReason: A.weirdText, refundEligibleUntil: A.timeText, refundTime: A.timeText, refundCents: A.weirdNumber })
const asRecord = (v: unknown) => (typeof v === 'object' && v !== null && !Array.isArray(v) ? v : {}) as never

export const tables = [
  // Found by the properties: "[object Object]" in the match line and the refund
  // reason, "Infinity%" in a hit rate, and a TypeError from a tag label that is a list.
  table('texts of records found broken by the properties', ([kind, record]: readonly [string, unknown]) => {
    const r = asRecord(record)
    if (kind === 'match') return matchLine(r)
    if (kind === 'highlight') return highlightText(r)
    if (kind === 'tags') return visibleTags(r)
    return refundReason(r)
  }, [
    [['match', { awayTeamNameI18n: {}, awayTeamName: 'B', homeTeamName: 'A', leagueNameI18n: {} }], 'A vs B · '],
    [['highlight', { kind: 'LEAGUE', leagueName: {}, settled: 1, won: 1 }], '1场1中 100%'],
    [['highlight', { settled: 5e-324, won: 1 }], ''],
    [['highlight', { settled: 4, won: 1e308 }], '4场0中 0%'],
    [['tags', { authorTags: [{ tagLabel: [] }, { tagLabel: '稳', tagCode: 'x' }] }], [{ text: '稳', color: 'var(--muted)' }]],
    [['order', { refundEligibleReason: [{}] }], '比赛延期/取消'],
  ] as ReadonlyArray<readonly [readonly [string, unknown], unknown]>),
  properties('analysis and order texts', [
    [
      'every text of an analysis card',
      () =>
        fc.property(analysis, highlight, A.weirdText, (a, h, code) => {
          const r = asRecord(a)
          return expectClean(
            [authorDisplayName(r), avatarLetter(r), hitRateText(r), visibleTags(r), matchLine(r), highlightText(asRecord(h)), marketLabel(code), outcomeLabel(code)],
            [a, h, code],
          )
        }),
    ],
    [
      'the refund texts of an order',
      () =>
        fc.property(order, fc.integer({ min: 0, max: 4_000_000_000_000 }), A.weirdText, (o, now, status) =>
          expectClean([refundReason(asRecord(o)), refundWindowText(asRecord(o), now), applicationStatusLabel(status)], [o, status]),
        ),
    ],
  ]),
]
