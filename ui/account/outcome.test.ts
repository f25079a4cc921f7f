import { describe, expect, it, vi } from 'vitest'

vi.mock('../core/shell', () => ({ invoke: vi.fn() }))

const { ApiError } = await import('../core/api')
const { codeOf, outcomeUnknown } = await import('./outcome')

describe('outcomeUnknown', () => {
  it.each([
    ['a failure that is no service answer', new Error('relay down'), true],
    ['a success status whose body did not read', new ApiError('x', 200, 200), true],
    ['a success status with a service code', new ApiError('x', 40010, 200), false],
    ['a redirect status', new ApiError('x', 300, 300), false],
    ['a service failure', new ApiError('x', 500, 500), true],
    ['a gateway failure', new ApiError('x', 502, 502), true],
    ['the last status below 500', new ApiError('x', 499, 499), false],
    ['a timeout', new ApiError('x', 408, 408), true],
    ['a refusal', new ApiError('x', 403, 403), false],
    ['a rate limit', new ApiError('x', 429, 429, 5_000), false],
  ])('%s: %s', (_name, failure, unknown) => {
    expect(outcomeUnknown(failure)).toBe(unknown)
  })

  it('reads the code of a service answer only', () => {
    expect([codeOf(new ApiError('x', 40010, 200)), codeOf(new Error('x'))]).toEqual([40010, null])
  })
})
