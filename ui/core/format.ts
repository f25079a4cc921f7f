// Shared reading of the service's data: server times, the JSON texts that carry
// scores and statistics, statuses, lottery tags, odds selections and lines.
// Pure functions: broken input gives the "absent" value, never an exception.

import type {
  AsianHandicapLine,
  HalfFigures,
  HalfStats,
  LotteryTag,
  Match,
  MatchEvent,
  OddsItem,
  OddsMarket,
  OverUnderLine,
} from './types'

/** Bookmakers preferred, in order, when one price list must be chosen. */
export const BOOKMAKER_PRIORITY: readonly string[] = ['Bet365', 'Crown', 'Macauslot', 'Pinnacle']

/** Labels of match event types; an unlisted type is shown as itself. */
export const EVENT_TYPE_LABELS: Readonly<Record<string, string>> = {
  GOAL: '进球',
  CORNER: '角球',
  YELLOW_CARD: '黄牌',
  RED_CARD: '红牌',
  SUBSTITUTION: '换人',
  PENALTY: '点球',
  OWN_GOAL: '乌龙',
  VAR: 'VAR',
}

/** The label of an event type, or the type itself when it has none. */
export function eventTypeLabel(type: string): string {
  return Object.hasOwn(EVENT_TYPE_LABELS, type) ? EVENT_TYPE_LABELS[type]! : type
}

// ---- small readers ------------------------------------------------------------

export function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value)
}

/** JSON.parse that reports failure as undefined instead of throwing. */
export function tryParseJson(text: unknown): unknown {
  if (typeof text !== 'string' || text === '') return undefined
  try {
    return JSON.parse(text) as unknown
  } catch {
    return undefined
  }
}

/** A price as shown: its text, or a finite number's shortest form; "—" for anything else. */
export function priceText(value: unknown): string {
  if (typeof value === 'string' && value.trim() !== '') return value
  return typeof value === 'number' && Number.isFinite(value) ? String(value) : '—'
}

/** A goal count as text: a whole non-negative number or a text of digits; null otherwise. */
function goalCountText(value: unknown): string | null {
  if (typeof value === 'number') return Number.isSafeInteger(value) && value >= 0 ? String(value) : null
  return typeof value === 'string' && /^\d{1,6}$/.test(value) ? value : null
}

// ---- times ------------------------------------------------------------------

// Server times are read by this parser, never by the engine's Date parser: the
// engines disagree (JavaScriptCore refuses "…T12:30:00z" and "2024-01-15Z",
// which V8 accepts), and the product must read what its tests read.

const TRAILING_OFFSET = /[+-]\d{2}:?\d{2}$/

/** Server times without a zone designator are UTC. */
export function withZone(text: string): string {
  return /[zZ]/.test(text) || TRAILING_OFFSET.test(text) ? text : `${text}Z`
}

// Date, optional time (hours and minutes, optional seconds and fraction), zone.
const ISO_DATE_TIME =
  /^(\d{4})-(\d{2})-(\d{2})(?:[Tt ](\d{2}):(\d{2})(?::(\d{2})(?:\.(\d+))?)?)?(?:([Zz])|([+-])(\d{2}):?(\d{2}))$/

const digits = (text: string | undefined): number => (text === undefined ? 0 : Number.parseInt(text, 10))

/**
 * Epoch milliseconds of an ISO 8601 date-time, UTC when it carries no zone;
 * NaN for anything else, impossible calendar dates and clock times included.
 * A fraction of seconds is cut (not rounded) to milliseconds.
 */
export function parseServerTimeMs(text: unknown): number {
  if (typeof text !== 'string') return Number.NaN
  const m = ISO_DATE_TIME.exec(withZone(text))
  if (!m) return Number.NaN
  const [year, month, day, hour, minute, second] = [m[1], m[2], m[3], m[4], m[5], m[6]].map(digits) as [
    number, number, number, number, number, number,
  ]
  const offsetHours = digits(m[10])
  const offsetMinutes = digits(m[11])
  if (month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || second > 59) return Number.NaN
  if (offsetHours > 23 || offsetMinutes > 59) return Number.NaN
  // setUTCFullYear, unlike Date.UTC, leaves years 0–99 as they are.
  const instant = new Date(0)
  instant.setUTCFullYear(year, month - 1, day)
  // The calendar rolls 31 February over into March; refuse such a date.
  if (instant.getUTCDate() !== day) return Number.NaN
  const base = instant.getTime() + ((hour * 60 + minute) * 60 + second) * 1000
  const millis = m[7] === undefined ? 0 : digits(m[7].slice(0, 3).padEnd(3, '0'))
  const offset = (m[9] === '-' ? -1 : 1) * (offsetHours * 60 + offsetMinutes) * 60_000
  return base + millis - offset
}

/** Reads a server date-time; an unreadable text gives an invalid Date. */
export function parseServerTime(text: string): Date {
  return new Date(parseServerTimeMs(text))
}

/** As `parseServerTime`, first cutting a fraction of seconds to milliseconds. */
export function parseServerTimeMicros(text: string): Date {
  if (typeof text !== 'string') return new Date(Number.NaN)
  return parseServerTime(text.replace(/\.(\d{3})\d+/, '.$1'))
}

const matchTimeFormats = new Map<string, Intl.DateTimeFormat>()

function matchTimeFormat(locale: string): Intl.DateTimeFormat {
  let format = matchTimeFormats.get(locale)
  if (!format) {
    format = new Intl.DateTimeFormat(locale, {
      month: '2-digit',
      day: '2-digit',
      hour: '2-digit',
      minute: '2-digit',
      hourCycle: 'h23',
    })
    matchTimeFormats.set(locale, format)
  }
  return format
}

/**
 * Kick-off in the machine's time zone, "MM/DD HH:mm" for zh-CN. A text that is
 * not a date-time gives an empty result rather than "Invalid Date".
 */
export function formatMatchTime(text: string, locale = 'zh-CN'): string {
  // The formatter is built on the first call, whatever the text: its
  // construction takes milliseconds, which a caller can spend ahead of time.
  const format = matchTimeFormat(locale)
  const instant = parseServerTime(text)
  return Number.isNaN(instant.getTime()) ? '' : format.format(instant)
}

// ---- scores -------------------------------------------------------------------

function pairText(pair: unknown): string {
  if (!isRecord(pair)) return ''
  const home = goalCountText(pair.home)
  const away = goalCountText(pair.away)
  return home === null || away === null ? '' : `${home} : ${away}`
}

/** The running or final score, "2 : 1"; empty when the text holds none. */
export function formatFullScore(text: string | null | undefined): string {
  const score = tryParseJson(text)
  if (!isRecord(score)) return ''
  return pairText(score.fulltime) || pairText(score)
}

/** `formatFullScore`, falling back to the half-time score. */
export function formatLiveScore(text: string | null | undefined): string {
  const full = formatFullScore(text)
  if (full) return full
  const score = tryParseJson(text)
  return isRecord(score) ? pairText(score.halftime) : ''
}

/** [home, away] of the half-time score, or null. */
export function parseHalftimeScore(text: string | null | undefined): [number, number] | null {
  const score = tryParseJson(text)
  if (!isRecord(score) || !isRecord(score.halftime)) return null
  const { home, away } = score.halftime
  const isCount = (v: unknown): v is number => typeof v === 'number' && Number.isSafeInteger(v) && v >= 0
  return isCount(home) && isCount(away) ? [home, away] : null
}

/** True while the match is being played or at half-time. */
export function isLive(status: string | null | undefined): boolean {
  return status === 'IN_PLAY' || status === 'PAUSED'
}

// ---- statistics ---------------------------------------------------------------

const HALF_FIGURES = ['possession', 'shots_on_target', 'attacks', 'dangerous_attacks'] as const

function figure(source: Record<string, unknown>, name: string, side: 'home' | 'away'): number | null {
  const pair = source[name]
  if (!isRecord(pair)) return null
  const value = pair[side]
  return typeof value === 'number' && Number.isFinite(value) ? value : null
}

/** First-half figures from their JSON text, or null when it does not parse. */
export function parseHalfStats(text: string | null | undefined): HalfStats | null {
  const source = tryParseJson(text)
  if (!isRecord(source)) return null
  const side = (s: 'home' | 'away'): HalfFigures => ({
    possession: figure(source, 'possession', s),
    shots_on_target: figure(source, 'shots_on_target', s),
    attacks: figure(source, 'attacks', s),
    dangerous_attacks: figure(source, 'dangerous_attacks', s),
  })
  return { home: side('home'), away: side('away') }
}

/** True when there are no half statistics or every figure is null or 0. */
export function isEmptyHalfStats(stats: HalfStats | null | undefined): boolean {
  if (!stats) return true
  return HALF_FIGURES.every((name) => !stats.home?.[name] && !stats.away?.[name])
}

/** Corners up to minute 45 per side; null without events. */
export function countFirstHalfCorners(events: readonly MatchEvent[] | null | undefined): [number, number] | null {
  if (!Array.isArray(events) || events.length === 0) return null
  let home = 0
  let away = 0
  for (const event of events) {
    if (!isRecord(event) || typeof event.type !== 'string') continue
    if (!event.type.toLowerCase().includes('corner')) continue
    // An event without a minute cannot be placed in the first half.
    const minute = typeof event.minute === 'number' ? event.minute : 99
    if (!(minute <= 45)) continue
    if (event.side === 'home') home += 1
    else if (event.side === 'away') away += 1
  }
  return [home, away]
}

// ---- lottery tags -------------------------------------------------------------

function hasNumber(value: unknown): value is string | number {
  return (typeof value === 'string' && value !== '') || typeof value === 'number'
}

/** The lotteries that sell the match: 竞彩 first, then 北单. */
export function lotteryTags(match: Pick<Match, 'jingcaiNumber' | 'beidanNumber'>): LotteryTag[] {
  const tags: LotteryTag[] = []
  if (!match) return tags
  if (hasNumber(match.jingcaiNumber)) tags.push({ k: 'jc', t: '竞彩', n: match.jingcaiNumber })
  if (hasNumber(match.beidanNumber)) tags.push({ k: 'bd', t: '北单', n: match.beidanNumber })
  return tags
}

// ---- odds selections and lines ------------------------------------------------

const SELECTION_LABELS: readonly (readonly [string, string])[] = [
  ['Home', '主'],
  ['Away', '客'],
  ['Draw', '平'],
  ['Over', '大'],
  ['Under', '小'],
]

/**
 * Chinese selection label. With `flip` (Asian-handicap markets) an away
 * selection shows its line from the away side: Away +0.5 reads 客 -0.5.
 */
export function localizeOddsValue(value: string, flip = false): string {
  if (typeof value !== 'string') return ''
  let text = value
  for (const [prefix, label] of SELECTION_LABELS) {
    if (text.startsWith(prefix)) {
      text = label + text.slice(prefix.length)
      break
    }
  }
  if (flip && text.startsWith('客')) {
    text = text.replace(/[+-](?=\d)/, (sign) => (sign === '-' ? '+' : '-'))
  }
  return text
}

/** Shortest decimal form: 2.5 → "2.5", 3 → "3", -0.25 → "-0.25". */
function decimal(n: number): string {
  return Object.is(n, -0) ? '0' : String(n)
}

/** Handicap label with its sign: 0 → "0", 1 → "+1", -0.25 → "-0.25". */
export function handicapLabel(n: number): string {
  if (!Number.isFinite(n)) return ''
  if (n === 0) return '0'
  return `${n > 0 ? '+' : '-'}${decimal(Math.abs(n))}`
}

/** Goal-line label: 2.5 → "2.5". */
export function totalLabel(n: number): string {
  return Number.isFinite(n) ? decimal(n) : ''
}

/** The first number in the text; a "+" is not part of it (Away +0.5 → 0.5). */
export function firstNumber(text: string | null | undefined): number | null {
  if (typeof text !== 'string') return null
  const match = /-?\d+(?:\.\d+)?/.exec(text)
  const n = match ? Number(match[0]) : Number.NaN
  // A run of hundreds of digits reads as Infinity: no line.
  return Number.isFinite(n) ? n : null
}

function firstStartingWith(items: readonly OddsItem[], prefix: string): OddsItem | undefined {
  return items.find((item) => isRecord(item) && typeof item.value === 'string' && item.value.startsWith(prefix))
}

/** The handicap line of a price list whose values carry it ("Home -0.5"). */
export function parseAsianHandicap(items: readonly OddsItem[] | null | undefined): AsianHandicapLine | null {
  if (!Array.isArray(items)) return null
  const home = firstStartingWith(items, 'Home')
  const away = firstStartingWith(items, 'Away')
  if (!home || !away) return null
  const line = firstNumber(home.value)
  if (line === null) return null
  return { homeOdd: priceText(home.odd), awayOdd: priceText(away.odd), line, homeLets: line < 0, label: handicapLabel(line) }
}

/** The goal line of a price list whose values carry it ("Over 2.5"). */
export function parseOverUnder(items: readonly OddsItem[] | null | undefined): OverUnderLine | null {
  if (!Array.isArray(items)) return null
  const over = firstStartingWith(items, 'Over')
  const under = firstStartingWith(items, 'Under')
  if (!over || !under) return null
  const line = firstNumber(over.value)
  if (line === null) return null
  return { overOdd: priceText(over.odd), underOdd: priceText(under.odd), line, label: totalLabel(line) }
}

/**
 * One bookmaker's newest price list for a market: the first priority bookmaker
 * that priced it, else the bookmaker seen first. Rows whose `odds` text is not
 * a JSON list are skipped.
 */
export function pickMarketOdds(markets: readonly OddsMarket[] | null | undefined, name: string): OddsItem[] | null {
  if (!Array.isArray(markets)) return null
  const market = markets.find((m) => isRecord(m) && m.market === name)
  if (!market || !Array.isArray(market.bookmakers)) return null
  const kept = new Map<string, { capturedAt: string; items: OddsItem[] }>()
  for (const row of market.bookmakers) {
    if (!isRecord(row)) continue
    const items = tryParseJson(row.odds)
    if (!Array.isArray(items)) continue
    const capturedAt = typeof row.capturedAt === 'string' ? row.capturedAt : ''
    // A name that is no text reads as none; String() would throw on some objects.
    const bookmaker = typeof row.bookmaker === 'string' ? row.bookmaker : ''
    const previous = kept.get(bookmaker)
    if (previous && !(capturedAt > previous.capturedAt)) continue
    // Views read `value` and `odd` of each element; anything else is dropped.
    kept.set(bookmaker, { capturedAt, items: items.filter(isRecord) as unknown as OddsItem[] })
  }
  for (const bookmaker of BOOKMAKER_PRIORITY) {
    const entry = kept.get(bookmaker)
    if (entry) return entry.items
  }
  const first = kept.values().next()
  return first.done ? null : first.value.items
}
