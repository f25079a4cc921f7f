// Updates through the frame in the real app: the forced-update gate raised by
// the sim's minVersion, and an update installed from the settings view
// ("检查更新" → "下载并安装 v0.2.0" → progress → "立即重启"), signed by the sim
// with a key made here, into a copy of the built app, restarting into it.
import { after, before, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { execFileSync, spawn } from 'node:child_process'
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import readline from 'node:readline'

const built = path.resolve(process.env.TALVORIN_APP ?? path.join(process.env.TALVORIN_BUILD_DIR ?? 'build', 'shell/talvorin-viewer'))
const simBinary = process.env.TALVORIN_SIM ?? path.join(process.env.TALVORIN_BUILD_DIR ?? 'build', 'sim/talvorin-sim')
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'talvorin-frame-update-'))

// The installation the updater may replace: the app and its marker file.
const installRoot = path.join(scratch, 'opt', 'talvorin')
const installedExe = path.join(installRoot, 'talvorin-viewer')
fs.mkdirSync(installRoot, { recursive: true })
fs.copyFileSync(built, installedExe)
fs.chmodSync(installedExe, 0o755)
fs.writeFileSync(path.join(installRoot, '.talvorin-install'), 'TALVORIN\n')
process.env.TALVORIN_APP = installedExe
const { startApp, waitFor } = await import('./lib/harness.mjs')
const { click, signIn, textOf, waitForText } = await import('./frame_helpers.mjs')

// Release 0.2.0: a tree whose executable records that it ran, and which version it is.
const updatedFile = path.join(scratch, 'updated-ran')
const releaseTree = path.join(scratch, 'release-tree')
const releases = path.join(scratch, 'releases')
fs.mkdirSync(path.join(releaseTree, 'talvorin'), { recursive: true })
fs.mkdirSync(releases)
const newProgram = '#!/bin/sh\necho "0.2.0 $0" > "$TALVORIN_E2E_UPDATED"\n'
fs.writeFileSync(path.join(releaseTree, 'talvorin', 'talvorin-viewer'), newProgram, { mode: 0o755 })
fs.writeFileSync(path.join(releaseTree, 'talvorin', '.talvorin-install'), 'TALVORIN\n')
// Incompressible padding, so the download reports progress more than once.
fs.writeFileSync(path.join(releaseTree, 'talvorin', 'payload.bin'), Buffer.from(Array.from({ length: 3 << 20 }, () => (Math.random() * 256) | 0)))
execFileSync('tar', ['-czf', path.join(releases, 'talvorin-0.2.0.tar.gz'), '-C', releaseTree, 'talvorin'])

const publicKey = path.join(scratch, 'key.pub')
const secretKey = path.join(scratch, 'key.sec')
execFileSync('minisign', ['-G', '-W', '-p', publicKey, '-s', secretKey], { stdio: 'ignore' })

let sim
let origin

async function control(urlPath, body) {
  const reply = await fetch(origin + '/__control' + urlPath, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify(body),
  })
  const envelope = await reply.json()
  assert.equal(envelope.code, 0, `${urlPath}: ${envelope.message}`)
  return envelope.data
}

function startUpdatingApp() {
  return startApp({
    sim: false,
    env: {
      TALVOR_API_BASE: `${origin}/api/vuvidere`,
      TALVORIN_UPDATE_BASE: `${origin}/update/viewer-cn`,
      TALVORIN_UPDATER_PUBKEY: publicKey,
      TALVORIN_E2E_UPDATED: updatedFile,
    },
  })
}

before(async () => {
  sim = spawn(simBinary, ['--port', '0', '--controls', '--update-dir', releases, '--update-key', secretKey], {
    stdio: ['ignore', 'pipe', 'inherit'],
  })
  const first = await new Promise((resolve, reject) => {
    readline.createInterface({ input: sim.stdout }).once('line', resolve)
    sim.once('exit', (code) => reject(new Error(`talvorin-sim exited (${code})`)))
  })
  origin = `http://127.0.0.1:${Number(first.match(/\d+/)[0])}`
})

after(() => {
  sim?.kill('SIGTERM')
  fs.rmSync(scratch, { recursive: true, force: true })
})

describe('forced update', () => {
  let app
  after(async () => {
    await app?.close()
  })

  it('a minVersion above the running version raises the gate naming the offered version', async () => {
    await control('/update/min-version', { minVersion: '0.2.0' })
    await control('/update/publish', { version: '0.3.0', notes: '数据口径升级' })
    app = await startUpdatingApp()
    await signIn(app)
    // The start-up check runs 15 s after the session is restored.
    await waitFor(async () => (await textOf(app, '.gate h3')) === '必须升级', { timeout: 40_000, message: 'the gate' })
    assert.equal(await textOf(app, '.gate p'), '当前版本过旧（需 ≥ v0.3.0），旧版数据口径已失效。请升级后继续使用。')
    assert.equal(await textOf(app, '.gate button'), '立即升级')
    await app.screenshot('frame-forced-update')

    // Nothing behind the gate can be reached. WebKitWebDriver refuses this
    // click ("element not interactable", which WebdriverIO also logs).
    await app.browser
      .$('nav button:nth-child(3)')
      .then((b) => b.click())
      .catch(() => {})
    assert.equal(await textOf(app, '.settings'), null)
  })
})

describe('installing from the settings view', () => {
  let app
  after(async () => {
    await app?.close()
  })

  it('checks, downloads with progress, installs without restarting, then restarts into the new version', async () => {
    await control('/update/min-version', { minVersion: '0.1.0' })
    await control('/update/publish', { version: '0.2.0', notes: '修复比分刷新\n新增小窗' })
    app = await startUpdatingApp()
    // Restored from the keyring of the previous session.
    await waitFor(async () => (await textOf(app, '.account-name')) === 'demo', { timeout: 20_000, message: 'the restored session' })
    await click(app, 'nav button:nth-child(3)')
    await waitForText(app, '软件更新')

    await click(app, 'button.check')
    await waitFor(async () => (await textOf(app, 'button.install')) === '下载并安装 v0.2.0', { timeout: 30_000, message: 'the offer' })
    assert.equal(await textOf(app, '.notes'), '修复比分刷新\n新增小窗')

    // Record every progress text the section shows while it installs.
    await app.browser.execute(() => {
      window.__progress = []
      new MutationObserver(() => {
        const text = document.querySelector('.progress-text')?.textContent
        if (text && window.__progress.at(-1) !== text) window.__progress.push(text)
      }).observe(document.body, { subtree: true, childList: true, characterData: true })
      return true
    })
    await click(app, 'button.install')
    await waitFor(async () => (await textOf(app, 'button.restart')) === '立即重启', { timeout: 60_000, message: '"立即重启"' })
    assert.equal(await textOf(app, '.status'), '新版本已安装，重启后生效')
    const progress = await app.browser.execute(() => window.__progress)
    assert.ok(progress.length > 0, 'progress was shown')
    for (const text of progress) assert.match(text, /^(\d{1,3}%（\d+\.\d MB）|已下载 \d+\.\d MB|安装中…)$/)
    assert.equal(fs.readFileSync(installedExe, 'utf8'), newProgram)
    assert.equal(fs.existsSync(updatedFile), false, 'installing did not restart by itself')

    // The app ends with this click: the page clicks after the command has answered.
    await app.clickToLeave('button.restart')
    const ran = await waitFor(() => fs.existsSync(updatedFile) && fs.readFileSync(updatedFile, 'utf8'), {
      timeout: 20_000,
      message: 'the new version to start',
    })
    assert.equal(ran.trim(), `0.2.0 ${installedExe}`)
  })
})
