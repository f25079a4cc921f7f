// Bundles runner.ts with every case table into one plain script for `jsc`.
import { defineConfig } from 'vite'
import { fileURLToPath } from 'node:url'

export default defineConfig({
  logLevel: 'warn',
  build: {
    target: 'es2022',
    minify: false,
    emptyOutDir: true,
    lib: {
      entry: fileURLToPath(new URL('./runner.ts', import.meta.url)),
      formats: ['iife'],
      name: 'jscTables',
      fileName: () => 'jsc-tables.js',
    },
  },
})
