// The Debian package: scripts/package makes it from the build under test (and
// runs desktop-file-validate, appstreamcli and lintian on it); it is unpacked
// into a scratch root with dpkg -x, and the installed executable starts under
// Xvfb and shows the interface, its windows named as the desktop entry says.
// The self-updating archive: the layout the updater installs, and a user's
// first install of it starts too.
import { after, before, test } from 'node:test'
import assert from 'node:assert/strict'
import { execFile } from 'node:child_process'
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import { promisify } from 'node:util'

const run = promisify(execFile)
const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../..')
const build = process.env.TALVORIN_BUILD_DIR ?? path.join(root, 'build')

let scratch
let installed

before(async () => {
  scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'talvorin-package-'))
  const { stdout } = await run(path.join(root, 'scripts/package'), ['--from-build', build, path.join(scratch, 'out')], {
    maxBuffer: 16 << 20,
  })
  const deb = stdout.trim().split('\n').pop()
  assert.match(deb, /talvorin-viewer_\d+\.\d+\.\d+_\w+\.deb$/)
  installed = path.join(scratch, 'root')
  await run('dpkg', ['-x', deb, installed])
  const { stdout: depends } = await run('dpkg-deb', ['-f', deb, 'Depends'])
  // libcurl, espeak-ng, libsodium and libarchive are opened at run time, so
  // the package names them itself.
  for (const library of ['libwebkit2gtk-4.1-0', 'libgtk-3-0', 'libsecret-1-0', 'libcurl4', 'libespeak-ng1', 'libsodium23', 'libarchive13']) {
    assert.match(depends, new RegExp(`\\b${library}\\b`), `the package depends on ${library}`)
  }
})

after(() => {
  if (scratch) fs.rmSync(scratch, { recursive: true, force: true })
})

function desktopEntry() {
  const text = fs.readFileSync(path.join(installed, 'usr/share/applications/com.talvorin.viewer.desktop'), 'utf8')
  return Object.fromEntries(text.split('\n').filter((l) => l.includes('=')).map((l) => [l.slice(0, l.indexOf('=')), l.slice(l.indexOf('=') + 1)]))
}

test('installs the executable, its desktop entry, metainfo and icons', async () => {
  const entry = desktopEntry()
  assert.equal(entry.Exec, 'talvorin-viewer')
  assert.ok(fs.statSync(path.join(installed, 'usr/bin', entry.Exec)).mode & 0o111, 'the executable is executable')
  for (const size of ['32x32', '128x128', '256x256']) {
    const icon = path.join(installed, `usr/share/icons/hicolor/${size}/apps/${entry.Icon}.png`)
    const { stdout } = await run('identify', ['-format', '%wx%h', icon])
    assert.equal(stdout, size)
  }
  await run('desktop-file-validate', [path.join(installed, 'usr/share/applications/com.talvorin.viewer.desktop')])
  await run('appstreamcli', ['validate', '--no-net', path.join(installed, 'usr/share/metainfo/com.talvorin.viewer.metainfo.xml')])
})

test('the installed executable starts and shows the interface in a window of the desktop entry\'s class', async () => {
  // The harness drives whichever executable TALVORIN_APP names.
  process.env.TALVORIN_APP = path.join(installed, 'usr/bin/talvorin-viewer')
  const { startApp } = await import('./lib/harness.mjs')
  const app = await startApp({ sim: false })
  try {
    assert.equal(await app.browser.getTitle(), 'TALVORIN · 实时看盘')
    assert.equal((await app.invoke('app.identifier')).value, 'com.talvorin.viewer')
    const { stdout: tree } = await run('xwininfo', ['-root', '-tree'])
    const line = tree.split('\n').find((l) => l.includes('"TALVORIN · 实时看盘"'))
    assert.ok(line, 'the main window is on the X screen')
    const { stdout: wmClass } = await run('xprop', ['-id', line.trim().split(/\s+/)[0], 'WM_CLASS'])
    const startupClass = desktopEntry().StartupWMClass
    assert.match(wmClass, new RegExp(`"${startupClass}", "${startupClass}"`))
    assert.deepEqual(app.appProcesses().length, 1)
  } finally {
    await app.close()
  }
})

test('the self-updating archive holds one directory with the executable and the installation marker, and starts unpacked', async () => {
  const { stdout } = await run(path.join(root, 'scripts/package'), ['--tarball-from-build', build, path.join(scratch, 'tar')])
  const archive = stdout.trim().split('\n').pop()
  assert.match(archive, /talvorin-viewer-\d+\.\d+\.\d+-linux-\w+\.tar\.gz$/)
  const { stdout: listing } = await run('tar', ['-tzf', archive])
  const entries = listing.trim().split('\n').sort()
  assert.ok(entries.every((e) => e.startsWith('talvorin-viewer/')), 'one top-level directory')
  for (const name of ['talvorin-viewer', '.talvorin-install', 'com.talvorin.viewer.desktop', 'README.txt']) {
    assert.ok(entries.includes(`talvorin-viewer/${name}`), name)
  }
  const home = path.join(scratch, 'opt')
  fs.mkdirSync(home)
  await run('tar', ['-xzf', archive, '-C', home])
  process.env.TALVORIN_APP = path.join(home, 'talvorin-viewer/talvorin-viewer')
  const { startApp } = await import('./lib/harness.mjs?tarball')
  const app = await startApp({ sim: false })
  try {
    assert.equal(await app.browser.getTitle(), 'TALVORIN · 实时看盘')
    assert.equal(app.appProcesses().length, 1)
  } finally {
    await app.close()
  }
})
