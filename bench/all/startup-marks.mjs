// Splits a signed-in start inside the page: starts the app ROUNDS times in a
// prepared profile (startup-prepare.mjs) through the end-to-end harness, waits
// for the board's first rows to be painted and reads the page's start marks
// (ui/core/startMarks.ts) and navigation timing, in ms from the document's
// time origin. The driver adds its own set-up before the document, so only
// times inside the page are read here; the paint probe times the whole start.
//
//   node startup-marks.mjs PROFILE_DIR API_BASE ROUNDS
//
// Prints one JSON line: {"marks": {NAME: median ms, ...}, "spread": {NAME: [min, max]}, "rounds": N},
// and each start's own marks as one JSON line on standard error.
import path from 'node:path'
import { startApp, waitFor } from '../../tests/e2e/lib/harness.mjs'

const [profile, apiBase, roundsText] = process.argv.slice(2)
const rounds = Number(roundsText ?? 5)
if (!profile || !apiBase || !(rounds > 0)) {
  console.error('usage: node startup-marks.mjs PROFILE_DIR API_BASE ROUNDS')
  process.exit(2)
}
const env = {
  TALVOR_API_BASE: apiBase,
  XDG_DATA_HOME: path.join(profile, 'data'),
  XDG_CONFIG_HOME: path.join(profile, 'config'),
  XDG_CACHE_HOME: path.join(profile, 'cache'),
}

const samples = []
for (let i = 0; i < rounds; i++) {
  const app = await startApp({ sim: false, env })
  try {
    await waitFor(() => app.browser.execute(() => performance.getEntriesByName('start:rows:painted').length > 0), {
      timeout: 20_000,
      message: 'the first rows painted',
    })
    samples.push(
      await app.browser.execute(() => {
        const out = {}
        const nav = performance.getEntriesByType('navigation')[0]
        if (nav) {
          for (const key of ['responseEnd', 'domInteractive', 'domContentLoadedEventStart', 'loadEventStart']) out[`nav:${key}`] = nav[key]
        }
        for (const e of performance.getEntriesByType('resource')) if (/\.js$/.test(e.name)) out['script:fetched'] = e.responseEnd
        for (const e of performance.getEntriesByType('paint')) out[`paint:${e.name}`] = e.startTime
        for (const e of performance.getEntriesByType('mark')) out[e.name.replace(/^start:/, '')] = e.startTime
        return out
      }),
    )
  } finally {
    await app.close()
  }
}

// Each start's own marks, for a closer look at one start.
for (const sample of samples) console.error(JSON.stringify(sample))

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]
const names = [...new Set(samples.flatMap((s) => Object.keys(s)))]
const at = (name) => samples.map((s) => s[name]).filter((v) => typeof v === 'number')
names.sort((a, b) => median(at(a)) - median(at(b)))
const round1 = (v) => Math.round(v * 10) / 10
console.log(
  JSON.stringify({
    marks: Object.fromEntries(names.map((n) => [n, round1(median(at(n)))])),
    spread: Object.fromEntries(names.map((n) => [n, [round1(Math.min(...at(n))), round1(Math.max(...at(n)))]])),
    rounds: samples.length,
  }),
)
