// The self-updating archive through the updater's own install path: a user's
// first install is the archive scripts/package makes of the build under test,
// unpacked; the simulated service publishes that same archive, signed with a
// key made here; the installed app checks, downloads and installs it, and a
// restart runs the executable of the new tree. An archive whose layout or
// installation marker the updater does not accept fails here.
import { after, test } from 'node:test'
import assert from 'node:assert/strict'
import { execFile } from 'node:child_process'
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import { promisify } from 'node:util'

const run = promisify(execFile)
const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../..')
const build = process.env.TALVORIN_BUILD_DIR ?? path.join(root, 'build')
const simBinary = process.env.TALVORIN_SIM ?? path.join(build, 'sim/talvorin-sim')
const platform = `linux-${os.arch() === 'arm64' ? 'aarch64' : 'x86_64'}`
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'talvorin-tarball-update-'))

const { stdout } = await run(path.join(root, 'scripts/package'), ['--tarball-from-build', build, path.join(scratch, 'out')])
const archive = stdout.trim().split('\n').pop()

// The first install, as the archive's README tells a user to do it.
const home = path.join(scratch, 'opt')
fs.mkdirSync(home)
await run('tar', ['-xzf', archive, '-C', home])
const top = 'talvorin-viewer'
const installRoot = path.join(home, top)
const installedExe = path.join(installRoot, 'talvorin-viewer')
// Only in the first install: the update replaces the whole tree.
fs.writeFileSync(path.join(installRoot, 'first-install-only'), '')

const releases = path.join(scratch, 'releases')
fs.mkdirSync(releases)
fs.copyFileSync(archive, path.join(releases, path.basename(archive)))
const pub = path.join(scratch, 'key.pub')
const sec = path.join(scratch, 'key.sec')
await run('minisign', ['-G', '-W', '-p', pub, '-s', sec])

process.env.TALVORIN_APP = installedExe
const { startApp, waitFor } = await import('./lib/harness.mjs')

after(() => fs.rmSync(scratch, { recursive: true, force: true }))

/** Paths of the regular files under `dir`, relative to it, sorted. */
function filesUnder(dir, prefix = '') {
  return fs
    .readdirSync(path.join(dir, prefix), { withFileTypes: true })
    .flatMap((e) => (e.isDirectory() ? filesUnder(dir, path.join(prefix, e.name)) : [path.join(prefix, e.name)]))
    .sort()
}

test('the published archive installs over a first install of itself, and a restart runs the new tree', { skip: !fs.existsSync(simBinary) && 'talvorin-sim is not built' }, async () => {
  const app = await startApp({
    simArgs: ['--update-dir', releases, '--update-key', sec],
    env: (sim) => ({ TALVORIN_UPDATE_BASE: `${sim.origin}/update/viewer-cn`, TALVORIN_UPDATER_PUBKEY: pub }),
  })
  try {
    const published = await app.sim.control('update/publish', { version: '0.2.0', notes: '发布包更新', targets: [platform] })
    assert.equal(published.body.code, 0, JSON.stringify(published.body))
    const check = await app.invoke('updater.check', { timeout: 20000 })
    assert.equal(check.ok, true, check.error)
    assert.equal(check.value.version, '0.2.0')

    const [original] = app.appProcesses()
    assert.ok(original, 'the installed app runs')
    const firstInode = fs.statSync(installedExe).ino
    const install = await app.invoke('updater.download_and_install', { rid: check.value.rid, channel: 'updater://progress/tarball' })
    assert.deepEqual(install, { ok: true, value: null })

    // The installation is now exactly the archive's tree, with nothing left beside it.
    const { stdout: listing } = await run('tar', ['-tzf', archive])
    const archived = listing.split('\n').filter((e) => e && !e.endsWith('/')).map((e) => path.relative(top, e)).sort()
    assert.deepEqual(filesUnder(installRoot), archived)
    assert.notEqual(fs.statSync(installedExe).ino, firstInode)
    assert.deepEqual(fs.readdirSync(home), [top])

    // The restart starts the executable the new tree holds.
    await app.invokeToLeave('process.restart')
    await waitFor(() => app.exitStatus() !== null, { timeout: 15_000, message: 'the old process to exit' })
    const successor = await waitFor(() => app.appProcesses().find((pid) => pid !== original), { timeout: 15_000, message: 'the new process' })
    assert.equal(fs.statSync(`/proc/${successor}/exe`).ino, fs.statSync(installedExe).ino)
  } finally {
    await app.close()
  }
})
