// Case tables of the readers of the service's records: what each field turns
// into when it is missing, empty or of the wrong kind. They run in V8 (Vitest)
// and in JavaScriptCore (ui/jsc), the product's engine.
import { table } from '../jsc/table'
import {
  countOrNull,
  finiteOrNull,
  identifierOrNull,
  oddsListText,
  readGoalTiming,
  readH2HRow,
  readMatch,
  readMatchEvent,
  readSnapshotPoint,
} from './records'

const bareMatch = {
  id: '5',
  leagueName: '',
  leagueNameI18n: null,
  homeTeamName: '',
  awayTeamName: '',
  homeTeamNameI18n: null,
  awayTeamNameI18n: null,
  homeTeamId: '',
  awayTeamId: '',
  kickoffTime: '',
  status: 'NS',
  statusShort: null,
  statusReason: null,
  elapsed: null,
  score: null,
  jingcaiNumber: null,
  beidanNumber: null,
}

const h2h = { homeTeamName: '甲队', awayTeamName: '乙队' }
const bareH2H = {
  id: '',
  matchKickoffTime: '',
  homeTeamName: '甲队',
  homeTeamNameI18n: null,
  awayTeamName: '乙队',
  awayTeamNameI18n: null,
  homeScore: null,
  awayScore: null,
  winner: '',
  referenceTeamIsHome: false,
}

const segment = { seg: '0-15', scoredPct: 10, concededPct: 5 }

export const tables = [
  table('finiteOrNull', finiteOrNull, [
    [2.5, 2.5],
    [0, 0],
    [Number.NaN, null],
    [Number.POSITIVE_INFINITY, null],
    ['3', null],
    [null, null],
  ]),
  table('countOrNull', countOrNull, [
    [0, 0],
    [3, 3],
    [-1, null],
    [1.5, null],
    [2 ** 53, null],
    ['2', null],
  ]),
  table('identifierOrNull', identifierOrNull, [
    ['m1', 'm1'],
    ['', null],
    [0, 0],
    [Number.NaN, null],
    [true, null],
  ]),
  table('readMatch', readMatch, [
    [{ id: 5, status: 'NS' }, bareMatch],
    [{ id: '', status: 'NS' }, null],
    [{ id: 5, status: 3 }, null],
    ['m1', null],
    [
      {
        id: 'm9',
        status: 'IN_PLAY',
        leagueName: '英超',
        homeTeamName: '甲队',
        awayTeamName: '乙队',
        homeTeamId: 12,
        awayTeamId: 't13',
        kickoffTime: '2026-03-01T08:00:00Z',
        elapsed: 67,
        jingcaiNumber: '周六001',
        beidanNumber: 7,
      },
      {
        ...bareMatch,
        id: 'm9',
        status: 'IN_PLAY',
        leagueName: '英超',
        homeTeamName: '甲队',
        awayTeamName: '乙队',
        homeTeamId: 12,
        awayTeamId: 't13',
        kickoffTime: '2026-03-01T08:00:00Z',
        elapsed: 67,
        jingcaiNumber: '周六001',
        beidanNumber: 7,
      },
    ],
    // Lottery numbers: a text or a finite number, nothing else.
    [{ id: 5, status: 'NS', jingcaiNumber: { n: 1 }, beidanNumber: true }, bareMatch],
    [{ id: 5, status: 'NS', leagueName: 3, homeTeamId: '', awayTeamId: {}, elapsed: '67' }, bareMatch],
  ]),
  table('readH2HRow', readH2HRow, [
    [h2h, bareH2H],
    [{ homeTeamName: '甲队' }, null],
    [{ awayTeamName: '乙队' }, null],
    [{ ...h2h, referenceTeamIsHome: 'yes', winner: 4, homeScore: -1, awayScore: 2 }, { ...bareH2H, awayScore: 2 }],
    [
      { ...h2h, id: 77, matchKickoffTime: '2025-10-01', winner: 'HOME', referenceTeamIsHome: true, homeScore: 0, awayScore: 1 },
      { ...bareH2H, id: '77', matchKickoffTime: '2025-10-01', winner: 'HOME', referenceTeamIsHome: true, homeScore: 0, awayScore: 1 },
    ],
  ]),
  table('readMatchEvent', readMatchEvent, [
    [{ type: 'Goal' }, { id: '', type: 'Goal', minute: null, extra: null, side: '', teamId: null }],
    [{ type: '' }, null],
    [{ type: 3 }, null],
    [
      { id: 4, type: 'Card', minute: 45, extra: 2, side: 'home', teamId: 't1' },
      { id: 4, type: 'Card', minute: 45, extra: 2, side: 'home', teamId: 't1' },
    ],
  ]),
  table('readGoalTiming', readGoalTiming, [
    [{ home: [], away: [] }, null],
    [{ home: [null, { seg: '0-15' }] }, null],
    [{ home: [segment] }, { home: [segment], away: [] }],
    [{ away: [segment, 'x'] }, { home: [], away: [segment] }],
    [[segment], null],
  ]),
  table('oddsListText', oddsListText, [
    ['[{"value":"Home","odd":"1.9"}]', '[{"value":"Home","odd":"1.9"}]'],
    [[{ value: 'Home', odd: '1.9' }], '[{"value":"Home","odd":"1.9"}]'],
    [{ value: 'Home' }, ''],
    [null, ''],
  ]),
  table('readSnapshotPoint', readSnapshotPoint, [
    [{ bookmaker: 'Bet365', market: 'Asian Handicap' }, { capturedAt: '', bookmaker: 'Bet365', market: 'Asian Handicap', handicapLine: null, odds: '' }],
    [{ bookmaker: 'Bet365' }, null],
    [{ market: 'Asian Handicap' }, null],
    [
      { bookmaker: 'Bet365', market: 'Over/Under', capturedAt: '2026-03-01T08:00:00Z', handicapLine: 2.5, odds: '[]', htSource: 'live' },
      { capturedAt: '2026-03-01T08:00:00Z', bookmaker: 'Bet365', market: 'Over/Under', handicapLine: 2.5, odds: '[]', htSource: 'live' },
    ],
    // A source that is there but unreadable reads null; one that is absent stays absent.
    [
      { bookmaker: 'Bet365', market: 'Over/Under', htSource: 5 },
      { capturedAt: '', bookmaker: 'Bet365', market: 'Over/Under', handicapLine: null, odds: '', htSource: null },
    ],
  ]),
]
