import { afterEach, describe, expect, it, vi } from 'vitest'
import type { Match } from '../core/types'
import { LIST_COPY_KEY, PINS_KEY, readListCopy, readPins, saveListCopy, savePins } from './boardStore'

const NOW = Date.UTC(2024, 0, 15, 12, 0)
const match = (id: string): Match => ({ id, status: 'IN_PLAY', elapsed: 55, kickoffTime: 'x', leagueName: 'L', homeTeamName: 'H', awayTeamName: 'A', homeTeamId: 1, awayTeamId: 2 }) as Match

afterEach(() => {
  localStorage.clear()
  vi.restoreAllMocks()
})

describe('list copy', () => {
  it.each([
    ['9 minutes old is used, minutes dropped', 9, ['1', '2']],
    ['10 minutes old is ignored', 10, null],
    ['11 minutes old is ignored', 11, null],
  ])('%s', (_name, minutes, ids) => {
    saveListCopy([match('1'), match('2')], NOW - minutes * 60_000)
    const copy = readListCopy(NOW)
    expect(copy === null ? null : copy.map((m) => m.id)).toEqual(ids)
    if (copy) expect(copy.every((m) => m.elapsed === null)).toBe(true)
  })

  it('keeps the first 120 matches', () => {
    saveListCopy(Array.from({ length: 130 }, (_, i) => match(String(i))), NOW)
    expect(JSON.parse(localStorage.getItem(LIST_COPY_KEY)!).matches).toHaveLength(120)
  })

  it.each([
    ['not JSON', null, '{'],
    ['no matches', null, JSON.stringify({ ts: NOW, matches: [] })],
    ['no time', null, JSON.stringify({ matches: [match('1')] })],
    ['a time as text', null, JSON.stringify({ ts: String(NOW), matches: [match('1')] })],
    ['entries that are no match', ['1'], JSON.stringify({ ts: NOW, matches: [null, 5, 'x', { id: 7 }, {}, match('1')] })],
  ])('a copy with %s gives %j', (_name, ids, raw) => {
    localStorage.setItem(LIST_COPY_KEY, raw)
    const copy = readListCopy(NOW)
    expect(copy === null ? null : copy.map((m) => m.id)).toEqual(ids)
  })

  it('a refused write is ignored', () => {
    // A storage that reads but refuses writes. (A spy on Storage's methods does
    // not reach the test DOM's storage once it has been used.)
    const real = localStorage
    const refuse = () => {
      throw new DOMException('full', 'QuotaExceededError')
    }
    vi.stubGlobal('localStorage', { getItem: (key: string) => real.getItem(key), setItem: refuse, removeItem: refuse })
    try {
      expect(() => saveListCopy([match('1')], NOW)).not.toThrow()
      expect(() => savePins(['1'])).not.toThrow()
    } finally {
      vi.unstubAllGlobals()
    }
    expect(real.getItem(LIST_COPY_KEY)).toBeNull()
    expect(real.getItem(PINS_KEY)).toBeNull()
  })
})

describe('pins', () => {
  it.each([
    ['a list of ids', '["3","1",2]', ['3', '1', '2']],
    ['a list with other values and repeats', '["3",null,true,{"a":1},[4],"1",3,1]', ['3', '1']],
    ['broken JSON', '[', []],
    ['not a list', '{"a":1}', []],
  ])('reads %s', (_name, raw, expected) => {
    localStorage.setItem(PINS_KEY, raw)
    expect(readPins()).toEqual(expected)
  })

  it('round-trips in insertion order', () => {
    savePins(['b', 'a'])
    expect(readPins()).toEqual(['b', 'a'])
  })
})
