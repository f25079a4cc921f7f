// Client of the service's live feed: one WebSocket per window carrying live
// state and odds for every subscribed match, with reconnect back-off, the
// subscription list kept in step with the board's wishes (`LiveSubscriptions`),
// and the pure functions that classify pushed messages and merge them into the
// board's records.

import { endpoints } from './api'
import { handicapLabel, isRecord, parseAsianHandicap, parseOverUnder, parseServerTimeMs, totalLabel, tryParseJson } from './format'
import type {
  AsianHandicapLine,
  FeedMessage,
  FeedSubscriptionFrame,
  LiveUpdate,
  Match,
  OddsItem,
  OddsMarket,
  OddsSummary,
  OddsUpdate,
  OverUnderLine,
} from './types'

/** Most match ids subscribed at once; the rest of the list is dropped. */
export const MAX_LIVE_SUBSCRIPTIONS = 1000
/** Polling period while the feed is down, and the widget's own refresh period. */
export const POLL_FALLBACK_MS = 30000
export const FEED_RECONNECT_BASE_MS = 1000
export const FEED_BACKOFF_EXPONENT_CAP = 5
export const FEED_RECONNECT_MAX_MS = 30000
/** Prices of a live match older than this are stale. */
export const ODDS_STALE_MS = 600000

/** Wait before reconnect attempt `attempt` (1 after the first close): 2, 4, 8, 16, 30, 30 … s. */
export function reconnectDelayMs(attempt: number): number {
  return Math.min(FEED_RECONNECT_MAX_MS, FEED_RECONNECT_BASE_MS * 2 ** Math.min(attempt, FEED_BACKOFF_EXPONENT_CAP))
}

// ---- connection ---------------------------------------------------------------

export type FeedMessageHandler = (matchId: string, channel: string, data: unknown) => void
export type FeedStatusHandler = (connected: boolean) => void

export interface FeedHandle {
  setSubs(ids: readonly string[]): void
  close(): void
}

export type FeedFactory = (token: string | null, onMessage: FeedMessageHandler, onStatus: FeedStatusHandler) => FeedHandle

function diff(from: readonly string[], to: readonly string[]): string[] {
  const keep = new Set(to)
  return from.filter((id) => !keep.has(id))
}

/**
 * Opens the feed at once and keeps it open until `close` or until the server
 * refuses the token. Subscriptions are sent in full on every open and as
 * differences while open; nothing is sent while the connection is down.
 */
export function openFeed(token: string | null, onMessage: FeedMessageHandler, onStatus: FeedStatusHandler): FeedHandle {
  let socket: WebSocket | null = null
  let stopped = false
  let open = false
  let attempt = 0
  let timer: ReturnType<typeof setTimeout> | null = null
  let subs: string[] = []

  const send = (ws: WebSocket, frame: FeedSubscriptionFrame): void => {
    try {
      ws.send(JSON.stringify(frame))
    } catch {
      // The socket is going down; the next open sends the whole list.
    }
  }

  const scheduleReconnect = (): void => {
    if (stopped) return
    attempt += 1
    timer = setTimeout(() => {
      timer = null
      void connect()
    }, reconnectDelayMs(attempt))
  }

  const handleFrame = (ws: WebSocket, raw: unknown): void => {
    const value = tryParseJson(raw)
    if (!isRecord(value)) return
    if (value.error === 'unauthorized') {
      // Final: a refused token is not retried. The socket is detached first so
      // its close does not announce the loss a second time.
      stopped = true
      open = false
      socket = null
      onStatus(false)
      ws.close()
      return
    }
    if (value.matchId === undefined || value.matchId === null || typeof value.channel !== 'string') return
    const id = String(value.matchId)
    const data = isRecord(value.data) ? { ...value.data, matchId: id } : value.data
    onMessage(id, value.channel, data)
  }

  const connect = async (): Promise<void> => {
    if (stopped) return
    let wsBase: unknown
    try {
      const info: unknown = await endpoints()
      wsBase = isRecord(info) ? info.wsBase : undefined
    } catch {
      // The endpoint lookup is remembered for the document's life, failure
      // included, so there is nothing to retry; the board polls instead.
      return
    }
    if (stopped || typeof wsBase !== 'string') return
    let ws: WebSocket
    try {
      ws = new WebSocket(`${wsBase}/feed?token=${encodeURIComponent(token ?? '')}`)
    } catch {
      onStatus(false)
      scheduleReconnect()
      return
    }
    socket = ws
    ws.onopen = () => {
      if (socket !== ws) return
      attempt = 0
      open = true
      onStatus(true)
      send(ws, { op: 'sub', ids: [...subs] })
    }
    ws.onmessage = (event: MessageEvent) => {
      if (socket === ws) handleFrame(ws, event.data)
    }
    ws.onerror = () => {
      if (socket === ws) ws.close()
    }
    ws.onclose = () => {
      if (socket !== ws) return
      socket = null
      open = false
      onStatus(false)
      scheduleReconnect()
    }
  }

  void connect()

  return {
    setSubs(ids: readonly string[]): void {
      const next = [...ids]
      const removed = diff(subs, next)
      const added = diff(next, subs)
      subs = next
      if (!open || !socket) return
      if (removed.length > 0) send(socket, { op: 'unsub', ids: removed })
      if (added.length > 0) send(socket, { op: 'sub', ids: added })
    },
    close(): void {
      stopped = true
      if (timer !== null) clearTimeout(timer)
      timer = null
      socket?.close()
    },
  }
}

// ---- subscriptions --------------------------------------------------------------

export interface LiveSubscriptionHandlers {
  onMessage(matchId: string, data: unknown): void
  onStatus(matchId: string, connected: boolean): void
}

/** The first `max` distinct ids, in order. */
export function limitIds(ids: readonly string[], max: number): string[] {
  const seen = new Set<string>()
  for (const id of ids) {
    if (seen.size >= max) break
    seen.add(id)
  }
  return [...seen]
}

/**
 * The board's subscriptions over one shared feed connection. `sync` requests
 * run strictly one after another, and the latest request wins: one still
 * waiting for its token when a newer one is made is dropped. A token change
 * replaces the connection.
 */
export class LiveSubscriptions {
  feed: FeedHandle | null = null
  feedConnected = false
  readonly feedSubs = new Set<string>()
  lastToken: string | null = null
  queue: Promise<void> = Promise.resolve()
  disposed = false
  /** Bumped with every connection so callbacks of a replaced one are ignored. */
  private generation = 0
  /** Bumped with every `sync` call. */
  private requests = 0

  constructor(
    readonly handlers: LiveSubscriptionHandlers,
    readonly max: number = MAX_LIVE_SUBSCRIPTIONS,
    readonly feedFactory: FeedFactory = openFeed,
  ) {}

  /**
   * Moves the subscriptions to `ids` (capped) over a feed opened with `token`.
   * A token still to come (a refresh) is awaited first; if another request was
   * made meanwhile, this one is dropped, so an older wish (say, the matches
   * before the idle pause emptied the list) never lands after a newer one. A
   * token that comes back empty subscribes nothing.
   */
  sync(ids: readonly string[], token: string | null | PromiseLike<string | null>): Promise<void> {
    const request = ++this.requests
    if (typeof token === 'string' || token === null) return this.enqueue(ids, token)
    return Promise.resolve(token).then((resolved) => {
      if (request !== this.requests) return
      return resolved ? this.enqueue(ids, resolved) : this.enqueue([], '')
    })
  }

  private enqueue(ids: readonly string[], token: string | null): Promise<void> {
    const run = this.queue.then(() => this.apply(ids, token))
    this.queue = run.catch(() => {})
    return run
  }

  private apply(ids: readonly string[], token: string | null): void {
    if (this.disposed) return
    const list = limitIds(ids, this.max)
    if (token !== this.lastToken || !this.feed) this.replaceFeed(token)
    const wanted = new Set(list)
    for (const id of [...this.feedSubs]) {
      if (wanted.has(id)) continue
      this.feedSubs.delete(id)
      this.handlers.onStatus(id, false)
    }
    for (const id of list) {
      if (this.feedSubs.has(id)) continue
      this.feedSubs.add(id)
      this.handlers.onStatus(id, this.feedConnected)
    }
    this.feed?.setSubs(list)
  }

  private replaceFeed(token: string | null): void {
    this.feed?.close()
    this.feedConnected = false
    // The old set goes silently: the new list is announced right after.
    this.feedSubs.clear()
    this.lastToken = token
    const generation = ++this.generation
    const current = () => generation === this.generation && !this.disposed
    this.feed = this.feedFactory(
      token,
      (matchId, _channel, data) => {
        if (current()) this.handlers.onMessage(matchId, data)
      },
      (connected) => {
        if (!current()) return
        this.feedConnected = connected
        for (const id of this.feedSubs) this.handlers.onStatus(id, connected)
      },
    )
  }

  /** Subscribed ids while the feed is open, else 0. */
  connectedCount(): number {
    return this.feedConnected ? this.feedSubs.size : 0
  }

  get size(): number {
    return this.feedSubs.size
  }

  has(id: string): boolean {
    return this.feedSubs.has(id)
  }

  isConnected(id: string): boolean {
    return this.feedConnected && this.feedSubs.has(id)
  }

  ids(): string[] {
    return [...this.feedSubs]
  }

  /** Closes the feed and forgets everything; later `sync` calls do nothing. */
  dispose(): void {
    this.disposed = true
    this.generation += 1
    this.feed?.close()
    this.feed = null
    this.feedConnected = false
    this.feedSubs.clear()
  }
}

// ---- messages ---------------------------------------------------------------------

const SHORT_STATUSES = new Set(['1H', '2H', 'HT', 'FT', 'NS'])

function textOrNull(value: unknown): string | null {
  return typeof value === 'string' ? value : null
}

function finiteOrNull(value: unknown): number | null {
  return typeof value === 'number' && Number.isFinite(value) ? value : null
}

/** An odds update in normal form, or null when it lacks its match, market or prices. */
export function normalizeOddsUpdate(value: unknown): OddsUpdate | null {
  if (!isRecord(value) || typeof value.matchId !== 'string' || typeof value.market !== 'string') return null
  let odds: string
  if (typeof value.odds === 'string') odds = value.odds
  else if (Array.isArray(value.odds)) odds = JSON.stringify(value.odds)
  else return null
  return {
    matchId: value.matchId,
    market: value.market,
    bookmaker: textOrNull(value.bookmaker),
    handicapLine: finiteOrNull(value.handicapLine),
    odds,
    capturedAt: textOrNull(value.capturedAt),
  }
}

function longStatusFromShort(short: string | null): string {
  switch (short) {
    case 'HT':
      return 'PAUSED'
    case 'FT':
      return 'FINISHED'
    case 'NS':
      return 'NS'
    default:
      return 'IN_PLAY'
  }
}

/**
 * A live update in normal form. The service may send the short code in
 * `status` ("2H"); the long status is then derived from it.
 */
export function normalizeLiveUpdate(value: unknown): LiveUpdate | null {
  if (!isRecord(value) || typeof value.matchId !== 'string' || !('score' in value)) return null
  const status = value.status
  let short: string | null = null
  if (typeof value.statusShort === 'string') short = value.statusShort
  else if (typeof status === 'string' && SHORT_STATUSES.has(status)) short = status
  if (typeof status !== 'string' && short === null) return null
  let score: string | null = null
  if (typeof value.score === 'string') score = value.score
  else if (isRecord(value.score)) score = JSON.stringify(value.score)
  return {
    matchId: value.matchId,
    score,
    status: typeof status === 'string' && !SHORT_STATUSES.has(status) ? status : longStatusFromShort(short),
    statusShort: short,
    elapsed: finiteOrNull(value.elapsed),
    capturedAt: textOrNull(value.capturedAt),
  }
}

/** Tells an odds update from a live update; anything else is "unknown". */
export function classifyFeedMessage(value: unknown): FeedMessage {
  if (!isRecord(value)) return { kind: 'unknown' }
  if (typeof value.market === 'string') {
    const data = normalizeOddsUpdate(value)
    return data ? { kind: 'odds', data } : { kind: 'unknown' }
  }
  if (typeof value.status === 'string' && 'score' in value) {
    const data = normalizeLiveUpdate(value)
    return data ? { kind: 'live', data } : { kind: 'unknown' }
  }
  return { kind: 'unknown' }
}

/** A copy of the match with the pushed score, status and minute. */
export function mergeLiveUpdate(match: Match, update: LiveUpdate): Match {
  return {
    ...match,
    score: update.score ?? match.score ?? null,
    status: update.status,
    statusShort: update.statusShort,
    elapsed: update.elapsed ?? match.elapsed ?? null,
  }
}

/** The elements of a JSON list that are well-formed selections. */
export function parseOddsItems(text: string): OddsItem[] {
  const list = tryParseJson(text)
  if (!Array.isArray(list)) return []
  return list.filter(
    (item): item is OddsItem => isRecord(item) && typeof item.odd === 'string' && typeof item.value === 'string',
  )
}

/** The handicap from the values, else from a separately given line. */
export function asianHandicapFromItems(items: readonly OddsItem[], line: number | null): AsianHandicapLine | null {
  const parsed = parseAsianHandicap(items)
  if (parsed) return parsed
  if (line === null) return null
  const home = items.find((item) => item.value.startsWith('Home'))
  const away = items.find((item) => item.value.startsWith('Away'))
  if (!home || !away) return null
  return { homeOdd: home.odd, awayOdd: away.odd, line, homeLets: line < 0, label: handicapLabel(line) }
}

/** The goal line from the values, else from a separately given line. */
export function overUnderFromItems(items: readonly OddsItem[], line: number | null): OverUnderLine | null {
  const parsed = parseOverUnder(items)
  if (parsed) return parsed
  if (line === null) return null
  const over = items.find((item) => item.value.startsWith('Over'))
  const under = items.find((item) => item.value.startsWith('Under'))
  if (!over || !under) return null
  return { overOdd: over.odd, underOdd: under.odd, line, label: totalLabel(line) }
}

/** The summary with the pushed handicap or goal line; other markets leave it as is. */
export function mergeOddsUpdate(summary: OddsSummary | null, update: OddsUpdate): OddsSummary {
  return summaryAfter(summary, [update])
}

/**
 * The summary after the odds updates merged in turn, or null when there are
 * none: one pass however many a flood brought.
 */
export function foldOdds(summary: OddsSummary | null, updates: readonly OddsUpdate[]): OddsSummary | null {
  return updates.length === 0 ? null : summaryAfter(summary, updates)
}

/**
 * Read from the newest update back, so a flood parses about one price list
 * per market: each line is the newest update of its market that reads, and
 * the capture time the newest readable one among the updates that read (else
 * the summary's own).
 */
function summaryAfter(summary: OddsSummary | null, updates: readonly OddsUpdate[]): OddsSummary {
  const s: OddsSummary = summary ?? { ah: null, ou: null }
  let ah: AsianHandicapLine | undefined
  let ou: OverUnderLine | undefined
  let at: number | undefined
  for (let i = updates.length - 1; i >= 0 && (ah === undefined || ou === undefined || at === undefined); i--) {
    const u = updates[i]!
    const isAh = u.market === 'Asian Handicap'
    if (!isAh && u.market !== 'Goal Line' && u.market !== 'Over/Under') continue
    const lineOpen = isAh ? ah === undefined : ou === undefined
    const capturedAt = at === undefined ? parseCapturedAt(u.capturedAt) : null
    // An older update of a settled market matters only for a capture time still open.
    if (!lineOpen && capturedAt === null) continue
    const items = parseOddsItems(u.odds)
    const line = isAh ? asianHandicapFromItems(items, u.handicapLine) : overUnderFromItems(items, u.handicapLine)
    if (!line) continue
    if (isAh) ah ??= line as AsianHandicapLine
    else ou ??= line as OverUnderLine
    if (capturedAt !== null) at = capturedAt
  }
  if (ah === undefined && ou === undefined) return s
  const out: OddsSummary = { ...s }
  if (ah !== undefined) out.ah = ah
  if (ou !== undefined) out.ou = ou
  if (at !== undefined) out.at = at
  return out
}

// ---- staleness and fallback ---------------------------------------------------------

/** Epoch ms of a capture time (UTC when it has no zone), or null. */
export function parseCapturedAt(text: string | null | undefined): number | null {
  if (typeof text !== 'string' || text === '') return null
  const ms = parseServerTimeMs(text)
  return Number.isNaN(ms) ? null : ms
}

/** The newest readable capture time over every bookmaker row, or null. */
export function latestCapturedAt(markets: readonly OddsMarket[] | null | undefined): number | null {
  let latest: number | null = null
  if (!Array.isArray(markets)) return null
  for (const market of markets) {
    if (!isRecord(market) || !Array.isArray(market.bookmakers)) continue
    for (const row of market.bookmakers) {
      const at = isRecord(row) && typeof row.capturedAt === 'string' ? parseCapturedAt(row.capturedAt) : null
      if (at !== null && (latest === null || at > latest)) latest = at
    }
  }
  return latest
}

/** True when a live match's newest prices are older than the limit. */
export function isOddsStale(at: number | null | undefined, now: number, live: boolean, limit = ODDS_STALE_MS): boolean {
  return live && typeof at === 'number' && now - at > limit
}

/** True when matches are wanted but none is served by an open feed. */
export function needsPollingFallback(connected: number, wanted: number): boolean {
  return wanted > 0 && connected === 0
}
