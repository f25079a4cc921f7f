// Orders and refunds in the real app against talvorin-sim: orders bought
// through the relay with the signed-in session are listed with price, status
// and payment time; a refund inside the window is accepted and its state
// shown, one outside is refused with the fixed text, and an order refunded by
// support shows as refunded. The opener's launcher is a recording `xdg-open`
// on PATH, so no browser ever starts.
import { after, before, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import { startApp, waitFor } from './lib/harness.mjs'
import { click, signIn, storedSession, waitForText } from './frame_helpers.mjs'

/** Calls the service through the app's own relay with the signed-in token. */
async function service(app, method, apiPath, body) {
  const { accessToken } = await storedSession(app)
  const reply = await app.invoke('api_request', {
    method,
    path: apiPath,
    body: body === undefined ? null : JSON.stringify(body),
    token: accessToken,
  })
  assert.equal(reply.ok, true, reply.error)
  const envelope = JSON.parse(reply.value.body)
  assert.equal(envelope.code, 0, `${method} ${apiPath}: ${envelope.message}`)
  return envelope.data
}

/** Priced analyses of upcoming matches that are still on sale to this user. */
async function lockedPriced(app) {
  const page = await service(app, 'GET', '/predictions?pageNum=1&pageSize=100&onlyOnSale=true')
  return page.records.filter((p) => p.accessState === 'LOCKED' && typeof p.priceCents === 'number' && p.priceCents > 0)
}

function orderCard(app, orderNo) {
  return app.browser.execute((no) => {
    const card = [...document.querySelectorAll('.order')].find((c) => c.dataset.order === no)
    return card ? card.innerText : null
  }, orderNo)
}

async function clickInOrder(app, orderNo, selector) {
  const element = await app.browser.$(`.order[data-order="${orderNo}"] ${selector}`)
  await element.waitForClickable({ timeout: 10_000 })
  await element.click()
}

describe('orders and refunds', () => {
  let app
  let opened
  const bought = []
  before(async () => {
    const bin = fs.mkdtempSync(path.join(os.tmpdir(), 'talvorin-opener-'))
    opened = path.join(bin, 'opened.txt')
    fs.writeFileSync(path.join(bin, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$1" >> "${opened}"\n`, { mode: 0o755 })
    app = await startApp({ env: { PATH: `${bin}:${process.env.PATH}` } })
    await signIn(app)
  })
  after(async () => {
    await app?.close()
  })

  it('lists orders bought with gold with their price, status and payment time', async () => {
    const candidates = await lockedPriced(app)
    assert.ok(candidates.length >= 3, 'three priced analyses on sale')
    for (const analysis of candidates.slice(0, 3)) {
      const { orderNo } = await service(app, 'POST', '/orders', { predictionId: analysis.id })
      bought.push({ orderNo, priceCents: analysis.priceCents })
    }
    await click(app, 'nav button:nth-child(2)')
    await waitForText(app, '我的订单')
    for (const { orderNo, priceCents } of bought) {
      await waitFor(async () => (await orderCard(app, orderNo)) !== null, { message: `order ${orderNo}` })
      const text = await orderCard(app, orderNo)
      const gold = (priceCents / 100).toString()
      assert.match(text, new RegExp(`^${orderNo}\\s+${gold.replace('.', '\\.')} 金币`))
      assert.match(text, /已支付 · 支付 \d{2}\/\d{2} \d{2}:\d{2}/)
      assert.match(text, /天内可申请全额退款/)
      assert.match(text, /申请全额退款/)
    }
    assert.doesNotMatch(await app.browser.execute(() => document.body.innerText), /undefined|NaN/)
  })

  it('accepts a refund inside the window and shows its state as the review goes on', async () => {
    const { orderNo, priceCents } = bought[0]
    await clickInOrder(app, orderNo, '.apply')
    const gold = `${priceCents / 100} 金币`
    await waitFor(async () => (await orderCard(app, orderNo)).includes(`将为该订单申请全额退款 ${gold}，提交后等待审核。确认申请？`), {
      message: 'the confirmation box',
    })
    await clickInOrder(app, orderNo, '.confirm')
    await waitForText(app, '退款申请已提交，等待审核')
    await waitFor(async () => (await orderCard(app, orderNo)).includes('审核中'), { message: 'the pending application' })
    assert.equal(await app.browser.execute((no) => !!document.querySelector(`.order[data-order="${no}"] .apply`), orderNo), false)
    await app.screenshot('commerce-orders-pending')

    const settled = await app.sim.control('refunds/last/settle', { status: 'EXECUTED', comment: '比赛延期，全额退回' })
    assert.equal(settled.status, 200)
    await click(app, '.orders-panel .reload')
    await waitFor(async () => /已退款\s*\S+ 金币 · 比赛延期，全额退回/.test(await orderCard(app, orderNo)), { message: 'the executed refund' })
  })

  it('refuses a refund outside the window with the fixed text', async () => {
    const { orderNo } = bought[1]
    // The view still offers the button; the service has moved the deadline since.
    const moved = await app.sim.control(`orders/${orderNo}/refund-window`, { untilMinutes: -1 })
    assert.equal(moved.status, 200)
    await clickInOrder(app, orderNo, '.apply')
    await clickInOrder(app, orderNo, '.confirm')
    await waitFor(async () => (await app.browser.execute(() => document.querySelector('.orders-panel .message')?.textContent)) === '申请窗口已过', {
      message: 'the window-passed text',
    })
    assert.match(await orderCard(app, orderNo), /申请全额退款/)
  })

  it('shows an order refunded by support, with and without an amount', async () => {
    const [withAmount, withoutAmount] = [bought[1], bought[2]]
    assert.equal((await app.sim.control(`orders/${withAmount.orderNo}/refund-window`, { untilMinutes: 60 })).status, 200)
    assert.equal((await app.sim.control(`orders/${withAmount.orderNo}/refunded`, { cents: 100 })).status, 200)
    assert.equal((await app.sim.control(`orders/${withoutAmount.orderNo}/refunded`)).status, 200)
    // The order list comes from the 10-second GET cache: press 刷新 until the new statuses show.
    const escaped = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')
    const gold = `${withoutAmount.priceCents / 100} 金币`
    await waitFor(
      async () => {
        const shown =
          /已退款\s*1 金币/.test(await orderCard(app, withAmount.orderNo)) &&
          new RegExp(`已退款\\s*${escaped(gold)}`).test(await orderCard(app, withoutAmount.orderNo))
        if (!shown) await click(app, '.orders-panel .reload')
        return shown
      },
      { timeout: 25_000, interval: 1000, message: 'orders refunded by support' },
    )
    assert.doesNotMatch(await orderCard(app, withAmount.orderNo), /申请全额退款/)
    await app.screenshot('commerce-orders')
    assert.deepEqual(fs.existsSync(opened) ? fs.readFileSync(opened, 'utf8') : '', '', 'no page was opened')
  })
})
