// Used by scripts/demo without a display: starts the app against talvorin-sim
// through the end-to-end harness, signs in as the demo user, selects a live
// match and saves screenshots of the board and, when it opens, the widget.
import { startApp, waitFor } from './lib/harness.mjs'
import { click, signIn, textOf } from './frame_helpers.mjs'

const app = await startApp()
try {
  await signIn(app)
  const first = await waitFor(
    () => app.browser.execute(() => document.querySelector('.trow .c-status.status-live')?.closest('.trow')?.dataset.id ?? null),
    { timeout: 30_000, message: 'a live match on the board' },
  )
  await click(app, `.trow[data-id="${first}"] .c-home`)
  await waitFor(async () => (await textOf(app, '.match-header .meta'))?.includes('更新于'), { timeout: 20_000, message: 'the selected odds' })
  console.log(`demo: board screenshot saved to ${await app.screenshot('demo-board')}`)
  await click(app, '.open-widget')
  const opened = await app.switchTo('widget').then(
    () => true,
    () => false,
  )
  if (opened) {
    await new Promise((r) => setTimeout(r, 3000))
    console.log(`demo: widget screenshot saved to ${await app.screenshot('demo-widget')}`)
  } else {
    console.log('demo: the widget window did not open')
  }
} finally {
  await app.close()
}
