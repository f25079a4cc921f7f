// Medians of the alternating start-up rounds as table rows.
import { readFileSync } from 'node:fs'

const [file, chromium] = process.argv.slice(2)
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
const spread = (xs) => `${Math.min(...xs)}–${Math.max(...xs)}`
const fig = (name, key, scale = 1) => (by[name] ? Math.round((median(by[name].map((r) => r[key])) / scale) * 10) / 10 : null)
const rounds = (name, key, scale = 1) => (by[name] ? spread(by[name].map((r) => Math.round(r[key] / scale))) : 'no round painted')
const out = (row) => console.log(JSON.stringify(row))
const app = { paint: fig('app', 'paint_ms'), pss: fig('app', 'pss_kb', 1024) }
for (const [peer, label, paintGoal, pssGoal] of [
  ['bare', 'bare window (floor)', 1.2, 1.15],
  ['chromium', "Chromium's app mode", 0.7, 0.6],
]) {
  if (peer === 'chromium' && !chromium) {
    out({ row: `start-up vs ${label}`, error: 'chromium is not installed (apt-get install chromium)' })
    continue
  }
  out({ figure: 'N1 first paint, sign-in screen', ours: app.paint, unit: 'ms', ref: fig(peer, 'paint_ms'), refName: label,
    goal: { ratioAtMost: paintGoal }, detail: `app ${rounds('app', 'paint_ms')}, ${peer} ${rounds(peer, 'paint_ms')} ms` })
  out({ figure: 'N2 whole-tree PSS, one window, sign-in screen', ours: app.pss, unit: 'MB', ref: fig(peer, 'pss_kb', 1024), refName: label,
    goal: { ratioAtMost: pssGoal }, detail: `app ${rounds('app', 'pss_kb', 1024)}, ${peer} ${rounds(peer, 'pss_kb', 1024)} MB` })
}
