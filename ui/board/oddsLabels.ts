// Labels shared by the odds panel and the odds history: bookmakers, markets and
// selections. A name without a label is shown as it comes.

import { localizeOddsValue } from '../core/format'

export const BOOKMAKER_LABELS: Readonly<Record<string, string>> = {
  Bet365: '365',
  Crown: '皇冠',
  Macauslot: '澳门',
  Pinnacle: '平博',
  '12bet': '12bet',
  '1xBet': '1xBet',
  '18Bet': '18Bet',
  Ladbrokes: '立博',
  Bwin: '必赢',
  '10BET': '10BET',
  Interwetten: 'Interwetten',
  'William Hill': '威廉希尔',
  Vcbet: '伟德',
  Easybets: '易胜博',
  Coral: '珊瑚',
  Betano: 'Betano',
  Betsson: 'Betsson',
  Superbet: 'Superbet',
  Betfair: 'Betfair',
  HKJC: '香港马会',
  'Bet-at-home': 'Bet-at-home',
  SNAI: 'SNAI',
  'China Sports Lottery': '中国体彩',
}

/** Market labels of the live odds panel. */
export const ODDS_PANEL_MARKET_LABELS: Readonly<Record<string, string>> = {
  'Match Winner': '胜平负',
  'Asian Handicap': '亚洲让球',
  'Over/Under': '大小球',
  'Goal Line': '大小球',
  'Both Teams Score': '双方进球',
  BTTS: '双方进球',
  'Double Chance': '双重机会',
  'Corner Line': '角球盘',
  'Card Line': '牌盘',
  'Goal Line Half': '半场大小',
  'Asian Handicap Half': '半场让球',
  'Corner Asian Handicap': '角球让球',
  'Card Asian Handicap': '牌让球',
  'Corner Line Half': '半场角球',
}

/** Market labels of the odds history, which names fewer markets. */
export const HISTORY_MARKET_LABELS: Readonly<Record<string, string>> = {
  'Match Winner': '胜平负',
  'Asian Handicap': '亚洲让球',
  'Over/Under': '大小球',
  'Goal Line': '大小球',
  'Both Teams Score': '双方进球',
  'Corner Asian Handicap': '角球让球',
  'Card Asian Handicap': '牌让球',
  'Corner Line Half': '半场角球',
}

/** A text as is, a finite number as written; anything else (null, an object) as nothing. */
function plainText(value: unknown): string {
  if (typeof value === 'string') return value
  return typeof value === 'number' && Number.isFinite(value) ? String(value) : ''
}

function lookup(table: Readonly<Record<string, string>>, name: unknown): string {
  const text = plainText(name)
  return Object.hasOwn(table, text) ? table[text]! : text
}

export function bookmakerLabel(name: unknown): string {
  return lookup(BOOKMAKER_LABELS, name)
}

export function oddsPanelMarketLabel(market: unknown): string {
  return lookup(ODDS_PANEL_MARKET_LABELS, market)
}

export function historyMarketLabel(market: unknown): string {
  return lookup(HISTORY_MARKET_LABELS, market)
}

/** Every Asian-handicap market (full, half, corners, cards) reads away lines from the away side. */
export function flipsAwaySign(market: unknown): boolean {
  return typeof market === 'string' && market.includes('Asian Handicap')
}

/** The Chinese label of a selection within its market. */
export function selectionLabel(market: unknown, value: unknown): string {
  if (typeof value !== 'string') return plainText(value)
  return localizeOddsValue(value, flipsAwaySign(market))
}
