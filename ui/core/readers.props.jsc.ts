// Properties of the shared readers over generated service data: no exception,
// no junk text, no NaN or Infinity in what views show. Run in V8 and in
// JavaScriptCore like every case table.
import fc from 'fast-check'
import * as A from '../jsc/arbitraries'
import { expectClean, expectWellFormed, properties } from '../jsc/property'
import { classifyFeedMessage, latestCapturedAt, mergeLiveUpdate, mergeOddsUpdate, normalizeOddsUpdate, parseOddsItems } from './feed'
import * as F from './format'
import * as R from './records'
import type { Match, OddsMarket, OddsSummary } from './types'

const list = (value: unknown): unknown[] => (Array.isArray(value) ? value : [])

const liveMessage = A.recordOf({
  matchId: A.identifier,
  score: A.maybe(fc.oneof(A.scoreText, A.recordOf({ home: A.goalCount, away: A.goalCount }))),
  status: A.status,
  statusShort: A.status,
  elapsed: A.weirdNumber,
  capturedAt: A.timeText,
})
const oddsMessage = A.recordOf({
  matchId: A.identifier,
  market: A.market,
  bookmaker: A.bookmaker,
  handicapLine: A.weirdNumber,
  odds: fc.oneof(A.oddsText, A.listOf(A.oddsItem)),
  capturedAt: A.timeText,
})

export const tables = [
  properties('time readers', [
    ['parseServerTimeMs gives a number for anything', () => fc.property(fc.oneof(A.timeText, A.junk), (t) => typeof F.parseServerTimeMs(t) === 'number')],
    ['formatMatchTime shows a time or nothing', () => fc.property(fc.oneof(A.timeText, A.junk), (t) => expectClean(F.formatMatchTime(t as string), t))],
    [
      'parseServerTimeMicros gives a valid or an invalid date, never throws',
      () => fc.property(fc.oneof(A.timeText, A.junk), (t) => F.parseServerTimeMicros(t as string) instanceof Date),
    ],
  ]),
  properties('score and statistics readers', [
    [
      'the score texts are "h : a" or empty',
      () =>
        fc.property(fc.oneof(A.scoreText, A.junk), (t) => {
          const texts = [F.formatFullScore(t as string), F.formatLiveScore(t as string)]
          return texts.every((s) => /^(\d+ : \d+)?$/.test(s))
        }),
    ],
    [
      'the half-time score is a pair of counts or null',
      () =>
        fc.property(fc.oneof(A.scoreText, A.junk), (t) => {
          const pair = F.parseHalftimeScore(t as string)
          return pair === null || pair.every((n) => Number.isSafeInteger(n) && n >= 0)
        }),
    ],
    ['first-half figures are finite or null', () => fc.property(A.liveStats, (s) => expectWellFormed(F.parseHalfStats(R.readLiveStats(s)?.firstHalf), s))],
    [
      'first-half corners are two counts or null',
      () => fc.property(A.listOf(A.matchEvent), (e) => expectWellFormed(F.countFirstHalfCorners(e as never), e)),
    ],
    ['isEmptyHalfStats answers for anything', () => fc.property(A.junk, (s) => typeof F.isEmptyHalfStats(s as never) === 'boolean')],
    ['lottery tags carry their number', () => fc.property(A.matchRecord, (m) => expectWellFormed(F.lotteryTags((m ?? {}) as Match), m))],
  ]),
  properties('odds readers', [
    ['localizeOddsValue', () => fc.property(fc.oneof(A.weirdText, A.junk), fc.boolean(), (v, flip) => expectClean(F.localizeOddsValue(v as string, flip), v))],
    ['line labels', () => fc.property(A.weirdNumber, (n) => expectClean([F.handicapLabel(n), F.totalLabel(n)], n))],
    ['firstNumber is finite or null', () => fc.property(fc.oneof(A.weirdText, A.junk), (t) => expectWellFormed(F.firstNumber(t as string), t))],
    ['priceText', () => fc.property(A.junk, (v) => expectClean(F.priceText(v), v))],
    ['eventTypeLabel', () => fc.property(A.weirdText, (t) => expectClean(F.eventTypeLabel(t), t))],
    [
      'the main lines of any price list',
      () =>
        fc.property(A.listOf(A.oddsItem), (items) =>
          expectWellFormed([F.parseAsianHandicap(items as never), F.parseOverUnder(items as never)], items),
        ),
    ],
    [
      'pickMarketOdds hands out records only',
      () =>
        fc.property(A.listOf(A.oddsMarket), A.market, (markets, name) => {
          const items = F.pickMarketOdds(markets as OddsMarket[], name)
          return items === null || items.every(F.isRecord)
        }),
    ],
  ]),
  properties('record readers', [
    ['readMatchList', () => fc.property(A.recordOf({ records: A.listOf(A.matchRecord) }), (r) => expectWellFormed(R.readMatchList(r), r))],
    [
      'readMatch keeps every text field a text',
      () =>
        fc.property(A.matchRecord, (m) => {
          const match = R.readMatch(m)
          if (match === null) return true
          const texts = [match.id, match.status, match.homeTeamName, match.awayTeamName, match.leagueName, match.kickoffTime]
          return texts.every((t) => typeof t === 'string') && expectWellFormed(match, m)
        }),
    ],
    [
      'readH2HRows keeps named rows with counts or null',
      () =>
        fc.property(A.listOf(A.h2hRow), (rows) =>
          R.readH2HRows(rows).every(
            (r) => typeof r.homeTeamName === 'string' && (r.homeScore === null || Number.isSafeInteger(r.homeScore)) && expectWellFormed(r, rows),
          ),
        ),
    ],
    ['readMatchEvents keeps typed events', () => fc.property(A.listOf(A.matchEvent), (e) => R.readMatchEvents(e).every((x) => typeof x.type === 'string' && expectWellFormed(x, e)))],
    ['readGoalTiming', () => fc.property(A.timingReply, (t) => expectWellFormed(R.readGoalTiming(t), t))],
    ['readLiveStats', () => fc.property(A.liveStats, (s) => expectWellFormed(R.readLiveStats(s), s))],
  ]),
  properties('feed readers', [
    [
      'a live message merged into a listed match',
      () =>
        fc.property(A.matchRecord, liveMessage, (m, message) => {
          const match = R.readMatch(m)
          const read = classifyFeedMessage(message)
          if (!match || read.kind !== 'live') return true
          // The score stays JSON text; what is shown of it is its reading.
          const merged = mergeLiveUpdate(match, read.data)
          return expectWellFormed({ ...merged, score: F.formatLiveScore(merged.score) }, [m, message])
        }),
    ],
    [
      'odds messages folded into a summary',
      () =>
        fc.property(fc.array(oddsMessage, { maxLength: 6 }), (messages) => {
          let summary: OddsSummary | null = null
          for (const message of messages) {
            const update = normalizeOddsUpdate(message)
            if (update) summary = mergeOddsUpdate(summary, update)
          }
          return expectWellFormed(summary, messages)
        }),
    ],
    ['parseOddsItems', () => fc.property(A.oddsText, (t) => expectWellFormed(parseOddsItems(t as string), t))],
    ['latestCapturedAt is a finite time or null', () => fc.property(A.listOf(A.oddsMarket), (m) => expectWellFormed(latestCapturedAt(list(m) as OddsMarket[]), m))],
  ]),
]
