import { afterEach, beforeEach, describe, expect, it, vi, type Mock } from 'vitest'
import type { ApiError as ApiErrorType, RelayReply } from './api'

vi.mock('./shell', () => ({ invoke: vi.fn() }))

type ApiModule = typeof import('./api')
let m: ApiModule
let invoke: Mock

const T0 = Date.parse('2026-03-01T08:00:00Z')

beforeEach(async () => {
  // A fresh module per test: the cache, the in-flight table and the cool-down
  // exist once per document.
  vi.resetModules()
  vi.useFakeTimers()
  vi.setSystemTime(T0)
  m = await import('./api')
  invoke = vi.mocked((await import('./shell')).invoke) as Mock
  invoke.mockReset()
})

afterEach(() => {
  vi.useRealTimers()
})

function reply(status: number, body: string, retryAfter: number | null = null): RelayReply {
  return { status, body, retryAfter }
}
const ok = (data: unknown) => reply(200, JSON.stringify({ code: 0, message: 'ok', data }))

function deferred<T>() {
  let resolve!: (v: T) => void
  let reject!: (e: unknown) => void
  const promise = new Promise<T>((res, rej) => {
    resolve = res
    reject = rej
  })
  return { promise, resolve, reject }
}

async function failure(p: Promise<unknown>): Promise<unknown> {
  try {
    await p
  } catch (e) {
    return e
  }
  throw new Error('expected the call to fail')
}

describe('envelope decoding', () => {
  it('resolves with the envelope data and sends method, path, body text and token to the relay', async () => {
    invoke.mockResolvedValueOnce(ok({ id: 7 }))
    await expect(m.api('POST', '/orders?x=1', { token: 'tok', body: { a: [1, '二'] } })).resolves.toEqual({ id: 7 })
    expect(invoke).toHaveBeenCalledWith('api_request', {
      method: 'POST',
      path: '/orders?x=1',
      body: '{"a":[1,"二"]}',
      token: 'tok',
    })
  })

  it('sends null body and null token when the options are absent, and resolves an absent data as undefined', async () => {
    invoke.mockResolvedValueOnce(reply(200, '{"code":0}'))
    await expect(m.api('GET', '/ping')).resolves.toBeUndefined()
    expect(invoke).toHaveBeenCalledWith('api_request', { method: 'GET', path: '/ping', body: null, token: null })
  })

  it.each([
    ['a 200 reply that is not JSON', reply(200, '<html>'), 200, 200, 'HTTP 200：非 JSON 响应'],
    ['an empty 502 reply', reply(502, ''), 502, 502, 'HTTP 502：非 JSON 响应'],
    ['a 200 envelope with a service code', reply(200, '{"code":103022,"message":"余额不足"}'), 103022, 200, '余额不足'],
    ['a 500 envelope without message', reply(500, '{"code":500001}'), 500001, 500, 'HTTP 500'],
    ['a 500 JSON body without code or message', reply(500, '{}'), 500, 500, 'HTTP 500'],
    ['a 404 envelope with an empty message', reply(404, '{"code":104002,"message":""}'), 104002, 404, 'HTTP 404'],
    ['a 401 envelope claiming success', reply(401, '{"code":0,"message":"未登录"}'), 0, 401, '未登录'],
    ['a 200 body that is an array', reply(200, '[1,2]'), 200, 200, 'HTTP 200'],
    ['a 200 body that is null', reply(200, 'null'), 200, 200, 'HTTP 200'],
    ['a 200 envelope whose code is text', reply(200, '{"code":"0","message":7}'), 200, 200, 'HTTP 200'],
  ])('%s fails with ApiError', async (_name, r, code, status, message) => {
    invoke.mockResolvedValueOnce(r)
    const e = (await failure(m.api('GET', '/x'))) as ApiErrorType
    expect(e).toBeInstanceOf(m.ApiError)
    expect(e).toBeInstanceOf(Error)
    expect(e).toMatchObject({ name: 'ApiError', code, status, message })
    expect('retryAfterMs' in e).toBe(false)
  })

  it('passes a relay failure through unchanged, without cool-down or caching', async () => {
    invoke.mockRejectedValueOnce('request: connection refused')
    await expect(m.api('GET', '/matches')).rejects.toBe('request: connection refused')
    expect(m.cooldownRemainingMs()).toBe(0)
    invoke.mockResolvedValueOnce(ok([1]))
    await expect(m.api('GET', '/matches')).resolves.toEqual([1])
    expect(invoke).toHaveBeenCalledTimes(2)
  })

  it('errorMessage shows an error by its message and anything else as text', () => {
    expect(m.errorMessage(new m.ApiError('余额不足', 103022, 200))).toBe('余额不足')
    expect(m.errorMessage('keyring load: locked')).toBe('keyring load: locked')
    expect(m.errorMessage({ a: 1 })).toBe('{"a":1}')
  })
})

describe('GET cache', () => {
  it('serves a repeat within 10 s from the cache and asks again at 10 s, with fresh, or with another token', async () => {
    invoke.mockImplementation(async () => ok({ n: invoke.mock.calls.length }))
    expect(await m.api('GET', '/m', { token: 'a' })).toEqual({ n: 1 })
    vi.advanceTimersByTime(m.GET_CACHE_TTL_MS - 1)
    expect(await m.api('GET', '/m', { token: 'a' })).toEqual({ n: 1 })
    expect(invoke).toHaveBeenCalledTimes(1)

    expect(await m.api('GET', '/m', { token: 'b' })).toEqual({ n: 2 })
    expect(await m.api('GET', '/m', { token: 'a', fresh: true })).toEqual({ n: 3 })
    vi.advanceTimersByTime(m.GET_CACHE_TTL_MS)
    expect(await m.api('GET', '/m', { token: 'a' })).toEqual({ n: 4 })
    expect(invoke).toHaveBeenCalledTimes(4)
  })

  it('never caches errors and never caches or merges other methods', async () => {
    invoke.mockResolvedValueOnce(reply(500, '{}')).mockResolvedValue(ok('v'))
    await expect(m.api('GET', '/m')).rejects.toMatchObject({ status: 500 })
    expect(await m.api('GET', '/m')).toBe('v')
    await Promise.all([m.api('POST', '/m'), m.api('POST', '/m')])
    await m.api('POST', '/m')
    expect(invoke).toHaveBeenCalledTimes(5)
  })

  it('hands every caller its own copy of a cached result', async () => {
    invoke.mockResolvedValueOnce(ok({ list: [1, 2] }))
    const first = await m.api<{ list: number[] }>('GET', '/m')
    first.list.push(99)
    const second = await m.api<{ list: number[] }>('GET', '/m')
    expect(second).toEqual({ list: [1, 2] })
    expect(invoke).toHaveBeenCalledTimes(1)
  })

  it('evicts the first-inserted entry once 301 fresh entries are stored', async () => {
    invoke.mockImplementation(async (_cmd: string, args: { path: string }) => ok(args.path))
    for (let i = 0; i <= m.GET_CACHE_MAX_ENTRIES; i++) await m.api('GET', `/k${i}`)
    invoke.mockClear()
    for (let i = 1; i <= m.GET_CACHE_MAX_ENTRIES; i++) await m.api('GET', `/k${i}`)
    expect(invoke).not.toHaveBeenCalled()
    expect(await m.api('GET', '/k0')).toBe('/k0')
    expect(invoke).toHaveBeenCalledTimes(1)
  })

  it('drops stale entries first and keeps every fresh one while the count is within the bound', async () => {
    invoke.mockImplementation(async (_cmd: string, args: { path: string }) => ok(args.path))
    for (let i = 0; i < 10; i++) await m.api('GET', `/old${i}`)
    vi.advanceTimersByTime(m.GET_CACHE_TTL_MS)
    for (let i = 0; i < 291; i++) await m.api('GET', `/new${i}`)
    invoke.mockClear()
    for (let i = 0; i < 291; i++) await m.api('GET', `/new${i}`)
    expect(invoke).not.toHaveBeenCalled()

    // The stale entries were removed, not just aged: a cool-down would still
    // serve them if they were there.
    invoke.mockResolvedValueOnce(reply(429, '', 60))
    await expect(m.api('GET', '/other')).rejects.toMatchObject({ status: 429 })
    for (const old of ['/old0', '/old9']) {
      await expect(m.api('GET', old)).rejects.toMatchObject({ message: '限流冷却中（60s 后重试）' })
    }
    expect(await m.api('GET', '/new0')).toBe('/new0')
  })

  it('keeps the place of a key in the eviction order when it is stored again', async () => {
    invoke.mockImplementation(async (_cmd: string, args: { path: string }) => ok(args.path))
    for (let i = 0; i < m.GET_CACHE_MAX_ENTRIES; i++) await m.api('GET', `/k${i}`)
    await m.api('GET', '/k0', { fresh: true }) // re-stored, still first in order
    await m.api('GET', '/extra')
    invoke.mockClear()
    await m.api('GET', '/k1')
    expect(invoke).not.toHaveBeenCalled()
    await m.api('GET', '/k0')
    expect(invoke).toHaveBeenCalledTimes(1)
  })
})

describe('merging of identical GETs in flight', () => {
  it('makes one relay call and gives every caller an independent copy of the same result', async () => {
    const d = deferred<RelayReply>()
    invoke.mockReturnValueOnce(d.promise)
    const a = m.api<{ v: number[] }>('GET', '/odds', { token: 't' })
    const b = m.api<{ v: number[] }>('GET', '/odds', { token: 't', fresh: true })
    d.resolve(ok({ v: [1] }))
    const [ra, rb] = await Promise.all([a, b])
    expect(invoke).toHaveBeenCalledTimes(1)
    expect(ra).toEqual({ v: [1] })
    expect(rb).toEqual({ v: [1] })
    ra.v.push(2)
    expect(rb).toEqual({ v: [1] })
    expect(await m.api('GET', '/odds', { token: 't' })).toEqual({ v: [1] })
  })

  it.each([
    ['an ApiError', reply(403, '{"code":403,"message":"无权限"}')],
    ['a relay failure', 'request: timed out'],
  ])('delivers the same failure to every merged caller (%s) and lets the next call through', async (_n, outcome) => {
    const d = deferred<RelayReply>()
    invoke.mockReturnValueOnce(d.promise)
    const a = failure(m.api('GET', '/x'))
    const b = failure(m.api('GET', '/x'))
    if (typeof outcome === 'string') d.reject(outcome)
    else d.resolve(outcome)
    const [ea, eb] = await Promise.all([a, b])
    expect(ea).toBe(eb)
    if (typeof outcome === 'string') expect(ea).toBe(outcome)
    else expect(ea).toMatchObject({ code: 403, message: '无权限' })
    invoke.mockResolvedValueOnce(ok(1))
    expect(await m.api('GET', '/x')).toBe(1)
    expect(invoke).toHaveBeenCalledTimes(2)
  })

  it('finds the cached result for a call made right after completion', async () => {
    const d = deferred<RelayReply>()
    invoke.mockReturnValueOnce(d.promise)
    const first = m.api('GET', '/x').then(() => m.api('GET', '/x'))
    d.resolve(ok('cached'))
    expect(await first).toBe('cached')
    expect(invoke).toHaveBeenCalledTimes(1)
  })
})

describe('429 cool-down', () => {
  it('starts from retryAfter, refuses posts at once and serves GETs from the cache of any age', async () => {
    invoke.mockResolvedValueOnce(ok('old'))
    await m.api('GET', '/cached')
    vi.advanceTimersByTime(60_000)

    invoke.mockResolvedValueOnce(reply(429, '{"code":429}', 12))
    const e = (await failure(m.api('POST', '/bet'))) as ApiErrorType
    expect(e).toMatchObject({ name: 'ApiError', code: 429, status: 429, retryAfterMs: 12000 })
    expect(e.message).toBe('HTTP 429：限流，12s 后重试')
    expect(m.cooldownRemainingMs()).toBe(12000)

    vi.advanceTimersByTime(4500)
    const refused = (await failure(m.api('POST', '/bet'))) as ApiErrorType
    expect(refused).toMatchObject({ code: 429, status: 429, retryAfterMs: 7500, message: '限流冷却中（8s 后重试）' })
    expect(await m.api('GET', '/cached', { fresh: true })).toBe('old')
    await expect(m.api('GET', '/never')).rejects.toMatchObject({ retryAfterMs: 7500, message: '限流冷却中（8s 后重试）' })
    expect(invoke).toHaveBeenCalledTimes(2)

    vi.advanceTimersByTime(7500)
    expect(m.cooldownRemainingMs()).toBe(0)
    invoke.mockResolvedValueOnce(ok('sent'))
    expect(await m.api('POST', '/bet')).toBe('sent')
  })

  it.each([
    ['a header in any letter case, before retryAfter', { headers: { 'X-A': '1', 'RETRY-after': '7' }, retryAfter: 3 }, 7000],
    ['a header that does not parse falls through to retryAfter', { headers: { 'Retry-After': 'soon' }, retryAfter: 3 }, 3000],
    ['retryAfter before the body', { retryAfter: 3, body: '{"retryAfter":5}' }, 3000],
    ['the body retryAfter', { body: '{"retryAfter":5,"data":{"retryAfter":9}}' }, 5000],
    ['the body data.retryAfter', { body: '{"code":429,"data":{"retryAfter":"9"}}' }, 9000],
    ['a body that is not JSON, skipped', { body: 'Too Many Requests' }, 30000],
    ['nothing at all', {}, 30000],
    ['a retryAfter of 0', { retryAfter: 0 }, 0],
    ['a body date in the past', { body: '{"retryAfter":"Sun, 01 Mar 2026 07:00:00 GMT"}' }, 0],
    ['a retryAfter too large to be finite, bounded to a day', { retryAfter: 1e306 }, 86_400_000],
    ['a 400-digit body retryAfter, bounded to a day', { body: `{"retryAfter":"${'9'.repeat(400)}"}` }, 86_400_000],
  ])('takes the delay from %s', async (_name, parts, delay) => {
    invoke.mockResolvedValueOnce({ status: 429, body: '', retryAfter: null, ...parts })
    const e = (await failure(m.api('GET', '/x'))) as ApiErrorType
    expect(e.retryAfterMs).toBe(delay)
    expect(e.message).toBe(`HTTP 429：限流，${Math.ceil(delay / 1000)}s 后重试`)
    expect(m.cooldownRemainingMs()).toBe(delay)
  })

  it('apiTimed tells when the data was fetched: a fresh reply now, a cached one its original time, also in a cool-down', async () => {
    invoke.mockResolvedValueOnce(ok('old'))
    await expect(m.apiTimed('GET', '/live')).resolves.toEqual({ data: 'old', fetchedAt: T0 })
    vi.advanceTimersByTime(4_000)
    await expect(m.apiTimed('GET', '/live')).resolves.toEqual({ data: 'old', fetchedAt: T0 })
    vi.advanceTimersByTime(56_000)
    invoke.mockResolvedValueOnce(reply(429, '{"code":429}', 30))
    await failure(m.api('GET', '/other'))
    await expect(m.apiTimed('GET', '/live', { fresh: true })).resolves.toEqual({ data: 'old', fetchedAt: T0 })
    const sent = invoke.mock.calls.length
    await expect(m.apiTimed('POST', '/bet')).rejects.toMatchObject({ code: 429, message: '限流冷却中（30s 后重试）' })
    expect(invoke).toHaveBeenCalledTimes(sent)
    vi.advanceTimersByTime(30_000)
    invoke.mockResolvedValueOnce(ok('new'))
    await expect(m.apiTimed('GET', '/live')).resolves.toEqual({ data: 'new', fetchedAt: T0 + 90_000 })
    invoke.mockResolvedValueOnce(ok('posted'))
    await expect(m.apiTimed('POST', '/bet')).resolves.toEqual({ data: 'posted', fetchedAt: T0 + 90_000 })
  })

  it('an enormous delay leaves the window usable again after a day', async () => {
    invoke.mockResolvedValueOnce(reply(429, '', 1e306))
    const e = (await failure(m.api('POST', '/a'))) as ApiErrorType
    expect(e.message).toBe('HTTP 429：限流，86400s 后重试')
    vi.advanceTimersByTime(86_400_000)
    invoke.mockResolvedValueOnce(ok('sent'))
    expect(await m.api('POST', '/a')).toBe('sent')
  })

  it('is one deadline for the document: a shorter later delay does not shorten it', async () => {
    // A GET already in flight when the cool-down starts can still come back with 429.
    const d = deferred<RelayReply>()
    invoke.mockReturnValueOnce(d.promise)
    const late = failure(m.api('GET', '/b'))
    invoke.mockResolvedValueOnce(reply(429, '', 40))
    await failure(m.api('POST', '/a'))
    vi.advanceTimersByTime(10_000)
    d.resolve(reply(429, '', 5))
    expect(await late).toMatchObject({ retryAfterMs: 5000, message: 'HTTP 429：限流，5s 后重试' })
    expect(m.cooldownRemainingMs()).toBe(30_000)
    expect(m.cooldownRemainingMs(Date.now() + 31_000)).toBe(0)
  })
})

describe('keys and Retry-After values', () => {
  it.each([
    ['abc', '3772q3'],
    ['', 'anon'],
    [null, 'anon'],
    [undefined, 'anon'],
  ])('tokenFingerprint(%j) is %j', (token, expected) => {
    expect(m.tokenFingerprint(token)).toBe(expected)
  })

  it('tokenFingerprint wraps at 2^32 over UTF-16 code units and never contains the token', () => {
    const token = 'eyJhbGciOiJIUzI1NiJ9.令牌.😀'.repeat(20)
    let h = 5381n
    for (let i = 0; i < token.length; i++) h = (h * 33n + BigInt(token.charCodeAt(i))) % 2n ** 32n
    expect(m.tokenFingerprint(token)).toBe(h.toString(36))
    expect(m.requestKey('GET', '/m?a=1', token)).toBe(`GET /m?a=1 ${h.toString(36)}`)
    expect(m.requestKey('GET', '/m', null)).toBe('GET /m anon')
  })

  const now = T0
  it.each<[string, unknown, number | null]>([
    ['1.5 seconds', 1.5, 1500],
    ['zero', 0, 0],
    ['spaced digits', ' 12 ', 12000],
    ['a negative number', -1, null],
    ['infinity', Infinity, null],
    ['NaN', NaN, null],
    ['the empty text', '', null],
    ['blank text', '  \t ', null],
    ['a fraction as text', '1.5', null],
    ['a signed text', '+5', null],
    ['a word', 'soon', null],
    ['null', null, null],
    ['undefined', undefined, null],
    ['an object', { s: 1 }, null],
    ['an IMF-fixdate 30 s ahead', 'Sun, 01 Mar 2026 08:00:30 GMT', 30000],
    ['an RFC 850 date 30 s ahead', 'Sunday, 01-Mar-26 08:00:30 GMT', 30000],
    ['an asctime date 30 s ahead', 'Sun Mar  1 08:00:30 2026', 30000],
    ['an ISO date-time with offset', '2026-03-01T16:01:00+08:00', 60000],
    ['an ISO date-time with fraction', '2026-03-01T08:00:01.250Z', 1250],
    ['a date in the past', 'Sun, 01 Mar 2026 07:00:00 GMT', 0],
    ['an impossible date', 'Tue, 31 Feb 2026 08:00:30 GMT', null],
    ['an ISO date without zone', '2026-03-01T08:00:30', null],
    ['exactly a day', 86_400, 86_400_000],
    ['a number past a day', 86_401, 86_400_000],
    ['1e306 seconds', 1e306, 86_400_000],
    ['a 400-digit text', '9'.repeat(400), 86_400_000],
    ['a date years ahead', 'Sun, 01 Mar 2099 08:00:00 GMT', 86_400_000],
    // Every month name is read (dates of 2025, so all in the past).
    ...['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'].map(
      (month) => [`an IMF-fixdate in ${month}`, `Mon, 01 ${month} 2025 08:00:00 GMT`, 0] as [string, unknown, number | null],
    ),
    ['the last second of the day', 'Sun, 01 Mar 2026 23:59:59 GMT', 57_599_000],
    ['a leap second, read as the second before', 'Sun, 01 Mar 2026 08:00:60 GMT', 59_000],
    ['second 61', 'Sun, 01 Mar 2026 08:00:61 GMT', null],
    ['minute 60', 'Sun, 01 Mar 2026 08:60:00 GMT', null],
    ['an RFC 850 year 70, in the 1900s', 'Thursday, 01-Jan-70 00:00:00 GMT', 0],
    ['an ISO date-time without seconds', '2026-03-01T08:01Z', 60000],
    ['an ISO date-time with a lower-case z', '2026-03-01T08:00:30z', 30000],
    ['an ISO date-time west of Greenwich', '2026-03-01T07:01:00-01:00', 60000],
    ['an ISO date-time at +23:00', '2026-03-02T07:00:30+23:00', 30000],
    ['an ISO date-time at +05:59', '2026-03-01T13:59:30+05:59', 30000],
    ['an ISO offset of 24 hours', '2026-03-01T08:00:30+24:00', null],
    ['an ISO offset of 60 minutes', '2026-03-01T08:00:30+05:60', null],
    ['an impossible ISO date', '2026-02-31T08:00:30Z', null],
    ['an ISO date-time after other text', 'x2026-03-01T08:00:30Z', null],
    ['an ISO date-time before other text', '2026-03-01T08:00:30Z later', null],
  ])('parseRetryAfterMs reads %s', (_name, value, expected) => {
    expect(m.parseRetryAfterMs(value, now)).toBe(expected)
  })

  it('retryAfterFromReply returns null when no source names a delay', () => {
    expect(m.retryAfterFromReply({ status: 429, body: '{"data":null}', retryAfter: null })).toBeNull()
  })
})

describe('endpoints', () => {
  it('invokes get_endpoints once however often and concurrently it is asked', async () => {
    const d = deferred<unknown>()
    invoke.mockReturnValueOnce(d.promise)
    const all = Promise.all([m.endpoints(), m.endpoints(), m.endpoints()])
    d.resolve({ apiBase: 'http://h/api', wsBase: 'ws://h/ws' })
    expect((await all).map((e) => e.wsBase)).toEqual(['ws://h/ws', 'ws://h/ws', 'ws://h/ws'])
    expect((await m.endpoints()).wsBase).toBe('ws://h/ws')
    expect(invoke).toHaveBeenCalledTimes(1)
    expect(invoke).toHaveBeenCalledWith('get_endpoints')
  })

  it('keeps a failed first outcome for the life of the document', async () => {
    invoke.mockRejectedValueOnce('bridge unavailable')
    await expect(m.endpoints()).rejects.toBe('bridge unavailable')
    await expect(m.endpoints()).rejects.toBe('bridge unavailable')
    expect(invoke).toHaveBeenCalledTimes(1)
  })
})
