// Properties of what the board and the widget show, over generated service
// data: the table's cells and tip, the widget's rows and payloads, goal
// detection, the odds history and the statistics rows. No exception, no junk
// text, no NaN or Infinity on screen, and goal detection stays bounded
// whatever the score. Run in V8 and in JavaScriptCore.
import fc from 'fast-check'
import * as A from '../jsc/arbitraries'
import { expectClean, expectWellFormed, properties } from '../jsc/property'
import { readLiveStats, readMatch, readMatchEvents } from '../core/records'
import type { LiveStats, Match, MatchEvent, OddsSummary } from '../core/types'
import { detectGoals, goalSpeechText, isGoalEvent, MAX_GOALS_PER_UPDATE, parseFullTime, snapshotScores, type ScoreSnapshot, type ScoredMatch } from './goals'
import { buildHistoryRows, distinctMarkets, formatNet, htReasonLabel, htSourceLabel, timeOfDay, type HistoryPoint } from './oddsHistory'
import { bookmakerLabel, historyMarketLabel, oddsPanelMarketLabel, selectionLabel } from './oddsLabels'
import { firstHalfRows, mainStatRows } from './statsRows'
import * as cells from './tableCells'
import { eventChipText, h2hDate, pairText, tipPosition } from './tip'
import { buildTickSnapshot } from './tick'
import { formRows, h2hLines, intelCards, lineupSide } from './background'
import { bookmakerNames, filterMatches, leagueOptions, NO_FILTERS, summaryFromOdds } from './boardFilter'
import { blocksByMarket, compareWithBaseline, flattenQuotes } from './oddsQuotes'
import { readScoredGoal, readTickSnapshot } from './widgetPayloads'
import * as rows from './widgetRows'

const asMatch = (value: unknown) => (value ?? {}) as Match
/** The records without their `key` fields: Vue's list keys, never shown. */
const unkeyed = (value: unknown): unknown => JSON.parse(JSON.stringify(value, (k, v: unknown) => (k === 'key' ? undefined : v)))

/** Everything the table row shows of a match. */
function rowTexts(m: Match, stats: LiveStats | null, summary: OddsSummary | null, clock: number) {
  return [
    cells.homeName(m),
    cells.awayName(m),
    cells.leagueName(m),
    cells.statusText(m),
    cells.scoreText(m),
    cells.kickoffClock(m.kickoffTime),
    cells.cornersCards(stats),
    cells.staleMinutes(summary, clock, true),
  ]
}

const summaryArb = A.recordOf({
  ah: A.recordOf({ homeOdd: A.weirdText, awayOdd: A.weirdText, line: A.weirdNumber, homeLets: fc.boolean(), label: A.weirdText }),
  ou: A.recordOf({ overOdd: A.weirdText, underOdd: A.weirdText, line: A.weirdNumber, label: A.weirdText }),
  at: A.weirdNumber,
})
const tickArb = A.recordOf({ matches: A.listOf(A.matchRecord), odds: fc.dictionary(fc.constantFrom('m1', 'm2', 'x'), summaryArb), ts: A.weirdNumber })
const goalArb = A.recordOf({
  matchId: A.identifier,
  side: fc.constantFrom('home', 'away', 'middle'),
  home: A.goalCount,
  away: A.goalCount,
  elapsed: A.weirdNumber,
  homeName: A.weirdText,
  awayName: A.weirdText,
})
/** Successive refreshes of a few matches: scores that move by a goal, jump to 10^9, fall, or break. */
const refreshes = fc.array(fc.array(fc.oneof({ arbitrary: A.matchRecord, weight: 5 }, { arbitrary: fc.constant(null), weight: 1 }), { maxLength: 4 }), {
  minLength: 2,
  maxLength: 5,
})

export const tables = [
  properties('match table cells', [
    [
      'every cell of a raw record',
      () =>
        fc.property(A.matchRecord, A.liveStats, summaryArb, fc.integer(), (m, s, o, clock) =>
          expectWellFormed(rowTexts(asMatch(m), s as LiveStats, o as OddsSummary, clock), [m, s, o]),
        ),
    ],
    [
      'every cell of a read record',
      () =>
        fc.property(A.matchRecord, A.liveStats, (m, s) => {
          const match = readMatch(m)
          return match === null || expectWellFormed(rowTexts(match, readLiveStats(s), null, 0), [m, s])
        }),
    ],
    ['localName', () => fc.property(A.junk, A.junk, (a, b) => expectClean(cells.localName(a as string, b as string), [a, b]))],
  ]),
  properties('head-to-head tip', [
    ['h2hDate', () => fc.property(fc.oneof(A.timeText, A.junk), (t) => expectClean(h2hDate(t as string), t))],
    ['event chips of raw events', () => fc.property(A.matchEvent, (e) => expectClean(eventChipText(asMatch(e) as unknown as MatchEvent), e))],
    ['event chips of read events', () => fc.property(A.listOf(A.matchEvent), (e) => expectClean(readMatchEvents(e).map(eventChipText), e))],
    ['figure pairs', () => fc.property(A.junk, A.junk, (h, a) => expectClean(pairText(h as number, a as number), [h, a]))],
    [
      'the tip stays a finite place',
      () => fc.property(A.weirdNumber, A.weirdNumber, A.weirdNumber, A.weirdNumber, (x, y, w, h) => expectWellFormed(tipPosition(x, y, w, h), null)),
    ],
  ]),
  properties('widget rows', [
    [
      'every text of a widget row',
      () =>
        fc.property(A.listOf(A.matchRecord), fc.array(fc.constantFrom('m1', 'm2', '0'), { maxLength: 3 }), (list, pins) => {
          const matches = (Array.isArray(list) ? list : []).map(readMatch).filter((m): m is Match => m !== null).map(rows.toWidgetMatch)
          const ordered = rows.orderWidgetMatches(matches, new Set(pins))
          const texts = ordered.map((m) => [rows.teamName(m, 'home'), rows.teamName(m, 'away'), rows.widgetScoreText(m.score), rows.widgetStatusText(m)])
          return ordered.length === matches.length && expectWellFormed(texts, list)
        }),
    ],
    ['the odds line of any odds reply', () => fc.property(A.oddsReply, (r) => expectClean(rows.widgetOddsText(rows.widgetOddsSummary(r)), r))],
    ['pinned ids', () => fc.property(A.junk, (v) => rows.readPinnedIds(v).every((id) => typeof id === 'string' && id !== ''))],
    [
      'a tick from the main window, as the widget shows it',
      () =>
        fc.property(tickArb, (t) => {
          const tick = readTickSnapshot(t)
          if (tick === null) return true
          const texts = tick.matches.map((m) => [rows.teamName(m, 'home'), rows.widgetScoreText(m.score), rows.widgetStatusText(m), rows.widgetOddsText(tick.odds[m.id])])
          return expectWellFormed(texts, t)
        }),
    ],
    [
      'a tick the board builds reads back the same',
      () =>
        fc.property(A.listOf(A.matchRecord), (list) => {
          const matches = (Array.isArray(list) ? list : []).map(readMatch).filter((m): m is Match => m !== null)
          const tick = buildTickSnapshot(matches, new Set(['m1']), new Map(), 0)
          return readTickSnapshot(JSON.parse(JSON.stringify(tick)))?.matches.length === tick.matches.length
        }),
    ],
    [
      'a goal from the main window, as spoken',
      () =>
        fc.property(goalArb, (g) => {
          const goal = readScoredGoal(g)
          return goal === null || expectWellFormed(goalSpeechText(goal.side, goal.home, goal.away, goal.homeName), g)
        }),
    ],
  ]),
  properties('goal detection', [
    [
      'any refreshes: bounded events with real counts, never an exception',
      () =>
        fc.property(refreshes, (lists) => {
          let snapshot: ScoreSnapshot = new Map()
          for (const list of lists) {
            const matches = list as unknown as ScoredMatch[]
            const events = detectGoals(snapshot, matches)
            if (events.length > matches.length * (MAX_GOALS_PER_UPDATE + 1)) throw new Error(`${events.length} events`)
            for (const e of events.filter(isGoalEvent)) expectWellFormed([e.home, e.away, goalSpeechText(e.side, e.home, e.away)], lists)
            snapshot = snapshotScores(snapshot, matches)
          }
          return true
        }),
    ],
    [
      'a jump of any size gives at most the bound of goals',
      () =>
        fc.property(fc.nat({ max: 20 }), fc.oneof(fc.nat({ max: 20 }), fc.constantFrom(1e9, 2 ** 53 - 1)), (from, to) => {
          const at = (n: number): ScoredMatch[] => [{ id: 'm', status: 'IN_PLAY', score: JSON.stringify({ home: n, away: 0 }) }]
          const goals = detectGoals(snapshotScores(new Map(), at(from)), at(to)).filter(isGoalEvent)
          return goals.length === (to > from && to - from <= MAX_GOALS_PER_UPDATE ? to - from : 0)
        }),
    ],
    ['parseFullTime gives counts or null', () => fc.property(fc.oneof(A.scoreText, A.junk), (t) => expectWellFormed(parseFullTime(t as string), t))],
  ]),
  properties('odds history', [
    [
      'every text of every row',
      () =>
        fc.property(A.listOf(A.historyPoint, 10), fc.oneof(fc.constant(null), A.market), A.listOf(A.historyPoint), (points, market, ht) => {
          const built = buildHistoryRows(points as HistoryPoint[], market, ht as HistoryPoint[])
          const texts = built.map((r) => [
            bookmakerLabel(r.bookmaker),
            selectionLabel(r.market, r.value),
            historyMarketLabel(r.market),
            r.opening,
            r.current,
            r.history,
            r.ht ? [r.ht.odd, r.ht.at, htSourceLabel(r.ht.source)] : null,
            formatNet(r.net),
          ])
          return expectClean(texts, [points, ht])
        }),
    ],
    ['distinct markets', () => fc.property(A.listOf(A.historyPoint), (p) => expectClean(distinctMarkets(p as HistoryPoint[]), p))],
    ['times of day', () => fc.property(fc.oneof(A.timeText, A.junk), (t) => expectClean(timeOfDay(t), t))],
    ['labels', () => fc.property(A.junk, A.junk, (a, b) => expectClean([bookmakerLabel(a), oddsPanelMarketLabel(a), selectionLabel(a, b), htReasonLabel(a as string)], [a, b]))],
  ]),
  properties('odds panel and board filters', [
    [
      'every quote of any odds reply, grouped and compared',
      () =>
        fc.property(A.oddsReply, A.matchRecord, A.oddsReply, (odds, m, before) => {
          const match = readMatch(m)
          const quotes = flattenQuotes(odds as never, match)
          const earlier = compareWithBaseline(new Map(), flattenQuotes(before as never, match)).baseline
          const flashes = compareWithBaseline(earlier, quotes).flashes
          const shown = blocksByMarket(quotes).map((b) => [oddsPanelMarketLabel(b.market), b.quotes.map((q) => [bookmakerLabel(q.bookmaker), selectionLabel(b.market, q.value), q.odd])])
          return flashes.size <= quotes.length && expectClean(shown, [odds, m, before])
        }),
    ],
    [
      'the summary, bookmakers and league options of the board',
      () =>
        fc.property(A.oddsReply, A.listOf(A.matchRecord), (odds, list) => {
          const matches = (Array.isArray(list) ? list : []).map(readMatch).filter((m): m is Match => m !== null)
          const kept = filterMatches(matches, { ...NO_FILTERS, lottery: 'jc' }, new Map(), new Set())
          return kept.length <= matches.length && expectWellFormed([summaryFromOdds(odds as never), bookmakerNames(odds as never), leagueOptions(matches)], [odds, list])
        }),
    ],
  ]),
  properties('recent form, head-to-head, lineups and intel tabs', [
    [
      'every text of the four tabs',
      () =>
        fc.property(A.listOf(A.matchRecord), A.listOf(A.h2hRow), A.junk, A.junk, A.identifier, (form, h2h, lineup, intel, team) =>
          expectClean(unkeyed([formRows(form, team as string), h2hLines(h2h), lineupSide(lineup), intelCards(intel)]), [form, h2h, lineup, intel, team]),
        ),
    ],
    [
      'lineups and intel shaped as the service sends them',
      () => {
        const player = A.recordOf({ name: A.weirdText, number: A.weirdNumber, pos: A.weirdText, nameI18n: A.weirdText })
        const side = A.recordOf({ teamName: A.weirdText, formation: A.weirdText, startXI: A.listOf(player, 12), substitutes: A.listOf(player), coach: A.weirdText })
        const card = A.recordOf({ kind: fc.constantFrom('NEWS', 'INJURY', 'x'), text: A.weirdText, title: A.weirdText, publishedAt: A.timeText })
        return fc.property(side, A.listOf(card), (l, i) => expectClean(unkeyed([lineupSide(l), intelCards(i)]), [l, i]))
      },
    ],
  ]),
  properties('statistics rows', [
    [
      'every row of any statistics record',
      () =>
        fc.property(A.liveStats, (s) => expectClean([mainStatRows(s, [1, 0], null), firstHalfRows(s)], s)),
    ],
  ]),
]
