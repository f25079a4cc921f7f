// Goal alerts that reach the desktop, in the real app against talvorin-sim:
// with no Chinese voice in the web view the goal is spoken in Mandarin by the
// shell (ALSA writes the audio to a file here, which must not be silent), and
// with the main window not focused a desktop notification goes to the session
// bus's notification service (a stand-in that records it); clicking it brings
// the main window forward with the match selected.
import { after, before, test } from 'node:test'
import assert from 'node:assert/strict'
import { execFile, spawn } from 'node:child_process'
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import readline from 'node:readline'
import { promisify } from 'node:util'
import { startApp, waitFor } from './lib/harness.mjs'
import { signIn } from './frame_helpers.mjs'

const run = promisify(execFile)
const build = process.env.TALVORIN_BUILD_DIR
const SPEECH_RATE_HZ = 22050

let service
const notices = []
let audioDir

before(async () => {
  // The default ALSA device of this (throw-away) home writes raw samples to a
  // file per sample rate; the Mandarin voice speaks at 22050 Hz.
  audioDir = fs.mkdtempSync(path.join(os.tmpdir(), 'talvorin-audio-'))
  fs.writeFileSync(
    path.join(os.homedir(), '.asoundrc'),
    `pcm.!default {\n  type file\n  slave.pcm "null"\n  file "${audioDir}/out-%r.raw"\n  format "raw"\n}\n`,
  )
  service = spawn(path.join(build, 'shell/talvorin-test-notifications'), [], { stdio: ['ignore', 'pipe', 'inherit'] })
  const ready = new Promise((resolve, reject) => {
    service.once('exit', (code) => reject(new Error(`the notification service exited (${code})`)))
    readline.createInterface({ input: service.stdout }).on('line', (line) => {
      const record = JSON.parse(line)
      if (record.ready) resolve()
      else notices.push(record)
    })
  })
  await ready
})

after(() => {
  service?.kill()
  fs.rmSync(path.join(os.homedir(), '.asoundrc'), { force: true })
  fs.rmSync(audioDir, { recursive: true, force: true })
})

async function inPlayMatch(sim) {
  const login = await fetch(`${sim.apiBase}/auth/login`, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify({ account: 'demo', password: 'demo1234' }),
  }).then((r) => r.json())
  const list = await fetch(`${sim.apiBase}/matches?status=IN_PLAY&pageSize=100&pageNum=1`, {
    headers: { authorization: `Bearer ${login.data.accessToken}` },
  }).then((r) => r.json())
  return list.data.records.find((m) => m.statusShort === '1H' || m.statusShort === '2H')
}

const activeRow = (app) => app.browser.execute(() => document.querySelector('.trow.active')?.dataset.id ?? null)

async function soxStat(file) {
  const { stderr } = await run('sox', ['-t', 'raw', '-r', String(SPEECH_RATE_HZ), '-e', 'signed', '-b', '16', '-c', '1', file, '-n', 'stat'])
  return {
    seconds: Number(stderr.match(/Length \(seconds\):\s+([\d.]+)/)[1]),
    rms: Number(stderr.match(/RMS\s+amplitude:\s+([\d.]+)/)[1]),
  }
}

test('a goal is spoken in Mandarin by the shell and shown as a desktop notification that selects its match', async () => {
  const app = await startApp()
  try {
    const match = await inPlayMatch(app.sim)
    assert.ok(match, 'the sim has a match in play')
    const home = match.homeTeamNameI18n || match.homeTeamName
    const away = match.awayTeamNameI18n || match.awayTeamName
    // Speech on, chime off (the web view's own audio would use the same device), only this match.
    await app.browser.execute((id) => {
      localStorage.setItem('aa-goal-alert', JSON.stringify({ sound: false, voice: true, scope: 'pinned', notify: true }))
      localStorage.setItem('aa-pinned-matches', JSON.stringify([id]))
    }, match.id)
    await signIn(app)
    await waitFor(() => app.browser.execute((id) => !!document.querySelector(`.trow[data-id="${id}"]`), match.id), {
      timeout: 30_000,
      message: 'the pinned match on the board',
    })
    const voices = await app.browser.execute(() => speechSynthesis.getVoices().map((v) => v.lang))
    assert.ok(!voices.some((lang) => /^(zh|cmn)/i.test(lang)), `the web view offers no Chinese voice: ${voices}`)

    // Another match selected, and the focus on another window of the app.
    await app.browser.execute((id) => document.querySelector(`.trow:not([data-id="${id}"]) .c-league`).click(), match.id)
    await waitFor(async () => ![null, match.id].includes(await activeRow(app)), { message: 'another match selected' })
    assert.ok((await app.invoke('webview.create_window', { label: 'widget', url: 'index.html?view=widget', title: 'widget', width: 320, height: 240 })).ok)
    assert.ok((await app.invoke('window.set_focus', { label: 'widget' })).ok)
    await waitFor(async () => (await app.invoke('window.is_focused', { label: 'main' })).value === false, {
      message: 'the main window to lose the focus',
    })

    const goal = await app.sim.control(`matches/${match.id}/goal`, { side: 'home' })
    assert.equal(goal.body.code, 0, JSON.stringify(goal.body))

    const notice = await waitFor(() => notices.find((n) => n.summary === `进球！${home}`), { timeout: 30_000, message: 'the notification' })
    const literal = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')
    assert.match(notice.body, new RegExp(`^${literal(home)} \\d+ : \\d+ ${literal(away)}(（\\d+′）)?$`))
    assert.equal(notice.app, 'TALVORIN')
    assert.equal(notice.desktopEntry, 'com.talvorin.viewer')

    // The goal's sentence is several seconds of speech; wait for 1.5 s of it.
    const audio = path.join(audioDir, `out-${SPEECH_RATE_HZ}.raw`)
    await waitFor(() => fs.existsSync(audio) && fs.statSync(audio).size >= SPEECH_RATE_HZ * 2 * 1.5, { timeout: 20_000, message: 'the spoken goal' })
    const { seconds, rms } = await soxStat(audio)
    assert.ok(seconds >= 1.5, `${seconds} s of speech`)
    assert.ok(rms > 0.01, `the speech is not silent (RMS ${rms})`)

    await run('gdbus', ['call', '--session', '--dest', 'org.freedesktop.Notifications', '--object-path',
      '/org/freedesktop/Notifications', '--method', 'com.talvorin.test.Notifications.Click', String(notice.id)])
    await waitFor(async () => (await app.invoke('window.is_focused', { label: 'main' })).value === true, {
      message: 'the main window to come forward',
    })
    await waitFor(async () => (await activeRow(app)) === match.id, { message: 'the goal match selected' })
    await app.screenshot('desktop-alerts-selected')
  } finally {
    await app.close()
  }
})
