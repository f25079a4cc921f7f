// The one way the interface calls the service's JSON API. Requests travel
// through the shell's `api_request` relay; on top of it this module decodes the
// service envelope, keeps a short GET cache, merges identical GETs in flight and
// holds one rate-limit cool-down for the whole document (one per window).

import { parseHttpDate } from './httpDate'
import { invoke } from './shell'

export const GET_CACHE_TTL_MS = 10_000
export const DEFAULT_429_COOLDOWN_MS = 30_000
export const GET_CACHE_MAX_ENTRIES = 300

/** Reply of the `api_request` and `upload_avatar` bridge commands. */
export interface RelayReply {
  status: number
  body: string
  retryAfter: number | null
  /** Header name → value; the relay sends none, other transports may. */
  headers?: Record<string, unknown>
}

/** Reply of the `get_endpoints` bridge command. */
export interface EndpointInfo {
  apiBase: string
  wsBase: string
}

/** The service's reply envelope; `code` 0 is success. */
export interface Envelope<T = unknown> {
  code: number
  message?: string
  data?: T
}

export interface ApiOptions {
  /** Access token of the signed-in user; absent or null sends none. */
  token?: string | null
  /** Any JSON value; absent sends no body. */
  body?: unknown
  /** GET only: skip a cached result, however young. */
  fresh?: boolean
}

/** A failure produced by the service or by the rate limit. */
export class ApiError extends Error {
  override readonly name = 'ApiError'
  readonly code: number
  readonly status: number
  /** Set only on the two rate-limit errors. */
  declare readonly retryAfterMs?: number

  constructor(message: string, code: number, status: number, retryAfterMs?: number) {
    super(message)
    this.code = code
    this.status = status
    if (retryAfterMs !== undefined) (this as { retryAfterMs?: number }).retryAfterMs = retryAfterMs
  }
}

/** The text shown for any failure: an error's message, else the value as text. */
export function errorMessage(failure: unknown): string {
  if (failure instanceof Error) return failure.message
  if (typeof failure === 'string') return failure
  try {
    return JSON.stringify(failure) ?? String(failure)
  } catch {
    return String(failure)
  }
}

// ---- keys ---------------------------------------------------------------------

/** Short base-36 djb2 hash of the token, so cache keys never contain it. */
export function tokenFingerprint(token: string | null | undefined): string {
  if (!token) return 'anon'
  let h = 5381
  for (let i = 0; i < token.length; i++) h = (Math.imul(h, 33) + token.charCodeAt(i)) >>> 0
  return h.toString(36)
}

export function requestKey(method: string, path: string, token: string | null | undefined): string {
  return `${method} ${path} ${tokenFingerprint(token)}`
}

// ---- Retry-After --------------------------------------------------------------

const DIGITS = /^[0-9]+$/

/**
 * Longest delay a reply may impose. A server (or a broken proxy) naming a
 * delay of years, or a number too large to be finite, must not leave the window
 * refusing every request for the rest of its life or show "Infinitys".
 */
export const MAX_RETRY_AFTER_MS = 24 * 60 * 60 * 1000

const bounded = (ms: number): number => Math.min(ms, MAX_RETRY_AFTER_MS)

/** A Retry-After value (seconds as number or text, or a date) in milliseconds, at most a day. */
export function parseRetryAfterMs(value: unknown, now: number = Date.now()): number | null {
  if (value === undefined || value === null) return null
  if (typeof value === 'number') {
    if (!Number.isFinite(value) || value < 0) return null
    return bounded(Math.round(value * 1000))
  }
  if (typeof value !== 'string') return null
  const text = value.trim()
  if (text === '') return null
  if (DIGITS.test(text)) return bounded(Number(text) * 1000)
  const at = parseHttpDate(text)
  return at === null ? null : bounded(Math.max(0, at - now))
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value)
}

function parseJson(text: unknown): { ok: true; value: unknown } | { ok: false } {
  if (typeof text !== 'string') return { ok: false }
  try {
    return { ok: true, value: JSON.parse(text) as unknown }
  } catch {
    return { ok: false }
  }
}

/** The retry delay a reply names: header, then `retryAfter`, then the body's. */
export function retryAfterFromReply(reply: Partial<RelayReply>, now: number = Date.now()): number | null {
  if (isRecord(reply.headers)) {
    for (const [name, value] of Object.entries(reply.headers)) {
      if (name.toLowerCase() !== 'retry-after') continue
      const ms = parseRetryAfterMs(value, now)
      if (ms !== null) return ms
    }
  }
  const direct = parseRetryAfterMs(reply.retryAfter, now)
  if (direct !== null) return direct
  const body = parseJson(reply.body)
  if (body.ok && isRecord(body.value)) {
    const top = parseRetryAfterMs(body.value.retryAfter, now)
    if (top !== null) return top
    if (isRecord(body.value.data)) return parseRetryAfterMs(body.value.data.retryAfter, now)
  }
  return null
}

// ---- cool-down ----------------------------------------------------------------

let cooldownUntil = 0

function startCooldown(delayMs: number): void {
  cooldownUntil = Math.max(cooldownUntil, Date.now() + delayMs)
}

export function cooldownRemainingMs(now: number = Date.now()): number {
  return Math.max(0, cooldownUntil - now)
}

function cooldownError(remainingMs: number): ApiError {
  return new ApiError(`限流冷却中（${Math.ceil(remainingMs / 1000)}s 后重试）`, 429, 429, remainingMs)
}

// ---- one relay call -----------------------------------------------------------

async function sendRequest(method: string, path: string, options: ApiOptions): Promise<unknown> {
  const reply = await invoke<RelayReply>('api_request', {
    method,
    path,
    body: options.body === undefined ? null : JSON.stringify(options.body),
    token: options.token ?? null,
  })
  const status = reply.status
  if (status === 429) {
    const delay = retryAfterFromReply(reply) ?? DEFAULT_429_COOLDOWN_MS
    startCooldown(delay)
    throw new ApiError(`HTTP 429：限流，${Math.ceil(delay / 1000)}s 后重试`, 429, 429, delay)
  }
  const parsed = parseJson(reply.body)
  if (!parsed.ok) throw new ApiError(`HTTP ${status}：非 JSON 响应`, status, status)
  const envelope = parsed.value
  if (status >= 400 || !isRecord(envelope) || envelope.code !== 0) {
    const code = isRecord(envelope) && typeof envelope.code === 'number' ? envelope.code : status
    const message =
      isRecord(envelope) && typeof envelope.message === 'string' && envelope.message !== ''
        ? envelope.message
        : `HTTP ${status}`
    throw new ApiError(message, code, status)
  }
  return envelope.data
}

// ---- GET cache and in-flight table ----------------------------------------------

interface CacheEntry {
  at: number
  data: unknown
}

/** A reply with the time its data left the service (earlier than now when it came from the cache). */
export interface TimedReply<T> {
  data: T
  fetchedAt: number
}

const getCache = new Map<string, CacheEntry>()
const inFlight = new Map<string, Promise<CacheEntry>>()

/** Each caller gets its own copy, so changing a result never changes the cache. */
function copy<T>(value: T): T {
  return typeof value === 'object' && value !== null ? structuredClone(value) : value
}

const timed = (entry: CacheEntry): TimedReply<unknown> => ({ data: copy(entry.data), fetchedAt: entry.at })

function pruneGetCache(now: number): void {
  if (getCache.size <= GET_CACHE_MAX_ENTRIES) return
  for (const [key, entry] of getCache) {
    if (now - entry.at >= GET_CACHE_TTL_MS) getCache.delete(key)
  }
  // Map iteration follows first-insertion order, so the oldest keys go first.
  for (const key of getCache.keys()) {
    if (getCache.size <= GET_CACHE_MAX_ENTRIES) break
    getCache.delete(key)
  }
}

function cachedGet(key: string, method: string, path: string, options: ApiOptions): Promise<TimedReply<unknown>> {
  const now = Date.now()
  const entry = getCache.get(key)
  if (!options.fresh && entry && now - entry.at < GET_CACHE_TTL_MS) return Promise.resolve(timed(entry))

  const remaining = cooldownRemainingMs(now)
  if (remaining > 0) {
    return entry ? Promise.resolve(timed(entry)) : Promise.reject(cooldownError(remaining))
  }

  let pending = inFlight.get(key)
  if (!pending) {
    pending = (async () => {
      try {
        const data = await sendRequest(method, path, options)
        const fetched: CacheEntry = { at: Date.now(), data }
        getCache.set(key, fetched)
        pruneGetCache(fetched.at)
        return fetched
      } finally {
        inFlight.delete(key)
      }
    })()
    inFlight.set(key, pending)
  }
  return pending.then(timed)
}

/**
 * Like `api`, and also says when the data was fetched from the service: a
 * cached reply (young, or of any age during a cool-down) carries the time of
 * its original request, so callers can tell it from newer data they hold.
 */
export function apiTimed<T = unknown>(method: string, path: string, options: ApiOptions = {}): Promise<TimedReply<T>> {
  if (method !== 'GET') {
    const remaining = cooldownRemainingMs()
    if (remaining > 0) return Promise.reject(cooldownError(remaining))
    return sendRequest(method, path, options).then((data) => ({ data: data as T, fetchedAt: Date.now() }))
  }
  return cachedGet(requestKey(method, path, options.token), method, path, options) as Promise<TimedReply<T>>
}

/**
 * Calls the service and resolves with the envelope's `data`. Fails with
 * `ApiError`, or with the relay's own failure text unchanged.
 */
export function api<T = unknown>(method: string, path: string, options: ApiOptions = {}): Promise<T> {
  if (method !== 'GET') {
    const remaining = cooldownRemainingMs()
    if (remaining > 0) return Promise.reject(cooldownError(remaining))
    return sendRequest(method, path, options) as Promise<T>
  }
  return cachedGet(requestKey(method, path, options.token), method, path, options).then((reply) => reply.data as T)
}

// ---- endpoints ----------------------------------------------------------------

let endpointMemo: Promise<EndpointInfo> | null = null

/** The shell's endpoints; asked once per document, the first outcome is kept. */
export function endpoints(): Promise<EndpointInfo> {
  endpointMemo ??= invoke<EndpointInfo>('get_endpoints')
  return endpointMemo
}
