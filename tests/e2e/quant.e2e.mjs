// The quant tab in the real app against talvorin-sim: a live match with full
// data shows the pick, the model against the market, consensus, movement and
// caveats; a match whose away side has no recent form shows the placeholder.
import { after, before, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { startApp, waitFor } from './lib/harness.mjs'
import { scrollToRow } from './lib/tableRows.mjs'
import { click, pageText, signIn, storedSession } from './frame_helpers.mjs'

/** GET on the sim's API with the signed-in user's token; the envelope's data. */
async function serviceGet(app, token, path) {
  const reply = await fetch(`${app.sim.apiBase}${path}`, { headers: { Authorization: `Bearer ${token}` } })
  const body = await reply.json()
  if (body.code !== 0) throw new Error(`${path}: ${body.message}`)
  return body.data
}

/** Candidates for the two checks, found through the same API the app reads. */
async function pickMatches(app, token) {
  const live = (await serviceGet(app, token, '/matches?status=IN_PLAY&pageSize=100')).records
  let full = null
  let noForm = null
  for (const match of live) {
    const form = await serviceGet(app, token, `/matches/${match.id}/recent-form`)
    if (!noForm && form.home.length > 0 && form.away.length === 0) noForm = match
    if (full || form.home.length < 10 || form.away.length < 10 || !(match.elapsed > 30)) continue
    const odds = await serviceGet(app, token, `/matches/${match.id}/odds?scope=all&bookmakers=all`)
    const names = odds.markets.map((m) => m.market)
    const history = await serviceGet(app, token, `/matches/${match.id}/odds-history?limit=100&mainOnly=true`)
    if (names.includes('Match Winner') && names.includes('Goal Line') && history.points.length > 0) full = match
  }
  return { full, noForm }
}

async function selectMatch(app, id) {
  // The table keeps only the rows in view in the document: scroll to it as a user would.
  await waitFor(() => scrollToRow(app, id), {
    timeout: 20_000,
    message: `row ${id}`,
  })
  await app.browser.execute((id) => document.querySelector(`.trow[data-id="${id}"]`).scrollIntoView({ block: 'center' }), id)
  await click(app, `.trow[data-id="${id}"]`)
}

const blockText = (app, name) =>
  app.browser.execute((name) => document.querySelector(`[data-test="${name}"]`)?.innerText ?? null, name)

describe('quant tab', () => {
  let app
  let matches
  before(async () => {
    app = await startApp()
    await signIn(app)
    matches = await pickMatches(app, (await storedSession(app)).accessToken)
  })
  after(async () => {
    await app?.close()
  })

  it('shows the pick, model against market, consensus, movement and caveats of a live match', async () => {
    assert.ok(matches.full, 'the sim has a live match past minute 30 with form, odds and history')
    await click(app, 'button[data-status="live"]')
    await selectMatch(app, matches.full.id)
    await click(app, 'button[data-tab="quant"]')
    await waitFor(async () => (await blockText(app, 'caveats')) !== null, { timeout: 20_000, message: 'the quant analysis' })

    const pick = await blockText(app, 'pick')
    assert.match(pick, /^模型参考方向/)
    assert.match(pick, /价值首选|模型概率首选（无显著价值差）/)
    assert.match(pick, /分歧 [+-]?\d+\.\d%/)
    assert.match(pick, /预期进球 λ：主 \d+\.\d\d \/ 客 \d+\.\d\d。/)
    assert.match(pick, /启发式估算，仅供分析参考。/)

    const wdw = await blockText(app, 'win-draw-win')
    assert.match(wdw, /胜平负 · 模型 vs 市场公平概率/)
    assert.match(wdw, /λ 主 \d+\.\d\d \/ 客 \d+\.\d\d/)
    // Past minute 30 with live statistics, the rates are corrected in play.
    assert.match(wdw, /现场 xG 修正/)
    assert.match(wdw, /市场公平（比例去水）/)
    for (const label of ['主胜', '平局', '客胜']) assert.match(wdw, new RegExp(`${label}\\s+\\d+\\.\\d%\\s+\\d+\\.\\d%`))

    const ou = await blockText(app, 'over-under')
    assert.match(ou, /大小 \d+(\.\d+)? 球 · 双方进球/)
    assert.match(ou, /大 \d+(\.\d+)?\s+\d+\.\d%\s+\d+\.\d%/)
    assert.match(ou, /双方进球（模型）：是 \d+\.\d% \/ 否 \d+\.\d%/)

    assert.match(await blockText(app, 'consensus'), /Match Winner：\d+ 家书商公平概率均值 \d+\.\d%，极差 \d+\.\d%（(共识强|略有分歧|分歧较大)）/)
    const movement = await blockText(app, 'movement')
    assert.match(movement, /盘口变动摘要（开盘→即时）/)
    assert.match(movement, /亚洲让球：\d+ 家公司覆盖/)
    assert.doesNotMatch(movement, /暂无盘口历史/)
    assert.match(await blockText(app, 'caveats'), /泊松模型为启发式估算/)

    const text = await pageText(app)
    assert.doesNotMatch(text, /undefined|NaN|Infinity|\[object Object\]/)
    assert.doesNotMatch(text, /近况数据不足|数据加载失败/)
    await app.screenshot('quant-live-match')
    await app.browser.execute(() => {
      const panel = document.querySelector('.quant')
      panel.scrollTop = panel.scrollHeight
    })
    await app.screenshot('quant-live-match-lower')
  })

  it('shows the placeholder and the missing-form caveat for a match without recent form', async () => {
    assert.ok(matches.noForm, 'the sim has a live match whose away side has no recent form')
    await selectMatch(app, matches.noForm.id)
    await waitFor(async () => (await blockText(app, 'no-model')) === '近况数据不足，无法建立量化模型', {
      timeout: 20_000,
      message: 'the no-model placeholder',
    })
    assert.match(await blockText(app, 'caveats'), /客队近况数据缺失，无法建立泊松模型。/)
    assert.equal(await blockText(app, 'pick'), null)
    assert.doesNotMatch(await pageText(app), /undefined|NaN|Infinity/)
    // Off the table, so the row's hover card does not cover the panel.
    await (await app.browser.$('.quant')).moveTo()
    await app.screenshot('quant-no-form')
  })
})
