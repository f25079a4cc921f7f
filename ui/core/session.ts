// The one session of this window: who is signed in and with which tokens,
// persisted in the operating system's credential store so a restart keeps it.
// Every change is stored before listeners hear of it.

import { api, ApiError, type RelayReply } from './api'
import { encodeBase64 } from './base64'
import { invoke } from './shell'
import { startMark } from './startMarks'

export interface Session {
  /** What the user signed in with, trimmed; shown in the header. */
  account: string
  accessToken: string
  refreshToken: string
  /** Epoch ms when the access token runs out. */
  expiresAt: number
}

/** The `data` of /auth/login and /auth/refresh. */
export interface TokenReply {
  accessToken: string
  refreshToken: string
  /** Seconds; 3600 when absent. */
  expiresIn?: number
}

export type ResidenceRegion = 'HK' | 'MO' | 'TW' | 'OTHER'

/** What /auth/register takes from the form, in the order it is sent. */
export interface RegistrationFields {
  username: string
  nickname: string
  email: string
  password: string
  /** Year-month-day, as the date field gives it. */
  birthDate: string
  residenceRegion: ResidenceRegion
}

export type SessionListener = (session: Session | null) => void

/** Credential-store account that holds the session record. */
export const SESSION_ACCOUNT = 'session'
export const DEFAULT_TOKEN_LIFETIME_S = 3600
/** Refresh when fewer than this many ms remain before `expiresAt`. */
export const EARLY_REFRESH_MS = 120_000

let current: Session | null = null
const listeners = new Set<{ fn: SessionListener }>()
let pendingRefresh: Promise<Session | null> | null = null
/** Counts `setSession` calls, so a slow restore can tell it was overtaken. */
let changes = 0

export function currentSession(): Session | null {
  return current
}

/** Calls `listener` after every change; returns the function that stops it. */
export function onSessionChange(listener: SessionListener): () => void {
  const entry = { fn: listener }
  listeners.add(entry)
  return () => {
    listeners.delete(entry)
  }
}

function notify(): void {
  for (const { fn } of [...listeners]) {
    try {
      fn(current)
    } catch (e) {
      // One broken view must not undo a sign-in that is already stored.
      console.error('[session] listener failed:', e)
    }
  }
}

/** The stored form: exactly these four keys, in this order. */
function persisted(s: Session): string {
  return JSON.stringify({
    account: s.account,
    accessToken: s.accessToken,
    refreshToken: s.refreshToken,
    expiresAt: s.expiresAt,
  })
}

export async function setSession(value: Session | null): Promise<void> {
  changes += 1
  current = value
  if (value) await invoke('token_store', { account: SESSION_ACCOUNT, secret: persisted(value) })
  else await invoke('token_clear', { account: SESSION_ACCOUNT })
  notify()
}

/**
 * Loads the stored record at start; an entry that is not a JSON object counts as
 * signed out. An answer that arrives after the session changed is ignored.
 */
/** A read of the stored record started before anything asked for it (`readStoredSessionEarly`). */
let earlyRead: { text: Promise<string | null>; changes: number } | null = null

function readStored(): Promise<string | null> {
  startMark('restore:start')
  return invoke<string | null>('token_load', { account: SESSION_ACCOUNT })
}

/**
 * Starts reading the stored record now, while the interface is still being
 * built; the next `restoreSession` takes this answer instead of asking again.
 * The credential store answers from another process, so the wait overlaps the
 * page's own start.
 */
export function readStoredSessionEarly(): void {
  if (earlyRead) return
  const text = readStored()
  // Its failure belongs to the restore that takes it; until then it is held.
  text.catch(() => {})
  earlyRead = { text, changes }
}

export async function restoreSession(): Promise<Session | null> {
  const early = earlyRead
  earlyRead = null
  const changesBefore = early ? early.changes : changes
  const text = await (early ? early.text : readStored())
  // A sign-in or sign-out made while the store was answering (the frame stops
  // waiting after a while) is newer than the stored record: keep it.
  if (changes !== changesBefore) return current
  if (typeof text !== 'string' || text === '') return null
  let parsed: unknown = null
  try {
    parsed = JSON.parse(text)
  } catch {
    parsed = null
  }
  // Taken as stored (an expired token is refreshed on first use), but a value
  // that is not an object cannot be a session record.
  current = typeof parsed === 'object' && parsed !== null && !Array.isArray(parsed) ? (parsed as Session) : null
  notify()
  return current
}

function sessionFromReply(account: string, reply: TokenReply | null | undefined): Session {
  if (!reply || typeof reply.accessToken !== 'string' || typeof reply.refreshToken !== 'string') {
    // Storing a record without tokens would report a failed sign-in as success.
    throw new Error('登录响应缺少令牌')
  }
  const lifetime =
    typeof reply.expiresIn === 'number' && Number.isFinite(reply.expiresIn) ? reply.expiresIn : DEFAULT_TOKEN_LIFETIME_S
  return {
    account,
    accessToken: reply.accessToken,
    refreshToken: reply.refreshToken,
    expiresAt: Date.now() + lifetime * 1000,
  }
}

export async function login(account: string, password: string): Promise<Session> {
  const reply = await api<TokenReply>('POST', '/auth/login', { body: { account, password } })
  const session = sessionFromReply(account, reply)
  await setSession(session)
  return session
}

/** Creates the account, then signs in with the e-mail (or the user name when it is empty). */
export async function register(fields: RegistrationFields): Promise<Session> {
  await api('POST', '/auth/register', {
    body: {
      username: fields.username,
      nickname: fields.nickname,
      email: fields.email,
      password: fields.password,
      birthDate: fields.birthDate,
      residenceRegion: fields.residenceRegion,
      termsAccepted: true,
      utmSource: 'desktop-viewer',
      utmMedium: 'desktop-app',
      utmCampaign: 'talvorin-viewer-p1',
    },
  })
  return login(fields.email || fields.username, fields.password)
}

function isSignOutStatus(e: unknown): boolean {
  return e instanceof ApiError && [401, 403].some((c) => e.status === c || e.code === c)
}

/** Exchanges the refresh token for a new pair; concurrent calls share one request. */
export function refreshSession(): Promise<Session | null> {
  if (pendingRefresh) return pendingRefresh
  const started = current
  if (!started) return Promise.resolve(null)
  pendingRefresh = (async () => {
    try {
      const reply = await api<TokenReply>('POST', '/auth/refresh', { body: { refreshToken: started.refreshToken } })
      // A sign-out or another sign-in while the request ran wins over its outcome.
      if (current !== started) return current
      const next = sessionFromReply(started.account, reply)
      await setSession(next)
      return next
    } catch (e) {
      if (isSignOutStatus(e) && current === started) await setSession(null)
      throw e
    } finally {
      pendingRefresh = null
    }
  })()
  return pendingRefresh
}

/** The token to send, refreshed first when close to expiry. Never fails. */
export async function getAccessToken(): Promise<string | null> {
  const session = current
  if (!session) return null
  if (session.expiresAt - Date.now() < EARLY_REFRESH_MS) {
    try {
      await refreshSession()
    } catch {
      // Keep the old token; the next call near expiry tries again.
    }
  }
  return current?.accessToken ?? null
}

/** Signs out on the service (ignoring any failure) and always locally. */
export async function logout(): Promise<void> {
  const session = current
  if (session) {
    try {
      await api('POST', '/auth/logout', { token: session.accessToken })
    } catch {
      // The local sign-out happens regardless.
    }
  }
  await setSession(null)
}

/**
 * Uploads an avatar image through the shell and returns its address (or "").
 * It bypasses `api`: no cool-down either way, and failures are plain errors.
 */
export async function uploadAvatar(file: Blob & { name?: string }): Promise<string> {
  const token = await getAccessToken()
  const bytes = new Uint8Array(await file.arrayBuffer())
  const reply = await invoke<RelayReply>('upload_avatar', {
    bytesBase64: encodeBase64(bytes),
    filename: file.name || 'avatar.png',
    mime: file.type || 'image/png',
    token,
  })
  let envelope: unknown
  try {
    envelope = JSON.parse(reply.body)
  } catch {
    throw new Error(`HTTP ${reply.status}：非 JSON 响应`)
  }
  const record = typeof envelope === 'object' && envelope !== null ? (envelope as Record<string, unknown>) : {}
  if (reply.status >= 400 || record.code !== 0) {
    const message = typeof record.message === 'string' && record.message !== '' ? record.message : `HTTP ${reply.status}`
    throw new Error(message)
  }
  const data = record.data
  const url = typeof data === 'object' && data !== null ? (data as Record<string, unknown>).avatarUrl : undefined
  return typeof url === 'string' ? url : ''
}
