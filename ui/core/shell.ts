// The only module that touches the native bridge (`window.__shell`, injected by
// the shell at document start). Everything else imports these wrappers, and unit
// tests replace this module with a fake.
//
// Protocol: `__shell.invoke(name, args)` resolves with the JSON result or rejects
// with a plain text. Names are either one of the seven bridge commands
// (`api_request`, `token_load`, …) or a platform operation `family.operation`,
// which the shell checks against the window permission table.

export interface ShellEventMessage<T = unknown> {
  event: string
  payload: T
  /** Label of the window that emitted the event. */
  source: string
}

export type ShellEventHandler<T = unknown> = (message: ShellEventMessage<T>) => void

interface NativeShell {
  /** This window's label ("main" or "widget"). */
  readonly label: string
  /** Update base the shell's updater uses, when it differs from the build setting (test builds). */
  readonly updateBase?: string
  invoke(name: string, args?: Record<string, unknown>): Promise<unknown>
  /** Registers a handler; resolves with an id for `unlisten`. */
  listen(event: string, handler: ShellEventHandler): Promise<number>
  unlisten(id: number): Promise<void>
}

declare global {
  interface Window {
    __shell?: NativeShell
  }
}

function native(): NativeShell {
  const shell = window.__shell
  if (!shell) throw new Error('bridge unavailable')
  return shell
}

/** Invokes a bridge command or platform operation. Rejects with the shell's text. */
export function invoke<T = unknown>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  try {
    return native().invoke(name, args) as Promise<T>
  } catch (e) {
    return Promise.reject(e instanceof Error ? e.message : String(e))
  }
}

// ---- events ---------------------------------------------------------------

export type Unlisten = () => void

/** Listens for an application event; resolves with a function that stops listening. */
export async function listen<T = unknown>(event: string, handler: ShellEventHandler<T>): Promise<Unlisten> {
  const id = await native().listen(event, handler as ShellEventHandler)
  return () => {
    void native().unlisten(id).catch(() => {})
  }
}

/** Sends an event to every listening window. */
export function emit(event: string, payload: unknown = null): Promise<void> {
  return invoke('event.emit', { event, payload })
}

/** Sends an event to the window with the given label only. */
export function emitTo(target: string, event: string, payload: unknown = null): Promise<void> {
  return invoke('event.emit_to', { target, event, payload })
}

// ---- windows --------------------------------------------------------------

export interface WindowOptions {
  url: string
  title: string
  width: number
  height: number
  minWidth?: number
  minHeight?: number
  x?: number
  y?: number
  alwaysOnTop?: boolean
  resizable?: boolean
  decorations?: boolean
  focus?: boolean
}

export interface WindowHandle {
  readonly label: string
  close(): Promise<void>
  setAlwaysOnTop(value: boolean): Promise<void>
  setFocus(): Promise<void>
  startDragging(): Promise<void>
  isVisible(): Promise<boolean>
}

function handleFor(label: string): WindowHandle {
  return {
    label,
    close: () => invoke('window.close', { label }),
    setAlwaysOnTop: (value: boolean) => invoke('window.set_always_on_top', { label, value }),
    setFocus: () => invoke('window.set_focus', { label }),
    startDragging: () => invoke('window.start_dragging', { label }),
    isVisible: () => invoke<boolean>('window.is_visible', { label }),
  }
}

/** This window's label, or "main" when the bridge is missing. */
export function currentWindowLabel(): string {
  return window.__shell?.label ?? 'main'
}

export function currentWindow(): WindowHandle {
  return handleFor(currentWindowLabel())
}

/** The window with this label, or null when it is not open. */
export async function windowByLabel(label: string): Promise<WindowHandle | null> {
  const labels = await invoke<string[]>('window.list')
  return labels.includes(label) ? handleFor(label) : null
}

/** Opens a new window with its own web view; the shell loads only our own document. */
export async function createWindow(label: string, options: WindowOptions): Promise<WindowHandle> {
  await invoke('webview.create_window', { label, ...options })
  return handleFor(label)
}

// ---- opener, process, app -------------------------------------------------

/** Opens an https address from the allow-list in the default browser. */
export function openUrl(url: string): Promise<void> {
  return invoke('opener.open_url', { url })
}

/** Restarts the application through the process-control plugin. */
export function relaunch(): Promise<void> {
  return invoke('process.restart')
}

/**
 * The update base the shell's updater actually uses, when the shell announces
 * one (test builds may point it at a local server); null otherwise.
 */
export function shellUpdateBase(): string | null {
  const base = window.__shell?.updateBase
  return typeof base === 'string' && base !== '' ? base : null
}

export function getAppVersion(): Promise<string> {
  return invoke<string>('app.version')
}

// ---- updater ----------------------------------------------------------------

export interface UpdateInfo {
  /** Handle of the pending update inside the shell; close it when done. */
  rid: number
  version: string
  currentVersion: string
  date: string | null
  body: string | null
}

export type DownloadEvent =
  | { event: 'Started'; data: { contentLength: number | null } }
  | { event: 'Progress'; data: { chunkLength: number } }
  | { event: 'Finished' }

/** Asks the update server for a newer signed release; null when there is none. */
export function checkForUpdate(timeoutMs: number): Promise<UpdateInfo | null> {
  return invoke<UpdateInfo | null>('updater.check', { timeout: timeoutMs })
}

/**
 * Downloads, verifies and installs the update. Progress events arrive on the
 * calling page while the returned promise is pending.
 */
export async function downloadAndInstall(update: UpdateInfo, onEvent: (e: DownloadEvent) => void): Promise<void> {
  const channel = `updater://progress/${update.rid}`
  const stop = await listen<DownloadEvent>(channel, (m) => onEvent(m.payload))
  try {
    await invoke('updater.download_and_install', { rid: update.rid, channel })
  } finally {
    stop()
  }
}

/** Releases the shell's handle of a pending update. */
export function closeUpdate(update: UpdateInfo): Promise<void> {
  return invoke('resources.close', { rid: update.rid })
}

// ---- web view network -------------------------------------------------------

/**
 * GETs a JSON document through the web view's own network stack (not the API
 * relay) with caching disabled. A non-success status gives null; a network
 * failure or a body that is not JSON rejects.
 */
export async function fetchJsonNoStore(url: string): Promise<unknown> {
  const response = await fetch(url, { cache: 'no-store' })
  if (!response.ok) return null
  return (await response.json()) as unknown
}
