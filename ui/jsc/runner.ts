// Runs the pure-logic case tables in JavaScriptCore, the engine of the product,
// through Debian's `jsc` shell (ctest entry `ui_jsc_tables`; run.sh bundles this
// file into one plain script and runs it). Vitest runs the same tables in V8
// (tables.test.ts), so a case that only one engine gets right fails.
//
// To add a module's tables: create `<module>.jsc.ts` beside the module, export
// `tables` (a list of `table(title, run, rows)` from ../jsc/table), and use only
// what both engines offer: no DOM, no structuredClone, no queueMicrotask, no
// timers. Nothing else to register; the file is found by its name. Property
// tables (../jsc/property) are case tables too: each case runs one fast-check
// property.
import { tableModules } from './modules'
import { runTables } from './table'

declare const print: (...parts: unknown[]) => void

let total = 0
const failed: string[] = []
for (const [file, tables] of tableModules) {
  const { failures, count } = runTables(tables)
  total += count
  print(`${failures.length === 0 ? 'ok  ' : 'FAIL'} ${file} (${count} cases)`)
  for (const f of failures) failed.push(`${file} › ${f.table} › ${f.name}: ${f.detail}`)
}
for (const line of failed) print(line)
if (tableModules.length === 0) throw new Error('no case tables found')
print(`${total - failed.length}/${total} cases passed in JavaScriptCore`)
// An uncaught exception makes the shell exit with a non-zero status.
if (failed.length > 0) throw new Error(`${failed.length} case(s) failed`)
