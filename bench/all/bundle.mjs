// The three documents of the interface bundle, Brotli quality 11 (as the
// document-store embedder compresses them): one row against the 76 kB budget.
import { readdirSync, readFileSync, statSync } from 'node:fs'
import { join } from 'node:path'
import { brotliCompressSync, constants } from 'node:zlib'

const dist = process.argv[2]
const files = []
const walk = (dir) => {
  for (const name of readdirSync(dir)) {
    const path = join(dir, name)
    if (statSync(path).isDirectory()) walk(path)
    else files.push(path)
  }
}
walk(dist)
const brotli = (path) =>
  brotliCompressSync(readFileSync(path), { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } }).length
const kb = (bytes) => Math.round((bytes / 1024) * 10) / 10
const total = files.reduce((sum, f) => sum + brotli(f), 0)
const detail = files.map((f) => `${f.slice(dist.length + 1)} ${kb(brotli(f))}`).join(', ')
console.log(JSON.stringify({ figure: 'N4 bundle, Brotli (three documents)', ours: kb(total), unit: 'kB', goal: { atMost: 76 }, detail }))
