import { afterEach, beforeEach, describe, expect, it, vi, type Mock } from 'vitest'
import type { RelayReply } from './api'

vi.mock('./shell', () => ({ invoke: vi.fn() }))

type SessionModule = typeof import('./session')
type ApiModule = typeof import('./api')
let s: SessionModule
let apiModule: ApiModule
let invoke: Mock

/** The fake credential store behind token_store / token_load / token_clear. */
let stored: Map<string, string>
/** Answers api_request calls; tests replace it. */
let relay: (args: { method: string; path: string; body: string | null; token: string | null }) => Promise<RelayReply>
let events: string[]

const T0 = Date.parse('2026-03-01T08:00:00Z')
const ok = (data: unknown): RelayReply => ({ status: 200, body: JSON.stringify({ code: 0, message: '', data }), retryAfter: null })
const tokens = (n: number, expiresIn?: number) => ({ accessToken: `at${n}`, refreshToken: `rt${n}`, ...(expiresIn === undefined ? {} : { expiresIn }) })
/** Lets pending promise chains run without moving the fake clock. */
const flush = async () => {
  for (let i = 0; i < 20; i++) await Promise.resolve()
}
const apiCalls = () => invoke.mock.calls.filter(([cmd]) => cmd === 'api_request').map(([, a]) => a as Record<string, unknown>)

beforeEach(async () => {
  vi.resetModules()
  vi.useFakeTimers()
  vi.setSystemTime(T0)
  s = await import('./session')
  apiModule = await import('./api')
  invoke = vi.mocked((await import('./shell')).invoke) as Mock
  stored = new Map()
  events = []
  relay = async () => ok(null)
  invoke.mockReset()
  invoke.mockImplementation(async (cmd: string, args: Record<string, unknown>) => {
    events.push(cmd)
    switch (cmd) {
      case 'token_store':
        stored.set(args.account as string, args.secret as string)
        return null
      case 'token_load':
        return stored.get(args.account as string) ?? null
      case 'token_clear':
        stored.delete(args.account as string)
        return null
      case 'api_request':
        return relay(args as Parameters<typeof relay>[0])
      default:
        throw new Error(`unexpected command ${cmd}`)
    }
  })
})

afterEach(() => {
  vi.useRealTimers()
})

const session = (over: Partial<import('./session').Session> = {}) => ({
  account: 'li@example.com',
  accessToken: 'at0',
  refreshToken: 'rt0',
  expiresAt: T0 + 3_600_000,
  ...over,
})

describe('setSession and the persisted record', () => {
  it('stores exactly four keys in order before listeners hear, in subscription order', async () => {
    const heard: string[] = []
    s.onSessionChange((v) => heard.push(`a:${v?.account}:${stored.get('session') !== undefined}`))
    s.onSessionChange((v) => heard.push(`b:${v?.account}`))
    await s.setSession({ ...session(), extra: 'x' } as ReturnType<typeof session>)
    expect(stored.get('session')).toBe(
      `{"account":"li@example.com","accessToken":"at0","refreshToken":"rt0","expiresAt":${T0 + 3_600_000}}`,
    )
    expect(heard).toEqual(['a:li@example.com:true', 'b:li@example.com'])
  })

  it('clears the entry for null, and an unsubscribed listener hears nothing more', async () => {
    const heard: unknown[] = []
    const stop = s.onSessionChange((v) => heard.push(v))
    await s.setSession(session())
    stop()
    await s.setSession(null)
    expect(stored.has('session')).toBe(false)
    expect(s.currentSession()).toBeNull()
    expect(heard).toHaveLength(1)
  })

  it('passes a credential-store failure to the caller: memory changed, listeners silent', async () => {
    const listener = vi.fn()
    s.onSessionChange(listener)
    invoke.mockRejectedValueOnce('keyring store: locked')
    await expect(s.setSession(session())).rejects.toBe('keyring store: locked')
    expect(s.currentSession()).toEqual(session())
    expect(listener).not.toHaveBeenCalled()
  })
})

describe('restoreSession', () => {
  it.each([
    ['a stored record', JSON.stringify(session()), session(), true],
    ['text that is not JSON', '{broken', null, true],
    ['JSON that is not an object', '42', null, true],
    ['an expired record, taken as stored', JSON.stringify(session({ expiresAt: 1 })), session({ expiresAt: 1 }), true],
    ['no entry', undefined, 'unchanged', false],
    ['an empty entry', '', 'unchanged', false],
  ])('with %s', async (_name, entry, expected, notifies) => {
    const before = session({ account: 'before' })
    await s.setSession(before)
    if (entry === undefined) stored.delete('session')
    else stored.set('session', entry)
    const listener = vi.fn()
    s.onSessionChange(listener)
    const restored = await s.restoreSession()
    const want = expected === 'unchanged' ? null : expected
    expect(restored).toEqual(want)
    expect(s.currentSession()).toEqual(expected === 'unchanged' ? before : expected)
    expect(listener).toHaveBeenCalledTimes(notifies ? 1 : 0)
    if (notifies) expect(listener).toHaveBeenCalledWith(want)
  })

  it.each([
    ['a sign-in', () => s.login('new@example.com', 'pw'), 'new@example.com'],
    ['a sign-out', () => s.logout(), null],
  ])('a late answer does not replace the session set by %s meanwhile', async (_name, change, account) => {
    stored.set('session', JSON.stringify(session({ account: 'stored' })))
    relay = async () => ok(tokens(1))
    await s.setSession(session({ account: 'before' }))
    let answer!: (text: string | null) => void
    invoke.mockImplementationOnce((cmd: string) => {
      expect(cmd).toBe('token_load')
      return new Promise((resolve) => (answer = resolve))
    })
    const restoring = s.restoreSession()
    await change()
    const listener = vi.fn()
    s.onSessionChange(listener)
    answer(JSON.stringify(session({ account: 'stored' })))
    const restored = await restoring
    expect(s.currentSession()?.account ?? null).toBe(account)
    expect(restored).toBe(s.currentSession())
    expect(listener).not.toHaveBeenCalled()
  })

  it('passes a failure of token_load itself to the caller', async () => {
    invoke.mockRejectedValueOnce('keyring load: access denied')
    await expect(s.restoreSession()).rejects.toBe('keyring load: access denied')
  })
})

describe('readStoredSessionEarly', () => {
  it('asks the store once; the next restore takes that answer, a later one asks again', async () => {
    stored.set('session', JSON.stringify(session({ account: 'early' })))
    s.readStoredSessionEarly()
    s.readStoredSessionEarly()
    expect(events).toEqual(['token_load'])
    stored.set('session', JSON.stringify(session({ account: 'later' })))
    expect((await s.restoreSession())?.account).toBe('early')
    expect(events).toEqual(['token_load'])
    expect((await s.restoreSession())?.account).toBe('later')
    expect(events).toEqual(['token_load', 'token_load'])
  })

  it('holds a failure of the store for the restore that takes it', async () => {
    const unhandled = vi.fn()
    process.on('unhandledRejection', unhandled)
    try {
      invoke.mockRejectedValueOnce('keyring load: access denied')
      s.readStoredSessionEarly()
      await flush()
      await expect(s.restoreSession()).rejects.toBe('keyring load: access denied')
      await flush()
      expect(unhandled).not.toHaveBeenCalled()
    } finally {
      process.off('unhandledRejection', unhandled)
    }
  })

  it('a sign-in while the early answer is on its way wins over it', async () => {
    relay = async () => ok(tokens(1))
    let answer!: (text: string | null) => void
    invoke.mockImplementationOnce(() => new Promise((resolve) => (answer = resolve)))
    s.readStoredSessionEarly()
    await s.login('new@example.com', 'pw')
    answer(JSON.stringify(session({ account: 'stored' })))
    expect((await s.restoreSession())?.account).toBe('new@example.com')
  })
})

describe('login and register', () => {
  it.each([
    ['with expiresIn', 600, T0 + 600_000],
    ['without expiresIn', undefined, T0 + 3_600_000],
  ])('login %s stores the session and computes expiresAt', async (_n, expiresIn, expiresAt) => {
    relay = async () => ok(tokens(1, expiresIn))
    const got = await s.login('li', 'secret1')
    expect(got).toEqual({ account: 'li', accessToken: 'at1', refreshToken: 'rt1', expiresAt })
    expect(JSON.parse(stored.get('session')!)).toEqual(got)
    expect(apiCalls()).toEqual([
      { method: 'POST', path: '/auth/login', body: '{"account":"li","password":"secret1"}', token: null },
    ])
  })

  it.each([
    ['a service message', { status: 200, body: '{"code":100101,"message":"账号或密码错误"}', retryAfter: null }, '账号或密码错误'],
    ['a reply without tokens', ok({}), '登录响应缺少令牌'],
    ['a reply without a refresh token', ok({ accessToken: 'at1' }), '登录响应缺少令牌'],
    ['a reply without an access token', ok({ refreshToken: 'rt1' }), '登录响应缺少令牌'],
  ])('a failed sign-in (%s) stores nothing', async (_n, reply, message) => {
    relay = async () => reply
    await expect(s.login('li', 'secret1')).rejects.toMatchObject({ message })
    expect(s.currentSession()).toBeNull()
    expect(events).not.toContain('token_store')
  })

  it.each([
    ['the e-mail', 'li@example.com', 'li@example.com'],
    ['the user name when the e-mail is empty', '', 'li_lei'],
  ])('register sends the fields in order, then signs in with %s', async (_n, email, account) => {
    relay = async (a) => (a.path === '/auth/login' ? ok(tokens(1)) : ok({ id: 9 }))
    const got = await s.register({
      username: 'li_lei',
      nickname: '小李',
      email,
      password: 'secret1',
      birthDate: '1990-05-04',
      residenceRegion: 'HK',
    })
    expect(got.account).toBe(account)
    const [reg, log] = apiCalls()
    expect(reg).toEqual({
      method: 'POST',
      path: '/auth/register',
      token: null,
      body: JSON.stringify({
        username: 'li_lei',
        nickname: '小李',
        email,
        password: 'secret1',
        birthDate: '1990-05-04',
        residenceRegion: 'HK',
        termsAccepted: true,
        utmSource: 'desktop-viewer',
        utmMedium: 'desktop-app',
        utmCampaign: 'talvorin-viewer-p1',
      }),
    })
    expect(log).toMatchObject({ path: '/auth/login', body: JSON.stringify({ account, password: 'secret1' }) })
  })
})

describe('refresh and getAccessToken', () => {
  it.each([
    [119_000, true],
    [121_000, false],
    [-5_000, true],
  ])('with %i ms left, refreshing is %s', async (left, refreshes) => {
    await s.setSession(session({ expiresAt: T0 + left }))
    relay = async () => ok(tokens(2))
    expect(await s.getAccessToken()).toBe(refreshes ? 'at2' : 'at0')
    expect(apiCalls()).toHaveLength(refreshes ? 1 : 0)
  })

  it('three simultaneous calls near expiry make one refresh and all get the new token', async () => {
    await s.setSession(session({ expiresAt: T0 + 1000 }))
    let release!: () => void
    relay = () => new Promise((res) => (release = () => res(ok(tokens(2, 0)))))
    const all = Promise.all([s.getAccessToken(), s.getAccessToken(), s.refreshSession().then((v) => v?.accessToken)])
    await flush()
    expect(apiCalls()).toHaveLength(1)
    release()
    expect(await all).toEqual(['at2', 'at2', 'at2'])
    expect(apiCalls()[0]).toEqual({ method: 'POST', path: '/auth/refresh', body: '{"refreshToken":"rt0"}', token: null })
    expect(s.currentSession()).toEqual({ account: 'li@example.com', accessToken: 'at2', refreshToken: 'rt2', expiresAt: T0 })

    // expiresIn 0: the next call refreshes at once.
    relay = async () => ok(tokens(3))
    expect(await s.getAccessToken()).toBe('at3')
    expect(apiCalls()).toHaveLength(2)
  })

  it.each<[string, () => Promise<RelayReply>, boolean]>([
    ['HTTP 401', async () => ({ status: 401, body: '{"code":401,"message":"令牌失效"}', retryAfter: null }), true],
    ['envelope code 403', async () => ({ status: 200, body: '{"code":403,"message":"禁止"}', retryAfter: null }), true],
    ['HTTP 401 with a service code of its own', async () => ({ status: 401, body: '{"code":100401,"message":"请重新登录"}', retryAfter: null }), true],
    ['a relay failure', () => Promise.reject('request: timed out'), false],
    ['HTTP 500', async () => ({ status: 500, body: '{}', retryAfter: null }), false],
    ['HTTP 429', async () => ({ status: 429, body: '', retryAfter: 5 }), false],
  ])('a refresh failing with %s signs out only on 401 or 403', async (_n, answer, signsOut) => {
    await s.setSession(session({ expiresAt: T0 + 1000 }))
    const heard: unknown[] = []
    s.onSessionChange((v) => heard.push(v))
    relay = answer
    await expect(s.refreshSession()).rejects.toBeDefined()
    expect(await s.getAccessToken()).toBe(signsOut ? null : 'at0')
    expect(stored.has('session')).toBe(!signsOut)
    expect(heard).toEqual(signsOut ? [null] : [])
  })

  it('returns null without a session and never fails', async () => {
    expect(await s.refreshSession()).toBeNull()
    expect(await s.getAccessToken()).toBeNull()
    expect(apiCalls()).toHaveLength(0)
  })

  it('a sign-out while a refresh runs stays a sign-out', async () => {
    await s.setSession(session({ expiresAt: T0 + 1000 }))
    let release!: () => void
    relay = (a) =>
      a.path === '/auth/refresh' ? new Promise((res) => (release = () => res(ok(tokens(2))))) : Promise.resolve(ok(null))
    const token = s.getAccessToken()
    await flush()
    expect(apiCalls()).toHaveLength(1)
    await s.logout()
    release()
    expect(await token).toBeNull()
    expect(s.currentSession()).toBeNull()
    expect(stored.has('session')).toBe(false)
  })

  it('a sign-in while a refresh runs is kept when that refresh is refused', async () => {
    await s.setSession(session({ expiresAt: T0 + 1000 }))
    let refuse!: () => void
    relay = (a) =>
      a.path === '/auth/refresh'
        ? new Promise((res) => (refuse = () => res({ status: 401, body: '{"code":401,"message":"令牌失效"}', retryAfter: null })))
        : Promise.resolve(ok(tokens(5)))
    const refresh = s.refreshSession()
    await flush()
    await s.login('wang', 'secret2')
    refuse()
    await expect(refresh).rejects.toBeDefined()
    expect(s.currentSession()).toMatchObject({ account: 'wang', accessToken: 'at5' })
    expect(JSON.parse(stored.get('session')!)).toMatchObject({ account: 'wang' })
  })
})

describe('logout', () => {
  it('signs out on the service with the token and locally even when the service fails', async () => {
    await s.setSession(session())
    relay = () => Promise.reject('request: connection refused')
    const listener = vi.fn()
    s.onSessionChange(listener)
    await s.logout()
    expect(apiCalls()).toEqual([{ method: 'POST', path: '/auth/logout', body: null, token: 'at0' }])
    expect(stored.has('session')).toBe(false)
    expect(listener).toHaveBeenCalledWith(null)
  })

  it('while signed out sends nothing but still clears the store and notifies', async () => {
    stored.set('session', 'left over')
    const listener = vi.fn()
    s.onSessionChange(listener)
    await s.logout()
    expect(apiCalls()).toHaveLength(0)
    expect(events).toEqual(['token_clear'])
    expect(stored.has('session')).toBe(false)
    expect(listener).toHaveBeenCalledWith(null)
  })
})

describe('uploadAvatar', () => {
  let upload: Record<string, unknown> | undefined
  const answerUpload = (r: RelayReply) => {
    const base = invoke.getMockImplementation()!
    invoke.mockImplementation(async (cmd: string, args: Record<string, unknown>) => {
      if (cmd !== 'upload_avatar') return base(cmd, args)
      upload = args
      return r
    })
  }

  it('sends the bytes in Base64 with the name, type and token, and returns the address', async () => {
    await s.setSession(session())
    answerUpload(ok({ avatarUrl: 'https://cdn.example/a.png' }))
    const file = new File([new Uint8Array([0xff, 0xd8, 0xff])], 'me.jpg', { type: 'image/jpeg' })
    expect(await s.uploadAvatar(file)).toBe('https://cdn.example/a.png')
    expect(upload).toEqual({ bytesBase64: '/9j/', filename: 'me.jpg', mime: 'image/jpeg', token: 'at0' })
  })

  it('falls back to avatar.png and image/png and returns "" without an address', async () => {
    await s.setSession(session())
    answerUpload(ok(null))
    expect(await s.uploadAvatar(new Blob([new Uint8Array([1])]))).toBe('')
    expect(upload).toMatchObject({ bytesBase64: 'AQ==', filename: 'avatar.png', mime: 'image/png' })
  })

  it.each([
    ['a body that is not JSON', { status: 502, body: 'Bad Gateway', retryAfter: null }, 'HTTP 502：非 JSON 响应'],
    ['a 413 with a message', { status: 413, body: '{"code":413001,"message":"文件过大"}', retryAfter: null }, '文件过大'],
    ['a 200 refusal without message', { status: 200, body: '{"code":1}', retryAfter: null }, 'HTTP 200'],
    ['a 429', { status: 429, body: '{}', retryAfter: null }, 'HTTP 429'],
  ])('fails with a plain error on %s and starts no cool-down', async (_n, reply, message) => {
    await s.setSession(session())
    answerUpload(reply)
    const e = await s.uploadAvatar(new File(['x'], 'a.png', { type: 'image/png' })).catch((x: unknown) => x)
    expect(e).toBeInstanceOf(Error)
    expect(e).not.toBeInstanceOf(apiModule.ApiError)
    expect((e as Error).message).toBe(message)
    expect(apiModule.cooldownRemainingMs()).toBe(0)
  })
})
