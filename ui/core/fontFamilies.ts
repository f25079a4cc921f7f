// The page's font list names fonts of other systems first (-apple-system,
// Segoe UI, PingFang SC, Microsoft YaHei). Where one is not installed, the
// engine looks it up in full again for every text size and weight it meets
// and never remembers the miss: on the board that is most of the first
// frame's font work. Once per document, the names with no font behind them
// are dropped from the body's list, so the page draws with exactly the fonts
// it drew with before, without the lookups. The check itself costs about as
// many lookups, so its outcome is remembered per list: the next start applies
// it before anything is laid out and checks again once its first frames are
// drawn.

/** The entries of a computed `font-family` value, each as written (quotes kept). */
export function splitFamilies(list: string): string[] {
  return (list.match(/(?:"[^"]*"|'[^']*'|[^,"'])+/g) ?? []).map((f) => f.trim()).filter((f) => f !== '')
}

/**
 * The list without the families `installed` says are missing, or null when
 * nothing is dropped (or everything would be: the list then stays as it is).
 * A generic family needs no exception: it always resolves to some font, which
 * the measurement below tells from at least one of two different fallbacks.
 */
export function keptFamilies(families: readonly string[], installed: (family: string) => boolean): string[] | null {
  const kept = families.filter(installed)
  return kept.length === families.length || kept.length === 0 ? null : kept
}

/** What one measurement tells apart: the advance and the first usable font's vertical extent. */
export interface TextBox {
  width: number
  ascent: number | undefined
  descent: number | undefined
}

export type Measure = (font: string, text: string) => TextBox

/** Latin, digits and CJK: a font covering any of them changes the advance. */
const PROBE = 'MWmwil.,0123456789汉字比分盘口AaBbQqYyGg'
const FALLBACKS = ['monospace', 'serif']

const key = (box: TextBox): string => `${box.width}/${box.ascent}/${box.descent}`

/**
 * A family is missing when putting it in front of a generic family changes no
 * measurement, for two generic families that measure differently. A font that
 * exists becomes the first usable font (its ascent and descent) and draws the
 * characters it covers, so it shows; when the two fallbacks measure alike the
 * test cannot tell, and the family counts as installed.
 */
export function familyInstalled(family: string, measure: Measure): boolean {
  const bases = FALLBACKS.map((fallback) => key(measure(`40px ${fallback}`, PROBE)))
  return bases[0] === bases[1] || FALLBACKS.some((fallback, i) => key(measure(`40px ${family}, ${fallback}`, PROBE)) !== bases[i])
}

let checked = false
/** The body's list as the style sheet gives it, read at start, before an outcome replaces it. */
let full = ''

/**
 * At start, before anything is laid out: the last check's outcome for the
 * body's list (stored under this prefix and the list), so the first frames
 * draw without the lookups and the check can wait until they are drawn; else
 * (nothing stored, or storage that cannot be read) the check now.
 */
export function startFonts(): void {
  full = getComputedStyle(document.body).fontFamily
  let kept: string | null = null
  try {
    kept = localStorage.getItem('aa-fonts:' + full)
  } catch {
    // Unreadable storage: the check runs afresh.
  }
  if (kept === null) dropMissingFonts()
  else document.body.style.fontFamily = kept
}

/** Drops the body's missing font families, once per document (after `startFonts`); anything unusual leaves the list alone. */
export function dropMissingFonts(): void {
  if (checked) return
  checked = true
  try {
    const context = new OffscreenCanvas(1, 1).getContext('2d')!
    const measure: Measure = (font, text) => {
      context.font = font
      const m = context.measureText(text)
      return { width: m.width, ascent: m.fontBoundingBoxAscent, descent: m.fontBoundingBoxDescent }
    }
    const kept = keptFamilies(splitFamilies(full), (family) => familyInstalled(family, measure))?.join(', ') ?? ''
    // '' leaves the style sheet's list, or returns to it when a remembered
    // outcome no longer holds.
    document.body.style.fontFamily = kept
    localStorage.setItem('aa-fonts:' + full, kept)
  } catch {
    // No canvas to measure with, or anything else unusual: the full list stays,
    // slower to draw and the same to see.
  }
}
