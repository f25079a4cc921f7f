// Mutation testing of the interface's pure logic: scripts/mutate runs it, the
// default test run does not. Each mutant is checked by the Vitest tests that
// cover it; what survives is a behaviour no test pins down.
// scripts/mutate gives each group of modules its own folder for results.
const out = process.env.MUTATE_OUT ?? '../build/mutation/default'

export default {
  testRunner: 'vitest',
  plugins: ['@stryker-mutator/vitest-runner'],
  vitest: { configFile: 'vitest.mutate.config.ts' },
  // Coverage per test lets each mutant run only the tests that reach it.
  coverageAnalysis: 'perTest',
  // The machines this runs on are shared; scripts/mutate may raise it.
  concurrency: 1,
  // A mutant that loops forever (a loop bound turned around) is cut off.
  timeoutMS: 5000,
  // Results are kept, so a second run only tries mutants in code or tests that changed.
  incremental: true,
  incrementalFile: `${out}/incremental.json`,
  tempDirName: `${out}/tmp`,
  cleanTempDir: 'always',
  reporters: ['clear-text', 'progress', 'html', 'json'],
  htmlReporter: { fileName: `${out}/report.html` },
  jsonReporter: { fileName: `${out}/report.json` },
  clearTextReporter: { allowColor: false, logTests: false, maxTestsToLog: 0 },
  // Only the modules scripts/mutate names are mutated (--mutate); this is the fallback.
  mutate: ['core/format.ts'],
  thresholds: { high: 80, low: 60, break: null },
}
