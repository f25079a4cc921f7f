// Tables of cases for pure logic that must behave the same in the product's
// engine (JavaScriptCore) and in the test runner's (V8). A module's tables live
// in a `*.jsc.ts` file beside it and export `tables`; Vitest (tables.test.ts)
// and the JavaScriptCore runner (runner.ts) both pick every such file up.

export interface Case {
  /** Shown when the case fails. */
  name: string
  actual: () => unknown
  expected: unknown
}

export interface CaseTable {
  title: string
  cases: readonly Case[]
}

/** What a `*.jsc.ts` module exports. */
export interface TableModule {
  tables: readonly CaseTable[]
}

function show(value: unknown): string {
  if (typeof value === 'number' && !Number.isFinite(value)) return String(value)
  return JSON.stringify(value) ?? String(value)
}

/** A table of [input, expected] rows checked against `run(input)`. */
export function table<I, O>(title: string, run: (input: I) => O, rows: ReadonlyArray<readonly [I, O]>): CaseTable {
  return {
    title,
    cases: rows.map(([input, expected]) => ({ name: show(input), actual: () => run(input), expected })),
  }
}

/** Structural equality of plain data (what the tables compare); NaN equals NaN. */
export function sameData(a: unknown, b: unknown): boolean {
  if (Object.is(a, b)) return true
  if (typeof a !== 'object' || typeof b !== 'object' || a === null || b === null) return false
  if (Array.isArray(a) !== Array.isArray(b)) return false
  const ka = Object.keys(a)
  const kb = Object.keys(b)
  if (ka.length !== kb.length) return false
  return ka.every((k) => Object.hasOwn(b, k) && sameData((a as Record<string, unknown>)[k], (b as Record<string, unknown>)[k]))
}

export interface Failure {
  table: string
  name: string
  detail: string
}

/** Runs every case of every table; returns the failures and the number of cases run. */
export function runTables(tables: readonly CaseTable[]): { failures: Failure[]; count: number } {
  const failures: Failure[] = []
  let count = 0
  for (const t of tables) {
    for (const c of t.cases) {
      count += 1
      try {
        const actual = c.actual()
        if (!sameData(actual, c.expected)) {
          failures.push({ table: t.title, name: c.name, detail: `expected ${show(c.expected)}, got ${show(actual)}` })
        }
      } catch (e) {
        failures.push({ table: t.title, name: c.name, detail: `threw ${e instanceof Error ? e.message : String(e)}` })
      }
    }
  }
  return { failures, count }
}
