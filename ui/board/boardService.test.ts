import { afterEach, beforeEach, describe, expect, it, vi, type Mock } from 'vitest'

vi.mock('../core/shell', () => ({ invoke: vi.fn() }))

type Service = typeof import('./boardService')
let service: Service
let invoke: Mock

const NOW = Date.UTC(2024, 0, 15, 12, 0)
const PATH = '/matches/7/odds?scope=all'

beforeEach(async () => {
  // A fresh module per test: the session and the GET cache exist once per document.
  vi.resetModules()
  vi.useFakeTimers()
  vi.setSystemTime(NOW)
  invoke = vi.mocked((await import('../core/shell')).invoke) as Mock
  invoke.mockReset()
  invoke.mockImplementation(async (name: string) =>
    name === 'api_request' ? { status: 200, body: JSON.stringify({ code: 0, message: 'ok', data: { n: 1 } }), retryAfter: null } : null,
  )
  await (await import('../core/session')).setSession({ account: 'demo', accessToken: 'tok', refreshToken: 'r', expiresAt: NOW + 3_600_000 })
  service = await import('./boardService')
})

afterEach(() => {
  vi.useRealTimers()
})

describe('board service calls', () => {
  it.each([
    ['a read', 1, (s: Service) => s.boardGet(PATH), { n: 1 }],
    ['a fresh read', 2, (s: Service) => s.boardGet(PATH, true), { n: 1 }],
    ['a timed read', 1, (s: Service) => s.boardGetTimed(PATH), { data: { n: 1 }, fetchedAt: NOW }],
  ])('%s is a GET with the token; read twice within 10 s it reaches the service %i time(s)', async (_name, sent, read, reply) => {
    await expect(read(service)).resolves.toEqual(reply)
    vi.advanceTimersByTime(5_000)
    await expect(read(service)).resolves.toEqual(reply)
    const requests = invoke.mock.calls.filter(([name]) => name === 'api_request').map(([, args]) => args)
    expect(requests).toEqual(Array(sent).fill({ method: 'GET', path: PATH, body: null, token: 'tok' }))
  })
})
