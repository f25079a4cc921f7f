// The real app against `talvorin-sim --chaos SEED`, where every API reply's
// data and every feed frame arrives damaged (wrong types, nulls in lists,
// missing fields, huge and negative numbers, NaN-like texts, deep nesting,
// long odd texts, counts as objects). The sweep signs in, visits every tab of
// several matches, the orders view, the settings view and the score widget,
// and on every screen records junk text, an empty match table, and how fast
// the page answers a script call. Screenshots of every screen go to the
// artifacts as chaos-<seed>-<screen>.png.
//
// Env: TALVORIN_CHAOS_SEED (default 1); TALVORIN_CHAOS_LONG=1 for the long
// sweep (more matches, more seeds, longer on each tab).
import { before, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { startApp, waitFor } from './lib/harness.mjs'
import { signIn } from './frame_helpers.mjs'

const LONG = process.env.TALVORIN_CHAOS_LONG === '1'
const FIRST_SEED = Number(process.env.TALVORIN_CHAOS_SEED ?? 1)
const SEEDS = LONG ? [FIRST_SEED, FIRST_SEED + 1, FIRST_SEED + 2] : [FIRST_SEED]
/** Matches visited per seed, one from each list where it can. */
const MATCHES = LONG ? 8 : 3
/** A page that has not answered a script call for this long has hung: the sweep of that seed ends there. */
const HANG_MS = 10_000
/** How long each tab stays on screen: panels reload (odds every 5 s) and bring fresh damage. */
const DWELL_MS = LONG ? 6_000 : 300
/**
 * The longest a script call may wait for the page: a second is a window a
 * user sees frozen. Load alone on a busy 2-core machine took 343 ms, so a
 * tighter limit would judge the machine; the figure itself is printed.
 */
const ANSWER_LIMIT_MS = 1_000

/**
 * Texts the sim's chaos mode itself sends in place of values. A text node that
 * is exactly one of them is the service's own text shown as is; anywhere else
 * these words are the interface's junk (a number read as NaN, a missing field
 * printed, an object turned into text).
 */
const SERVICE_JUNK = new Set(['NaN', 'Infinity', '-Infinity', 'undefined', 'null', '[object Object]', '1e999', 'true', '0x1F', '--'])

class Hang extends Error {}

/**
 * Runs a script in the page, or throws Hang when the page does not answer in
 * time: a hung page keeps WebDriver waiting for minutes.
 */
async function page(app, script, ...args) {
  let timer
  const deadline = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Hang(`no answer in ${HANG_MS / 1000} s`)), HANG_MS)
  })
  try {
    return await Promise.race([app.browser.execute(script, ...args), deadline])
  } finally {
    clearTimeout(timer)
  }
}

/**
 * In the page: keeps the longest time the main thread was kept from a 50 ms
 * timer, from now on. A page that hangs (a loop over a huge count) shows here
 * even when no script call happened to be waiting.
 */
function installLagMonitor(app) {
  return page(app, () => {
    if (window.__chaosLag) return true
    const lag = { worst: 0, last: performance.now() }
    window.__chaosLag = lag
    setInterval(() => {
      const now = performance.now()
      lag.worst = Math.max(lag.worst, now - lag.last - 50)
      lag.last = now
    }, 50)
    return true
  })
}

/** In the page: every visible text node that carries a junk word and is not the service's own text. */
function junkTexts(app) {
  return page(app, (allowed) => {
    const own = new Set(allowed)
    const junk = /undefined|NaN|Infinity|\[object|\bnull\b/
    const found = []
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT)
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const text = node.textContent.trim()
      const parent = node.parentElement
      if (!text || !junk.test(text) || own.has(text)) continue
      if (!parent || parent.closest('script, style') || parent.getClientRects().length === 0) continue
      found.push(text.length > 120 ? `${text.slice(0, 120)}…` : text)
    }
    for (const input of document.querySelectorAll('input, select, textarea')) {
      if (junk.test(input.value) && !own.has(input.value.trim())) found.push(`[${input.tagName.toLowerCase()}] ${input.value.slice(0, 120)}`)
    }
    return found
  }, [...SERVICE_JUNK])
}

/**
 * In the page: the odds lines of the match table whose parts spill out of
 * their boxes onto a neighbour: a part that does not fit must clip its text,
 * and the content boxes of one line's parts must neither overlap nor leave
 * the odds cell.
 */
function spilledOdds(app) {
  return page(app, () => {
    const found = []
    for (const line of document.querySelectorAll('.mtable .trow .c-odds .line')) {
      const cell = line.closest('.c-odds').getBoundingClientRect()
      const boxes = []
      for (const part of line.children) {
        const style = getComputedStyle(part)
        const rect = part.getBoundingClientRect()
        const clips = style.overflowX === 'hidden' || style.overflowX === 'clip'
        const fits = part.scrollWidth <= part.clientWidth
        if (!clips && !fits) {
          found.push(`"${part.textContent}" is ${part.scrollWidth} px wide in a ${part.clientWidth} px box`)
          continue
        }
        boxes.push({ text: part.textContent, left: rect.left + parseFloat(style.paddingLeft), right: rect.right - parseFloat(style.paddingRight) })
      }
      for (let i = 1; i < boxes.length; i++) {
        if (boxes[i - 1].right > boxes[i].left + 0.5) found.push(`"${boxes[i - 1].text}" runs into "${boxes[i].text}"`)
      }
      for (const b of boxes) if (b.left < cell.left - 0.5 || b.right > cell.right + 0.5) found.push(`"${b.text}" leaves the odds cell`)
    }
    return found
  })
}

/** The round trip of a trivial script call, in ms. */
async function answerTime(app) {
  const started = performance.now()
  await page(app, () => 1)
  return performance.now() - started
}

/** Clicks in the page, past any goal banner (the day's matches score at any moment). */
async function pageClick(app, selector) {
  return page(app, (s) => {
    for (const banner of document.querySelectorAll('.goal-card')) banner.click()
    const element = document.querySelector(s)
    element?.click()
    return Boolean(element)
  }, selector)
}

function detailSettled(app) {
  return waitFor(
    async () =>
      page(app, () => {
        const content = document.querySelector('.right .content')
        return Boolean(content) && !content.innerText.includes('加载中…')
      }),
    { timeout: 10_000, message: 'the panel to finish loading' },
  ).then(
    () => true,
    (e) => {
      if (e instanceof Hang || /hung|no answer/.test(e.message)) throw e
      return false
    },
  )
}

describe('chaos sweep', () => {
  /** { seed, screen, kind, detail } for every fault seen. */
  const findings = []
  const answers = []
  const lags = []
  let screens = 0
  /** Matches not visited because their list was empty (an empty-table finding). */
  let skipped = 0
  /** The screen being inspected, or the step on the way to the next. */
  let current = ''

  async function inspect(app, seed, screen, { table = false } = {}) {
    screens += 1
    current = screen
    // A junk text stays on screen while the sweep moves on (the board's table is
    // always in view): it is recorded where it first showed.
    for (const text of await junkTexts(app)) {
      if (!findings.some((f) => f.seed === seed && f.kind === 'junk' && f.detail === text)) findings.push({ seed, screen, kind: 'junk', detail: text })
    }
    if (table) {
      const rows = await page(app, () => document.querySelectorAll('.mtable .trow').length)
      if (rows === 0) findings.push({ seed, screen, kind: 'empty-table', detail: 'no rows while the sim lists matches' })
      for (const detail of await spilledOdds(app)) {
        if (!findings.some((f) => f.seed === seed && f.kind === 'spill' && f.detail === detail)) findings.push({ seed, screen, kind: 'spill', detail })
      }
    }
    answers.push({ seed, screen, ms: await answerTime(app) })
    await app.screenshot(`chaos-${seed}-${screen}`)
  }

  async function sweep(seed) {
    const app = await startApp({ simArgs: ['--chaos', String(seed)] })
    current = 'sign-in'
    try {
      await installLagMonitor(app)
      await signIn(app)
      // Sign-in is never damaged; the board then lists the damaged day.
      await waitFor(async () => page(app, () => document.querySelectorAll('.mtable .trow').length > 0), {
        timeout: 30_000,
        message: 'the first rows of the board',
      }).catch(() => {})
      await inspect(app, seed, 'board', { table: true })

      // A few matches from each list: live ones first, then upcoming and finished.
      const picked = []
      for (const status of ['live', 'upcoming', 'finished', 'all']) {
        if (picked.length >= MATCHES) break
        await pageClick(app, `.status-btn[data-status="${status}"]`)
        const ids = await page(app, () => [...document.querySelectorAll('.mtable .trow')].map((r) => r.getAttribute('data-id')))
        if (ids.length === 0) findings.push({ seed, screen: `board-${status}`, kind: 'empty-table', detail: `no rows under "${status}"` })
        for (const id of ids.filter((i) => i && !picked.some((p) => p.id === i)).slice(0, status === 'live' ? 2 : 1)) {
          if (picked.length < MATCHES) picked.push({ id, status })
        }
      }
      await pageClick(app, '.status-btn[data-status="all"]')

      for (const [n, { id, status }] of picked.entries()) {
        await pageClick(app, `.status-btn[data-status="${status}"]`)
        // The picked row may have left its list while others were visited (the
        // match moved on, or a reload's damage renamed it): then another row of
        // the same list stands in for it.
        const selected = await page(
          app,
          (i, seen) => {
            const rows = [...document.querySelectorAll('.mtable .trow')]
            const row = rows.find((r) => r.getAttribute('data-id') === i) ?? rows.find((r) => !seen.includes(r.getAttribute('data-id')))
            row?.scrollIntoView({ block: 'center' })
            row?.click()
            return Boolean(row)
          },
          id,
          picked.map((p) => p.id),
        )
        if (!selected) {
          findings.push({ seed, screen: `board-${status}`, kind: 'empty-table', detail: `no row to select under "${status}"` })
          skipped += 1
          continue
        }
        const tabs = await page(app, () => [...document.querySelectorAll('.tabs button[data-tab]')].map((b) => b.getAttribute('data-tab')))
        assert.ok(tabs.length >= 7, `the match tabs (${tabs.join(',')})`)
        for (const tab of tabs) {
          current = `match${n}-${status}-${tab} (opening)`
          await pageClick(app, `.tabs button[data-tab="${tab}"]`)
          if (!(await detailSettled(app))) findings.push({ seed, screen: `match${n}-${status}-${tab}`, kind: 'stuck', detail: '加载中… after 10 s' })
          await new Promise((r) => setTimeout(r, DWELL_MS))
          await inspect(app, seed, `match${n}-${status}-${tab}`, { table: true })
        }
      }

      assert.ok(await pageClick(app, 'nav button:nth-child(2)'), 'the orders button')
      await waitFor(async () => page(app, () => Boolean(document.querySelector('[data-view="orders"]'))), { message: 'the orders view' })
      await new Promise((r) => setTimeout(r, Math.max(DWELL_MS, 2_000)))
      await inspect(app, seed, 'orders')

      assert.ok(await pageClick(app, 'nav button:nth-child(3)'), 'the settings button')
      await new Promise((r) => setTimeout(r, Math.max(DWELL_MS, 1_000)))
      await inspect(app, seed, 'settings')

      assert.ok(await pageClick(app, 'nav button:nth-child(1)'), 'the board button')
      await waitFor(async () => page(app, () => Boolean(document.querySelector('.mtable'))), { message: 'the board' })
      current = 'opening the widget'
      assert.ok(await pageClick(app, '.open-widget'), 'the widget button')
      await app.switchTo('widget')
      await installLagMonitor(app)
      await waitFor(async () => page(app, () => document.querySelectorAll('.widget .row').length > 0), {
        timeout: 20_000,
        message: 'rows in the widget',
      }).catch(() => findings.push({ seed, screen: 'widget', kind: 'empty-table', detail: 'no rows in the widget' }))
      await new Promise((r) => setTimeout(r, Math.max(DWELL_MS, 3_000)))
      await inspect(app, seed, 'widget')
      lags.push({ seed, window: 'widget', ms: await page(app, () => window.__chaosLag.worst) })
      await app.switchTo('main')
      lags.push({ seed, window: 'main', ms: await page(app, () => window.__chaosLag.worst) })
    } catch (e) {
      // A hung page ends this seed's sweep; anything else is a fault of the sweep itself.
      const hang = e instanceof Hang || /no answer in|page crash or hang/.test(e.message)
      findings.push({ seed, screen: `after ${current}`, kind: hang ? 'hang' : 'error', detail: e.message })
    } finally {
      let timer
      await Promise.race([app.close(), new Promise((r) => (timer = setTimeout(r, 60_000)))])
      clearTimeout(timer)
    }
  }

  before(async () => {
    for (const seed of SEEDS) await sweep(seed)
    const summary = findings.map((f) => `  seed ${f.seed} · ${f.screen} · ${f.kind}: ${f.detail}`)
    console.log(`chaos sweep: ${screens} screens, seeds ${SEEDS.join(', ')}; ${findings.length} findings${summary.length ? `\n${summary.join('\n')}` : ''}`)
    console.log(`slowest script call ${Math.round(Math.max(...answers.map((a) => a.ms)))} ms; longest page stall ${lags.map((l) => `${l.window} ${Math.round(l.ms)} ms`).join(', ')}`)
  })
  it('visits every screen', () => {
    assert.deepEqual(
      findings.filter((f) => f.kind === 'error'),
      [],
    )
    // A hang ends its seed's sweep early; the answer check reports it.
    const planned = SEEDS.length * (4 + MATCHES * 7) - skipped * 7
    if (!findings.some((f) => f.kind === 'hang')) assert.ok(screens >= planned, `${screens} screens of ${planned}`)
  })

  it('shows no junk text on any screen', () => {
    const junk = findings.filter((f) => f.kind === 'junk')
    assert.deepEqual(junk, [])
  })

  it('never shows an empty table while the sim lists matches, nor a panel stuck loading', () => {
    assert.deepEqual(
      findings.filter((f) => f.kind === 'empty-table' || f.kind === 'stuck'),
      [],
    )
  })

  it('keeps every price and line of the odds cells inside its own box', () => {
    assert.deepEqual(
      findings.filter((f) => f.kind === 'spill'),
      [],
    )
  })

  it(`answers a script call within ${ANSWER_LIMIT_MS} ms throughout`, () => {
    assert.deepEqual(
      findings.filter((f) => f.kind === 'hang'),
      [],
    )
    assert.deepEqual(
      answers.filter((a) => a.ms > ANSWER_LIMIT_MS),
      [],
    )
    // The page's own timer stalls are printed above, not judged: how long a
    // timer waits depends on the machine's load as much as on the page, and
    // speed is the benchmarks' business.
  })
})
