import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'

const shell = vi.hoisted(() => ({
  windowByLabel: vi.fn(),
  createWindow: vi.fn(),
}))
vi.mock('./shell', () => shell)

import { isWidgetMode, openWidget, widgetPosition, widgetWasOpen, WIDGET_OPEN_KEY } from './widgetWindow'

beforeEach(() => {
  shell.windowByLabel.mockReset().mockResolvedValue(null)
  shell.createWindow.mockReset().mockResolvedValue({ label: 'widget' })
})
afterEach(() => localStorage.clear())

describe('isWidgetMode', () => {
  it.each([
    ['?view=widget', true],
    ['?x=1&view=widget', true],
    ['?view=board', false],
    ['?view=Widget', false],
    ['', false],
  ])('%s → %s', (search, expected) => {
    expect(isWidgetMode(search)).toBe(expected)
  })
})

describe('widgetPosition', () => {
  it.each([
    [1280, 884],
    [1920, 1524],
    [404, 8],
    [300, 8],
    [0, 1044],
    [-1, 1044],
    [undefined, 1044],
    [null, 1044],
  ])('available width %o → x %i, y 96', (width, x) => {
    expect(widgetPosition(width)).toEqual({ x, y: 96 })
  })
})

describe('openWidget', () => {
  it('creates the widget window with its label, address, title, size and position', async () => {
    expect(await openWidget(1280)).toBe('')
    expect(shell.createWindow).toHaveBeenCalledWith('widget', {
      url: 'index.html?view=widget',
      title: '小组件 · 实时比分',
      width: 380,
      height: 480,
      minWidth: 300,
      minHeight: 240,
      resizable: true,
      alwaysOnTop: true,
      x: 884,
      y: 96,
    })
    expect(localStorage.getItem(WIDGET_OPEN_KEY)).toBe('1')
    expect(widgetWasOpen()).toBe(true)
  })

  it('focuses an open widget instead of creating a second one', async () => {
    const setFocus = vi.fn().mockResolvedValue(undefined)
    shell.windowByLabel.mockResolvedValue({ label: 'widget', setFocus })
    localStorage.setItem(WIDGET_OPEN_KEY, '0')
    expect(await openWidget(1280)).toBe('')
    expect(setFocus).toHaveBeenCalledTimes(1)
    expect(shell.createWindow).not.toHaveBeenCalled()
    expect(localStorage.getItem(WIDGET_OPEN_KEY)).toBe('1')
  })

  it.each([
    ['a text', 'window: creation refused', '小组件创建失败：window: creation refused'],
    ['an object', { code: 7 }, '小组件创建失败：{"code":7}'],
    ['an error', new Error('boom'), '小组件创建失败：boom'],
  ])('reports a creation failure given as %s', async (_kind, failure, expected) => {
    shell.createWindow.mockRejectedValue(failure)
    expect(await openWidget(1280)).toBe(expected)
  })

  it('opens one window for calls that overlap (a double click, the start-up re-open racing a click)', async () => {
    // The shell knows the window only once its creation has finished.
    let created = false
    shell.windowByLabel.mockImplementation(async () => (created ? { label: 'widget', setFocus: vi.fn().mockResolvedValue(undefined) } : null))
    shell.createWindow.mockImplementation(async () => {
      await new Promise((resolve) => setTimeout(resolve, 10))
      created = true
      return { label: 'widget' }
    })
    expect(await Promise.all([openWidget(1280), openWidget(1280), openWidget(1280)])).toEqual(['', '', ''])
    expect(shell.createWindow).toHaveBeenCalledTimes(1)
    // Once settled, the next call focuses the window that exists.
    expect(await openWidget(1280)).toBe('')
    expect(shell.createWindow).toHaveBeenCalledTimes(1)
  })

  it('reports any other failure by its message alone', async () => {
    shell.windowByLabel.mockRejectedValue('Command window.list not allowed by ACL')
    expect(await openWidget(1280)).toBe('Command window.list not allowed by ACL')
  })

  it.each([
    ['"1"', '1', true],
    ['"0"', '0', false],
    ['nothing', null, false],
  ])('the stored flag %s means open: %s', (_name, stored, expected) => {
    if (stored !== null) localStorage.setItem(WIDGET_OPEN_KEY, stored)
    expect(widgetWasOpen()).toBe(expected)
  })
})
