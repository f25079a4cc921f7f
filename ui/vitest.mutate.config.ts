import { defineConfig, mergeConfig } from 'vitest/config'
import base from './vite.config'

// The unit tests as the default run has them, without those that need a
// running simulation: mutation runs test the pure logic only.
export default mergeConfig(
  base,
  defineConfig({
    test: { exclude: ['**/*.live.test.ts'] },
  }),
)
