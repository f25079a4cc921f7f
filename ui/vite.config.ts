import { defineConfig } from 'vitest/config'
import vue from '@vitejs/plugin-vue'

// The shell embeds exactly three files (markup, one style sheet, one script
// module), so the build must not split code or emit extra assets.
export default defineConfig({
  plugins: [vue()],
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
