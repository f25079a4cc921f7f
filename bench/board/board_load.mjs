// Load benchmark of the live board (a tool, not a test): talvorin-sim with a
// busy day and the real app under Xvfb, signed in, one match pinned (so the
// board stays awake) and the widget window open. Prints the main thread's lag
// (a 100 ms interval in the page: how late each tick fires), the CPU of the
// app's whole process tree, its PSS (and each process's at the end), the rows
// in the document and the feed messages the page received per second; how
// long a trivial script call waits for the page, and with --catch-up how long
// a pushed score takes to reach the screen.
//
//   bench/board/run.sh [--speed 60] [--matches 1200] [--seconds 120] [--paused] [--no-widget] [--flood N] [--catch-up]
//
// --no-widget: leave the widget window closed (to tell its share).
// --flood N: the sim sends N more frames a second over the followed live
// matches, every other one to the pinned match with every field changed
// (bad input: a flooding feed and a match that changes in every message);
// --no-churn: the flood only repeats states (no match changes in every one).
// --catch-up (on with --flood): every 5 s a live row's score is corrected
// through the sim and the time until it shows is taken.
// --paused: no pin; wait for the board's idle pause (5 minutes without input),
// then measure the paused board while the widget has taken over.
import fs from 'node:fs'
import os from 'node:os'
import { startApp, waitFor } from '../../tests/e2e/lib/harness.mjs'
import { click, signIn } from '../../tests/e2e/frame_helpers.mjs'

const argValue = (name, fallback) => {
  const i = process.argv.indexOf(`--${name}`)
  return i > 0 ? Number(process.argv[i + 1]) : fallback
}
const SPEED = argValue('speed', 60)
const MATCHES = argValue('matches', 1200)
const SECONDS = argValue('seconds', 120)
const PAUSED = process.argv.includes('--paused')
const NO_WIDGET = process.argv.includes('--no-widget')
const FLOOD = argValue('flood', 0)
const NO_CHURN = process.argv.includes('--no-churn')
const CATCH_UP = FLOOD > 0 || process.argv.includes('--catch-up')
const SAMPLE_MS = 5_000
const TICK = 100 // USER_HZ: /proc times are in hundredths of a second

// ---- the process tree -----------------------------------------------------------

/** Pids of the app and its web processes: they carry the session marker (the driver too, left out). */
function treePids(marker) {
  const pids = []
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue
    try {
      const environ = fs.readFileSync(`/proc/${entry}/environ`, 'utf8')
      if (!environ.split('\0').includes(`TALVORIN_E2E_SESSION=${marker}`)) continue
      const comm = fs.readFileSync(`/proc/${entry}/comm`, 'utf8').trim()
      if (comm === 'WebKitWebDriver' || comm === 'sh') continue
      pids.push(Number(entry))
    } catch {
      // gone
    }
  }
  return pids
}

function cpuTicks(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8')
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ')
    return Number(fields[11]) + Number(fields[12])
  } catch {
    return null
  }
}

/**
 * PSS and anonymous memory (heaps, JIT code, documents) in kB. PSS splits the
 * libraries' pages among the processes mapping them, so it falls while another
 * WebKit program runs; anonymous memory is this tree's alone.
 */
function memoryKb(pid) {
  try {
    const text = fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8')
    const field = (name) => Number(new RegExp(`^${name}:\\s+(\\d+)`, 'm').exec(text)?.[1] ?? 0)
    return { pss: field('Pss'), anon: field('Anonymous') }
  } catch {
    return { pss: 0, anon: 0 }
  }
}

// ---- page probes -----------------------------------------------------------------

/** Installs the lag interval and the feed message counter (before the feed opens). */
function installProbes(browser) {
  return browser.execute(() => {
    if (window.__bench) return true
    const bench = { lags: [], messages: 0, messageMs: 0, messageMaxMs: 0 }
    window.__bench = bench
    let last = performance.now()
    setInterval(() => {
      const now = performance.now()
      bench.lags.push(now - last - 100)
      last = now
    }, 100)
    // The board times its jobs (our code, then the render flush after them) while this is set.
    window.__boardPerf = {}
    const proto = WebSocket.prototype
    const desc = Object.getOwnPropertyDescriptor(proto, 'onmessage')
    Object.defineProperty(proto, 'onmessage', {
      configurable: true,
      get() {
        return desc.get.call(this)
      },
      set(fn) {
        desc.set.call(
          this,
          typeof fn === 'function'
            ? function (event) {
                bench.messages += 1
                const start = performance.now()
                try {
                  return fn.call(this, event)
                } finally {
                  const ms = performance.now() - start
                  bench.messageMs += ms
                  bench.messageMaxMs = Math.max(bench.messageMaxMs, ms)
                }
              }
            : fn,
        )
      },
    })
    return true
  })
}

/**
 * Starts a catch-up probe: the page notes, frame by frame, when the row of the
 * match first shows the score; the sim is then told to correct its score to
 * it, so the time seen is the sim's push, the feed, the batch and the render.
 */
function watchScore(browser, id, text) {
  return browser.execute(
    (i, t) => {
      const watch = { id: i, text: t, since: performance.now(), seenMs: null }
      window.__benchWatch = watch
      const look = () => {
        if (window.__benchWatch !== watch) return
        const cell = document.querySelector(`.trow[data-id="${i}"] .c-score`)
        if (cell && cell.textContent.trim() === t) watch.seenMs = performance.now() - watch.since
        else requestAnimationFrame(look)
      }
      requestAnimationFrame(look)
      return true
    },
    id,
    text,
  )
}

/** Takes what the probes gathered since the last call. */
function drainProbes(browser) {
  return browser.execute(() => {
    const b = window.__bench
    const w = window.__benchWatch
    window.__benchWatch = null
    const out = { watching: Boolean(w), watchedMs: w?.seenMs ?? null, lags: b.lags, messages: b.messages, messageMs: b.messageMs, messageMaxMs: b.messageMaxMs, jobs: window.__boardPerf, rows: document.querySelectorAll('.trow').length, idle: !!document.querySelector('.idle-banner') }
    window.__boardPerf = {}
    b.lags = []
    b.messages = 0
    b.messageMs = 0
    b.messageMaxMs = 0
    return out
  })
}

const quantile = (sorted, q) => (sorted.length ? sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))] : NaN)

// ---- run ------------------------------------------------------------------------------

const app = await startApp({ simArgs: ['--matches', String(MATCHES), '--speed', String(SPEED)] })
const marker = app.env.TALVORIN_E2E_SESSION
try {
  await installProbes(app.browser)
  await signIn(app)
  await waitFor(() => app.browser.execute(() => document.querySelectorAll('.trow .c-status.status-live').length > 0), {
    timeout: 60_000,
    message: 'live rows',
  })
  let pinnedId = null
  if (!PAUSED) {
    pinnedId = await app.browser.execute(() => document.querySelector('.trow .c-status.status-live').closest('.trow').dataset.id)
    await click(app, `.trow[data-id="${pinnedId}"] .pin`)
    await waitFor(() => app.browser.execute(() => !!document.querySelector('.unpin-all')), { message: 'the pin' })
  }
  if (FLOOD > 0) await app.sim.control('feed/flood', { perSecond: FLOOD, churn: NO_CHURN ? null : pinnedId })
  if (!NO_WIDGET) {
    const main = await app.browser.getWindowHandle()
    await click(app, '.open-widget')
    await app.switchTo('widget')
    await app.browser.switchToWindow(main)
  }
  if (PAUSED) {
    process.stderr.write('waiting for the idle pause (about 5 minutes)…\n')
    await waitFor(() => app.browser.execute(() => !!document.querySelector('.idle-banner')), {
      timeout: 400_000,
      interval: 5_000,
      message: 'the idle pause',
    })
  }
  // Settle: the first reload and fill are start-up costs, not the steady state.
  await new Promise((r) => setTimeout(r, 10_000))
  await drainProbes(app.browser)

  const lags = []
  // Script calls answered (a trivial call's round trip) and catch-up probes seen.
  const answers = []
  const catchUps = []
  let probes = 0
  let nextScore = 0
  let messages = 0
  let messageMs = 0
  let messageMaxMs = 0
  const jobs = {}
  let rows = 0
  const pss = []
  const cpuStart = new Map()
  const cpuLast = new Map()
  for (const pid of treePids(marker)) cpuStart.set(pid, cpuTicks(pid))
  const simState = async () => (await (await fetch(`${app.sim.origin}/__control/state`)).json()).data
  const simStart = await simState()
  const started = Date.now()
  let nextPss = 60_000
  while (Date.now() - started < SECONDS * 1000) {
    await new Promise((r) => setTimeout(r, SAMPLE_MS))
    const asked = performance.now()
    const probe = await drainProbes(app.browser)
    answers.push(performance.now() - asked)
    if (probe.watching) catchUps.push(probe.watchedMs)
    // The next catch-up probe: a live row in the document other than the pinned
    // (churned) one gets a score no match reaches.
    const target = CATCH_UP && await app.browser.execute(
      (pinned) => [...document.querySelectorAll('.trow .c-status.status-live')].map((c) => c.closest('.trow').dataset.id).find((i) => i !== pinned) ?? null,
      pinnedId,
    )
    if (target) {
      // Falling scores after the first: a correction, not a goal, so alerts stay out of the figures.
      const home = 89 - (nextScore++ % 40)
      await watchScore(app.browser, target, `${home} : 99`)
      await app.sim.control(`matches/${target}/score`, { home, away: 99 })
      probes += 1
    }
    lags.push(...probe.lags)
    messages += probe.messages
    messageMs += probe.messageMs
    messageMaxMs = Math.max(messageMaxMs, probe.messageMaxMs)
    for (const [name, job] of Object.entries(probe.jobs ?? {})) {
      const sum = (jobs[name] ??= { n: 0, ms: 0, renderMs: 0, maxMs: 0 })
      sum.n += job.n
      sum.maxMs = Math.max(sum.maxMs, job.maxMs ?? 0)
      sum.ms += job.ms
      sum.renderMs += job.renderMs
    }
    rows = Math.max(rows, probe.rows)
    for (const pid of treePids(marker)) {
      const t = cpuTicks(pid)
      if (t === null) continue
      if (!cpuStart.has(pid)) cpuStart.set(pid, 0)
      cpuLast.set(pid, t)
    }
    const elapsed = Date.now() - started
    if (elapsed >= nextPss || elapsed >= SECONDS * 1000) {
      const total = treePids(marker).map(memoryKb).reduce((sum, m) => ({ pss: sum.pss + m.pss, anon: sum.anon + m.anon }), { pss: 0, anon: 0 })
      pss.push({ minute: +(elapsed / 60_000).toFixed(1), mb: +(total.pss / 1024).toFixed(0), anonMb: +(total.anon / 1024).toFixed(0) })
      nextPss += 60_000
    }
  }
  const seconds = (Date.now() - started) / 1000
  const simEnd = await simState()
  let ticks = 0
  for (const [pid, end] of cpuLast) ticks += end - (cpuStart.get(pid) ?? 0)
  // Where the CPU went, per process (web processes in start order: the main window's first).
  const byProcess = [...cpuLast]
    .map(([pid, end]) => {
      let comm = '?'
      try {
        comm = fs.readFileSync(`/proc/${pid}/comm`, 'utf8').trim()
      } catch {
        // gone
      }
      return { pid, comm, pct: +((100 * (end - (cpuStart.get(pid) ?? 0))) / TICK / seconds).toFixed(1) }
    })
    .filter((p) => p.pct > 0)
    .sort((a, b) => a.pid - b.pid)
  const sorted = [...lags].sort((a, b) => a - b)
  const over50 = lags.filter((l) => l > 50).length
  const answersSorted = [...answers].sort((a, b) => a - b)
  const caught = catchUps.filter((ms) => ms !== null).sort((a, b) => a - b)
  const [load1] = os.loadavg()
  const result = {
    mode: PAUSED ? 'paused' : 'pinned',
    speed: SPEED,
    matches: MATCHES,
    seconds: Math.round(seconds),
    ticksFired: lags.length,
    ticksExpected: Math.round(seconds * 10),
    lagP50: +quantile(sorted, 0.5).toFixed(1),
    lagP99: +quantile(sorted, 0.99).toFixed(1),
    lagMax: +(sorted.at(-1) ?? NaN).toFixed(1),
    over50Pct: +((100 * over50) / Math.max(1, lags.length)).toFixed(2),
    cpuPct: +((100 * ticks) / TICK / seconds).toFixed(1),
    pssMb: pss.map((p) => `${p.minute}m:${p.mb}`).join(' '),
    anonMb: pss.map((p) => `${p.minute}m:${p.anonMb}`).join(' '),
    rowsInDocument: rows,
    feedMsgPerSec: +(messages / seconds).toFixed(1),
    loadAvg1: +load1.toFixed(2),
    flood: FLOOD,
    answerP50: +quantile(answersSorted, 0.5).toFixed(1),
    answerMax: +(answersSorted.at(-1) ?? NaN).toFixed(1),
    catchUpP50: +quantile(caught, 0.5).toFixed(0),
    catchUpMax: +(caught.at(-1) ?? NaN).toFixed(0),
    catchUpSeen: `${caught.length}/${catchUps.length}`,
  }
  console.log('| mode | speed | matches | s | lag p50 | p99 | max | >50ms | ticks fired | CPU % | PSS MB | rows | msg/s | load |')
  console.log('|---|---|---|---|---|---|---|---|---|---|---|---|---|---|')
  console.log(
    `| ${result.mode} | ${SPEED} | ${MATCHES} | ${result.seconds} | ${result.lagP50} | ${result.lagP99} | ${result.lagMax} | ${result.over50Pct} % | ${result.ticksFired}/${result.ticksExpected} | ${result.cpuPct} | ${result.pssMb} | ${rows} | ${result.feedMsgPerSec} | ${result.loadAvg1} |`,
  )
  console.log('| board job | per minute | ours ms/call | longest call ms | render ms/call | ours+render % of one core |')
  console.log('|---|---|---|---|---|---|')
  for (const [name, job] of Object.entries(jobs).sort((x, y) => y[1].ms + y[1].renderMs - (x[1].ms + x[1].renderMs))) {
    console.log(
      `| ${name} | ${((60 * job.n) / seconds).toFixed(1)} | ${(job.ms / job.n).toFixed(2)} | ${job.maxMs.toFixed(1)} | ${(job.renderMs / job.n).toFixed(2)} | ${((100 * (job.ms + job.renderMs)) / 1000 / seconds).toFixed(2)} |`,
    )
  }
  // Each message's own handler (parse, classify, queue); the batch that applies them is the "feed batch" job.
  console.log(`feed messages: ${(messageMs / Math.max(1, messages)).toFixed(3)} ms each, longest ${messageMaxMs.toFixed(1)} ms, ${((100 * messageMs) / 1000 / seconds).toFixed(2)} % of one core`)
  console.log(`script calls answered: p50 ${result.answerP50} ms, longest ${result.answerMax} ms (${answers.length} calls)`)
  // A probe not seen within its 5 s sample counts as not seen.
  // Frames the sim queued for its feed clients against those the page took: a page that falls behind shows a gap.
  console.log(`whole-tree anonymous memory MB: ${result.anonMb}`)
  console.log(`feed frames sent by the sim: ${((simEnd.framesSent - simStart.framesSent) / seconds).toFixed(1)}/s to ${simEnd.feedClients} client(s); received by the page: ${result.feedMsgPerSec}/s`)
  if (CATCH_UP) console.log(`catch-up (a pushed score on screen): p50 ${result.catchUpP50} ms, longest ${result.catchUpMax} ms, seen ${result.catchUpSeen} (${probes} sent)`)
  console.log(`CPU by process (% of one core): ${byProcess.map((p) => `${p.comm}[${p.pid}] ${p.pct}`).join(', ')}`)
  console.log(`memory by process at the end (PSS / anonymous MB): ${byProcess.map((p) => {
    const m = memoryKb(p.pid)
    return `${p.comm}[${p.pid}] ${(m.pss / 1024).toFixed(0)} / ${(m.anon / 1024).toFixed(0)}`
  }).join(', ')}`)
  if (!NO_WIDGET) {
    await app.switchTo('widget')
    const widget = await app.browser.execute(() => ({
      rows: document.querySelectorAll('.widget .row').length,
      elements: document.getElementsByTagName('*').length,
    }))
    console.log(`widget: ${widget.rows} rows and ${widget.elements} elements in the document`)
  }
  console.log(JSON.stringify(result))
} finally {
  await app.close()
}
