import type { MatchEvent } from '../core/types'
import { describe, expect, it } from 'vitest'
import { eventChipText, h2hDate, pairText, tipPosition } from './tip'

describe('tip position', () => {
  it.each([
    ['away from the edges: 12 px off the pointer', [100, 100, 1400, 900], { x: 112, y: 112 }],
    ['near the lower right corner: shifted to leave 460 × 320 px', [1300, 850, 1400, 900], { x: 940, y: 580 }],
    ['near the right edge only', [1200, 50, 1400, 900], { x: 940, y: 62 }],
  ])('%s', (_name, [px, py, w, h], expected) => {
    expect(tipPosition(px!, py!, w!, h!)).toEqual(expected)
  })
})

describe('head-to-head date', () => {
  it.each([
    ['a UTC evening is the next local day at UTC+8', '2023-05-20T19:00:00', '23-05-21'],
    ['a time with its own zone', '2023-05-20T19:00:00+08:00', '23-05-20'],
    ['an unreadable time keeps its characters', 'xx2023-05-20', '2023-05-'],
    ['nothing', '', ''],
    ['no text', null, ''],
  ])('%s', (_name, text, expected) => {
    expect(h2hDate(text)).toBe(expected)
  })
})

describe('event chips', () => {
  it.each([
    [{ id: 1, type: 'GOAL', minute: 45, extra: 2, side: 'home' }, "45+2' 进球"],
    [{ id: 2, type: 'CORNER', minute: 12, extra: 0, side: 'away' }, "12' 角球"],
    [{ id: 3, type: 'DRINKS', minute: 30, side: 'home' }, "30' DRINKS"],
    [{ id: 4, type: 'CORNER', minute: null, side: 'home' }, '角球'],
    [{ id: 5, type: 'CORNER', side: 'home' }, '角球'],
    [{ id: 6, type: undefined, minute: 12, side: 'home' } as unknown as MatchEvent, "12'"],
    [{ id: 7, type: 'CORNER', minute: Number.NaN, side: 'home' }, '角球'],
    [{ id: 8, type: 'CORNER', minute: 12, extra: Number.NaN, side: 'home' }, "12' 角球"],
  ])('%o reads %s', (event, expected) => {
    expect(eventChipText(event)).toBe(expected)
  })

  it.each([
    [3, 1, '3-1'],
    [0, null, '0--'],
    [Number.NaN, undefined, '---'],
  ])('pairText(%s, %s) is %s', (home, away, expected) => {
    expect(pairText(home, away)).toBe(expected)
  })
})
