import { describe, expect, it } from 'vitest'
import type { OddsSummary } from '../core/types'
import { flashChanges, flashPass, forgetUnlisted, nextRowFlash, oddsSignature } from './oddsFlash'

const summary = (home: string, label: string, away = '1.90', over = '1.85', ouLabel = '2.5', under = '1.95'): OddsSummary => ({
  ah: { homeOdd: home, awayOdd: away, line: Number(label), homeLets: Number(label) < 0, label },
  ou: { overOdd: over, underOdd: under, line: Number(ouLabel), label: ouLabel },
})

describe('odds flash pass', () => {
  it.each([
    ['only the away odd changed', summary('1.90', '-0.5', '1.90'), summary('1.90', '-0.5', '2.05'), undefined],
    ['only the under odd changed', summary('1.90', '-0.5'), summary('1.90', '-0.5', '1.90', '1.85', '2.5', '1.70'), undefined],
    ['the line moved with the same home odd', summary('1.90', '-0.5'), summary('1.90', '-0.75'), 'up'],
    ['the home odd fell', summary('1.90', '-0.5'), summary('1.80', '-0.25', '2.2', '2.0'), 'down'],
    ['the home odd rose', summary('1.90', '-0.5'), summary('2.00', '-0.5'), 'up'],
    ['only the over/under part changed', summary('1.90', '-0.5'), summary('1.90', '-0.5', '1.90', '1.70'), 'up'],
    ['the home odd went missing', summary('1.90', '-0.5'), { ah: null, ou: null }, 'up'],
    ['a missing home odd came back (read as 0 before)', { ah: null, ou: summary('1', '0').ou }, summary('1.90', '-0.5'), 'up'],
  ])('%s', (_name, before, after, expected) => {
    const signatures = new Map<string, string>()
    const listed = new Set(['a'])
    expect(flashPass(signatures, [['a', before as OddsSummary]], listed).size).toBe(0)
    expect(flashPass(signatures, [['a', after as OddsSummary]], listed).get('a')).toBe(expected)
  })

  it('never flashes an id seen for the first time and forgets ids no longer listed', () => {
    const signatures = new Map<string, string>()
    flashPass(signatures, [['a', summary('1.9', '0')], ['b', summary('1.9', '0')]], new Set(['a', 'b']))
    // b is filtered out: its signature goes, so its return counts as new.
    flashPass(signatures, [['a', summary('1.9', '0')], ['b', summary('1.5', '0')]], new Set(['a']))
    expect([...signatures.keys()]).toEqual(['a'])
    const back = flashPass(signatures, [['a', summary('1.9', '0')], ['b', summary('1.2', '0')]], new Set(['a', 'b']))
    expect(back.size).toBe(0)
  })

  it('signs the four parts joined by "|"', () => {
    expect(oddsSignature(summary('1.90', '-0.5'))).toBe('1.90|-0.5|1.85|2.5')
    expect(oddsSignature({ ah: null, ou: null })).toBe('|||')
    expect(oddsSignature(null)).toBe('|||')
  })
})

describe('changed-only flash pass', () => {
  it('checks the given entries, skips unlisted ids and leaves other signatures alone', () => {
    const signatures = new Map([['a', oddsSignature(summary('1.9', '0'))], ['gone', 'x']])
    const pass = flashChanges(signatures, [['a', summary('1.8', '0')], ['b', summary('1.8', '0')], ['hidden', summary('1.1', '0')]], new Set(['a', 'b']))
    expect([...pass]).toEqual([['a', 'down']])
    expect(signatures.has('gone')).toBe(true)
    expect(signatures.has('hidden')).toBe(false)
    forgetUnlisted(signatures, new Set(['a', 'b']))
    expect([...signatures.keys()]).toEqual(['a', 'b'])
  })

  it('a row flashing again alternates its class so the animation restarts', () => {
    const first = nextRowFlash(undefined, 'up')
    const second = nextRowFlash(first, 'up')
    expect([first.alt, second.alt, nextRowFlash(second, 'down').alt]).toEqual([false, true, false])
  })
})
