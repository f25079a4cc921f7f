// Goal-detection cases shared by the unit tests and the engine check that runs
// the pure modules in JavaScriptCore. Plain data only.

import type { GoalSide, ScoredMatch } from './goals'

export interface DetectCase {
  name: string
  /** Successive lists of one refresh each; events are those of the last list. */
  lists: ScoredMatch[][]
  /** [side, home, away] of each goal of the last list, in order. */
  goals: Array<[GoalSide, number, number]>
}

const score = (home: unknown, away: unknown) => JSON.stringify({ fulltime: { home, away } })
const live = (score: string | null, elapsed: number | null = 30): ScoredMatch => ({ id: 'm1', status: 'IN_PLAY', score, elapsed })

export const DETECT_CASES: DetectCase[] = [
  { name: 'first snapshot of a list announces nothing', lists: [[live(score(1, 0))]], goals: [] },
  {
    name: '3 : 1 after 1 : 0 gives two home goals then one away goal',
    lists: [[live(score(1, 0))], [live(score(3, 1), 70)]],
    goals: [
      ['home', 3, 1],
      ['home', 3, 1],
      ['away', 3, 1],
    ],
  },
  { name: 'a correction downwards gives nothing', lists: [[live(score(2, 1))], [live(score(1, 1))]], goals: [] },
  {
    name: 'the goal after a correction is one goal',
    lists: [[live(score(2, 1))], [live(score(1, 1))], [live(score(2, 1))]],
    goals: [['home', 2, 1]],
  },
  {
    name: 'an unreadable score in between keeps the last known one',
    lists: [[live(score(1, 0))], [live('{not json')], [live(score(2, 0))]],
    goals: [['home', 2, 0]],
  },
  {
    name: 'a missing score in between keeps the last known one',
    lists: [[live(score(1, 0))], [live(null)], [live(score(1, 1))]],
    goals: [['away', 1, 1]],
  },
  {
    name: 'a score given as top-level home and away counts',
    lists: [[live(JSON.stringify({ home: 0, away: 0 }))], [live(JSON.stringify({ home: 0, away: 1 }))]],
    goals: [['away', 0, 1]],
  },
  {
    name: 'a match whose first known score is 1 : 0 gives nothing for that goal',
    lists: [[live(null)], [live(score(1, 0))]],
    goals: [],
  },
  {
    name: 'a jump to 10^9 goals is a correction, not goals',
    lists: [[live(score(1, 0))], [live(score(1_000_000_000, 0))]],
    goals: [],
  },
  {
    name: 'a jump of 10^9 on both sides is a correction',
    lists: [[live(score(0, 0))], [live(score(1e9, 1e9))]],
    goals: [],
  },
  {
    name: 'six goals of the away side alone is a correction',
    lists: [[live(score(0, 0))], [live(score(0, 6))]],
    goals: [],
  },
  {
    name: 'six goals at once is a correction; the goal after it counts from the corrected score',
    lists: [[live(score(0, 0))], [live(score(3, 3))], [live(score(4, 3))]],
    goals: [['home', 4, 3]],
  },
  {
    name: 'five goals between two polls are five goals',
    lists: [[live(score(0, 0))], [live(score(3, 2))]],
    goals: [
      ['home', 3, 2],
      ['home', 3, 2],
      ['home', 3, 2],
      ['away', 3, 2],
      ['away', 3, 2],
    ],
  },
  // Found by the properties: a null element or an id that is no text threw.
  {
    name: 'a null element and a match whose id is an object are skipped',
    lists: [
      [null, { id: Object.create(null), status: 'IN_PLAY', score: score(0, 0) }, live(score(0, 0))] as ScoredMatch[],
      [live(score(0, 1)), null] as ScoredMatch[],
    ],
    goals: [['away', 0, 1]],
  },
  {
    name: 'a match new to the list gives nothing',
    lists: [[{ id: 'other', status: 'IN_PLAY', score: score(0, 0) }], [live(score(2, 0))]],
    goals: [],
  },
]

export interface FullTimeCase {
  name: string
  text: string | null
  expected: { home: number; away: number } | null
}

export const FULL_TIME_CASES: FullTimeCase[] = [
  { name: 'fulltime pair', text: score(2, 1), expected: { home: 2, away: 1 } },
  { name: 'top-level pair', text: '{"home":0,"away":3}', expected: { home: 0, away: 3 } },
  { name: 'fulltime wins over top-level', text: '{"fulltime":{"home":1,"away":1},"home":9,"away":9}', expected: { home: 1, away: 1 } },
  { name: 'null fulltime falls back to top-level', text: '{"fulltime":{"home":null,"away":null},"home":2,"away":2}', expected: { home: 2, away: 2 } },
  { name: 'halftime only', text: '{"fulltime":{"home":null,"away":null},"halftime":{"home":1,"away":0}}', expected: null },
  { name: 'an overflowing number', text: '{"fulltime":{"home":1e999,"away":0}}', expected: null },
  { name: 'a fraction of a goal', text: score(1.5, 0), expected: null },
  { name: 'a negative count', text: score(-1, 0), expected: null },
  { name: 'an object as a count', text: score({ n: 1 }, 0), expected: null },
  { name: 'text numbers', text: score('1', '0'), expected: null },
  { name: 'one side missing', text: '{"fulltime":{"home":1}}', expected: null },
  { name: 'a list', text: '[1,0]', expected: null },
  { name: 'a number', text: '3', expected: null },
  { name: 'invalid JSON', text: '{"fulltime":', expected: null },
  { name: 'empty text', text: '', expected: null },
  { name: 'no text', text: null, expected: null },
]
