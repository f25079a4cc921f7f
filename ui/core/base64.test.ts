import { describe, expect, it } from 'vitest'
import { encodeBase64 } from './base64'

const bytes = (s: string) => new TextEncoder().encode(s)

describe('encodeBase64', () => {
  // RFC 4648 section 10 test vectors, covering both padding lengths.
  it.each([
    ['', ''],
    ['f', 'Zg=='],
    ['fo', 'Zm8='],
    ['foo', 'Zm9v'],
    ['foob', 'Zm9vYg=='],
    ['fooba', 'Zm9vYmE='],
    ['foobar', 'Zm9vYmFy'],
  ])('encodes %j as %j', (input, expected) => {
    expect(encodeBase64(bytes(input))).toBe(expected)
  })

  it('uses "+" and "/" for the high symbols and matches the platform encoder on every byte value', () => {
    const all = Uint8Array.from({ length: 256 }, (_, i) => i)
    expect(encodeBase64(Uint8Array.of(0xfb, 0xff))).toBe('+/8=')
    expect(encodeBase64(all)).toBe(btoa(String.fromCharCode(...all)))
  })
})
