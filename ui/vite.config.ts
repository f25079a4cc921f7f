import { defineConfig } from 'vitest/config'
import vue from '@vitejs/plugin-vue'
import { minify } from 'terser'
import type { Plugin } from 'vite'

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
      const out = await minify(chunk.code, { module: true, compress: { passes: 3, ecma: 2020 }, format: { ecma: 2020 } })
      if (out.code !== undefined) chunk.code = out.code
    }
  },
})

// The shell embeds exactly three files (markup, one style sheet, one script
// module), so the build must not split code or emit extra assets.
export default defineConfig({
  plugins: [vue(), terserPass()],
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
    target: 'es2022',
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
