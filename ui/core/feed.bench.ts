// Classifying and merging pushed feed messages, as the board does for each
// frame. One iteration handles BATCH messages, so messages per second are the
// reported operations per second times BATCH (goal: at least 200,000 msgs/s).
// Run: npx vitest bench --run core/feed.bench.ts

import { bench, describe } from 'vitest'
import { classifyFeedMessage, mergeLiveUpdate, mergeOddsUpdate } from './feed'
import type { Match, OddsSummary } from './types'

const BATCH = 1000
const MATCHES = 200

function match(i: number): Match {
  return {
    id: String(i),
    leagueName: 'League',
    homeTeamName: `Home ${i}`,
    awayTeamName: `Away ${i}`,
    homeTeamId: i * 2,
    awayTeamId: i * 2 + 1,
    kickoffTime: '2024-01-15T12:30:00',
    status: 'IN_PLAY',
    statusShort: '1H',
    elapsed: 10,
    score: '{"home":0,"away":0}',
  }
}

/** A realistic mix: half live states, half odds of the two summarised markets and one other. */
function message(i: number): unknown {
  const matchId = String(i % MATCHES)
  switch (i % 4) {
    case 0:
      return { matchId, status: 'IN_PLAY', statusShort: '2H', elapsed: 50 + (i % 40), score: { home: i % 3, away: i % 2 }, capturedAt: '2024-01-15T13:30:00' }
    case 1:
      return {
        matchId,
        market: 'Asian Handicap',
        bookmaker: 'Crown',
        odds: [{ value: 'Home -0.5', odd: '1.90' }, { value: 'Away +0.5', odd: '1.95' }],
        capturedAt: '2024-01-15T13:30:00.123456',
      }
    case 2:
      return {
        matchId,
        market: 'Goal Line',
        bookmaker: 'Bet365',
        handicapLine: 2.5,
        odds: '[{"value":"Over","odd":"1.85"},{"value":"Under","odd":"2.05"}]',
        capturedAt: '2024-01-15T13:30:00Z',
      }
    default:
      return { matchId, market: 'Match Winner', odds: '[{"value":"Home","odd":"2.1"}]', capturedAt: '2024-01-15T13:30:00' }
  }
}

const frames = Array.from({ length: BATCH }, (_, i) => message(i))
const matches = new Map(Array.from({ length: MATCHES }, (_, i) => [String(i), match(i)]))
const summaries = new Map<string, OddsSummary>()

describe(`feed messages (${BATCH} per iteration)`, () => {
  bench('classify + merge', () => {
    for (const frame of frames) {
      const message = classifyFeedMessage(frame)
      if (message.kind === 'live') {
        const current = matches.get(message.data.matchId)
        if (current) matches.set(current.id, mergeLiveUpdate(current, message.data))
      } else if (message.kind === 'odds') {
        const id = message.data.matchId
        summaries.set(id, mergeOddsUpdate(summaries.get(id) ?? null, message.data))
      }
    }
  }, { time: 3000, warmupTime: 1000 })
})
