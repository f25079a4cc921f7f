// The interface's model of application updates: one store per main window (the
// widget window runs none). It checks once shortly after start, enforces the
// minimum version published beside the update manifest, and drives the shell's
// updater to download, install and restart.

import * as shell from '../core/shell'
import type { DownloadEvent } from '../core/shell'

export type UpdatePhase =
  | 'idle'
  | 'checking'
  | 'available'
  | 'uptodate'
  | 'forced'
  | 'downloading'
  | 'installing'
  | 'ready'
  | 'error'

export interface UpdateState {
  phase: UpdatePhase
  currentVersion: string
  newVersion: string | null
  notes: string | null
  downloaded: number
  total: number | null
  error: string | null
}

/** An update found by a check, with the shell's handle to install it. */
export interface UpdateHandle {
  version: string
  body: string | null
  downloadAndInstall(onEvent: (event: DownloadEvent) => void): Promise<void>
  close(): Promise<void>
}

/** The four operations the store is built over, so it runs without the real shell. */
export interface UpdaterOps {
  check(): Promise<UpdateHandle | null>
  relaunch(): Promise<void>
  getVersion(): Promise<string>
  fetchPolicy(): Promise<unknown>
}

export type UpdateListener = (state: UpdateState) => void

export interface UpdaterStore {
  getState(): UpdateState
  subscribe(listener: UpdateListener): () => void
  initUpdater(): void
  checkNow(): Promise<UpdateHandle | null>
  downloadAndInstall(options?: { relaunch?: boolean }): Promise<void>
  relaunchApp(): Promise<void>
  dismiss(): void
}

export const CHECK_TIMEOUT_MS = 20000
export const STARTUP_CHECK_DELAY_MS = 15000
export const SILENT_CHECK_WARNING = '[updater] 静默检查失败（忽略）:'

const DEFAULT_UPDATE_BASE = 'http://api.talvorin.example/update/viewer-cn'
const FALLBACK_UPDATE_BASE = 'http://api.talvorin.example/update/viewer'

/** −1, 0 or 1; components compare by their leading digits, missing ones count as 0. */
export function compareVersions(a: string, b: string): number {
  const pa = a.split('.')
  const pb = b.split('.')
  for (let i = 0; i < Math.max(pa.length, pb.length); i++) {
    const x = leadingNumber(pa[i])
    const y = leadingNumber(pb[i])
    if (x !== y) return x < y ? -1 : 1
  }
  return 0
}

function leadingNumber(component: string | undefined): number {
  const digits = /^\d+/.exec(component ?? '')
  return digits ? Number(digits[0]) : 0
}

/** "{update base}/policy.json", the base without its trailing "/". */
export function policyUrl(base: string): string {
  const trimmed = base.replace(/\/+$/, '')
  return `${trimmed === '' ? FALLBACK_UPDATE_BASE : trimmed}/policy.json`
}

export function errorMessage(e: unknown): string {
  if (e instanceof Error) return e.message
  if (typeof e === 'string') return e
  try {
    return JSON.stringify(e) ?? String(e)
  } catch {
    return String(e)
  }
}

function minVersionOf(policy: unknown): string | null {
  if (typeof policy !== 'object' || policy === null) return null
  const v = (policy as Record<string, unknown>).minVersion
  return typeof v === 'string' && v.trim() !== '' ? v.trim() : null
}

export function createUpdater(ops: UpdaterOps): UpdaterStore {
  let state: UpdateState = {
    phase: 'idle',
    currentVersion: '',
    newVersion: null,
    notes: null,
    downloaded: 0,
    total: null,
    error: null,
  }
  const listeners: UpdateListener[] = []
  let held: UpdateHandle | null = null
  let started = false
  // Guards the download on its own, not through the phase: the start-up
  // policy may turn the phase to "forced" while a download is under way.
  let busy = false
  // Counts what the user started (visible checks, downloads). A silent check
  // that the user overtook drops its outcome: it must not close the handle
  // being downloaded, nor turn "ready" or an offer back into another offer.
  let userActions = 0

  function set(patch: Partial<UpdateState>): void {
    state = { ...state, ...patch }
    for (const listener of [...listeners]) listener({ ...state })
  }

  function hold(update: UpdateHandle | null): void {
    const previous = held
    held = update
    if (previous && previous !== update) void previous.close().catch(() => {})
  }

  async function check(visible: boolean): Promise<UpdateHandle | null> {
    if (visible) {
      userActions += 1
      set({ phase: 'checking', error: null })
    }
    const actionsBefore = userActions
    let update: UpdateHandle | null
    try {
      update = await ops.check()
    } catch (e) {
      if (!visible && userActions !== actionsBefore) return held
      if (visible) {
        set({ phase: 'error', error: errorMessage(e) })
      } else {
        console.warn(SILENT_CHECK_WARNING, errorMessage(e))
        set({ phase: 'idle' })
      }
      return null
    }
    if (!visible && userActions !== actionsBefore) {
      if (update && update !== held) void update.close().catch(() => {})
      return held
    }
    hold(update)
    if (update) {
      set({ phase: 'available', newVersion: update.version, notes: update.body ?? null, downloaded: 0, total: null, error: null })
    } else if (visible) {
      set({ phase: 'uptodate', newVersion: null, notes: null })
    } else {
      set({ phase: 'idle' })
    }
    return update
  }

  async function startupCheck(): Promise<void> {
    let minVersion: string | null = null
    try {
      minVersion = minVersionOf(await ops.fetchPolicy())
    } catch {
      minVersion = null
    }
    // Decided now, with what is known when the policy arrives: a version
    // answer that comes in during the check below must not raise the gate.
    const belowMinimum =
      minVersion !== null && state.currentVersion !== '' && compareVersions(state.currentVersion, minVersion) < 0
    // A silent check must not replace the handle of a download under way.
    const found = busy ? held : await check(false)
    if (belowMinimum) set({ phase: 'forced', newVersion: found?.version ?? minVersion })
  }

  return {
    getState: () => ({ ...state }),

    subscribe(listener) {
      listeners.push(listener)
      listener({ ...state })
      return () => {
        const i = listeners.indexOf(listener)
        if (i >= 0) listeners.splice(i, 1)
      }
    },

    initUpdater() {
      if (started) return
      started = true
      ops.getVersion().then(
        (version) => set({ currentVersion: version }),
        () => {},
      )
      setTimeout(() => void startupCheck(), STARTUP_CHECK_DELAY_MS)
    },

    checkNow: () => check(true),

    async downloadAndInstall(options = {}) {
      if (busy || state.phase === 'downloading' || state.phase === 'installing') return
      busy = true
      userActions += 1
      try {
        if (!held) await check(true)
        const update = held
        if (!update) return
        set({ phase: 'downloading', downloaded: 0, total: null, error: null })
        try {
          await update.downloadAndInstall((event) => {
            if (event.event === 'Started') set({ total: event.data.contentLength ?? null })
            else if (event.event === 'Progress') set({ downloaded: state.downloaded + event.data.chunkLength })
            else set({ phase: 'installing' })
          })
          hold(null)
          set({ phase: 'ready' })
          if (options.relaunch !== false) await ops.relaunch()
        } catch (e) {
          set({ phase: 'error', error: errorMessage(e) })
        }
      } finally {
        busy = false
      }
    },

    relaunchApp: () => ops.relaunch(),

    dismiss() {
      if (state.phase === 'available' || state.phase === 'error' || state.phase === 'uptodate') {
        set({ phase: 'idle', newVersion: null, notes: null, error: null })
      }
    },
  }
}

function handleFor(info: shell.UpdateInfo): UpdateHandle {
  return {
    version: info.version,
    body: info.body,
    downloadAndInstall: (onEvent) => shell.downloadAndInstall(info, onEvent),
    close: () => shell.closeUpdate(info),
  }
}

/** Whether the installation belongs to the system's package manager (a Debian package), which updates it. */
export function isPackageManaged(kind: unknown): boolean {
  return kind === 'deb'
}

let managedQuery: Promise<boolean> | null = null

/** Asks the shell once for the package kind it was built as; unknown reads as self-updating. */
export function packageManaged(): Promise<boolean> {
  managedQuery ??= Promise.resolve()
    .then(() => shell.invoke('app.package_kind'))
    .then(isPackageManaged, () => false)
  return managedQuery
}

/** The update base of the build settings, exposed to the page at build time. */
export const UPDATE_BASE: string = import.meta.env.VITE_UPDATE_BASE ?? DEFAULT_UPDATE_BASE

const store = createUpdater({
  check: async () => {
    const info = await shell.checkForUpdate(CHECK_TIMEOUT_MS)
    return info ? handleFor(info) : null
  },
  relaunch: () => shell.relaunch(),
  getVersion: () => shell.getAppVersion(),
  // Beside the manifest the shell's updater reads: the build setting, unless
  // the shell announces another base.
  fetchPolicy: () => shell.fetchJsonNoStore(policyUrl(shell.shellUpdateBase() ?? UPDATE_BASE)),
})

export const { getState, subscribe, initUpdater, checkNow, downloadAndInstall, relaunchApp, dismiss } = store
