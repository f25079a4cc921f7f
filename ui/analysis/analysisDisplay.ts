// How an analysis's author, tags, market and result are written on the panel.

import type { Analysis, AuthorHighlight, AuthorTag } from '../account/commerceTypes'

export const PLATFORM_AUTHOR_ID = '7000000000000000901'

export function authorDisplayName(a: Analysis): string {
  if (String(a.authorId ?? '') === PLATFORM_AUTHOR_ID) return '平台分析师'
  return a.authorNickname || '分析师'
}

export function hasCertification(a: Analysis): boolean {
  return !!a.certLevel && a.certLevel !== 'NONE'
}

/** The letter shown in place of a missing avatar (a whole character, not half a surrogate pair). */
export function avatarLetter(a: Analysis): string {
  return Array.from(authorDisplayName(a))[0] ?? ''
}

export function hitRateText(a: Analysis): string {
  const bps = a.authorWinRateBps
  if (typeof bps !== 'number' || !Number.isFinite(bps)) return ''
  return `命中率 ${Math.round(bps / 100)}%`
}

export interface TagView {
  text: string
  color: string
}

const SCOPE_COLORS: ReadonlyMap<string, string> = new Map([
  ['PREDICTION_TYPE', 'var(--brand)'],
  ['PERFORMANCE', 'var(--down)'],
  ['PLAYSTYLE', 'var(--live)'],
  ['LOCALE', '#9b8cff'],
  ['ACTIVITY', '#4fc3f7'],
])

/** The first field that is a non-empty text; a name sent as anything else is no name. */
function firstText(...values: unknown[]): string {
  for (const value of values) if (typeof value === 'string' && value !== '') return value
  return ''
}

function tagView(tag: AuthorTag): TagView | null {
  if (typeof tag.confidence === 'number' && tag.confidence < 50) return null
  const text = firstText(tag.tagLabel, tag.tagCode).trim()
  if (text === '') return null
  const scope = typeof tag.scope === 'string' ? tag.scope.toUpperCase() : ''
  return { text, color: SCOPE_COLORS.get(scope) ?? 'var(--muted)' }
}

/** At most three tags, in list order, skipping doubtful and empty ones. */
export function visibleTags(a: Analysis): TagView[] {
  const tags = Array.isArray(a.authorTags) ? a.authorTags : []
  const out: TagView[] = []
  for (const tag of tags) {
    if (out.length === 3) break
    if (!tag || typeof tag !== 'object') continue
    const view = tagView(tag)
    if (view) out.push(view)
  }
  return out
}

export function highlightText(h: AuthorHighlight | null | undefined): string {
  // Settled and won are counts; anything else would read "Infinity%" or worse.
  const count = (v: unknown): number | null => (typeof v === 'number' && Number.isSafeInteger(v) && v >= 0 ? v : null)
  const settled = count(h?.settled)
  if (!h || settled === null || settled === 0) return ''
  const leagueName = firstText(h.leagueName)
  const league = h.kind === 'LEAGUE' && leagueName ? `${leagueName} ` : ''
  const won = count(h.won) ?? 0
  const pct = Math.round((won / settled) * 100)
  const streak = typeof h.streak === 'number' && h.streak > 1 ? ` · 连红${h.streak}` : ''
  return `${league}${settled}场${won}中 ${pct}%${streak}`
}

const MARKETS: ReadonlyMap<string, string> = new Map([
  ['WIN_DRAW_WIN', '胜平负'],
  ['HANDICAP', '让球'],
  ['ASIAN_HANDICAP', '让球'],
  ['TOTAL_GOALS', '大小球'],
  ['OVER_UNDER', '大小球'],
  ['CORNER', '角球'],
  ['CORNERS', '角球'],
  ['BTTS', '双方进球'],
  ['BOTH_TEAMS_TO_SCORE', '双方进球'],
  ['CARD', '红黄牌'],
  ['CARDS', '红黄牌'],
  ['HALF_RESULT', '半场结果'],
])

export function marketLabel(type: string | null | undefined): string {
  const code = typeof type === 'string' ? type.trim().toUpperCase() : ''
  if (code === '') return ''
  const known = MARKETS.get(code)
  if (known) return known
  if (code.includes('HANDICAP')) return '让球'
  if (code.includes('TOTAL') || code.includes('OVER')) return '大小球'
  if (code.includes('CORNER')) return '角球'
  if (code.includes('CARD')) return '红黄牌'
  if (code.includes('BTTS') || code.includes('BOTH')) return '双方进球'
  return code
}

export function matchLine(a: Analysis): string {
  const home = firstText(a.homeTeamNameI18n, a.homeTeamName) || '—'
  const away = firstText(a.awayTeamNameI18n, a.awayTeamName) || '—'
  const league = firstText(a.leagueNameI18n, a.leagueName)
  return `${home} vs ${away} · ${league}`
}

const OUTCOMES: ReadonlyMap<string, string> = new Map([
  ['WON', '判对'],
  ['LOST', '未判对'],
  ['VOID', '走盘'],
  ['HALF_WON', '半赢'],
  ['HALF_LOST', '半输'],
])

export function outcomeLabel(outcome: string | null | undefined): string {
  return typeof outcome === 'string' ? (OUTCOMES.get(outcome) ?? '') : ''
}
