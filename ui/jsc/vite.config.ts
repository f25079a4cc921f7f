// Bundles runner.ts with every case table into one plain script for `jsc`.
import { defineConfig } from 'vite'
import { fileURLToPath } from 'node:url'

// fast-check reads the timer functions when it loads; the jsc shell lacks
// some. Only synchronous properties run there, so no timer is ever set.
const timerShim = [
  "if (typeof globalThis.setTimeout === 'undefined') globalThis.setTimeout = function () { throw new Error('no timers in jsc') };",
  "if (typeof globalThis.clearTimeout === 'undefined') globalThis.clearTimeout = function () {};",
].join('\n')

export default defineConfig({
  logLevel: 'warn',
  build: {
    target: 'es2022',
    minify: false,
    emptyOutDir: true,
    rollupOptions: { output: { banner: timerShim } },
    lib: {
      entry: fileURLToPath(new URL('./runner.ts', import.meta.url)),
      formats: ['iife'],
      name: 'jscTables',
      fileName: () => 'jsc-tables.js',
    },
  },
})
