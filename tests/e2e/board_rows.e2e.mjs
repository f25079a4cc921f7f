// The match table's row animations and hover in the real web view: a goal
// mark and an odds flash run together on one row, a second price move while
// the flash runs starts it again, and a pinned row takes the hover background.
import { after, before, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { startApp, waitFor } from './lib/harness.mjs'
import { click, signIn } from './frame_helpers.mjs'

/** Records, from the page itself, the animation names a row runs (its own and its mark layer's). */
function watchRow(app, id) {
  return app.browser.execute((id) => {
    window.__rowAnimations = []
    window.__rowObserver?.disconnect()
    const record = () => {
      const row = document.querySelector(`.trow[data-id="${CSS.escape(id)}"]`)
      if (!row) return
      const animations = row.getAnimations({ subtree: true })
      const names = animations.map((a) => a.animationName)
      // Each keyframe's timing: held steps paint a few frames, not one per display frame.
      const easings = animations.flatMap((a) => a.effect.getKeyframes().slice(0, -1).map((k) => `${a.animationName}: ${k.easing}`))
      window.__rowAnimations.push({ classes: row.className, names, easings })
    }
    window.__rowObserver = new MutationObserver(record)
    window.__rowObserver.observe(document.querySelector('.mtable'), { subtree: true, attributes: true, attributeFilter: ['class'] })
  }, id)
}

const seen = (app) => app.browser.execute(() => window.__rowAnimations)

describe('match table rows', () => {
  let app
  before(async () => {
    app = await startApp()
    await signIn(app)
  })
  after(async () => {
    await app?.close()
  })

  it('a goal mark and an odds flash animate together, and a second move restarts the flash', async () => {
    // A live match in play whose lines are shown (the board loads the first ones' odds).
    const id = await waitFor(
      () =>
        app.browser.execute(
          () =>
            [...document.querySelectorAll('.trow')].find(
              (r) => /^\d+'$/.test(r.querySelector('.c-status').textContent.trim()) && r.querySelector('.c-odds .line'),
            )?.dataset.id ?? null,
        ),
      { timeout: 30_000, message: 'a live row with odds' },
    )
    await watchRow(app, id)
    const goal = await app.sim.control(`matches/${id}/goal`, { side: 'home' })
    assert.equal(goal.body.code, 0, JSON.stringify(goal.body))
    await waitFor(async () => (await seen(app)).some((s) => s.classes.includes('flash-goal')), { timeout: 20_000, message: 'the goal mark' })
    // Both moves are set now, the second 800 ms later on the sim's clock, so
    // they reach the page that far apart (inside the 1.7 s flash) however slow
    // the test's own calls are.
    const first = await app.sim.control(`matches/${id}/odds`, { shift: 0.2 })
    assert.equal(first.body.code, 0, JSON.stringify(first.body))
    const second = await app.sim.control(`matches/${id}/odds`, { shift: 0.2, afterMs: 800 })
    assert.equal(second.body.code, 0, JSON.stringify(second.body))
    const both = await waitFor(
      async () => (await seen(app)).find((s) => s.classes.includes('flash-goal') && /flash-(up|down)/.test(s.classes)),
      { timeout: 10_000, message: 'the odds flash on the marked row' },
    )
    assert.ok(both.names.some((n) => n.startsWith('goal-pulse')), `goal pulse running: ${both.names}`)
    assert.ok(both.names.some((n) => /^flash-(up|down)$/.test(n)), `odds flash running: ${both.names}`)
    assert.ok(both.easings.length > 0 && both.easings.every((e) => /: steps\(/.test(e)), `both move in held steps: ${both.easings}`)
    const again = await waitFor(
      async () => (await seen(app)).find((s) => s.classes.includes('flash-alt')),
      { timeout: 10_000, message: 'the second flash' },
    )
    assert.ok(again.names.some((n) => /^flash-(up|down)-again/.test(n)), `the flash runs again under another name: ${again.names}`)
    assert.ok(again.easings.every((e) => /: steps\(/.test(e)), `the second flash moves in held steps too: ${again.easings}`)
    await app.browser.execute(() => window.__rowObserver?.disconnect())
  })

  it('a pinned row takes the hover background', async () => {
    // A not-started row: no odds flash changes its background while it is read.
    await click(app, '[data-status="upcoming"]')
    const id = await waitFor(
      () => app.browser.execute(() => [...document.querySelectorAll('.trow')].find((r) => r.querySelector('.c-status').textContent.trim() === '')?.dataset.id ?? null),
      { message: 'a not-started row' },
    )
    await click(app, `.trow[data-id="${id}"] .pin`)
    const row = await app.browser.$(`.trow[data-id="${id}"]`)
    await waitFor(async () => (await row.getAttribute('class')).includes('pinned'), { message: 'the pinned row' })
    const background = () => app.browser.execute((id) => getComputedStyle(document.querySelector(`.trow[data-id="${CSS.escape(id)}"]`)).backgroundColor, id)
    // The pin click left the pointer on the row: move it off, then back.
    await (await app.browser.$('.thead')).moveTo()
    await waitFor(async () => (await background()) === 'rgba(251, 191, 36, 0.06)', { timeout: 5_000, message: 'the pinned tint at rest' })
    await row.moveTo()
    await waitFor(async () => (await background()) === 'rgb(39, 52, 73)', { timeout: 5_000, message: 'the hover background (--panel-2)' })
    await app.screenshot('board-rows-hover')
  })
})
