// The updater end to end: the built app, copied into a temporary installation
// tree, checks a loopback update server of this test, downloads a release
// signed with a key made here (minisign), installs it, and restarts into it.
import assert from 'node:assert/strict'
import { execFileSync, spawn } from 'node:child_process'
import fs from 'node:fs'
import http from 'node:http'
import os from 'node:os'
import path from 'node:path'
import readline from 'node:readline'
import { after, before, test } from 'node:test'

const built = path.resolve(process.env.TALVORIN_APP ?? path.join(process.env.TALVORIN_BUILD_DIR ?? 'build', 'shell/talvorin-viewer'))
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'talvorin-updater-e2e-'))
const installRoot = path.join(scratch, 'opt', 'talvorin')
const installedExe = path.join(installRoot, 'talvorin-viewer')

// The installation: the app tree (the executable carries everything it needs)
// and the marker that makes it replaceable.
fs.mkdirSync(installRoot, { recursive: true })
fs.copyFileSync(built, installedExe)
fs.chmodSync(installedExe, 0o755)
fs.writeFileSync(path.join(installRoot, '.talvorin-install'), 'TALVORIN\n')
const originalBytes = fs.readFileSync(installedExe)
process.env.TALVORIN_APP = installedExe
const { startApp, waitFor } = await import('./lib/harness.mjs')

// The release 0.2.0: a tree whose executable records that it ran.
const updatedFile = path.join(scratch, 'updated-ran')
const releaseDir = path.join(scratch, 'release')
fs.mkdirSync(path.join(releaseDir, 'talvorin'), { recursive: true })
const newProgram = '#!/bin/sh\necho "0.2.0 $0" > "$TALVORIN_E2E_UPDATED"\n'
fs.writeFileSync(path.join(releaseDir, 'talvorin', 'talvorin-viewer'), newProgram, { mode: 0o755 })
fs.writeFileSync(path.join(releaseDir, 'talvorin', '.talvorin-install'), 'TALVORIN\n')
const archivePath = path.join(scratch, 'talvorin.tar.gz')
execFileSync('tar', ['-czf', archivePath, '-C', releaseDir, 'talvorin'])
const archive = fs.readFileSync(archivePath)
const simReleases = path.join(scratch, 'sim-releases')
fs.mkdirSync(simReleases)
fs.copyFileSync(archivePath, path.join(simReleases, 'talvorin-0.2.0.tar.gz'))

const pub = path.join(scratch, 'key.pub')
const sec = path.join(scratch, 'key.sec')
execFileSync('minisign', ['-G', '-W', '-p', pub, '-s', sec], { stdio: 'ignore' })
const sigPath = path.join(scratch, 'talvorin.tar.gz.minisig')
execFileSync('minisign', ['-S', '-s', sec, '-m', archivePath, '-x', sigPath, '-t', `timestamp:${Math.floor(Date.now() / 1000)}\tversion:0.2.0`], {
  stdio: 'ignore',
})
const signature = fs.readFileSync(sigPath).toString('base64')

// The update server: what it answers is set per test.
const replies = new Map()
const server = http.createServer((request, response) => {
  const reply = replies.get(request.url)
  if (!reply) {
    response.writeHead(404).end('not found')
  } else if (reply === 'stall') {
    // never answers
  } else if (reply.pieces) {
    // Many small writes, each its own chunk on the receiving side.
    response.writeHead(200, { 'content-length': reply.bytes.length })
    const size = Math.ceil(reply.bytes.length / reply.pieces)
    let offset = 0
    const next = () => {
      if (offset >= reply.bytes.length) return response.end()
      response.write(reply.bytes.subarray(offset, offset + size))
      offset += size
      setTimeout(next, 2)
    }
    next()
  } else {
    response.writeHead(200, { 'content-length': reply.length }).end(reply)
  }
})
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve))
const origin = `http://127.0.0.1:${server.address().port}`
const manifestPath = '/update/viewer-cn/manifest.json'
const archiveUrlPath = '/files/talvorin.tar.gz'
const platform = `linux-${os.arch() === 'arm64' ? 'aarch64' : 'x86_64'}`

function publish(body) {
  replies.set(manifestPath, Buffer.from(typeof body === 'string' ? body : JSON.stringify(body)))
}
function publishRelease(bytes) {
  publish({
    version: '0.2.0',
    notes: '修复若干问题',
    pub_date: '2026-12-14T09:30:00Z',
    platforms: { [platform]: { url: origin + archiveUrlPath, signature } },
  })
  replies.set(archiveUrlPath, bytes)
}

let session
before(async () => {
  session = await startApp({
    sim: false,
    env: {
      TALVORIN_UPDATE_BASE: `${origin}/update/viewer-cn`,
      TALVORIN_UPDATER_PUBKEY: pub,
      TALVORIN_E2E_UPDATED: updatedFile,
    },
  })
})

after(async () => {
  await session?.close()
  server.closeAllConnections()
  server.close()
  fs.rmSync(scratch, { recursive: true, force: true })
})

test('bad manifests reject the check with a clear error', async () => {
  for (const [body, timeout, expected] of [
    ['<html>502 Bad Gateway</html>', 20000, 'manifest: the reply is not JSON: '],
    ['{"version":"0.2.0"}', 20000, 'the `url` field was not set on the updater response'],
    [{ version: '0.2.0', platforms: {} }, 20000, `the platform \`${platform}\` was not found in the response \`platforms\` object`],
    ['stall', 1500, 'request: '],
  ]) {
    if (body === 'stall') replies.set(manifestPath, 'stall')
    else publish(body)
    const outcome = await session.invoke('updater.check', { timeout })
    assert.equal(outcome.ok, false)
    assert.ok(outcome.error.startsWith(expected), outcome.error)
  }
  publish({ version: '0.1.2', url: origin + archiveUrlPath, signature })
  assert.deepEqual(await session.invoke('updater.check', { timeout: 20000 }), { ok: true, value: null })
})

test('a check time-out must be a whole number of milliseconds from 1 to 600000', async () => {
  publish({ version: '0.2.0', url: origin + archiveUrlPath, signature })
  for (const [timeout, shown] of [
    [0, 'integer `0`'],
    [-5, 'integer `-5`'],
    [600001, 'integer `600001`'],
    [1.5, 'floating point `1.5`'],
  ]) {
    assert.deepEqual(await session.invoke('updater.check', { timeout }), {
      ok: false,
      error: `invalid args \`timeout\` for command \`updater.check\`: invalid value: ${shown}, expected an integer from 1 to 600000`,
    })
  }
})

test('a tampered archive is refused and nothing is installed', async () => {
  const tampered = Buffer.from(archive)
  tampered[tampered.length >> 1] ^= 0xff
  publishRelease(tampered)
  const check = await session.invoke('updater.check', { timeout: 20000 })
  assert.equal(check.ok, true, check.error)
  const install = await session.invoke('updater.download_and_install', { rid: check.value.rid, channel: 'updater://progress/t' })
  assert.deepEqual(install, { ok: false, error: 'signature: the update archive does not match its signature' })
  assert.ok(fs.readFileSync(installedExe).equals(originalBytes))
  assert.deepEqual(fs.readdirSync(path.dirname(installRoot)), ['talvorin'])
  await session.invoke('resources.close', { rid: check.value.rid })
})

test('a download in many chunks reports progress at most 20 times a second, every byte counted', async () => {
  const bytes = Buffer.alloc(3 << 20, 7) // not the signed archive: refused after the download
  publish({ version: '0.2.0', platforms: { [platform]: { url: origin + archiveUrlPath, signature } } })
  replies.set(archiveUrlPath, { bytes, pieces: 300 })
  const check = await session.invoke('updater.check', { timeout: 20000 })
  assert.equal(check.ok, true, check.error)
  const channel = 'updater://progress/flood'
  await session.browser.execute((channel) => {
    window.__floodEvents = []
    return window.__shell.listen(channel, (message) => window.__floodEvents.push(message.payload))
  }, channel)
  const started = Date.now()
  const install = await session.invoke('updater.download_and_install', { rid: check.value.rid, channel })
  const elapsed = Date.now() - started
  assert.deepEqual(install, { ok: false, error: 'signature: the update archive does not match its signature' })
  const events = await waitFor(async () => {
    const seen = await session.browser.execute(() => window.__floodEvents)
    return seen.at(-1)?.event === 'Finished' ? seen : null
  })
  const progress = events.filter((e) => e.event === 'Progress')
  assert.equal(progress.reduce((sum, e) => sum + e.data.chunkLength, 0), bytes.length)
  // One report per 50 ms at most, plus the first and the last.
  assert.ok(progress.length <= 2 + elapsed / 50, `${progress.length} reports in ${elapsed} ms`)
  await session.invoke('resources.close', { rid: check.value.rid })
  replies.delete(archiveUrlPath)
})

test('check, download with progress, install, and restart into the new version', async () => {
  try {
    await installAndRestart()
  } finally {
    await session.close()
    session = null
  }
})

async function installAndRestart() {
  publishRelease(archive)
  const check = await session.invoke('updater.check', { timeout: 20000 })
  assert.equal(check.ok, true, check.error)
  const { rid, ...info } = check.value
  assert.deepEqual(info, { version: '0.2.0', currentVersion: '0.1.2', date: '2026-12-14T09:30:00Z', body: '修复若干问题' })

  const channel = `updater://progress/${rid}`
  await session.browser.execute((channel) => {
    window.__updaterEvents = []
    return window.__shell.listen(channel, (message) => window.__updaterEvents.push(message.payload))
  }, channel)
  const install = await session.invoke('updater.download_and_install', { rid, channel })
  assert.deepEqual(install, { ok: true, value: null })

  const events = await waitFor(async () => {
    const seen = await session.browser.execute(() => window.__updaterEvents)
    return seen.at(-1)?.event === 'Finished' ? seen : null
  })
  assert.deepEqual(events[0], { event: 'Started', data: { contentLength: archive.length } })
  const progress = events.slice(1, -1)
  assert.ok(progress.length >= 1)
  assert.ok(progress.every((e) => e.event === 'Progress'))
  assert.equal(progress.reduce((sum, e) => sum + e.data.chunkLength, 0), archive.length)

  assert.equal(fs.readFileSync(installedExe, 'utf8'), newProgram)
  assert.deepEqual(fs.readdirSync(path.dirname(installRoot)), ['talvorin'])

  // The app exits after starting the installed executable: the new version.
  await session.invokeToLeave('process.restart')
  const ran = await waitFor(() => fs.existsSync(updatedFile) && fs.readFileSync(updatedFile, 'utf8'), {
    timeout: 15000,
    message: 'the new version to start',
  })
  assert.equal(ran.trim(), `0.2.0 ${installedExe}`)
}

const simBinary = process.env.TALVORIN_SIM ?? path.join(process.env.TALVORIN_BUILD_DIR ?? 'build', 'sim/talvorin-sim')

// The simulated service's update server signs what it publishes with the
// secret key it is given; the app trusts the matching public key.
async function startSim() {
  const child = spawn(simBinary, ['--port', '0', '--controls', '--update-dir', simReleases, '--update-key', sec], {
    stdio: ['ignore', 'pipe', 'inherit'],
  })
  const port = await new Promise((resolve, reject) => {
    readline.createInterface({ input: child.stdout }).once('line', (line) => resolve(Number(line.trim())))
    child.once('exit', (code) => reject(new Error(`talvorin-sim exited (${code})`)))
  })
  const simOrigin = `http://127.0.0.1:${port}`
  const control = async (urlPath, body) => {
    const response = await fetch(simOrigin + urlPath, { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify(body) })
    return response.json()
  }
  return { child, simOrigin, control }
}

test('a release published by the simulated service installs', { skip: !fs.existsSync(simBinary) && 'talvorin-sim is not built' }, async () => {
  // A fresh installation of the built app.
  fs.rmSync(installRoot, { recursive: true, force: true })
  fs.mkdirSync(installRoot, { recursive: true })
  fs.copyFileSync(built, installedExe)
  fs.chmodSync(installedExe, 0o755)
  fs.writeFileSync(path.join(installRoot, '.talvorin-install'), 'TALVORIN\n')

  const sim = await startSim()
  try {
    session = await startApp({
      sim: false,
      env: { TALVORIN_UPDATE_BASE: `${sim.simOrigin}/update/viewer-cn`, TALVORIN_UPDATER_PUBKEY: pub },
    })
    // Nothing published yet: no update.
    assert.deepEqual(await session.invoke('updater.check', { timeout: 20000 }), { ok: true, value: null })

    const published = await sim.control('/__control/update/publish', { version: '0.2.0', notes: '模拟发布', targets: [platform] })
    assert.equal(published.code, 0, JSON.stringify(published))
    const check = await session.invoke('updater.check', { timeout: 20000 })
    assert.equal(check.ok, true, check.error)
    assert.equal(check.value.version, '0.2.0')
    assert.equal(check.value.body, '模拟发布')
    const install = await session.invoke('updater.download_and_install', { rid: check.value.rid, channel: 'updater://progress/sim' })
    assert.deepEqual(install, { ok: true, value: null })
    assert.equal(fs.readFileSync(installedExe, 'utf8'), newProgram)
  } finally {
    await session?.close()
    session = null
    sim.child.kill('SIGTERM')
  }
})
