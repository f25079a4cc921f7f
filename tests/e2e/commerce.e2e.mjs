// Paid analyses, the wallet, orders and refunds in the real app against
// talvorin-sim. On the board's "分析" tab: a free analysis unlocks, gold buys
// one and the balance drops by its price, a coupon unlocks one, a card payment
// opens the checkout address and unlocks once the sim marks it paid, and a
// recharge raises the balance. In "订单": the orders with price, status and
// payment time; a refund inside the window is accepted and its state shown, one
// outside is refused with the fixed text; orders refunded by support. The
// opener's launcher is a recording `xdg-open` on PATH, so no browser starts.
import { after, before, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import { startApp, waitFor } from './lib/harness.mjs'
import { listedRowIds, scrollToRow } from './lib/tableRows.mjs'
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

/**
 * Clicks through the page itself: the board's goal banners float over its tabs
 * while goals keep coming in the simulated day, and would take a pointer click.
 */
async function pageClick(app, selector) {
  // A board row may be out of view, and then it is not in the document.
  const row = /^\.trow\[data-id="([^"]+)"\]$/.exec(selector)
  if (row) await scrollToRow(app, row[1])
  await waitFor(
    () =>
      app.browser.execute((s) => {
        const element = document.querySelector(s)
        // A disabled button ignores the click, as it would a person's: wait until it takes it.
        if (!element || element.disabled) return false
        element.scrollIntoView({ block: 'center' })
        element.click()
        return true
      }, selector),
    { timeout: 15_000, message: selector },
  )
}

const text = (app, selector) => app.browser.execute((s) => document.querySelector(s)?.innerText ?? null, selector)

/** "{gold} 金币" of a price in cents, as the sim's prices (under 1,000 gold) are written. */
const goldText = (cents) => `${cents / 100} 金币`

/**
 * Waits until the open analysis shows the full text the service holds for it
 * now that it is unlocked ("（正文为空）" only when the service has none).
 */
async function expectFullText(app, analysisId) {
  const { reason } = await service(app, 'GET', `/predictions/${analysisId}`)
  const expected = reason || '（正文为空）'
  let shown
  await waitFor(
    async () => {
      shown = await app.browser.execute(() => document.querySelector('.detail .reason')?.textContent ?? null)
      return shown === expected
    },
    { message: `the full text of analysis ${analysisId}` },
  ).catch((e) => {
    throw new Error(`${e.message}: shown ${JSON.stringify(shown)}, the service's ${JSON.stringify(expected)}`)
  })
}

/** Reads "余额 1,288.5 金币" as cents. */
async function balanceCents(app) {
  const shown = await text(app, '.analysis-panel .balance')
  const m = shown?.match(/^余额 ([\d,]+(?:\.\d+)?) 金币$/)
  return m ? Math.round(Number(m[1].replace(/,/g, '')) * 100) : null
}

function startWithRecordingOpener(options = {}) {
  const bin = fs.mkdtempSync(path.join(os.tmpdir(), 'talvorin-opener-'))
  const opened = path.join(bin, 'opened.txt')
  fs.writeFileSync(path.join(bin, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$1" >> "${opened}"\n`, { mode: 0o755 })
  const read = () => (fs.existsSync(opened) ? fs.readFileSync(opened, 'utf8').split('\n').filter(Boolean) : [])
  return { start: () => startApp({ ...options, env: { PATH: `${bin}:${process.env.PATH}` } }), opened: read }
}

let app
let opener
before(async () => {
  opener = startWithRecordingOpener()
  app = await opener.start()
  await signIn(app)
})
after(async () => {
  await app?.close()
})

describe('paid analyses on the board', () => {
  /** Analyses on sale in matches the board lists: one free, three priced. */
  let free
  let priced
  before(async () => {
    await waitFor(() => app.browser.execute(() => document.querySelectorAll('.trow[data-id]').length > 0), {
      timeout: 30_000,
      message: 'the board rows',
    })
    const onBoard = new Set(await listedRowIds(app))
    const page = await service(app, 'GET', '/predictions?pageNum=1&pageSize=100&onlyOnSale=true')
    const lockedHere = page.records.filter((p) => p.accessState === 'LOCKED' && onBoard.has(p.matchId))
    free = lockedHere.find((p) => p.priceCents === 0)
    priced = lockedHere.filter((p) => typeof p.priceCents === 'number' && p.priceCents > 0)
    assert.ok(free, 'a free analysis on the board')
    assert.ok(priced.length >= 3, 'three priced analyses on the board')
  })

  /** Selects the analysis's match on the board, opens the "分析" tab and the analysis. */
  async function openAnalysis(analysis) {
    if (await app.browser.execute(() => !!document.querySelector('.analysis-panel .back'))) await click(app, '.analysis-panel .back')
    await pageClick(app, `.trow[data-id="${analysis.matchId}"]`)
    await pageClick(app, '[data-tab="analysis"]')
    await click(app, `.analysis-panel .card[data-id="${analysis.id}"]`)
    await waitFor(async () => (await text(app, '.detail .access-line')) !== null, { message: `analysis ${analysis.id}` })
  }

  it('unlocks a free analysis and shows its full text', async () => {
    await pageClick(app, `.trow[data-id="${free.matchId}"]`)
    await pageClick(app, '[data-tab="analysis"]')
    await waitFor(async () => (await app.browser.execute(() => document.querySelectorAll('.analysis-panel .card').length)) > 0, {
      message: 'the analysis cards',
    })
    await waitFor(async () => (await balanceCents(app)) !== null, { message: 'the balance' })
    await app.screenshot('commerce-analysis-tab')
    await openAnalysis(free)
    await click(app, '.unlock-free')
    await waitFor(async () => (await text(app, '.action-success')) === '已解锁，完整分析已展开', { message: 'the unlock message' })
    await expectFullText(app, free.id)
    assert.match(await text(app, '.detail .access-line'), /已解锁/)
  })

  it('buys a priced analysis with gold and the balance drops by its price', async () => {
    const analysis = priced[0]
    await openAnalysis(analysis)
    const before = await balanceCents(app)
    await click(app, '.buy-gold')
    await waitFor(async () => (await text(app, '.modal-box')) !== null, { message: 'the purchase dialog' })
    assert.equal(await text(app, '.modal-box .purchase-price-line'), `将花费 ${goldText(analysis.priceCents)} 解锁这条分析，确认购买吗？`)
    // The layer covers the whole window, above the board's goal banners too: a goal while it is open
    // brings a banner that no pointer reaches.
    const { accessToken } = await storedSession(app)
    const live = await (await fetch(`${app.sim.apiBase}/matches?status=IN_PLAY&pageSize=100`, { headers: { authorization: `Bearer ${accessToken}` } })).json()
    const scorer = live.data.records.find((m) => m.statusShort === '1H' || m.statusShort === '2H')
    assert.ok(scorer, 'a match in play')
    assert.equal((await app.sim.control(`matches/${scorer.id}/goal`, { side: 'home' })).status, 200)
    const layer = await waitFor(
      () =>
        app.browser.execute(() => {
          const card = document.querySelector('.goal-card')
          if (!card) return null
          const at = card.getBoundingClientRect()
          const el = document.querySelector('.modal-layer')
          const box = el.getBoundingClientRect()
          const top = document.elementFromPoint(at.left + at.width / 2, at.top + at.height / 2)
          return { covers: box.width === innerWidth && box.height === innerHeight, bannerCovered: el.contains(top) }
        }),
      { timeout: 20_000, message: 'a goal banner behind the dialog' },
    )
    assert.deepEqual(layer, { covers: true, bannerCovered: true })
    await new Promise((resolve) => setTimeout(resolve, 1_000)) // the banner's slide-in, so the picture shows where it rests
    await app.screenshot('commerce-purchase-dialog')
    await click(app, '.modal-box .confirm')
    await waitFor(async () => /^购买成功（订单 GO\d+），完整分析已展开$/.test((await text(app, '.action-success')) ?? ''), {
      message: 'the purchase message',
    })
    await waitFor(async () => (await balanceCents(app)) === before - analysis.priceCents, { message: 'the lowered balance' })
    await expectFullText(app, analysis.id)
  })

  it('unlocks one with a coupon', async () => {
    await openAnalysis(priced[1])
    await click(app, '.coupon-toggle')
    await click(app, '.coupon-row .coupon')
    await waitFor(async () => (await text(app, '.action-success')) === '已用券解锁，完整分析已展开', { message: 'the coupon message' })
    await expectFullText(app, priced[1].id)
  })

  it('pays by card: opens the checkout address and unlocks once the service has the payment', async () => {
    await openAnalysis(priced[2])
    await click(app, '.pay-card')
    await click(app, '.modal-box .confirm')
    await waitFor(async () => opener.opened().some((u) => u.startsWith('https://checkout.stripe.com/c/pay/PAY')), {
      message: 'the checkout address handed to the opener',
    })
    await waitFor(async () => (await text(app, '.pay-message')) === '已打开支付页。完成支付后回到这里，会自动确认并解锁。', {
      message: 'the confirming bar',
    })
    const stored = await app.browser.execute(() => localStorage.getItem('aa-viewer-content-pay-pending'))
    assert.match(stored, new RegExp(priced[2].id))
    assert.equal((await app.sim.control('payments/last/state', { state: 'PAID' })).status, 200)
    await waitFor(async () => (await text(app, '.action-success')) === '支付已确认，完整分析已展开', {
      timeout: 30_000,
      message: 'the confirmed payment',
    })
    await expectFullText(app, priced[2].id)
    assert.equal(await app.browser.execute(() => localStorage.getItem('aa-viewer-content-pay-pending')), null)
  })

  it('recharges the wallet and the balance rises', async () => {
    await click(app, '.analysis-panel .back')
    await waitFor(async () => (await balanceCents(app)) !== null, { message: 'the balance' })
    const before = await balanceCents(app)
    await click(app, '.analysis-panel .recharge')
    await click(app, '.modal-box .preset:nth-child(1)')
    await click(app, '.modal-box .go')
    await waitFor(async () => opener.opened().some((u) => u.startsWith('https://checkout.stripe.com/c/pay/RC')), {
      message: 'the recharge page handed to the opener',
    })
    await app.screenshot('commerce-recharge-dialog')
    await click(app, '.modal-box .paid')
    await waitFor(async () => /渠道尚未确认收款/.test((await text(app, '.recharge-message')) ?? ''), { message: 'not yet paid' })
    assert.equal((await app.sim.control('recharges/last/paid')).status, 200)
    await click(app, '.modal-box .paid')
    await waitFor(async () => (await text(app, '.modal-box')) === null, { message: 'the dialog closing' })
    await waitFor(async () => (await balanceCents(app)) === before + 500, { message: 'the raised balance' })
    assert.doesNotMatch(await app.browser.execute(() => document.body.innerText), /undefined|NaN/)
  })

  it('lists the new orders with their status', async () => {
    await click(app, 'nav button:nth-child(2)')
    await waitForText(app, '我的订单')
    await waitFor(async () => (await app.browser.execute(() => document.querySelectorAll('.order').length)) >= 2, { message: 'the orders' })
    const cards = await app.browser.execute(() => [...document.querySelectorAll('.order')].map((c) => c.innerText))
    assert.ok(cards.some((c) => /^GO\d+/.test(c) && c.includes('已支付 · 支付')), 'the gold order')
    assert.ok(cards.some((c) => /^CO\d+/.test(c) && c.includes('已支付 · 支付')), 'the card order')
  })
})

describe('orders and refunds', () => {
  const bought = []
  before(async () => {
    // From the board (or wherever the first part left the frame) to the orders view.
    await pageClick(app, 'nav button:nth-child(1)')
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
    // The list of a moment ago may still come from the 10-second GET cache: press 刷新 until the new orders show.
    await waitFor(
      async () => {
        const shown = (await orderCard(app, bought[bought.length - 1].orderNo)) !== null
        if (!shown) await pageClick(app, '.orders-panel .reload')
        return shown
      },
      { timeout: 25_000, interval: 1000, message: 'the new orders' },
    )
    for (const { orderNo, priceCents } of bought) {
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
    // The whole price comes back.
    await waitFor(async () => new RegExp(`已退款\\s*${goldText(priceCents).replace('.', '\\.')} · 比赛延期，全额退回`).test(await orderCard(app, orderNo)), {
      message: `the executed refund of ${goldText(priceCents)}`,
    })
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
  })
})

// ---- One analysis, one charge; no paid payment lost ------------------------------
// A second app against a sim that serves its own checkout page (--checkout): the
// opener of this development build admits that loopback page, and "a click" on it
// is the page's own POST. Card then gold, and two card presses, leave exactly one
// order; a payment paid after leaving is confirmed in the background after the
// next sign-in; 103029 on a gold purchase shows the analysis unlocked; a
// recharge above the limit is refused; an avatar the policy blocks shows the letter.
describe('one analysis, one charge', () => {
  let shop
  let shopOpener
  /** Priced analyses on sale in matches the board lists, and the analysis of the author whose avatar is hosted. */
  let priced
  let hostedAvatar

  const PENDING_KEY = 'aa-viewer-content-pay-pending'
  const pending = () => shop.browser.execute((k) => JSON.parse(localStorage.getItem(k) ?? '[]'), PENDING_KEY)
  const checkoutPages = () => shopOpener.opened().filter((u) => /^http:\/\/127\.0\.0\.1:\d+\/checkout\/[A-Z0-9]+$/.test(u))

  async function openIn(analysis) {
    if (await shop.browser.execute(() => !!document.querySelector('.analysis-panel .back'))) await pageClick(shop, '.analysis-panel .back')
    await pageClick(shop, 'nav button:nth-child(1)')
    await pageClick(shop, `.trow[data-id="${analysis.matchId}"]`)
    await pageClick(shop, '[data-tab="analysis"]')
    await pageClick(shop, `.analysis-panel .card[data-id="${analysis.id}"]`)
    await waitFor(async () => (await text(shop, '.detail .access-line')) !== null, { message: `analysis ${analysis.id}` })
  }

  /** The sim's checkout page: shows the amount and its button; the button's POST pays. */
  async function payOnCheckoutPage(url) {
    const page = await (await fetch(url)).text()
    assert.match(page, /确认支付（模拟）/)
    assert.match(page, /[\d,]+\.\d{2} 金币/)
    const paid = await fetch(url, { method: 'POST' })
    assert.equal(paid.status, 200)
    assert.match(await paid.text(), /已支付/)
  }

  async function ordersFor(predictionId) {
    const page = await service(shop, 'GET', '/orders?pageNum=1&pageSize=100')
    return page.records.filter((o) => o.predictionId === predictionId)
  }

  before(async () => {
    // One app at a time: the first part's app has done its work. Its session
    // (in the shared keyring) names the other sim: the new app signs in afresh.
    if (app) {
      const cleared = await app.invoke('token_clear', { account: 'session' })
      assert.equal(cleared.ok, true, cleared.error)
      await app.close()
      app = null
    }
    shopOpener = startWithRecordingOpener({ simArgs: ['--checkout'] })
    shop = await shopOpener.start()
    await signIn(shop)
    await waitFor(() => shop.browser.execute(() => document.querySelectorAll('.trow[data-id]').length > 0), {
      timeout: 30_000,
      message: 'the board rows',
    })
    const onBoard = new Set(await listedRowIds(shop))
    const all = (await service(shop, 'GET', '/predictions?pageNum=1&pageSize=100')).records.filter((p) => onBoard.has(p.matchId))
    priced = all.filter((p) => p.accessState === 'LOCKED' && typeof p.priceCents === 'number' && p.priceCents > 0)
    hostedAvatar = all.find((p) => /^https:\/\//.test(p.authorAvatar ?? ''))
    assert.ok(priced.length >= 3, 'three priced analyses on the board')
    assert.ok(hostedAvatar, 'an analysis whose avatar is on the service host')
  })
  after(async () => {
    await shop?.close()
  })

  it('card, then gold, then card again: one checkout page, one order', async () => {
    const analysis = priced[0]
    await openIn(analysis)
    await pageClick(shop, '.pay-card')
    await pageClick(shop, '.modal-box .confirm')
    await waitFor(async () => checkoutPages().length === 1, { message: 'the checkout page handed to the opener' })
    await waitFor(async () => (await text(shop, '.pay-message')) !== null, { message: 'the confirming bar' })
    // Gold and coupons are held while the card payment is unconfirmed.
    assert.equal(await shop.browser.execute(() => document.querySelector('.buy-gold')?.disabled), true)
    await shop.browser.execute(() => document.querySelector('.buy-gold')?.click())
    assert.equal(await text(shop, '.modal-box'), null)
    // A second card press reopens the same page: no second payment.
    await pageClick(shop, '.pay-card')
    await waitFor(async () => checkoutPages().length === 2, { message: 'the page reopened' })
    assert.equal(checkoutPages()[1], checkoutPages()[0])
    assert.equal(await text(shop, '.modal-box'), null)
    // The pointer rests on the detail, not on a board row whose tip would cover it.
    await (await shop.browser.$('.pay-bar')).moveTo()
    await shop.screenshot('commerce-card-held')
    await payOnCheckoutPage(checkoutPages()[0])
    await waitFor(async () => (await text(shop, '.action-success')) === '支付已确认，完整分析已展开', {
      timeout: 30_000,
      message: 'the confirmed payment',
    })
    assert.ok((await text(shop, '.detail .reason'))?.length > 0)
    const orders = await ordersFor(analysis.id)
    assert.equal(orders.length, 1, JSON.stringify(orders))
    assert.equal(orders[0].payChannel, 'STRIPE')
    assert.doesNotMatch(await shop.browser.execute(() => document.body.innerText), /undefined|NaN/)
  })

  it('paid while signed out: confirmed in the background at the next sign-in, with a notice', async () => {
    const analysis = priced[1]
    await openIn(analysis)
    await pageClick(shop, '.pay-card')
    await pageClick(shop, '.modal-box .confirm')
    await waitFor(async () => checkoutPages().length === 3, { message: 'the checkout page' })
    await pageClick(shop, '.analysis-panel .back')
    // Signed out, nothing confirms: the next sign-in is what finds the payment.
    await pageClick(shop, '.logout')
    await waitForText(shop, '使用平台账号登录')
    await payOnCheckoutPage(checkoutPages()[2])
    // Another account's record stays; one the service does not know (104030) ends.
    await shop.browser.execute(
      (k, now) => {
        const list = JSON.parse(localStorage.getItem(k) ?? '[]')
        list.push({ payNo: 'PAY9999999999', predictionId: 'X1', ts: now, account: 'demo' })
        list.push({ payNo: 'PAY8888888888', predictionId: 'X2', ts: now, account: 'someone-else' })
        localStorage.setItem(k, JSON.stringify(list))
      },
      PENDING_KEY,
      Date.now(),
    )
    await signIn(shop)
    await waitFor(async () => (await pending()).map((r) => r.payNo).join() === 'PAY8888888888', {
      timeout: 20_000,
      message: "the paid and the unknown record ended, the other account's kept",
    })
    assert.equal((await service(shop, 'GET', `/predictions/${analysis.id}`)).accessState, 'UNLOCKED')
    assert.equal((await ordersFor(analysis.id)).length, 1)
    await pageClick(shop, 'nav button:nth-child(2)')
    await waitFor(async () => (await text(shop, '.orders-panel .notice')) === '后台已确认一笔银行卡支付，对应分析已解锁', {
      message: 'the notice in the orders view',
    })
  })

  it('gold on an analysis bought elsewhere (103029) shows it unlocked, not an error', async () => {
    const analysis = priced[2]
    await openIn(analysis)
    await service(shop, 'POST', '/orders', { predictionId: analysis.id })
    await pageClick(shop, '.buy-gold')
    await pageClick(shop, '.modal-box .confirm')
    await waitFor(async () => (await text(shop, '.action-success')) === '已解锁', { message: 'the unlocked analysis' })
    assert.equal(await text(shop, '.action-error'), null)
    assert.ok((await text(shop, '.detail .reason'))?.length > 0)
    assert.equal((await ordersFor(analysis.id)).length, 1)
  })

  it('recharges on the checkout page; an amount above one recharge is refused', async () => {
    await pageClick(shop, '.analysis-panel .back')
    await waitFor(async () => (await balanceCents(shop)) !== null, { message: 'the balance' })
    const before = await balanceCents(shop)
    await pageClick(shop, '.analysis-panel .recharge')
    const amount = await shop.browser.$('.modal-box .amount')
    await amount.setValue('100000000000000000000')
    await pageClick(shop, '.modal-box .go')
    await waitFor(async () => (await text(shop, '.recharge-message')) === '单次充值最多 10,000 金币', { message: 'the limit' })
    const pages = checkoutPages().length
    await pageClick(shop, '.modal-box .preset:nth-child(1)')
    await pageClick(shop, '.modal-box .go')
    await waitFor(async () => checkoutPages().length === pages + 1, { message: 'the recharge page' })
    await payOnCheckoutPage(checkoutPages()[pages])
    await pageClick(shop, '.modal-box .paid')
    await waitFor(async () => (await balanceCents(shop)) === before + 500, { message: 'the raised balance' })
  })

  it('an avatar the content policy blocks shows the author’s letter', async () => {
    await openIn(hostedAvatar)
    await waitFor(async () => (await text(shop, '.detail .avatar.letter')) !== null, { message: 'the letter' })
    assert.equal(await shop.browser.execute(() => document.querySelector('.detail img.avatar')), null)
    assert.equal(await text(shop, '.detail .avatar.letter'), [...(await text(shop, '.detail .author-name'))][0])
  })
})
