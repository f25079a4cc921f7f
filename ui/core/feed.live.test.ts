// The live feed client and the loaders against the simulated service: a real
// talvorin-sim process, real HTTP for the relay and a real WebSocket for the
// feed. Only the bridge is stood in for: `api_request` is performed over HTTP
// here as the shell's relay would, and `get_endpoints` derives the feed base
// from the API base the same way. Without the simulator (TALVORIN_SIM, or the
// default build's) the tests fail, saying where it was looked for.

import { spawn, type ChildProcess } from 'node:child_process'
import { existsSync } from 'node:fs'
import { request } from 'node:http'
import { resolve } from 'node:path'
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest'
import { api } from './api'
import { classifyFeedMessage, LiveSubscriptions, mergeLiveUpdate, mergeOddsUpdate, openFeed } from './feed'
import { loadLiveExtras, loadOpeningLines } from './loaders'
import type { Match, MatchListReply, OddsSummary } from './types'

const SIM = process.env.TALVORIN_SIM ?? resolve(__dirname, '../../build/sim/talvorin-sim')

const sim = vi.hoisted(() => ({ port: 0 }))

function httpRequest(method: string, path: string, body: string | null, token: string | null, prefix = '/api/vuvidere') {
  return new Promise<{ status: number; body: string; retryAfter: number | null }>((done, fail) => {
    const headers: Record<string, string> = { Accept: 'application/json' }
    if (body !== null) headers['Content-Type'] = 'application/json'
    if (token) headers.Authorization = `Bearer ${token}`
    const req = request({ host: '127.0.0.1', port: sim.port, method, path: `${prefix}${path}`, headers }, (res) => {
      let text = ''
      res.setEncoding('utf8')
      res.on('data', (chunk: string) => (text += chunk))
      res.on('end', () => {
        const retry = Number(res.headers['retry-after'])
        done({ status: res.statusCode ?? 0, body: text, retryAfter: Number.isInteger(retry) ? retry : null })
      })
    })
    req.on('error', (e) => fail(`request: ${e.message}`))
    req.end(body ?? undefined)
  })
}

vi.mock('./shell', () => ({
  invoke: async (name: string, args: { method: string; path: string; body: string | null; token: string | null }) => {
    if (name === 'get_endpoints') {
      return { apiBase: `http://127.0.0.1:${sim.port}/api/vuvidere`, wsBase: `ws://127.0.0.1:${sim.port}/ws` }
    }
    if (name === 'api_request') return httpRequest(args.method, args.path, args.body, args.token)
    throw new Error(`unexpected command ${name}`)
  },
}))

let child: ChildProcess | null = null

function startSim(): Promise<number> {
  return new Promise((done, fail) => {
    const proc = spawn(SIM, ['--port', '0', '--seed', '7', '--speed', '30', '--controls'], { stdio: ['ignore', 'pipe', 'inherit'] })
    child = proc
    let out = ''
    proc.on('error', fail)
    proc.on('exit', (code) => fail(new Error(`simulator exited with ${code}`)))
    proc.stdout!.setEncoding('utf8')
    proc.stdout!.on('data', (chunk: string) => {
      out += chunk
      const line = out.split('\n')
      if (line.length < 2) return
      const port = /(\d+)\D*$/.exec(line[0]!)
      if (port) done(Number(port[1]))
      else fail(new Error(`no port on the simulator's first line: ${line[0]}`))
    })
  })
}

async function signIn(): Promise<string> {
  const name = `feed${Date.now() % 1e9}`
  const password = 'secret-feed-pass'
  await api('POST', '/auth/register', {
    body: {
      username: name,
      nickname: name,
      email: `${name}@example.com`,
      password,
      birthDate: '1990-01-01',
      residenceRegion: 'OTHER',
      termsAccepted: true,
      utmSource: 'desktop-viewer',
      utmMedium: 'desktop-app',
      utmCampaign: 'talvorin-viewer-p1',
    },
  })
  const reply = (await api('POST', '/auth/login', { body: { account: `${name}@example.com`, password } })) as { accessToken: string }
  return reply.accessToken
}

function until(check: () => boolean, timeoutMs: number): Promise<void> {
  return new Promise((done, fail) => {
    const started = Date.now()
    const poll = setInterval(() => {
      if (check()) {
        clearInterval(poll)
        done()
      } else if (Date.now() - started > timeoutMs) {
        clearInterval(poll)
        fail(new Error('timed out'))
      }
    }, 50)
  })
}

const sleep = (ms: number) => new Promise((done) => setTimeout(done, ms))

describe('live feed against the simulated service', () => {
  let token = ''
  let live: Match[] = []

  beforeAll(async () => {
    if (!existsSync(SIM)) throw new Error(`talvorin-sim not found at ${SIM}: build it (scripts/build) or name it in TALVORIN_SIM`)
    sim.port = await startSim()
    token = await signIn()
    const list = (await api('GET', '/matches?status=IN_PLAY&pageSize=100&pageNum=1', { token })) as MatchListReply
    live = list.records
  }, 30000)

  afterAll(() => {
    child?.removeAllListeners('exit')
    child?.kill()
  })

  it('delivers updates for the subscribed matches that classify and merge', async () => {
    expect(live.length).toBeGreaterThan(0)
    const wanted = live.slice(0, 50)
    const byId = new Map(wanted.map((m) => [m.id, m]))
    const connected = new Set<string>()
    const received: [string, unknown][] = []
    const subs = new LiveSubscriptions({
      onMessage: (id, data) => received.push([id, data]),
      onStatus: (id, up) => (up ? connected.add(id) : connected.delete(id)),
    })
    await subs.sync([...byId.keys()], token)
    await until(() => connected.size === byId.size, 10000)
    expect(subs.connectedCount()).toBe(byId.size)

    // Every frame the service pushes reads as one of the two kinds and merges.
    const summaries = new Map<string, OddsSummary>()
    const kinds = { live: 0, odds: 0, unknown: 0 }
    await until(() => {
      for (const [id, data] of received.splice(0)) {
        expect(byId.has(id)).toBe(true)
        const message = classifyFeedMessage(data)
        kinds[message.kind] += 1
        if (message.kind === 'live') {
          expect(message.data.matchId).toBe(id)
          const next = mergeLiveUpdate(byId.get(id)!, message.data)
          expect([next.id, next.status]).toEqual([id, message.data.status])
          byId.set(id, next)
        } else if (message.kind === 'odds') {
          expect(message.data.matchId).toBe(id)
          summaries.set(id, mergeOddsUpdate(summaries.get(id) ?? null, message.data))
        }
      }
      return kinds.live > 0 && kinds.odds > 0
    }, 30000)
    expect(kinds.unknown).toBe(0)
    const lines = [...summaries.values()].filter((s) => s.ah !== null || s.ou !== null)
    expect(lines.length).toBeGreaterThan(0)
    expect(lines.every((s) => typeof s.at === 'number')).toBe(true)

    // After unsubscribing everything the feed falls silent.
    await subs.sync([], token)
    await sleep(500)
    received.length = 0
    await sleep(3000)
    expect(received).toEqual([])
    subs.dispose()
  }, 60000)

  it('reconnects after the service drops it and subscribes the whole list again', async () => {
    const ids = live.slice(0, 10).map((m) => m.id)
    const status: [string, boolean][] = []
    const received: string[] = []
    const subs = new LiveSubscriptions({
      onMessage: (id) => received.push(id),
      onStatus: (id, up) => status.push([id, up]),
    })
    await subs.sync(ids, token)
    await until(() => subs.connectedCount() === ids.length, 10000)
    const dropped = await httpRequest('POST', '/__control/feed/drop', '{}', null, '')
    expect(dropped.status).toBe(200)
    await until(() => subs.connectedCount() === 0, 5000)
    const droppedAt = Date.now()
    received.length = 0
    status.length = 0
    await until(() => subs.connectedCount() === ids.length, 10000)
    // The first back-off step is 2 s.
    expect(Date.now() - droppedAt).toBeGreaterThan(1500)
    expect(status).toEqual(ids.map((id) => [id, true]))
    await until(() => received.length > 0, 30000)
    expect(received.every((id) => ids.includes(id))).toBe(true)
    subs.dispose()
  }, 60000)

  it('stops for good when the service refuses the token', async () => {
    const status: boolean[] = []
    const feed = openFeed('not-a-valid-token', () => {}, (up) => status.push(up))
    await until(() => status.length > 0 && status.at(-1) === false, 10000)
    // Long enough for the first reconnect (2 s) had the client not stopped.
    await sleep(3000)
    expect(status.filter((up) => !up)).toHaveLength(1)
    feed.close()
  }, 20000)

  it('reads opening lines and live extras of a live match', async () => {
    const id = live[0]!.id
    const lines = await loadOpeningLines(id, token)
    expect(lines.ah ?? lines.ou).not.toBeNull()
    const extras = await loadLiveExtras(id, token)
    expect(Array.isArray(extras.events)).toBe(true)
    expect(extras.events.length).toBeLessThanOrEqual(8)
  }, 20000)
})
