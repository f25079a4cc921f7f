// Medians of the alternating start-up rounds (startup.sh) as table rows.
//
//   node startup-rows.mjs RAW_FILE [CHROMIUM_PATH] [PREPARED_FILE]
//
// PREPARED_FILE holds what preparing the signed-in profiles printed; without
// it the signed-in rows say they could not run. BENCH_MARKS names the file
// startup-marks.mjs wrote (the board start split inside the page), when any.
import { existsSync, readFileSync } from 'node:fs'

const [file, chromium, prepared] = process.argv.slice(2)
const signedIn = !!prepared
const tokenLoads = signedIn
  ? readFileSync(prepared, 'utf8').trim().split('\n').flatMap((line) => JSON.parse(line).tokenLoadMs ?? [])
  : []
const by = {}
for (const line of readFileSync(file, 'utf8').trim().split('\n').filter(Boolean)) {
  const [name, ...json] = line.split(' ')
  try {
    const r = JSON.parse(json.join(' '))
    if (r.paint_ms >= 0) (by[name] ??= []).push(r)
  } catch {
    // a round whose program never painted prints nothing useful
  }
}
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]
const fig = (name, key, scale = 1) => (by[name] ? Math.round((median(by[name].map((r) => r[key])) / scale) * 10) / 10 : null)
const rounds = (name, key, scale = 1) => {
  if (!by[name]) return `${name} never painted`
  const xs = by[name].map((r) => Math.round(r[key] / scale))
  return `${name} ${Math.min(...xs)}–${Math.max(...xs)} (${xs.length} rounds)`
}
// Where a program's footprint sits: the median PSS of each process name, in MB.
const perProcess = (name) => {
  if (!by[name]) return `${name} —`
  const names = [...new Set(by[name].flatMap((r) => Object.keys(r.by_process ?? {})))].sort()
  const parts = names.map((n) => `${n} ${Math.round(median(by[name].map((r) => r.by_process?.[n] ?? 0)) / 1024)}`)
  return `${name}: ${parts.join(', ')}`
}
// Under a changing load the two starts of one round compare better than medians.
const paired = (a, b) => {
  if (!by[a] || !by[b] || by[a].length !== by[b].length) return ''
  const ratios = by[a].map((r, i) => r.paint_ms / by[b][i].paint_ms)
  return `; ${a} ÷ ${b} within each round: median ${median(ratios).toFixed(2)} (${Math.min(...ratios).toFixed(2)}–${Math.max(...ratios).toFixed(2)})`
}
const paint = (name) => fig(name, 'paint_ms')
const pss = (name) => fig(name, 'pss_kb', 1024)
const out = (row) => console.log(JSON.stringify(row))

const SIGNED_IN = 'the signed-in profiles could not be prepared (needs talvorin-sim and the end-to-end harness)'
const NO_CHROMIUM = 'chromium is not installed (apt-get install chromium)'
const PEER = "Chromium's app mode"

const rows = [
  {
    figure: 'N1 first board rows painted, signed in, from the stored list copy',
    ours: 'board', key: 'paint', ref: 'bare', refName: 'bare window, first paint', goal: 1.2,
    extra:
      `; the page's first paint (restore screen) in the same starts: median ${fig('board', 'first_ms')} ms` +
      `; the keyring read the restore waits for (token_load, in the page, warm): ${tokenLoads.join(', ')} ms` +
      `; with the widget re-opened too: rows at ${paint('widget')} ms`,
  },
  {
    figure: 'N1 first board rows painted, signed in, vs the peer',
    ours: 'board', key: 'paint', ref: 'chromium', refName: `${PEER}, sign-in screen (cannot sign in)`, goal: 0.7,
  },
  {
    figure: 'N2 whole-tree PSS, signed in, 400 matches, widget open',
    ours: 'widget', key: 'pss', ref: 'bare', refName: 'bare single window', goal: 1.15,
    extra: `; per process (median MB) ${perProcess('widget')}; ${perProcess('board')}; ${perProcess('signin')}; ${perProcess('bare')}`,
  },
  {
    figure: 'N2 whole-tree PSS, signed in, 400 matches, widget open, vs the peer',
    ours: 'widget', key: 'pss', ref: 'chromium', refName: `${PEER}, two windows, sign-in screen`, goal: 0.6,
    extra: `; per process (median MB) ${perProcess('chromium')}`,
  },
  // PSS shares library pages with every process that maps them, other programs
  // on the machine too; private pages alone do not move with them.
  { figure: 'whole-tree USS (private pages), signed in, 400 matches, widget open', ours: 'widget', key: 'uss', ref: 'bare', refName: 'bare single window' },
  { figure: 'whole-tree USS (private pages), vs the peer', ours: 'widget', key: 'uss', ref: 'chromium', refName: `${PEER}, two windows` },
  { figure: 'whole-tree PSS, signed in, board alone', ours: 'board', key: 'pss', ref: 'bare', refName: 'bare single window' },
  { figure: 'first paint, sign-in screen', ours: 'signin', key: 'paint', ref: 'bare', refName: 'bare window' },
  { figure: 'whole-tree PSS, sign-in screen', ours: 'signin', key: 'pss', ref: 'bare', refName: 'bare single window' },
]
if (by.before) {
  rows.splice(1, 0, {
    figure: 'N1 first board rows painted, the baseline binary (BENCH_BASELINE_APP) in the same rounds',
    ours: 'before', key: 'paint', ref: 'bare', refName: 'bare window, first paint', goal: 1.2,
    extra: `; the page's first paint in those starts: median ${fig('before', 'first_ms')} ms${paired('board', 'before')}`,
  })
}
for (const r of rows) {
  if (r.ref === 'chromium' && !chromium) {
    out({ row: r.figure, error: NO_CHROMIUM })
    continue
  }
  if ((r.ours === 'board' || r.ours === 'widget') && !signedIn) {
    out({ row: r.figure, error: SIGNED_IN })
    continue
  }
  const [value, unit, key, scale] = {
    paint: [paint, 'ms', 'paint_ms', 1],
    pss: [pss, 'MB', 'pss_kb', 1024],
    uss: [(name) => fig(name, 'uss_kb', 1024), 'MB', 'uss_kb', 1024],
  }[r.key]
  out({
    figure: r.figure,
    ours: value(r.ours),
    unit,
    ref: value(r.ref),
    refName: r.refName,
    ...(r.goal ? { goal: { ratioAtMost: r.goal } } : {}),
    detail: `medians; ${rounds(r.ours, key, scale)}, ${rounds(r.ref, key, scale)} ${unit}${r.extra ?? ''}`,
  })
}

// The board start inside the page: each mark's median, from the document's start.
const marksFile = process.env.BENCH_MARKS
if (signedIn && marksFile && existsSync(marksFile) && readFileSync(marksFile, 'utf8').trim()) {
  const { marks, spread, rounds: n } = JSON.parse(readFileSync(marksFile, 'utf8').trim().split('\n').pop())
  const steps = Object.entries(marks).map(([name, ms]) => `${name} ${ms} (${spread[name].join('–')})`)
  out({
    figure: 'N1 the board start inside the page, first rows drawn (start marks, through WebDriver)',
    ours: marks['rows:painted'] ?? null,
    unit: 'ms',
    detail: `medians of ${n} starts, ms from the document's start: ${steps.join('; ')}`,
  })
} else if (signedIn) {
  out({ row: 'N1 the board start inside the page', error: 'the start marks could not be read' })
}
