// Helpers for the frame's end-to-end tests: reading the page, signing in,
// clicking by selector, all through the WebdriverIO session of the harness.
import { waitFor } from './lib/harness.mjs'

export const LOGIN_TIP = '使用平台账号登录'
export const DEMO = { account: 'demo', password: 'demo1234' }

export function pageText(app) {
  return app.browser.execute(() => document.body.innerText)
}

export async function waitForText(app, text, timeout = 20_000) {
  return waitFor(async () => (await pageText(app)).includes(text), { timeout, message: `"${text}" on the page` })
}

export async function click(app, selector) {
  const element = await app.browser.$(selector)
  await element.waitForClickable({ timeout: 10_000 })
  await element.click()
}

export async function textOf(app, selector) {
  return app.browser.execute((s) => document.querySelector(s)?.textContent?.trim() ?? null, selector)
}

export async function signIn(app, { account, password } = DEMO) {
  await waitForText(app, LOGIN_TIP)
  await (await app.browser.$('input[name="account"]')).setValue(account)
  await (await app.browser.$('input[name="password"]')).setValue(password)
  await click(app, 'form button[type="submit"]')
  await waitFor(async () => (await textOf(app, '.account-name')) === account, { timeout: 20_000, message: 'the signed-in header' })
}

/** The stored session record, read back through the bridge from the real keyring. */
export async function storedSession(app) {
  const loaded = await app.invoke('token_load', { account: 'session' })
  if (!loaded.ok) throw new Error(loaded.error)
  return loaded.value ? JSON.parse(loaded.value) : null
}
