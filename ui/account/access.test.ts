import { describe, expect, it } from 'vitest'
import { effectiveAccess, unavailableLabel } from './access'
import type { Analysis } from './commerceTypes'

const a = (over: Partial<Analysis>): Analysis => ({ id: 'p1', ...over })

describe('access state', () => {
  it.each<[string, Analysis | null, string]>([
    ['no analysis', null, 'LOCKED'],
    ['stated UNLOCKED', a({ accessState: 'UNLOCKED', answerLocked: true }), 'UNLOCKED'],
    ['stated LOCKED wins over the flags', a({ accessState: 'LOCKED', canViewFullContent: true }), 'LOCKED'],
    ['sales_closed in lower case with a trailing blank', a({ accessState: 'sales_closed ' }), 'UNAVAILABLE'],
    ['no state, answerLocked false', a({ answerLocked: false }), 'UNLOCKED'],
    ['no state, canViewFullContent', a({ canViewFullContent: true, answerLocked: true }), 'UNLOCKED'],
    ['unknown state, sold out', a({ accessState: 'WHATEVER', answerLocked: true, soldOut: true }), 'UNAVAILABLE'],
    ['no state, sales closed', a({ answerLocked: true, salesClosed: true }), 'UNAVAILABLE'],
    ['no state, nothing said', a({}), 'LOCKED'],
    ['a state that names an object key', a({ accessState: 'constructor', answerLocked: true }), 'LOCKED'],
  ])('%s', (_name, analysis, expected) => {
    expect(effectiveAccess(analysis)).toBe(expected)
  })

  it('names sold-out and closed analyses', () => {
    expect(unavailableLabel(a({ soldOut: true, salesClosed: true }))).toBe('已售罄')
    expect(unavailableLabel(a({ salesClosed: true }))).toBe('已开赛 · 已停售')
  })
})
