// Property-based checks as case tables: each case runs one fast-check property
// and reads "holds", or the counterexample with the seed that replays it. The
// same tables run in V8 (Vitest) and in JavaScriptCore (runner.ts), so a
// reader that only one engine gets right fails. A failure found here is kept
// as a regular case in the module's own tests.
import fc from 'fast-check'
import type { CaseTable } from './table'

/** Inputs per property; enough to meet every shape the generators make. */
export const PROPERTY_RUNS = 150

export const HOLDS = 'holds'

/** A table of named properties; a property is made afresh per run of the table. */
export function properties(
  title: string,
  checks: ReadonlyArray<readonly [string, () => fc.IRawProperty<never> | fc.IRawProperty<any>]>,
  runs = PROPERTY_RUNS,
): CaseTable {
  return {
    title,
    cases: checks.map(([name, make]) => ({
      name,
      actual: () => {
        const details = fc.check(make() as fc.IRawProperty<unknown, false>, { numRuns: runs })
        return details.failed ? (fc.defaultReportMessage(details) ?? 'failed') : HOLDS
      },
      expected: HOLDS,
    })),
  }
}

/** Words that betray a reader showing an absent or broken value. */
export const JUNK_WORDS = ['undefined', 'NaN', 'Infinity', '[object', 'null'] as const

/** Every text in a value, keys included; the depth bound keeps a cycle or a deep nest cheap. */
export function textsOf(value: unknown, out: string[] = [], depth = 0): string[] {
  if (typeof value === 'string') out.push(value)
  else if (depth < 64 && typeof value === 'object' && value !== null) {
    for (const [key, item] of Object.entries(value)) {
      out.push(key)
      textsOf(item, out, depth + 1)
    }
  }
  return out
}

/**
 * A text of the output that shows a junk word the input's own texts do not
 * hold (the service may name a team "null"; the reader may not), or null.
 */
export function junkText(output: unknown, input: unknown): string | null {
  const own = textsOf(input)
  for (const text of textsOf(output)) {
    for (const word of JUNK_WORDS) {
      if (text.includes(word) && !own.some((t) => t.includes(word))) return text
    }
  }
  return null
}

/** Throws (failing the property) when the output shows junk. */
export function expectClean(output: unknown, input: unknown): true {
  const junk = junkText(output, input)
  if (junk !== null) throw new Error(`junk text ${JSON.stringify(junk.slice(0, 120))}`)
  return true
}

/** Throws when a number inside the output is NaN or infinite: a view would show it as such. */
export function expectFinite(output: unknown, depth = 0): true {
  if (typeof output === 'number' && !Number.isFinite(output)) throw new Error(`non-finite number ${String(output)}`)
  if (depth < 64 && typeof output === 'object' && output !== null) for (const item of Object.values(output)) expectFinite(item, depth + 1)
  return true
}

/** Clean texts and finite numbers. */
export function expectWellFormed(output: unknown, input: unknown): true {
  return expectClean(output, input) && expectFinite(output)
}

/**
 * Throws unless every value a template shows directly is a clean text or a
 * finite number: an object would show as its JSON or "[object Object]".
 */
export function expectShown(values: readonly unknown[], input: unknown): true {
  for (const value of values) {
    if (typeof value !== 'string' && !(typeof value === 'number' && Number.isFinite(value))) {
      throw new Error(`shown value ${JSON.stringify(value)?.slice(0, 80) ?? String(value)}`)
    }
  }
  return expectClean(values, input)
}
