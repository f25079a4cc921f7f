// Prints the rows the benchmarks wrote (JSON lines) as one table.
import { readFileSync } from 'node:fs'

const rows = readFileSync(process.argv[2], 'utf8').trim().split('\n').filter(Boolean).flatMap((line) => {
  try {
    return [JSON.parse(line)]
  } catch {
    return [{ row: 'unreadable output', error: line.slice(0, 80) }]
  }
})
const num = (x) => (typeof x === 'number' && Number.isFinite(x) ? String(x) : '—')
const judge = (r) => {
  if (typeof r.ours !== 'number') return ['—', r.goal ? 'no figure' : '']
  const ratio = typeof r.ref === 'number' && r.ref > 0 ? r.ours / r.ref : null
  const g = r.goal ?? {}
  if (g.atMost !== undefined) return ['—', r.ours <= g.atMost ? 'met' : 'missed']
  if (g.ratioAtMost !== undefined) return [ratio === null ? '—' : ratio.toFixed(2), ratio !== null && ratio <= g.ratioAtMost ? 'met' : 'missed']
  if (g.ratioAtLeast !== undefined) return [ratio === null ? '—' : ratio.toFixed(2), ratio !== null && ratio >= g.ratioAtLeast ? 'met' : 'missed']
  if (g.met !== undefined) return [ratio === null ? '—' : ratio.toFixed(2), g.met ? 'met' : 'missed']
  return [ratio === null ? '—' : ratio.toFixed(2), '']
}
const goalText = (g) =>
  !g ? '' : g.text ?? (g.atMost !== undefined ? `≤ ${g.atMost}` : g.ratioAtMost !== undefined ? `≤ ${g.ratioAtMost}×` : g.ratioAtLeast !== undefined ? `≥ ${g.ratioAtLeast}×` : '')
const table = [['figure', 'ours', 'floor / peer', 'ratio', 'goal', 'met']]
const notes = []
for (const r of rows) {
  if (r.error) {
    table.push([r.row, '—', '—', '—', '—', `not run: ${r.error}`])
    continue
  }
  const [ratio, met] = judge(r)
  const unit = r.unit ? ` ${r.unit}` : ''
  table.push([r.figure, num(r.ours) + unit, r.refName ? `${num(r.ref)}${unit} (${r.refName})` : '—', ratio, goalText(r.goal), met])
  if (r.detail) notes.push(`${r.figure}: ${r.detail}`)
}
const width = (s) => [...s].reduce((w, ch) => w + (ch.codePointAt(0) > 0x2e7f ? 2 : 1), 0)
const cols = table[0].map((_, i) => Math.max(...table.map((row) => width(row[i]))))
const line = (row) => '| ' + row.map((c, i) => c + ' '.repeat(cols[i] - width(c))).join(' | ') + ' |'
console.log(line(table[0]))
console.log('|' + cols.map((w) => '-'.repeat(w + 2)).join('|') + '|')
for (const row of table.slice(1)) console.log(line(row))
if (notes.length) console.log('\n' + notes.join('\n'))
console.log(`\nload average at the end: ${readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ')} (${(await import('node:os')).cpus().length} cores)`)
