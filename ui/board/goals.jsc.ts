// Case tables of goal detection and the score reader, run in V8 (Vitest) and in
// JavaScriptCore (ui/jsc), the product's engine.
import { table } from '../jsc/table'
import { DETECT_CASES, FULL_TIME_CASES } from './goals.cases'
import { detectGoals, goalSpeechText, isGoalEvent, parseFullTime, snapshotScores, type ScoreSnapshot } from './goals'

/** [side, home, away] of each goal found in the last of the successive lists. */
function goalsAfter(lists: (typeof DETECT_CASES)[number]['lists']): Array<[string, number, number]> {
  let snapshot: ScoreSnapshot = new Map()
  let found: Array<[string, number, number]> = []
  for (const list of lists) {
    found = detectGoals(snapshot, list)
      .filter(isGoalEvent)
      .map((g) => [g.side, g.home, g.away])
    snapshot = snapshotScores(snapshot, list)
  }
  return found
}

export const tables = [
  table('parseFullTime', (text: string | null) => parseFullTime(text), FULL_TIME_CASES.map((c) => [c.text, c.expected] as const)),
  {
    title: 'detectGoals',
    cases: DETECT_CASES.map((c) => ({ name: c.name, actual: () => goalsAfter(c.lists), expected: c.goals })),
  },
  table(
    'goalSpeechText',
    ([side, home, away, team]: ['home' | 'away', number, number, string | null]) => goalSpeechText(side, home, away, team),
    [
      [['home', 1, 0, '曼城'], '进球！主队 曼城，比分 1 比 0'],
      [['away', 0, 1, null], '进球！客队得分，比分 0 比 1'],
    ],
  ),
]
