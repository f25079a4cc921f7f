import { describe, expect, it } from 'vitest'
import type { Analysis } from '../account/commerceTypes'
import {
  authorDisplayName,
  avatarLetter,
  hasCertification,
  highlightText,
  hitRateText,
  marketLabel,
  matchLine,
  outcomeLabel,
  visibleTags,
} from './analysisDisplay'

const a = (over: Partial<Analysis> = {}): Analysis => ({ id: 'p', ...over })

describe('author', () => {
  it.each<[Partial<Analysis>, string]>([
    [{ authorId: '7000000000000000901', authorNickname: '官方分析' }, '平台分析师'],
    [{ authorId: '7000000000000001203', authorNickname: '老李看球' }, '老李看球'],
    [{ authorId: '7000000000000001377', authorNickname: '' }, '分析师'],
    [{}, '分析师'],
  ])('%j is named %s', (over, name) => {
    expect(authorDisplayName(a(over))).toBe(name)
  })

  it.each<[string | null | undefined, boolean]>([
    ['GOLD', true],
    ['NONE', false],
    ['', false],
    [null, false],
  ])('certification %j: %s', (cert, shown) => {
    expect(hasCertification(a({ certLevel: cert }))).toBe(shown)
  })

  it('takes a whole first character for the avatar letter', () => {
    expect(avatarLetter(a({ authorNickname: '𠀋球评' }))).toBe('𠀋')
    expect(avatarLetter(a({ authorNickname: 'Max' }))).toBe('M')
  })

  it.each<[unknown, string]>([
    [6549, '命中率 65%'],
    [6550, '命中率 66%'],
    [0, '命中率 0%'],
    [undefined, ''],
    [Number.NaN, ''],
    ['6549', ''],
  ])('hit rate of %j', (bps, text) => {
    expect(hitRateText(a({ authorWinRateBps: bps as number }))).toBe(text)
  })
})

describe('tags and highlight', () => {
  it('shows the first three of five tags, skipping one under 50 confidence', () => {
    const tags = [
      { tagLabel: '英超专家', scope: 'locale', confidence: 88 },
      { tagLabel: '冷门', scope: 'PLAYSTYLE', confidence: 40 },
      { tagLabel: '近期火热', scope: 'PERFORMANCE', confidence: 75 },
      { tagLabel: '', tagCode: ' ACTIVE_DAILY ', scope: 'ACTIVITY' },
      { tagLabel: '大小球', scope: 'PREDICTION_TYPE', confidence: 80 },
    ]
    expect(visibleTags(a({ authorTags: tags }))).toEqual([
      { text: '英超专家', color: '#9b8cff' },
      { text: '近期火热', color: 'var(--down)' },
      { text: 'ACTIVE_DAILY', color: '#4fc3f7' },
    ])
  })

  it('skips empty texts and colours unknown scopes muted', () => {
    expect(visibleTags(a({ authorTags: [{ tagLabel: '  ', tagCode: '' }, { tagCode: 'X', scope: 'ODD' }] }))).toEqual([
      { text: 'X', color: 'var(--muted)' },
    ])
    expect(visibleTags(a({ authorTags: null }))).toEqual([])
  })

  it('shows a tag of confidence 50 or of no stated confidence, in its scope colour', () => {
    const tags = [
      { tagLabel: '大小球', scope: 'PREDICTION_TYPE', confidence: 50 },
      { tagLabel: '控球', scope: 'playstyle', confidence: null },
    ]
    expect(visibleTags(a({ authorTags: tags }))).toEqual([
      { text: '大小球', color: 'var(--brand)' },
      { text: '控球', color: 'var(--live)' },
    ])
  })

  it.each<[Analysis['authorHighlight'], string]>([
    [{ settled: 20, won: 13, kind: 'LEAGUE', leagueName: '英超', streak: 1 }, '英超 20场13中 65%'],
    [{ settled: 30, won: 21, kind: 'LEAGUE', leagueName: '日职联', streak: 6 }, '日职联 30场21中 70% · 连红6'],
    [{ settled: 12, won: 7, kind: 'ALL', leagueName: '英超', streak: 4 }, '12场7中 58% · 连红4'],
    [{ settled: 9, kind: 'LEAGUE', leagueName: '' }, '9场0中 0%'],
    [{ settled: 0, won: 0 }, ''],
    [{ settled: -3, won: 0 }, ''],
    [null, ''],
  ])('highlight %j', (h, text) => {
    expect(highlightText(h)).toBe(text)
  })
})

describe('market, match and outcome', () => {
  it.each<[string | null, string]>([
    ['WIN_DRAW_WIN', '胜平负'],
    ['asian_handicap', '让球'],
    [' over_under ', '大小球'],
    [' half_result ', '半场结果'],
    ['CORNERS', '角球'],
    ['BOTH_TEAMS_TO_SCORE', '双方进球'],
    ['CARD', '红黄牌'],
    ['HALF_RESULT', '半场结果'],
    ['asian_handicap_corner', '让球'],
    ['TEAM_TOTAL', '大小球'],
    ['FIRST_CORNER', '角球'],
    ['YELLOW_CARDS_2H', '红黄牌'],
    ['BOTH_HALVES', '双方进球'],
    ['exact_score', 'EXACT_SCORE'],
    ['', ''],
    [null, ''],
  ])('%j is %j', (type, label) => {
    expect(marketLabel(type)).toBe(label)
  })

  it.each<[Partial<Analysis>, string]>([
    [{ homeTeamName: 'Arsenal', homeTeamNameI18n: '阿森纳', awayTeamName: 'Spurs', leagueName: 'EPL', leagueNameI18n: '英超' }, '阿森纳 vs Spurs · 英超'],
    [{ homeTeamNameI18n: '', homeTeamName: '', awayTeamName: null }, '— vs — · '],
  ])('match line %#', (over, text) => {
    expect(matchLine(a(over))).toBe(text)
  })

  it.each<[string | null, string]>([
    ['WON', '判对'],
    ['LOST', '未判对'],
    ['VOID', '走盘'],
    ['HALF_WON', '半赢'],
    ['HALF_LOST', '半输'],
    ['PUSH', ''],
    [null, ''],
  ])('outcome %j', (o, label) => {
    expect(outcomeLabel(o)).toBe(label)
  })
})
