// Reads bench/board's result (its last line, JSON) from stdin and writes the
// board-at-scale rows with their goals.
import { readFileSync } from 'node:fs'

const last = readFileSync(0, 'utf8').trim().split('\n').at(-1)
const r = JSON.parse(last)
const load = `${r.mode}, speed ${r.speed}, ${r.matches} matches, ${r.seconds} s`
const row = (figure, ours, unit, goal) =>
  console.log(JSON.stringify({ figure: `${figure} (${load})`, ours, unit, goal, detail: `PSS ${r.pssMb}; rows ${r.rowsInDocument}; feed ${r.feedMsgPerSec}/s; ticks ${r.ticksFired}/${r.ticksExpected}; load ${r.loadAvg1}` }))
const busy = r.speed >= 60
if (r.mode === 'paused') {
  row('B5 board CPU, whole tree', r.cpuPct, '% core', { atMost: 2 })
} else {
  row('board lag p99', r.lagP99, 'ms', { atMost: busy ? 50 : 20 })
  if (busy) row('B1 board lag max', r.lagMax, 'ms', { atMost: 150 })
  if (busy) row('B1 ticks late > 50 ms', r.over50Pct, '%', { atMost: 1 })
  row(busy ? 'B2 board CPU, whole tree' : 'B4 board CPU, whole tree', r.cpuPct, '% core', { atMost: busy ? 30 : 3 })
  const pss = Math.max(...String(r.pssMb).split(' ').map((s) => Number(s.split(':')[1])).filter(Number.isFinite))
  if (busy) row('B3 board PSS, highest sample', pss, 'MB', { atMost: 320 })
}
