// The two bridge commands of the shell, through the real app: endpoint
// resolution from TALVOR_API_BASE as the process sees it, and app_restart.
import { describe, it } from 'node:test'
import assert from 'node:assert/strict'
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import { buildSetting, startApp, waitFor } from './lib/harness.mjs'

const serviceHost = buildSetting('TALVORIN_SERVICE_HOST')
const webHost = `www.${buildSetting('TALVORIN_WEB_DOMAINS').split(';')[0]}`

describe('get_endpoints', () => {
  const cases = [
    ['unset', null, { apiBase: `http://${serviceHost}/api/vuvidere`, wsBase: `ws://${serviceHost}/ws` }],
    [
      'an https base ending in "/"',
      'https://feed.example:8443/api/vuvidere/',
      { apiBase: 'https://feed.example:8443/api/vuvidere/', wsBase: 'wss://feed.example:8443/ws' },
    ],
    ['empty', '', { apiBase: '', wsBase: `wss://${webHost}/ws` }],
    ['without "://"', 'feed.example/api', { apiBase: 'feed.example/api', wsBase: `wss://${webHost}/ws` }],
    ['a capitalised scheme', 'HTTPS://feed.example/api', { apiBase: 'HTTPS://feed.example/api', wsBase: 'ws://feed.example/ws' }],
  ]
  for (const [name, value, expected] of cases) {
    it(`resolves TALVOR_API_BASE ${name}`, async () => {
      const app = await startApp({ sim: false, env: { TALVOR_API_BASE: value } })
      try {
        const reply = await app.invoke('get_endpoints')
        assert.deepEqual(reply, { ok: true, value: expected })
        // Keys in the documented order, as the page sees them.
        const keys = await app.browser.execute(() => window.__shell.invoke('get_endpoints').then((v) => Object.keys(v)))
        assert.deepEqual(keys, ['apiBase', 'wsBase'])
      } finally {
        await app.close()
      }
    })
  }
})

describe('app_restart', () => {
  it('starts a new process and the old one exits with status 0', async () => {
    const app = await startApp({ sim: false })
    try {
      const [original] = app.appProcesses()
      assert.ok(original, 'the app process is found')
      // The reply may never arrive: the page goes away with its process.
      await app.invokeToLeave('app_restart')
      const status = await waitFor(() => app.exitStatus() !== null && app.exitStatus() + 1, {
        timeout: 15_000,
        message: 'the old process to exit',
      })
      assert.equal(status - 1, 0)
      const successor = await waitFor(() => app.appProcesses().find((pid) => pid !== original), {
        timeout: 15_000,
        message: 'the new process',
      })
      assert.ok(successor > 0)
    } finally {
      await app.close()
    }
  })

  it('hands the new process the standard streams and the environment of the old one', async () => {
    // Standard input is a file here, so an inherited one cannot pass for /dev/null.
    const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'talvorin-restart-'))
    const input = path.join(scratch, 'input.txt')
    fs.writeFileSync(input, 'kept open\n')
    const app = await startApp({ sim: false, env: { TALVORIN_E2E_STDIN: input, TALVORIN_RESTART_PROBE: '是' } })
    const streams = (pid) => [0, 1, 2].map((fd) => fs.readlinkSync(`/proc/${pid}/fd/${fd}`))
    const environment = (pid) => fs.readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0').filter(Boolean).sort()
    try {
      const [original] = app.appProcesses()
      assert.ok(original, 'the app process is found')
      const before = { streams: streams(original), environment: environment(original) }
      assert.equal(before.streams[0], input)
      assert.ok(before.environment.includes('TALVORIN_RESTART_PROBE=是'))
      await app.invokeToLeave('app_restart')
      // The old process exits only after the new one has been started (exec included).
      await waitFor(() => app.exitStatus() !== null, { timeout: 15_000, message: 'the old process to exit' })
      const successor = await waitFor(() => app.appProcesses().find((pid) => pid !== original), {
        timeout: 15_000,
        message: 'the new process',
      })
      assert.deepEqual(streams(successor), before.streams)
      assert.deepEqual(environment(successor), before.environment)
    } finally {
      await app.close()
      fs.rmSync(scratch, { recursive: true, force: true })
    }
  })
})
