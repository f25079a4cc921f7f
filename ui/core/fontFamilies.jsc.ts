// Case tables of the font-list reading and the missing-family test, in V8 and
// in JavaScriptCore.
import { table } from '../jsc/table'
import { familyInstalled, keptFamilies, splitFamilies, type TextBox } from './fontFamilies'

const BODY = `-apple-system, BlinkMacSystemFont, "Segoe UI", "PingFang SC", "Microsoft YaHei", sans-serif`

/**
 * A fake engine: each installed family has its own advance per character and
 * its own ascent; characters it lacks, and missing families, fall through the
 * list. `monospace` and `serif` measure differently unless `alike`.
 */
function fakeMeasure(installed: Record<string, { covers: RegExp; advance: number; ascent: number }>, alike = false) {
  const generic = { covers: /./u, advance: 0, ascent: 0 }
  const fonts = {
    ...installed,
    monospace: { ...generic, advance: 24, ascent: 37 },
    serif: { ...generic, advance: alike ? 24 : 19, ascent: 37 },
  }
  return (font: string, text: string): TextBox => {
    const list = splitFamilies(font.replace(/^\d+px /, '')).filter((f) => f in fonts)
    const usable = list.map((f) => fonts[f as keyof typeof fonts])
    let width = 0
    for (const ch of text) width += (usable.find((u) => u.covers.test(ch)) ?? usable[usable.length - 1]!).advance
    return { width, ascent: usable[0]!.ascent, descent: 9 }
  }
}

const latin = { covers: /[ -~]/u, advance: 21, ascent: 38 }
const cjkOnly = { covers: /\p{Script=Han}/u, advance: 40, ascent: 44 }
const cjkLikeFallback = { covers: /\p{Script=Han}/u, advance: 40, ascent: 37 }

export const tables = [
  table('splitFamilies', splitFamilies, [
    [BODY, ['-apple-system', 'BlinkMacSystemFont', '"Segoe UI"', '"PingFang SC"', '"Microsoft YaHei"', 'sans-serif']],
    [`'A, B', C`, [`'A, B'`, 'C']],
    [`"It's", serif`, [`"It's"`, 'serif']],
    ['  sans-serif  ', ['sans-serif']],
    ['a,,b,', ['a', 'b']],
    ['', []],
  ]),
  table(
    'keptFamilies: missing families go, the rest stay in order',
    ([list, present]: [string, string[]]) => keptFamilies(splitFamilies(list), (f) => present.includes(f)),
    [
      [[BODY, ['sans-serif']], ['sans-serif']],
      [[BODY, ['"Microsoft YaHei"', 'sans-serif']], ['"Microsoft YaHei"', 'sans-serif']],
      [[BODY, ['-apple-system', '"PingFang SC"', 'sans-serif']], ['-apple-system', '"PingFang SC"', 'sans-serif']],
      // Nothing to drop, or nothing would be left: the list stays as written.
      [[BODY, ['-apple-system', 'BlinkMacSystemFont', '"Segoe UI"', '"PingFang SC"', '"Microsoft YaHei"', 'sans-serif']], null],
      [['"Segoe UI", Arial', []], null],
      [['ui-sans-serif, system-ui, Missing, monospace', ['ui-sans-serif', 'system-ui', 'monospace']], ['ui-sans-serif', 'system-ui', 'monospace']],
    ],
  ),
  table(
    'familyInstalled',
    ([family, installed, alike]: [string, Record<string, typeof latin>, boolean]) => familyInstalled(family, fakeMeasure(installed, alike)),
    [
      [['Missing', {}, false], false],
      [['"Segoe UI"', { '"Segoe UI"': latin }, false], true],
      // A generic family resolves to a font of its own and stays, even one
      // that is the same font as one of the fallbacks.
      [['sans-serif', { 'sans-serif': latin }, false], true],
      [['ui-monospace', { 'ui-monospace': { covers: /./u, advance: 24, ascent: 37 } }, false], true],
      // A font with no Latin at all still shows: it is the first usable font.
      [['"PingFang SC"', { '"PingFang SC"': cjkOnly }, false], true],
      // One that even matches the fallbacks' extent shows in its CJK advance against serif.
      [['"PingFang SC"', { '"PingFang SC"': cjkLikeFallback }, false], true],
      // Fallbacks that measure alike cannot tell: the family counts as installed.
      [['Missing', {}, true], true],
    ],
  ),
]
