// Case tables of the server-time and formatting readers. They run in V8
// (Vitest) and in JavaScriptCore (ui/jsc), because the product's engine reads
// dates and numbers differently from the test runner's.
import { table } from '../jsc/table'
import {
  firstNumber,
  formatFullScore,
  formatLiveScore,
  formatMatchTime,
  handicapLabel,
  localizeOddsValue,
  parseHalftimeScore,
  parseServerTime,
  parseServerTimeMicros,
  totalLabel,
} from './format'
import { parseCapturedAt } from './feed'

/** ISO text of an instant, or "invalid" (toISOString throws on an invalid Date). */
function iso(instant: Date): string {
  return Number.isNaN(instant.getTime()) ? 'invalid' : instant.toISOString()
}

export const tables = [
  table('parseServerTime', (text: string) => iso(parseServerTime(text)), [
    // Without a zone a text is UTC.
    ['2024-01-15T12:30:00', '2024-01-15T12:30:00.000Z'],
    ['2024-01-15T12:30', '2024-01-15T12:30:00.000Z'],
    ['2024-01-15 12:30:00', '2024-01-15T12:30:00.000Z'],
    ['2024-01-15', '2024-01-15T00:00:00.000Z'],
    ['2024-01-15T12:30:00.5', '2024-01-15T12:30:00.500Z'],
    // The last second of the day; a fraction past milliseconds is cut.
    ['2024-01-15T23:59:59', '2024-01-15T23:59:59.000Z'],
    ['2024-01-15T12:30:00.1239Z', '2024-01-15T12:30:00.123Z'],
    // Every zone form of the zone rule; the lower-case ones JavaScriptCore's Date refuses.
    ['2024-01-15T12:30:00Z', '2024-01-15T12:30:00.000Z'],
    ['2024-01-15T12:30:00z', '2024-01-15T12:30:00.000Z'],
    ['2024-01-15t12:30:00z', '2024-01-15T12:30:00.000Z'],
    ['2024-01-15Z', '2024-01-15T00:00:00.000Z'],
    ['2024-01-15T12:30:00+08:00', '2024-01-15T04:30:00.000Z'],
    ['2024-01-15T12:30:00-0530', '2024-01-15T18:00:00.000Z'],
    ['2024-01-15T12:30+0800', '2024-01-15T04:30:00.000Z'],
    ['2024-03-01T00:00:00+01:00', '2024-02-29T23:00:00.000Z'],
    ['2024-01-15T23:00:00+23:59', '2024-01-14T23:01:00.000Z'],
    ['0024-01-15T00:00:00Z', '0024-01-15T00:00:00.000Z'],
    // Not date-times, or impossible ones.
    ['soon', 'invalid'],
    ['', 'invalid'],
    ['2024-02-30T00:00:00', 'invalid'],
    ['2023-02-29', 'invalid'],
    ['2024-13-01', 'invalid'],
    ['2024-00-10', 'invalid'],
    ['2024-01-15T24:00:00', 'invalid'],
    ['2024-01-15T12:60:00', 'invalid'],
    ['2024-01-15T12:30:60', 'invalid'],
    ['2024-01-15T12:30:00+24:00', 'invalid'],
    ['2024-01-15T12:30:00+08:60', 'invalid'],
    ['2024-1-5', 'invalid'],
    ['15/01/2024', 'invalid'],
    ['Mon, 15 Jan 2024 12:30:00 GMT', 'invalid'],
    ['2024-01-15T12:30:00Zjunk', 'invalid'],
    ['1705321800000', 'invalid'],
    [' 2024-01-15T12:30:00', 'invalid'],
  ]),

  table('parseServerTimeMicros', (text: string) => iso(parseServerTimeMicros(text)), [
    ['2024-01-15T12:30:00.123456', '2024-01-15T12:30:00.123Z'],
    ['2024-01-15T12:30:00.999999z', '2024-01-15T12:30:00.999Z'],
    ['2024-01-15T12:30:00.5+01:00', '2024-01-15T11:30:00.500Z'],
    ['garbage.1234', 'invalid'],
  ]),

  table('parseCapturedAt', (text: string | null) => parseCapturedAt(text), [
    ['2024-01-15T12:30:00', Date.UTC(2024, 0, 15, 12, 30)],
    ['2024-01-15T12:30:00z', Date.UTC(2024, 0, 15, 12, 30)],
    ['2024-01-15T12:30:00.250+08:00', Date.UTC(2024, 0, 15, 4, 30, 0, 250)],
    ['yesterday', null],
    ['', null],
    [null, null],
  ]),

  // Vitest and the JavaScriptCore runner both run with TZ=Asia/Shanghai (UTC+8).
  table('formatMatchTime in UTC+8', (text: string) => formatMatchTime(text), [
    ['2024-01-15T12:30:00', '01/15 20:30'],
    ['2024-01-15T16:05:00Z', '01/16 00:05'],
    ['2024-01-15T16:05:00z', '01/16 00:05'],
    ['2024-01-15T12:30:00+08:00', '01/15 12:30'],
    ['2024-12-31T16:00:00', '01/01 00:00'],
    ['not a time', ''],
    ['', ''],
  ]),

  table('formatFullScore and formatLiveScore', (text: string) => [formatFullScore(text), formatLiveScore(text)], [
    ['{"fulltime":{"home":2,"away":1}}', ['2 : 1', '2 : 1']],
    ['{"home":0,"away":0}', ['0 : 0', '0 : 0']],
    ['{"fulltime":{"home":3,"away":null},"home":1,"away":1}', ['1 : 1', '1 : 1']],
    ['{"fulltime":{"home":null,"away":null},"halftime":{"home":1,"away":0}}', ['', '1 : 0']],
    ['{"halftime":{"home":1}}', ['', '']],
    ['{not json', ['', '']],
    ['', ['', '']],
    ['null', ['', '']],
    ['[1,2]', ['', '']],
    // A goal count that is not a count gives no score rather than "[object Object] : 0".
    ['{"fulltime":{"home":{"n":1},"away":0}}', ['', '']],
    ['{"home":[1],"away":0,"halftime":{"home":true,"away":0}}', ['', '']],
    ['{"fulltime":{"home":-1,"away":0.5}}', ['', '']],
    ['{"fulltime":{"home":"2","away":"1"}}', ['2 : 1', '2 : 1']],
    // A count as text is digits only, and may have more than one.
    ['{"fulltime":{"home":"10","away":"0"}}', ['10 : 0', '10 : 0']],
    ['{"fulltime":{"home":"a2","away":"1"}}', ['', '']],
    ['{"fulltime":{"home":"2","away":"1b"}}', ['', '']],
  ]),

  table('parseHalftimeScore', (text: string) => parseHalftimeScore(text), [
    ['{"halftime":{"home":1,"away":0}}', [1, 0]],
    ['{"halftime":{"home":0,"away":null}}', null],
    ['{"home":1,"away":0}', null],
    ['{broken', null],
    ['{"halftime":{"home":{},"away":0}}', null],
    ['{"halftime":{"home":-1,"away":0}}', null],
  ]),

  table('localizeOddsValue', ([value, flip]: readonly [string, boolean]) => localizeOddsValue(value, flip), [
    [['Home', false], '主'],
    [['Draw', false], '平'],
    [['Over 2.5', false], '大 2.5'],
    [['Under 2.5', false], '小 2.5'],
    [['Away +0.5', false], '客 +0.5'],
    [['Away +0.5', true], '客 -0.5'],
    [['Away -0.25', true], '客 +0.25'],
    [['Away 0', true], '客 0'],
    [['Home -0.5', true], '主 -0.5'],
    [['1st Half', false], '1st Half'],
  ]),

  table('handicapLabel', (n: number) => handicapLabel(n), [
    [0, '0'],
    [-0, '0'],
    [1, '+1'],
    [0.5, '+0.5'],
    [-0.25, '-0.25'],
    [-1.75, '-1.75'],
    [Number.NaN, ''],
    [Number.POSITIVE_INFINITY, ''],
  ]),

  table('totalLabel', (n: number) => totalLabel(n), [
    [2.5, '2.5'],
    [3, '3'],
    [2.75, '2.75'],
    [-0, '0'],
    [0.1 + 0.2, '0.30000000000000004'],
  ]),

  table('firstNumber', (text: string) => firstNumber(text), [
    [`Over ${'9'.repeat(400)}`, null],
    ['Away +0.5', 0.5],
    ['Home -0.25', -0.25],
    ['Over 3', 3],
    ['Home', null],
    ['', null],
  ]),
]
