import { describe, expect, it } from 'vitest'
import { bookmakerLabel, historyMarketLabel, oddsPanelMarketLabel, selectionLabel } from './oddsLabels'

describe('selection labels', () => {
  it.each([
    ['Asian Handicap', 'Away +0.25', '客 -0.25'],
    ['Asian Handicap Half', 'Away +0.5', '客 -0.5'],
    ['Corner Asian Handicap', 'Away -1.5', '客 +1.5'],
    ['Card Asian Handicap', 'Away +0.5', '客 -0.5'],
    ['Asian Handicap', 'Home -0.5', '主 -0.5'],
  ])('an away line in %s reads from the away side: %s → %s', (market, value, label) => {
    expect(selectionLabel(market, value)).toBe(label)
  })

  it.each([
    ['Over/Under', 'Over 2.5', '大 2.5'],
    ['Goal Line', 'Under 2.5', '小 2.5'],
    ['Match Winner', 'Draw', '平'],
    ['Corner Line', 'Away +0.5', '客 +0.5'],
    ['Goal Line Half', 'Away +0.5', '客 +0.5'],
    ['Both Teams Score', 'Yes', 'Yes'],
  ])('%s keeps the sign: %s → %s', (market, value, label) => {
    expect(selectionLabel(market, value)).toBe(label)
  })
})

describe('labels of values that are no text (found by the properties)', () => {
  it.each([
    [null, {}],
    ['Asian Handicap', [1]],
    [{}, undefined],
  ])('market %o, selection %o read as nothing', (market, value) => {
    expect(selectionLabel(market, value)).toBe('')
    expect(bookmakerLabel(value)).toBe('')
  })

  it('a number keeps its digits', () => {
    expect(selectionLabel('Match Winner', 1)).toBe('1')
  })
})

describe('bookmaker and market labels', () => {
  it.each([
    ['Bet365', '365'],
    ['Crown', '皇冠'],
    ['10BET', '10BET'],
    ['China Sports Lottery', '中国体彩'],
    ['SBOBET', 'SBOBET'],
    ['constructor', 'constructor'],
  ])('%s → %s', (name, label) => {
    expect(bookmakerLabel(name)).toBe(label)
  })

  it.each([
    ['Goal Line', '大小球', '大小球'],
    ['BTTS', '双方进球', 'BTTS'],
    ['Double Chance', '双重机会', 'Double Chance'],
    ['Corner Line Half', '半场角球', '半场角球'],
    ['Asian Handicap Half', '半场让球', 'Asian Handicap Half'],
    ['Exotic', 'Exotic', 'Exotic'],
  ])('%s is labelled %s in the odds panel and %s in the history', (market, panel, history) => {
    expect(oddsPanelMarketLabel(market)).toBe(panel)
    expect(historyMarketLabel(market)).toBe(history)
  })
})
