import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { splitFamilies } from './fontFamilies'

const BODY = `-apple-system, BlinkMacSystemFont, "Segoe UI", "PingFang SC", "Microsoft YaHei", sans-serif`

/** An OffscreenCanvas whose text measures come from the first installed family of the font given. */
function fakeCanvas(installed: string[]) {
  const measured: string[] = []
  class FakeOffscreenCanvas {
    getContext() {
      const context = {
        font: '',
        measureText(text: string) {
          measured.push(context.font)
          const first = context.font.replace(/^\d+px /, '').split(', ').find((f) => installed.includes(f) || f === 'sans-serif' || f === 'monospace' || f === 'serif')
          const advance = first === 'monospace' ? 24 : first === 'serif' ? 19 : 21
          return { width: advance * text.length, fontBoundingBoxAscent: first === 'monospace' || first === 'serif' ? 37 : 40, fontBoundingBoxDescent: 9 }
        },
      }
      return context
    }
  }
  vi.stubGlobal('OffscreenCanvas', FakeOffscreenCanvas)
  return measured
}

async function freshModule() {
  vi.resetModules()
  return import('./fontFamilies')
}

const KEY = `aa-fonts:${BODY}`
const sheet = document.createElement('style')
sheet.textContent = `body { font-family: ${BODY}; }`

describe('the font check', () => {
  beforeEach(() => {
    document.head.append(sheet)
    localStorage.clear()
  })
  afterEach(() => {
    vi.unstubAllGlobals()
    sheet.remove()
    document.body.removeAttribute('style')
  })

  it.each([
    ['none of the named fonts', [], 'sans-serif'],
    ['one of them', ['"Microsoft YaHei"'], '"Microsoft YaHei", sans-serif'],
  ])('with %s installed and nothing remembered, checks at start, keeps only what draws and remembers it', async (_name, installed, expected) => {
    const measured = fakeCanvas(installed)
    const { dropMissingFonts, startFonts } = await freshModule()
    startFonts()
    expect(document.body.style.fontFamily).toBe(expected)
    expect(localStorage.getItem(KEY)).toBe(expected)
    const count = measured.length
    expect(count).toBeGreaterThan(0)
    // Once per document.
    dropMissingFonts()
    expect(measured.length).toBe(count)
  })

  it('applies the outcome remembered for the list at once, without measuring; the later check corrects it', async () => {
    localStorage.setItem(KEY, 'sans-serif')
    const measured = fakeCanvas(['"Microsoft YaHei"'])
    const { dropMissingFonts, startFonts } = await freshModule()
    startFonts()
    expect(document.body.style.fontFamily).toBe('sans-serif')
    expect(measured).toHaveLength(0)
    dropMissingFonts()
    expect(document.body.style.fontFamily).toBe('"Microsoft YaHei", sans-serif')
    expect(localStorage.getItem(KEY)).toBe('"Microsoft YaHei", sans-serif')
  })

  it('when every named font is installed, the body draws with the style sheet\'s list, also after a remembered outcome', async () => {
    localStorage.setItem(KEY, 'sans-serif')
    fakeCanvas(['-apple-system', 'BlinkMacSystemFont', '"Segoe UI"', '"PingFang SC"', '"Microsoft YaHei"'])
    const { dropMissingFonts, startFonts } = await freshModule()
    startFonts()
    dropMissingFonts()
    expect(document.body.style.fontFamily).toBe('')
    expect(splitFamilies(getComputedStyle(document.body).fontFamily)).toEqual(splitFamilies(BODY))
    expect(localStorage.getItem(KEY)).toBe('')
  })

  it('does not use an outcome remembered for another list', async () => {
    localStorage.setItem('aa-fonts:Other, serif', 'serif')
    const measured = fakeCanvas([])
    const { startFonts } = await freshModule()
    startFonts()
    expect(measured.length).toBeGreaterThan(0)
    expect(document.body.style.fontFamily).toBe('sans-serif')
  })

  it('checks afresh when storage cannot be read', async () => {
    const measured = fakeCanvas([])
    const denied = () => {
      throw new DOMException('denied', 'SecurityError')
    }
    vi.stubGlobal('localStorage', { getItem: denied, setItem: denied })
    const { startFonts } = await freshModule()
    startFonts()
    expect(measured.length).toBeGreaterThan(0)
    expect(document.body.style.fontFamily).toBe('sans-serif')
  })

  it('leaves the list alone where nothing can measure text', async () => {
    vi.stubGlobal('OffscreenCanvas', undefined)
    const { startFonts } = await freshModule()
    startFonts()
    expect(document.body.style.fontFamily).toBe('')
    expect(localStorage.getItem(KEY)).toBeNull()
  })
})
