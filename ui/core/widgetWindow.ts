// Opening the score widget window from the main window: one window labelled
// "widget", focused when it is already open, re-opened at start while the
// stored flag says it was left open.

import { createWindow, windowByLabel, type WindowOptions } from './shell'

export const WIDGET_LABEL = 'widget'
export const WIDGET_OPEN_KEY = 'aa-widget-open'
export const WIDGET_CREATE_FAILED = '小组件创建失败：'

const WIDTH = 380
const HEIGHT = 480
/** Screen width assumed when the screen reports none. */
const DEFAULT_AVAILABLE_WIDTH = 1440

/** Top-right corner with a margin: x = max(8, available width − 396), y = 96. */
export function widgetPosition(availableWidth: number | null | undefined): { x: number; y: number } {
  const width = availableWidth && availableWidth > 0 ? availableWidth : DEFAULT_AVAILABLE_WIDTH
  return { x: Math.max(8, width - (WIDTH + 16)), y: 96 }
}

export function widgetWindowOptions(availableWidth: number | null | undefined): WindowOptions {
  return {
    url: 'index.html?view=widget',
    title: '小组件 · 实时比分',
    width: WIDTH,
    height: HEIGHT,
    minWidth: 300,
    minHeight: 240,
    resizable: true,
    alwaysOnTop: true,
    ...widgetPosition(availableWidth),
  }
}

/** True when the document was opened as the score widget (query `view=widget`). */
export function isWidgetMode(search: string): boolean {
  return new URLSearchParams(search).get('view') === 'widget'
}

/** True when the widget was open when the main window last ran. */
export function widgetWasOpen(): boolean {
  try {
    return window.localStorage.getItem(WIDGET_OPEN_KEY) === '1'
  } catch {
    return false
  }
}

function markOpen(): void {
  try {
    window.localStorage.setItem(WIDGET_OPEN_KEY, '1')
  } catch {
    // Without storage the widget is simply not re-opened at the next start.
  }
}

/** The text of a failure: an error's message, a text as is, anything else as JSON. */
function describe(e: unknown): string {
  if (e instanceof Error) return e.message
  if (typeof e === 'string') return e
  try {
    return JSON.stringify(e) ?? String(e)
  } catch {
    return String(e)
  }
}

/** The open-or-focus under way, shared by every caller until it settles. */
let opening: Promise<string> | null = null

/**
 * Focuses the open widget or creates it. Resolves with the error text to show
 * under the header, or an empty text when all went well. Calls made while one
 * is under way (a double click, the start-up re-open racing a click) share its
 * outcome, so there is never a second widget window.
 */
export function openWidget(availableWidth: number | null | undefined): Promise<string> {
  opening ??= focusOrCreate(availableWidth).finally(() => {
    opening = null
  })
  return opening
}

async function focusOrCreate(availableWidth: number | null | undefined): Promise<string> {
  try {
    const open = await windowByLabel(WIDGET_LABEL)
    if (open) {
      await open.setFocus()
      markOpen()
      return ''
    }
    markOpen()
    try {
      await createWindow(WIDGET_LABEL, widgetWindowOptions(availableWidth))
    } catch (e) {
      return WIDGET_CREATE_FAILED + describe(e)
    }
    return ''
  } catch (e) {
    return describe(e)
  }
}
