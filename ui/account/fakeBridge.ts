// The fake bridge (shell.ts) of the commerce tests, with a small routing table
// standing for the service behind the relay. The real api and session modules
// run above it; every relayed request is recorded for the tests to assert.
import type { RelayReply } from '../core/api'

export interface Relayed {
  method: string
  path: string
  body: unknown
  token: string | null
}

export interface Answer {
  data?: unknown
  code?: number
  message?: string
  status?: number
}
/** Returns an Answer, or a promise of one. */
export type Handler = (request: Relayed) => unknown

export function createFakeBridge() {
  const routes = new Map<string, Handler>()
  const requests: Relayed[] = []
  const opened: string[] = []
  let openFailure: string | null = null

  async function relay(args: Record<string, unknown>): Promise<RelayReply> {
    const request: Relayed = {
      method: String(args.method),
      path: String(args.path),
      body: args.body === null ? undefined : (JSON.parse(String(args.body)) as unknown),
      token: (args.token as string | null) ?? null,
    }
    requests.push(request)
    const handler = routes.get(`${request.method} ${request.path}`)
    if (!handler) return { status: 404, body: JSON.stringify({ code: 404, message: `no route ${request.path}` }), retryAfter: null }
    const answer = (await handler(request)) as Answer
    const status = answer.status ?? 200
    return {
      status,
      body: JSON.stringify({ code: answer.code ?? 0, message: answer.message ?? '', data: answer.data ?? null }),
      retryAfter: status === 429 ? 5 : null,
    }
  }

  return {
    routes,
    requests,
    opened,
    on(route: string, handler: Handler | Answer) {
      routes.set(route, typeof handler === 'function' ? (handler as Handler) : () => handler)
    },
    failOpening(text: string | null) {
      openFailure = text
    },
    /** The fake bridge: the session commands, the relay and the opener. */
    async invoke(name: string, args: Record<string, unknown> = {}): Promise<unknown> {
      switch (name) {
        case 'token_load':
          return JSON.stringify({ account: 'demo', accessToken: 'at', refreshToken: 'rt', expiresAt: 4102444800000 })
        case 'token_store':
        case 'token_clear':
          return null
        case 'api_request':
          return relay(args)
        default:
          throw new Error(`unexpected command ${name}`)
      }
    },
    async openUrl(url: string): Promise<void> {
      if (openFailure !== null) throw openFailure
      opened.push(url)
    },
    paths(method?: string) {
      return requests.filter((r) => !method || r.method === method).map((r) => r.path)
    },
  }
}

export type FakeBridge = ReturnType<typeof createFakeBridge>
