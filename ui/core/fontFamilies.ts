// The page's font list names fonts of other systems first (-apple-system,
// Segoe UI, PingFang SC, Microsoft YaHei). Where one is not installed, the
// engine looks it up in full again for every text size and weight it meets
// and never remembers the miss: on the board that is most of the first
// frame's font work. Once per document, the names with no font behind them
// are dropped from the body's list, so the page draws with exactly the fonts
// it drew with before, without the lookups.

/** CSS generic families: always resolved, never dropped. */
const GENERIC = new Set(['serif', 'sans-serif', 'monospace', 'cursive', 'fantasy', 'system-ui', 'math', 'emoji', 'fangsong'])

/** The entries of a computed `font-family` value, each as written (quotes kept). */
export function splitFamilies(list: string): string[] {
  const out: string[] = []
  let current = ''
  let quote: string | null = null
  for (const ch of list) {
    if (quote !== null) {
      current += ch
      if (ch === quote) quote = null
    } else if (ch === '"' || ch === "'") {
      quote = ch
      current += ch
    } else if (ch === ',') {
      out.push(current.trim())
      current = ''
    } else {
      current += ch
    }
  }
  out.push(current.trim())
  return out.filter((f) => f !== '')
}

export function isGeneric(family: string): boolean {
  const name = family.toLowerCase()
  return GENERIC.has(name) || name.startsWith('ui-')
}

/**
 * The list without the families `installed` says are missing, or null when
 * nothing is dropped (or everything would be: the list then stays as it is).
 */
export function keptFamilies(families: readonly string[], installed: (family: string) => boolean): string[] | null {
  const kept = families.filter((f) => isGeneric(f) || installed(f))
  return kept.length === families.length || kept.length === 0 ? null : kept
}

/** What one measurement tells apart: the advance and the first usable font's vertical extent. */
export interface TextBox {
  width: number
  ascent: number | undefined
  descent: number | undefined
}

export type Measure = (font: string, text: string) => TextBox

const PROBE_PX = 40
/** Latin, digits and CJK: a font covering any of them changes some measurement. */
const PROBES = ['MWmwil.,0123456789', '汉字比分盘口', 'AaBbQqYyGg']
const FALLBACKS = ['monospace', 'serif'] as const

const same = (a: TextBox, b: TextBox): boolean => a.width === b.width && a.ascent === b.ascent && a.descent === b.descent

/**
 * A family is missing when putting it in front of a generic family changes no
 * measurement, for two generic families that measure differently. A font that
 * exists becomes the first usable font (its ascent and descent) and draws the
 * characters it covers, so it shows; when the two fallbacks measure alike the
 * test cannot tell, and the family counts as installed.
 */
export function familyInstalled(family: string, measure: Measure): boolean {
  const base = (fallback: string, text: string): TextBox => measure(`${PROBE_PX}px ${fallback}`, text)
  if (PROBES.every((text) => same(base(FALLBACKS[0], text), base(FALLBACKS[1], text)))) return true
  return !FALLBACKS.every((fallback) => PROBES.every((text) => same(measure(`${PROBE_PX}px ${family}, ${fallback}`, text), base(fallback, text))))
}

function canvasMeasure(): Measure | null {
  if (typeof OffscreenCanvas !== 'function') return null
  const context = new OffscreenCanvas(1, 1).getContext('2d')
  if (!context || typeof context.measureText !== 'function') return null
  return (font, text) => {
    context.font = font
    const m = context.measureText(text)
    return { width: m.width, ascent: m.fontBoundingBoxAscent, descent: m.fontBoundingBoxDescent }
  }
}

let checked = false

/** Drops the body's missing font families, once per document; anything unusual leaves the list alone. */
export function dropMissingFonts(): void {
  if (checked) return
  checked = true
  try {
    const body = document.body
    const measure = canvasMeasure()
    if (!body || !measure) return
    const kept = keptFamilies(splitFamilies(getComputedStyle(body).fontFamily), (family) => familyInstalled(family, measure))
    if (kept) body.style.setProperty('font-family', kept.join(', '))
  } catch {
    // The full list stays: slower to draw, the same to see.
  }
}
