// Generators of service data as it may arrive: well-formed records mixed with
// wrong types, nulls inside lists, huge and negative numbers, NaN-like texts,
// deep nesting and long, unusual strings. Shared by the property tables.
// Objects always have the usual prototype: JSON.parse never makes any other.
import fc from 'fast-check'

export const weirdNumber: fc.Arbitrary<number> = fc.oneof(
  fc.integer(),
  fc.integer({ min: -5, max: 12 }),
  fc.double({ noNaN: true, noDefaultInfinity: true }),
  fc.constantFrom(0, -0, 0.5, 2.25, -0.25, 1e9, -1e9, 2 ** 53 + 2, 1e21, -1e21, 1e308, -1e308, 5e-324),
)

const oddTexts = [
  'NaN', 'Infinity', '-Infinity', '1e999', '-1e999', '', ' ', 'undefined', 'null', '[object Object]', 'true',
  '0x1F', '٣', '２', '1.5.5', '-', '—', 'Home -0.5', 'Away +0.5', 'Over 2.5', 'Under 2.5', 'Home', 'Draw',
  'Home 1e999', `Over ${'9'.repeat(400)}`, '2024-01-15T12:30:00', '2024-01-15T12:30:00.123456Z',
  '2024-02-30T00:00:00Z', '2024-01-15T24:00:00', '9999-12-31T23:59:59+14:00', '0000-01-01', '2024-01-15T12:30:00z',
  '{"home":1}', '[1,2]', '{', 'IN_PLAY', 'PAUSED', 'FINISHED', 'NS', 'UNKNOWN', 'HT', '1H', '2H', 'FT',
  'Bet365', 'Crown', 'Asian Handicap', 'Goal Line', 'Over/Under', 'Match Winner', 'CORNER', 'GOAL', 'constructor',
  '__proto__', 'toString', 'hasOwnProperty', '\u0000', '\ud800', '‮', '😀'.repeat(3),
]

export const weirdText: fc.Arbitrary<string> = fc.oneof(
  fc.string(),
  fc.string({ unit: 'binary', maxLength: 30 }),
  fc.constantFrom(...oddTexts),
  fc.integer({ min: 200, max: 3000 }).map((n) => '长'.repeat(n)),
)

/** Nested lists or objects hundreds of levels deep. */
const deep: fc.Arbitrary<unknown> = fc.tuple(fc.integer({ min: 20, max: 400 }), fc.boolean()).map(([depth, asList]) => {
  let value: unknown = 1
  for (let i = 0; i < depth; i++) value = asList ? [value] : { home: value, away: value === 1 ? 0 : null }
  return value
})

const leaf: fc.Arbitrary<unknown> = fc.oneof(
  { arbitrary: fc.constant(null), weight: 3 },
  { arbitrary: fc.boolean(), weight: 1 },
  { arbitrary: weirdNumber, weight: 3 },
  { arbitrary: weirdText, weight: 3 },
  { arbitrary: deep, weight: 1 },
)

const key: fc.Arbitrary<string> = fc.oneof(fc.string({ maxLength: 6 }), fc.constantFrom('home', 'away', 'value', 'odd', 'id', 'type'))

/** Any JSON value, small and often broken. */
export const junk: fc.Arbitrary<unknown> = fc.letrec<{ value: unknown }>((tie) => ({
  value: fc.oneof(
    { depthSize: 'small', withCrossShrink: true },
    leaf,
    fc.array(tie('value'), { maxLength: 4 }),
    fc.dictionary(key, tie('value'), { maxKeys: 4, noNullPrototype: true }),
  ),
})).value

/** Usually the plausible value, sometimes anything. */
export function maybe<T>(plausible: fc.Arbitrary<T>): fc.Arbitrary<unknown> {
  return fc.oneof({ arbitrary: plausible, weight: 3 }, { arbitrary: junk, weight: 1 })
}

/** A list of mostly plausible elements with nulls and junk among them; sometimes no list at all. */
export function listOf(element: fc.Arbitrary<unknown>, maxLength = 6): fc.Arbitrary<unknown> {
  const item = fc.oneof({ arbitrary: element, weight: 4 }, { arbitrary: fc.constant(null), weight: 1 }, { arbitrary: junk, weight: 1 })
  return fc.oneof({ arbitrary: fc.array(item, { maxLength }), weight: 5 }, { arbitrary: junk, weight: 1 })
}

/** A record with the given fields, each of them optional and often wrong; sometimes no record at all. */
export function recordOf(fields: Record<string, fc.Arbitrary<unknown>>): fc.Arbitrary<unknown> {
  const shaped: Record<string, fc.Arbitrary<unknown>> = {}
  for (const [name, arb] of Object.entries(fields)) shaped[name] = maybe(arb)
  return fc.oneof({ arbitrary: fc.record(shaped, { requiredKeys: [], noNullPrototype: true }), weight: 8 }, { arbitrary: junk, weight: 1 })
}

/** A JSON text of the value (the service nests JSON in texts), or any text. */
export function jsonText(value: fc.Arbitrary<unknown>): fc.Arbitrary<unknown> {
  return fc.oneof({ arbitrary: value.map((v) => JSON.stringify(v) ?? 'null'), weight: 4 }, { arbitrary: weirdText, weight: 1 })
}

export const goalCount: fc.Arbitrary<unknown> = fc.oneof(fc.nat({ max: 9 }), fc.constantFrom(1e9, 2 ** 53 + 2, -1, 1.5, '2', '02'))
export const scorePair = recordOf({ home: goalCount, away: goalCount })
export const scoreText = jsonText(recordOf({ fulltime: scorePair, halftime: scorePair, home: goalCount, away: goalCount }))
export const timeText: fc.Arbitrary<unknown> = fc.oneof(
  fc.date({ min: new Date(-62_000_000_000_000), max: new Date(250_000_000_000_000), noInvalidDate: true }).map((d) => d.toISOString()),
  fc.date({ noInvalidDate: true, min: new Date(0), max: new Date(4_000_000_000_000) }).map((d) => d.toISOString().slice(0, 19)),
  weirdText,
)
export const status = fc.constantFrom('NS', 'IN_PLAY', 'PAUSED', 'FINISHED', 'UNKNOWN', 'HT', '2H', '', 'POSTPONED')
export const identifier: fc.Arbitrary<unknown> = fc.oneof(fc.constantFrom('m1', 'm2', 'm3'), fc.nat({ max: 3 }), weirdText)

export const oddsItem = recordOf({
  value: fc.oneof(
    fc.constantFrom('Home', 'Away', 'Draw', 'Over', 'Under'),
    fc.tuple(fc.constantFrom('Home', 'Away', 'Over', 'Under'), weirdNumber).map(([s, n]) => `${s} ${n >= 0 ? '+' : ''}${n}`),
    weirdText,
  ),
  odd: fc.oneof(fc.double({ min: 1, max: 30, noNaN: true }).map((n) => n.toFixed(2)), weirdText, weirdNumber),
})
export const oddsText = jsonText(listOf(oddsItem))
export const market = fc.constantFrom('Asian Handicap', 'Goal Line', 'Over/Under', 'Match Winner', 'Corners')
export const bookmaker = fc.constantFrom('Bet365', 'Crown', 'Macauslot', 'Pinnacle', 'SBO')
export const bookmakerRow = recordOf({ bookmaker, capturedAt: timeText, odds: oddsText, handicapLine: weirdNumber, htSource: weirdText })
export const oddsMarket = recordOf({ market, bookmakers: listOf(bookmakerRow) })
export const oddsReply = recordOf({ markets: listOf(oddsMarket), reason: weirdText })
export const historyPoint = recordOf({ capturedAt: timeText, bookmaker, market, odds: oddsText, handicapLine: weirdNumber, htSource: weirdText })

export const matchRecord = recordOf({
  id: identifier,
  leagueName: weirdText,
  leagueNameI18n: weirdText,
  homeTeamName: weirdText,
  awayTeamName: weirdText,
  homeTeamNameI18n: weirdText,
  awayTeamNameI18n: weirdText,
  homeTeamId: identifier,
  awayTeamId: identifier,
  kickoffTime: timeText,
  status,
  statusShort: status,
  statusReason: fc.constantFrom('kickoff_unconfirmed', 'x'),
  elapsed: weirdNumber,
  score: scoreText,
  jingcaiNumber: fc.oneof(weirdText, weirdNumber),
  beidanNumber: fc.oneof(weirdText, weirdNumber),
})

export const liveStats = recordOf({
  homePossession: weirdNumber,
  awayPossession: weirdNumber,
  homeShots: weirdNumber,
  awayShots: weirdNumber,
  homeShotsOnTarget: weirdNumber,
  awayShotsOnTarget: weirdNumber,
  homeCorners: weirdNumber,
  awayCorners: weirdNumber,
  homeYellowCards: weirdNumber,
  awayYellowCards: weirdNumber,
  homeRedCards: weirdNumber,
  awayRedCards: weirdNumber,
  homeXg: weirdNumber,
  awayXg: weirdNumber,
  homeAttacks: weirdNumber,
  awayAttacks: weirdNumber,
  homeDangerousAttacks: weirdNumber,
  awayDangerousAttacks: weirdNumber,
  firstHalf: jsonText(
    recordOf({ possession: scorePair, shots_on_target: scorePair, attacks: scorePair, dangerous_attacks: scorePair }),
  ),
  matchId: identifier,
})

export const matchEvent = recordOf({
  id: identifier,
  type: fc.oneof(fc.constantFrom('GOAL', 'CORNER', 'YELLOW_CARD', 'corner_kick'), weirdText),
  minute: weirdNumber,
  extra: weirdNumber,
  side: fc.constantFrom('home', 'away', 'x'),
  teamId: identifier,
})

export const h2hRow = recordOf({
  id: identifier,
  matchKickoffTime: timeText,
  homeTeamName: weirdText,
  awayTeamName: weirdText,
  homeTeamNameI18n: weirdText,
  awayTeamNameI18n: weirdText,
  homeScore: goalCount,
  awayScore: goalCount,
  winner: fc.constantFrom('HOME', 'AWAY', 'DRAW'),
  referenceTeamIsHome: fc.boolean(),
})

export const timingReply = recordOf({
  home: listOf(recordOf({ seg: weirdText, scoredPct: weirdNumber, concededPct: weirdNumber })),
  away: listOf(recordOf({ seg: weirdText, scoredPct: weirdNumber, concededPct: weirdNumber })),
})
