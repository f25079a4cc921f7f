import { afterEach, describe, expect, it, vi } from 'vitest'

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

describe('dropMissingFonts', () => {
  afterEach(() => {
    vi.unstubAllGlobals()
    document.body.removeAttribute('style')
  })

  it.each([
    ['none of the named fonts', [], 'sans-serif'],
    ['one of them', ['"Microsoft YaHei"'], '"Microsoft YaHei", sans-serif'],
  ])('with %s installed keeps only what draws, once per document', async (_name, installed, expected) => {
    document.body.style.fontFamily = BODY
    const measured = fakeCanvas(installed)
    const { dropMissingFonts } = await freshModule()
    dropMissingFonts()
    expect(document.body.style.fontFamily).toBe(expected)
    const count = measured.length
    expect(count).toBeGreaterThan(0)
    dropMissingFonts()
    expect(measured.length).toBe(count)
  })

  it('leaves the list alone where nothing can measure text', async () => {
    document.body.style.fontFamily = BODY
    vi.stubGlobal('OffscreenCanvas', undefined)
    const { dropMissingFonts } = await freshModule()
    dropMissingFonts()
    expect(document.body.style.fontFamily).toBe(BODY)
  })
})
