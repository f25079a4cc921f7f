// The case tables of every `*.jsc.ts` module, in V8; runner.ts runs the same
// tables in JavaScriptCore.
import { describe, expect, it } from 'vitest'
import { tableModules } from './modules'

describe.each(tableModules.map(([file, tables]) => [file, tables] as const))('%s', (_file, tables) => {
  describe.each(tables.map((t) => [t.title, t] as const))('%s', (_title, t) => {
    it.each(t.cases.map((c) => [c.name, c] as const))('%s', (_name, c) => {
      expect(c.actual()).toEqual(c.expected)
    })
  })
})
