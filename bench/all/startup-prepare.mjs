// Prepares a signed-in profile for the start-up rounds, as a user leaves one:
// through the real app (WebDriver, the end-to-end harness) against the running
// sim, it signs in when the keyring holds no session yet, waits until the board
// has listed matches and stored its list copy, and, with --widget, opens the
// score widget with the header button (so the next start re-opens it).
// The keyring is the caller's (one private keyring for every round); the
// profile's web storage lives under the XDG directories given.
//
//   node startup-prepare.mjs PROFILE_DIR API_BASE [--widget]
//
// Prints one JSON line: {"profile", "listCopy": matches in the stored copy,
// "widget": the stored flag, "tokenLoadMs": five timings of the keyring read
// that every start waits for before it shows the board, taken in the page}.
import fs from 'node:fs'
import path from 'node:path'
import { startApp, waitFor } from '../../tests/e2e/lib/harness.mjs'
import { click, signIn, storedSession } from '../../tests/e2e/frame_helpers.mjs'

const [profile, apiBase] = process.argv.slice(2)
const widget = process.argv.includes('--widget')
if (!profile || !apiBase) {
  console.error('usage: node startup-prepare.mjs PROFILE_DIR API_BASE [--widget]')
  process.exit(2)
}
const dirs = Object.fromEntries(['data', 'config', 'cache'].map((d) => [d, path.join(profile, d)]))
for (const dir of Object.values(dirs)) fs.mkdirSync(dir, { recursive: true })

const app = await startApp({
  sim: false,
  env: { TALVOR_API_BASE: apiBase, XDG_DATA_HOME: dirs.data, XDG_CONFIG_HOME: dirs.config, XDG_CACHE_HOME: dirs.cache },
})
try {
  // Restoring shows the board or the sign-in form; only the latter needs a sign-in.
  await waitFor(() => app.browser.execute(() => !!document.querySelector('.account-name, input[name="account"]')), {
    timeout: 20_000,
    message: 'the restored session or the sign-in form',
  })
  if (!(await storedSession(app))) await signIn(app)
  const listed = () =>
    app.browser.execute(() => {
      try {
        return JSON.parse(localStorage.getItem('aa-board-cache') ?? 'null')?.matches?.length ?? 0
      } catch {
        return 0
      }
    })
  await waitFor(listed, { timeout: 60_000, message: 'the stored list copy' })
  if (widget) {
    const main = await app.browser.getWindowHandle()
    await click(app, '.open-widget')
    await app.switchTo('widget')
    await app.browser.switchToWindow(main)
    await waitFor(() => app.browser.execute(() => localStorage.getItem('aa-widget-open') === '1'), {
      message: 'the stored widget flag',
    })
  }
  const flag = await app.browser.execute(() => localStorage.getItem('aa-widget-open'))
  const tokenLoadMs = await app.browser.execute(async () => {
    const times = []
    for (let i = 0; i < 5; i++) {
      const t = performance.now()
      await window.__shell.invoke('token_load', { account: 'session' })
      times.push(Math.round(performance.now() - t))
    }
    return times
  })
  console.log(JSON.stringify({ profile, listCopy: await listed(), widget: flag, tokenLoadMs }))
} finally {
  await app.close()
}
