import { defineConfig } from 'vitest/config'
import vue from '@vitejs/plugin-vue'
import { readdirSync } from 'node:fs'
import { join, relative } from 'node:path'
import { fileURLToPath } from 'node:url'
import { minify } from 'terser'
import type { Plugin } from 'vite'

// Scoped styles mark elements with data-v-<id>. The id is the component's place
// among this folder's components in path order, written in base 36 ("0" … "o"):
// unique and stable for a given tree, and a few hundred bytes of Brotli shorter
// than eight hex digits of a hash, which the style sheet repeats in every
// selector. A component added after start-up (a dev server) falls back to a hash.
const root = fileURLToPath(new URL('.', import.meta.url))
const components = (dir: string): string[] =>
  readdirSync(join(root, dir), { withFileTypes: true }).flatMap((entry) => {
    const path = dir === '' ? entry.name : `${dir}/${entry.name}`
    if (entry.isDirectory()) return entry.name === 'node_modules' || entry.name === 'dist' ? [] : components(path)
    return entry.name.endsWith('.vue') ? [path] : []
  })
const componentIds = new Map(components('').sort().map((path, index) => [path, index.toString(36)]))
const componentId = (file: string, _source: string, _production: boolean | undefined, hash: (text: string) => string) => {
  const path = relative(root, file)
  return componentIds.get(path) ?? hash(path).slice(0, 8)
}

// Oxc's minifier runs first; a terser pass over its output then inlines
// single-use functions, drops what nothing calls and joins statements, about
// 1.3 kB of Brotli that neither minifier saves alone. Only safe transforms:
// no pure-getter assumption, since a reactive read is not free of effects.
const terserPass = (): Plugin => ({
  name: 'terser-pass',
  apply: 'build',
  async generateBundle(_options, bundle) {
    for (const chunk of Object.values(bundle)) {
      if (chunk.type !== 'chunk') continue
      const out = await minify(chunk.code, { module: true, compress: { passes: 5, ecma: 2020 }, format: { ecma: 2020 } })
      if (out.code !== undefined) chunk.code = out.code
    }
  },
})

// The shell embeds exactly three files (markup, one style sheet, one script
// module), so the build must not split code or emit extra assets.
export default defineConfig({
  plugins: [vue({ features: { componentIdGenerator: componentId } }), terserPass()],
  // Every component uses <script setup>: without the Options API and the
  // production devtools hooks, Vue's runtime is a few kilobytes smaller.
  define: {
    __VUE_OPTIONS_API__: 'false',
    __VUE_PROD_DEVTOOLS__: 'false',
    __VUE_PROD_HYDRATION_MISMATCH_DETAILS__: 'false',
  },
  base: '/',
  server: { port: 1421, strictPort: true },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    cssCodeSplit: false,
    modulePreload: false,
    assetsInlineLimit: 1_000_000,
    // The web view's engine (WebKitGTK 2.50) has every feature of Safari 18's:
    // the style sheet needs no fallbacks for older engines.
    target: 'safari18',
    rolldownOptions: {
      // The terser pass takes most of the build's time by design; that is no news.
      checks: { bundlerTimings: false },
      output: {
        codeSplitting: false,
        entryFileNames: 'assets/index-[hash].js',
        assetFileNames: 'assets/index-[hash][extname]',
      },
    },
  },
  test: {
    environment: 'happy-dom',
    include: ['**/*.test.ts'],
    exclude: ['node_modules/**', 'dist/**'],
    env: { TZ: 'Asia/Shanghai' },
  },
})
