// Where the script's bytes go: builds the interface with a source map (without
// the terser pass, which would lose it), gives each output byte to the source
// module the map names, and prints per module its minified size and the Brotli-11
// bytes the script loses without it. Slow (one compression a module); a tool for
// size work, not a benchmark row.
//
//   node bench/bundle-modules.mjs [ROWS]
import { mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs'
import { createRequire } from 'node:module'
import { tmpdir } from 'node:os'
import { dirname, join, relative, resolve } from 'node:path'
import { fileURLToPath, pathToFileURL } from 'node:url'
import { brotliCompressSync, constants } from 'node:zlib'

const ui = join(dirname(fileURLToPath(import.meta.url)), '..', 'ui')
const require = createRequire(join(ui, 'package.json'))
const vite = await import(pathToFileURL(require.resolve('vite')).href)
const { SourceMapConsumer } = require('source-map-js')
const rows = Number(process.argv[2] ?? 40)

const out = mkdtempSync(join(tmpdir(), 'bundle-modules-'))
try {
  const loaded = await vite.loadConfigFromFile({ command: 'build', mode: 'production' }, join(ui, 'vite.config.ts'))
  const config = loaded.config
  await vite.build({
    ...config,
    configFile: false,
    root: ui,
    logLevel: 'warn',
    plugins: config.plugins.flat().filter((p) => p && p.name !== 'terser-pass'),
    build: { ...config.build, outDir: out, sourcemap: true },
  })
  const assets = join(out, 'assets')
  const name = readdirSync(assets).find((f) => f.endsWith('.js'))
  const code = readFileSync(join(assets, name), 'utf8')
  const map = new SourceMapConsumer(JSON.parse(readFileSync(join(assets, `${name}.map`), 'utf8')))

  const lineStarts = [0]
  for (let i = 0; i < code.length; i++) if (code[i] === '\n') lineStarts.push(i + 1)
  // Each mapped segment runs to the next one; unmapped text (hoisted template
  // constants) stays with the module before it.
  const owner = new Array(code.length).fill('(unmapped)')
  let prev = null
  const close = (end) => {
    if (prev) owner.fill(prev.source, prev.at, end)
  }
  map.eachMapping(
    (m) => {
      const at = lineStarts[m.generatedLine - 1] + m.generatedColumn
      close(at)
      prev = { at, source: m.source ?? prev?.source ?? '(unmapped)' }
    },
    null,
    SourceMapConsumer.GENERATED_ORDER,
  )
  close(code.length)

  const brotli = (text) => brotliCompressSync(Buffer.from(text), { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } }).length
  const total = brotli(code)
  const sizes = new Map()
  for (const source of owner) sizes.set(source, (sizes.get(source) ?? 0) + 1)
  const largest = [...sizes].sort((a, b) => b[1] - a[1]).slice(0, rows)
  const table = largest.map(([source, bytes]) => {
    let rest = ''
    for (let i = 0; i < code.length; i++) if (owner[i] !== source) rest += code[i]
    const path = source === '(unmapped)' ? source : relative(ui, resolve(assets, source))
    return { source: path.replace(/^.*node_modules\//, ''), bytes, brotli: total - brotli(rest) }
  })
  console.log(`script: ${code.length} bytes, ${total} Brotli-11 (without the terser pass)`)
  console.log('brotli  minified  module')
  for (const r of table.sort((a, b) => b.brotli - a.brotli)) {
    console.log(`${String(r.brotli).padStart(6)}  ${String(r.bytes).padStart(8)}  ${r.source}`)
  }
} finally {
  rmSync(out, { recursive: true, force: true })
}
