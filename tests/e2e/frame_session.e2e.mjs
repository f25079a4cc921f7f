// The application frame in the real app against talvorin-sim: sign-in with the
// demo account, the header, restoring from the real keyring in a new process,
// sign-out, registration with an avatar, and the score widget window.
import { after, before, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import { startApp, waitFor } from './lib/harness.mjs'
import { click, DEMO, LOGIN_TIP, signIn, storedSession, textOf, waitForText } from './frame_helpers.mjs'

// A 2 × 2 PNG, small enough for the avatar rules.
const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAFklEQVR4nGNgYGD4z8DAwMDAwMDAAAAdEAH/4wS8NQAAAABJRU5ErkJggg==',
  'base64',
)

describe('signed-in frame', () => {
  let app
  before(async () => {
    app = await startApp()
  })
  after(async () => {
    await app?.close()
  })

  it('signs in with the demo account and shows the header with the account', async () => {
    await waitForText(app, LOGIN_TIP)
    assert.equal(await app.browser.execute(() => document.querySelector('nav') === null), true, 'no navigation before sign-in')
    await app.screenshot('frame-sign-in')
    await signIn(app)
    assert.equal(await textOf(app, '.brand'), '⚽ TALVORIN 实时看盘 · 数据参考')
    const nav = await app.browser.execute(() => [...document.querySelectorAll('nav button')].map((b) => b.textContent.trim()))
    assert.deepEqual(nav, ['看盘', '订单', '设置'])
    assert.equal(await textOf(app, '.open-widget'), '🪟 比分小窗')
    assert.equal(await textOf(app, '.logout'), '退出')
    assert.equal((await storedSession(app)).account, DEMO.account)
    await app.screenshot('frame-signed-in')
  })

  it('shows the settings view', async () => {
    await click(app, 'nav button:nth-child(3)')
    await waitForText(app, '保存提醒设置')
    await waitFor(async () => (await textOf(app, '.version-line')) === '当前版本 v0.1.2', { message: 'the version line' })
    await app.screenshot('frame-settings')
    await click(app, 'nav button:nth-child(1)')
  })

  it('opens the widget window at the stated place, and a second press focuses it', async () => {
    await click(app, '.open-widget')
    await app.switchTo('widget')
    const rect = await app.browser.getWindowRect()
    // The screen of run.sh is 1920 wide: x = 1920 − 396.
    assert.deepEqual({ x: rect.x, y: rect.y, width: rect.width, height: rect.height }, { x: 1524, y: 96, width: 380, height: 480 })
    assert.equal(new URL(await app.browser.getUrl()).search, '?view=widget')
    assert.deepEqual(await app.invoke('window.is_always_on_top', { label: 'widget' }), { ok: true, value: true })
    await app.switchTo('main')
    assert.equal(await app.browser.execute(() => localStorage.getItem('aa-widget-open')), '1')

    // The main window in front first, so the press has something to change.
    const focused = async (label) => (await app.invoke('window.is_focused', { label })).value
    assert.deepEqual(await app.invoke('window.set_focus', { label: 'main' }), { ok: true, value: null })
    await waitFor(async () => (await focused('main')) && !(await focused('widget')), { message: 'the main window focused' })
    await click(app, '.open-widget')
    await waitFor(async () => (await focused('widget')) && !(await focused('main')), { message: 'the widget focused by the second press' })
    assert.deepEqual((await app.invoke('window.list')).value.sort(), ['main', 'widget'])
    assert.equal(await textOf(app, '.widget-error'), null)
  })

  it('app_restart starts a new process of the app', async () => {
    const [original] = app.appProcesses()
    await app.invokeToLeave('app_restart')
    await waitFor(() => app.appProcesses().some((pid) => pid !== original), { timeout: 15_000, message: 'the new process' })
  })
})

describe('a new process of the app', () => {
  let app
  after(async () => {
    await app?.close()
  })

  it('comes back signed in from the real keyring, and signs out to the sign-in view', async () => {
    app = await startApp()
    await waitFor(async () => (await textOf(app, '.account-name')) === DEMO.account, {
      timeout: 20_000,
      message: 'the restored session',
    })
    await click(app, '.logout')
    await waitForText(app, LOGIN_TIP)
    assert.equal(await textOf(app, '.account-name'), null)
    assert.equal(await storedSession(app), null)
  })

  it('registers a new account with an avatar and is signed in as its e-mail', async () => {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'talvorin-avatar-'))
    const avatar = path.join(dir, 'me.png')
    fs.writeFileSync(avatar, PNG)
    const email = `fan${Date.now()}@talvorin.example`

    await click(app, 'button.switch')
    await waitForText(app, '注册后即可看实时盘口与数据参考')
    await (await app.browser.$('input[name="avatar"]')).setValue(avatar)
    await waitFor(() => app.browser.$('img.avatar').isExisting(), { message: 'the avatar preview' })
    const fields = { nickname: '球迷', username: `fan${Date.now() % 100000}`, email, 'new-password': 'secret12' }
    for (const [name, value] of Object.entries(fields)) await (await app.browser.$(`input[name="${name}"]`)).setValue(value)
    // The date control takes its value from script; typing into it depends on the locale.
    await app.browser.execute(() => {
      const input = document.querySelector('input[name="birthDate"]')
      input.value = '1995-06-15'
      input.dispatchEvent(new Event('input', { bubbles: true }))
    })
    await click(app, 'input[name="privacy"]')
    await click(app, 'input[name="terms"]')
    await click(app, 'form button[type="submit"]')
    await waitFor(async () => (await textOf(app, '.account-name')) === email, { timeout: 20_000, message: 'the new account' })

    // The avatar reached the service: its profile names it and serves the bytes.
    const { accessToken } = await storedSession(app)
    const me = await waitFor(async () => {
      const reply = await (await fetch(`${app.sim.apiBase}/users/me`, { headers: { authorization: `Bearer ${accessToken}` } })).json()
      return reply.data?.avatarUrl ? reply.data : null
    }, { message: 'the uploaded avatar' })
    const served = Buffer.from(await (await fetch(me.avatarUrl)).arrayBuffer())
    assert.ok(served.equals(PNG))
    fs.rmSync(dir, { recursive: true, force: true })
  })
})
