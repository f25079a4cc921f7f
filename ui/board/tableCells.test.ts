import { describe, expect, it } from 'vitest'
import type { Match } from '../core/types'
import { mergeOddsUpdate } from '../core/feed'
import { summaryFromOdds } from './boardFilter'
import { cornersCards, kickoffClock, localName, scoreText, shownPrice, staleMinutes, statusText } from './tableCells'

const m = (fields: Partial<Match>): Match =>
  ({ id: '1', leagueName: 'L', homeTeamName: 'H', awayTeamName: 'A', homeTeamId: 1, awayTeamId: 2, kickoffTime: '2024-01-15T12:30:00', status: 'NS', ...fields }) as Match

describe('local name', () => {
  it.each<[string | null | undefined, string | null | undefined, string]>([
    ['曼联', 'Manchester United', '曼联'],
    ['', 'Manchester United', 'Manchester United'],
    [null, null, ''],
    [undefined, undefined, ''],
  ])('%j or %j reads %j', (i18n, plain, expected) => {
    expect(localName(i18n, plain)).toBe(expected)
  })
})

describe('status text', () => {
  it.each([
    ['a live match with its minute', { status: 'IN_PLAY', elapsed: 67 }, "67'"],
    ['second half without a minute', { status: 'IN_PLAY', statusShort: '2H', elapsed: null }, '下半'],
    ['first half without a minute', { status: 'IN_PLAY', statusShort: '1H' }, '上半'],
    ['in play with an unknown half', { status: 'IN_PLAY', statusShort: 'ET' }, '进行中'],
    ['a paused match whatever its minute', { status: 'PAUSED', elapsed: 45 }, '中场'],
    ['half time by short status', { status: 'IN_PLAY', statusShort: 'HT', elapsed: 46 }, '中场'],
    ['not started', { status: 'NS', statusShort: 'NS' }, ''],
    ['finished', { status: 'FINISHED', statusShort: 'FT' }, '完'],
    ['kick-off unconfirmed', { status: 'UNKNOWN', statusReason: 'kickoff_unconfirmed' }, '开赛待确认'],
    ['result unconfirmed', { status: 'UNKNOWN', statusReason: 'result_unconfirmed' }, '结果待确认'],
    ['another status with a short code', { status: 'SUSPENDED', statusShort: 'SUSP' }, 'SUSP'],
    ['another status without one', { status: 'POSTPONED', statusShort: '' }, 'POSTPONED'],
    ['another status with a null short code', { status: 'SUSPENDED', statusShort: null }, 'SUSPENDED'],
    ['no status at all', { status: undefined }, ''],
  ])('%s', (_name, fields, expected) => {
    expect(statusText(m(fields as Partial<Match>))).toBe(expected)
  })
})

describe('price as shown (row, tip, odds panel, widget line)', () => {
  it.each<[unknown, string]>([
    ['1.93', '1.93'],
    ['0.875', '0.875'],
    // A number's text however far from a real price is the service's own, shown as it came.
    ['-999999999', '-999999999'],
    ['1e+308', '1e+308'],
    ['1.7976931348623157e+308', '1.7976931348623157e+308'],
    ['null', '—'],
    ['NaN', '—'],
    ['Infinity', '—'],
    ['undefined', '—'],
    ['[object Object]', '—'],
    ['', '—'],
    ['  ', '—'],
    ['—', '—'],
    [null, '—'],
    [undefined, '—'],
  ])('%j reads %j', (price, expected) => {
    expect(shownPrice(price)).toBe(expected)
  })

  // A junk price text travels as it came into the summaries, both from a pushed
  // update and from a loaded odds resource; only the readers turn it into "—".
  const junk = JSON.stringify([
    { value: 'Home -1', odd: '1.93' },
    { value: 'Away +1', odd: 'null' },
  ])
  it.each([
    ['a pushed update', mergeOddsUpdate(null, { matchId: '1', market: 'Asian Handicap', bookmaker: 'Bet365', handicapLine: null, odds: junk, capturedAt: null })],
    ['a loaded resource', summaryFromOdds({ markets: [{ market: 'Asian Handicap', bookmakers: [{ bookmaker: 'Bet365', odds: junk, capturedAt: '2024-01-15T12:00:00' }] }] } as never)],
  ])('the text "null" from %s reads "—"', (_name, summary) => {
    expect(summary.ah?.awayOdd).toBe('null')
    expect([shownPrice(summary.ah?.homeOdd), shownPrice(summary.ah?.awayOdd)]).toEqual(['1.93', '—'])
  })
})

describe('score column', () => {
  it.each([
    ['live without any score', { status: 'IN_PLAY', score: null }, '—'],
    ['live with a full-time pair', { status: 'IN_PLAY', score: '{"fulltime":{"home":2,"away":1}}' }, '2 : 1'],
    ['live at half time only', { status: 'PAUSED', score: '{"fulltime":{"home":null,"away":null},"halftime":{"home":1,"away":0}}' }, '1 : 0'],
    ['live with broken JSON', { status: 'IN_PLAY', score: '{oops' }, '—'],
    ['not started', { status: 'NS', score: '{"home":0,"away":0}' }, '-'],
    ['finished without a usable pair', { status: 'FINISHED', score: '{"halftime":{"home":1,"away":0}}' }, ''],
    ['finished with top-level goals', { status: 'FINISHED', score: '{"home":3,"away":3}' }, '3 : 3'],
  ])('%s', (_name, fields, expected) => {
    expect(scoreText(m(fields as Partial<Match>))).toBe(expected)
  })
})

describe('kick-off clock', () => {
  it('shows the local time of day (the suite runs at UTC+8)', () => {
    expect(kickoffClock('2024-01-15T12:30:00')).toBe('20:30')
  })
  it('leaves an unreadable time empty', () => {
    expect(kickoffClock('soon')).toBe('')
  })
})

describe('corners and cards', () => {
  it.each([
    ['red cards 0-0 show no red figure', { homeCorners: 3, awayCorners: 1, homeRedCards: 0, awayRedCards: 0 }, { corners: '3-1', yellow: '0-0', red: null }],
    ['red cards 0-1 are shown', { homeCorners: 2, awayCorners: 2, homeYellowCards: 1, awayRedCards: 1 }, { corners: '2-2', yellow: '1-0', red: '0-1' }],
    ['missing corners print "-"', { awayCorners: 4, homeYellowCards: 2, awayYellowCards: 3 }, { corners: '--4', yellow: '2-3', red: null }],
    ['missing away figures', { homeCorners: 5, homeRedCards: 1 }, { corners: '5--', yellow: '0-0', red: '1-0' }],
  ])('%s', (_name, stats, expected) => {
    expect(cornersCards(stats)).toEqual(expected)
  })
  it('is absent without a record', () => {
    expect(cornersCards(undefined)).toBeNull()
  })
})

describe('stale minutes', () => {
  const clock = Date.UTC(2024, 0, 15, 12, 0)
  const at = (msAgo: number) => ({ ah: null, ou: null, at: clock - msAgo })
  it.each([
    ['exactly 10 minutes is not stale yet', at(600_000), true, null],
    ['10 min 20 s old', at(620_000), true, 10],
    ['12 min 59 s old reads 12', at(779_000), true, 12],
    ['a finished match is never stale', at(3_600_000), false, null],
    ['no capture time', { ah: null, ou: null }, true, null],
  ])('%s', (_name, summary, live, expected) => {
    expect(staleMinutes(summary, clock, live)).toBe(expected)
  })
})
