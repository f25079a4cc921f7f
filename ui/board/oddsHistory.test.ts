import { describe, expect, it } from 'vitest'
import { buildHistoryRows, distinctMarkets, formatNet, htReasonLabel, htSourceLabel, oddValue, timeOfDay, type HistoryPoint } from './oddsHistory'

// Tests run at UTC+8 (vite.config): 12:30 UTC is 20:30 local.
const point = (
  bookmaker: string,
  market: string,
  capturedAt: string,
  items: [string, unknown][] | string,
  htSource?: string,
): HistoryPoint => ({
  bookmaker,
  market,
  capturedAt,
  odds: typeof items === 'string' ? items : JSON.stringify(items.map(([value, odd]) => ({ value, odd }))),
  ...(htSource ? { htSource } : {}),
})

const t = (hh: number, mm = 0) => `2024-01-15T${String(hh).padStart(2, '0')}:${String(mm).padStart(2, '0')}:00.000000`

describe('buildHistoryRows', () => {
  it('drops repeats, marks directions, keeps net 0.00 and the changed flag for 1.90, 1.90, 1.95, 1.90', () => {
    const points = ['1.90', '1.90', '1.95', '1.90'].map((odd, i) => point('Crown', 'Asian Handicap', t(12, i), [['Home -0.5', odd]]))
    const [row] = buildHistoryRows(points, null, null)
    expect(row!.history.map((s) => `${s.odd} ${s.dir} ${s.at}`)).toEqual(['1.90 down 20:03', '1.95 up 20:02', '1.90 flat 20:00'])
    expect(row!.opening.odd).toBe('1.90')
    expect(row!.current.odd).toBe('1.90')
    expect(formatNet(row!.net)).toBe('0.00')
    expect(row!.changed).toBe(true)
  })

  it('sorts captures by time before walking them', () => {
    const points = [
      point('Crown', 'Match Winner', t(13), [['Home', '2.10']]),
      point('Crown', 'Match Winner', t(11), [['Home', '1.95']]),
      point('Crown', 'Match Winner', t(14), [['Home', '2.20']]),
      point('Crown', 'Match Winner', t(12), [['Home', '2.00']]),
    ]
    const [row] = buildHistoryRows(points, null, null)
    expect(row!.history.map((s) => s.odd)).toEqual(['2.20', '2.10', '2.00', '1.95'])
    expect(formatNet(row!.net)).toBe('+0.25')
  })

  it('reads a price or a bookmaker given as a number as its text, and trims a price', () => {
    const points = [
      { bookmaker: 12, market: 'Match Winner', capturedAt: t(12), odds: '[{"value":"Home","odd":2.1}]' },
      { market: 'Match Winner', capturedAt: t(12), odds: '[{"value":"Home","odd":" 2.30 "}]' },
    ] as unknown as HistoryPoint[]
    expect(buildHistoryRows(points, null, null).map((r) => `${r.bookmaker}|${r.current.odd}`)).toEqual(['|2.30', '12|2.1'])
  })

  it('joins Over 2.5 quotes of "Goal Line" and "Over/Under" into one series without a filter', () => {
    const points = [point('Crown', 'Goal Line', t(12), [['Over 2.5', '1.90']]), point('Crown', 'Over/Under', t(13), [['Over 2.5', '1.80']])]
    const rows = buildHistoryRows(points, null, null)
    expect(rows).toHaveLength(1)
    expect(rows[0]!.market).toBe('Goal Line')
    expect(formatNet(rows[0]!.net)).toBe('-0.10')
  })

  it('keeps selections that two markets share apart', () => {
    const points = [
      point('Crown', 'Asian Handicap', t(12), [['Home -0.5', '1.90']]),
      point('Crown', 'Corner Asian Handicap', t(13), [['Home -0.5', '1.70']]),
    ]
    const rows = buildHistoryRows(points, null, null)
    expect(rows.map((r) => `${r.market} ${r.current.odd} ${r.changed}`).sort()).toEqual([
      'Asian Handicap 1.90 false',
      'Corner Asian Handicap 1.70 false',
    ])
  })

  it.each([['-'], [''], [null], ['abc'], ['NaN']])('leaves out a capture whose odd is %j', (bad) => {
    const points = [
      point('Crown', 'Match Winner', t(12), [['Home', '2.00']]),
      point('Crown', 'Match Winner', t(13), [['Home', bad]]),
      point('Crown', 'Match Winner', t(14), [['Home', '2.00']]),
    ]
    const [row] = buildHistoryRows(points, null, null)
    expect(row!.changed).toBe(false)
    expect(row!.history).toHaveLength(1)
    expect(formatNet(row!.net)).toBe('0.00')
  })

  it('a selection with no usable price gives no row; unparsable odds texts are skipped', () => {
    const points = [
      point('Crown', 'Match Winner', t(12), [['Home', '-']]),
      point('Crown', 'Match Winner', t(12), '{broken'),
      { ...point('Crown', 'Match Winner', t(12), [['Home', '2.00']]), market: undefined } as unknown as HistoryPoint,
    ]
    expect(buildHistoryRows(points, null, null)).toEqual([])
  })

  it('filters by the exact market name', () => {
    const points = [point('Crown', 'Goal Line', t(12), [['Over 2.5', '1.90']]), point('Crown', 'Over/Under', t(13), [['Over 2.5', '1.80']])]
    const rows = buildHistoryRows(points, 'Over/Under', null)
    expect(rows.map((r) => r.current.odd)).toEqual(['1.80'])
  })

  it('orders changed rows first, then bookmaker, then selection', () => {
    const points = [
      point('Pinnacle', 'Match Winner', t(12), [['Home', '2.00'], ['Away', '3.00']]),
      point('Crown', 'Match Winner', t(12), [['Home', '2.00'], ['Away', '3.00']]),
      point('Pinnacle', 'Match Winner', t(13), [['Home', '2.10'], ['Away', '3.00']]),
    ]
    expect(buildHistoryRows(points, null, null).map((r) => `${r.bookmaker} ${r.value}`)).toEqual([
      'Pinnacle Home',
      'Crown Away',
      'Crown Home',
      'Pinnacle Away',
    ])
  })

  describe('half-time quote', () => {
    const history = [
      point('Crown', 'Asian Handicap', t(12), [['Home -0.5', '1.90'], ['Away +0.5', '1.95']]),
      point('Crown', 'Match Winner', t(12), [['Home', '2.10'], ['Away', '3.40']]),
      point('Crown', 'Goal Line', t(12), [['Over 2.5', '1.88']]),
    ]

    it('comes from the newest half-time point of the same bookmaker and market (the later on a tie), matched by side', () => {
      const ht = [
        point('Crown', 'Asian Handicap', t(13, 10), [['Home -0.25', '1.70'], ['Away +0.25', '2.05']], 'pre_ht_last_tick'),
        point('Crown', 'Asian Handicap', t(13, 15), [['Home -0.25', '1.72'], ['Away +0.25', '2.02']], 'pre_ht_last_tick'),
        point('Crown', 'Asian Handicap', t(13, 15), [['Home -0.25', '1.75'], ['Away +0.25', '2.00']], 'pre_ht_last_tick'),
        point('Crown', 'Asian Handicap', t(13, 12), [['Home -0.25', '1.80'], ['Away +0.25', '1.90']], 'pre_ht_last_tick'),
        point('Pinnacle', 'Asian Handicap', t(13, 20), [['Home -0.25', '1.60']], 'current_snapshot'),
      ]
      const rows = buildHistoryRows(history, null, ht)
      const home = rows.find((r) => r.value === 'Home -0.5')!
      expect(home.ht).toEqual({ odd: '1.75', at: '21:15', dir: 'flat', source: 'pre_ht_last_tick' })
      expect(rows.find((r) => r.value === 'Away +0.5')!.ht!.odd).toBe('2.00')
    })

    it('never takes another market’s price: a Match Winner row gets none from a handicap point', () => {
      const ht = [point('Crown', 'Asian Handicap', t(13), [['Home -0.25', '1.70']], 'current_snapshot')]
      const rows = buildHistoryRows(history, null, ht)
      expect(rows.find((r) => r.market === 'Match Winner' && r.value === 'Home')!.ht).toBeUndefined()
    })

    it('matches a side without a line whole; a missing price reads "—", a missing source null', () => {
      // An item whose value is no text is passed over.
      const ht = [point('Crown', 'Match Winner', t(13), '[{"value":1,"odd":"9.99"},{"value":"Homes","odd":"9.99"},{"value":"Home","odd":"2.30"},{"value":"Away"}]')]
      const rows = buildHistoryRows(history, 'Match Winner', ht)
      expect(rows.map((r) => [r.value, r.ht])).toEqual([
        ['Away', { odd: '—', at: '21:00', dir: 'flat', source: null }],
        ['Home', { odd: '2.30', at: '21:00', dir: 'flat', source: null }],
      ])
    })

    it.each(['null', 'NaN', 'undefined', '-'])('reads a half-time price text %j as "—"', (price) => {
      const ht = [point('Crown', 'Match Winner', t(13), [['Home', price], ['Away', '3.10']], 'current_snapshot')]
      const rows = buildHistoryRows(history, 'Match Winner', ht)
      expect(rows.map((r) => [r.value, r.ht?.odd])).toEqual([
        ['Away', '3.10'],
        ['Home', '—'],
      ])
    })

    it('reads the goal line from either name of the market', () => {
      const ht = [point('Crown', 'Over/Under', t(13), [['Over 2.25', '1.66']], 'current_snapshot')]
      for (const filter of [null, 'Goal Line']) {
        const row = buildHistoryRows(history, filter, ht).find((r) => r.value === 'Over 2.5')!
        expect(row.ht!.odd).toBe('1.66')
      }
    })

    it('gives none when the half-time odds do not read', () => {
      const ht = [point('Crown', 'Asian Handicap', t(13), '???', 'current_snapshot')]
      expect(buildHistoryRows(history, null, ht).every((r) => r.ht === undefined)).toBe(true)
    })
  })
})

describe('small readers', () => {
  it('lists distinct markets in order of first appearance', () => {
    const points = ['Goal Line', 'Asian Handicap', 'Goal Line', 'Over/Under'].map((m) => point('Crown', m, t(12), []))
    expect(distinctMarkets(points)).toEqual(['Goal Line', 'Asian Handicap', 'Over/Under'])
  })

  it.each([
    ['1.90', 1.9],
    [' 2 ', 2],
    ['-', null],
    ['', null],
    ['1e3', null],
    [undefined, null],
    [1.5, 1.5],
    [['1.90'], null],
  ])('oddValue(%j) is %j', (odd, value) => {
    expect(oddValue(odd)).toBe(value)
  })

  it.each([
    [0.05, '+0.05'],
    [1.95 - 1.9, '+0.05'],
    [-0.1, '-0.10'],
    [0, '0.00'],
    [-0.0000001, '0.00'],
    [0.005, '+0.01'],
    [-0.005, '-0.01'],
  ])('formatNet(%s) is %s', (net, text) => {
    expect(formatNet(net)).toBe(text)
  })

  it.each([
    ['2024-01-15T12:30:00.123456', '20:30'],
    ['2024-01-15T12:30:00Z', '20:30'],
    ['2024-01-15T12:30:00+08:00', '12:30'],
    ['garbage', '—'],
    [42, '—'],
  ])('timeOfDay(%s) is %s at UTC+8', (text, shown) => {
    expect(timeOfDay(text)).toBe(shown)
  })

  it.each([
    [htSourceLabel, 'pre_ht_last_tick', '收盘'],
    [htSourceLabel, 'current_snapshot', '最后已知'],
    [htSourceLabel, 'toString', null],
    [htSourceLabel, null, null],
    [htReasonLabel, 'not_paused_yet', '未到中场'],
    [htReasonLabel, 'paused_passed', '中场已过'],
    [htReasonLabel, 'no_paused_record', '暂无中场盘'],
    [htReasonLabel, 'later', null],
    [htReasonLabel, undefined, null],
  ])('%o(%j) is %j', (label, key, shown) => {
    expect(label(key)).toBe(shown)
  })
})
