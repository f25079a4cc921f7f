// Every `*.jsc.ts` table module of the interface, found at build time.
import type { CaseTable, TableModule } from './table'

const modules = import.meta.glob<TableModule>(['../**/*.jsc.ts', '!../node_modules/**'], { eager: true })

/** [file, its tables], sorted by file so both engines run them in one order. */
export const tableModules: ReadonlyArray<readonly [string, readonly CaseTable[]]> = Object.keys(modules)
  .sort()
  .map((file) => [file, modules[file]!.tables] as const)
