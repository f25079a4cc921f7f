import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { DownloadEvent, UpdateInfo } from '../core/shell'

const shell = vi.hoisted(() => ({
  checkForUpdate: vi.fn(),
  downloadAndInstall: vi.fn(),
  closeUpdate: vi.fn(),
  relaunch: vi.fn(),
  getAppVersion: vi.fn(),
  fetchJsonNoStore: vi.fn(),
  shellUpdateBase: vi.fn(),
}))
vi.mock('../core/shell', () => shell)

type Updater = typeof import('./updater')
let updater: Updater

function info(version: string, rid = 1, body: string | null = null): UpdateInfo {
  return { rid, version, currentVersion: '1.0.3', date: null, body }
}

/** A fresh store (module state) for every test. */
async function freshUpdater(): Promise<Updater> {
  vi.resetModules()
  return import('./updater')
}

function phasesOf(): string[] {
  const phases: string[] = []
  updater.subscribe((s) => phases.push(s.phase))
  return phases
}

beforeEach(async () => {
  vi.useFakeTimers()
  for (const fn of Object.values(shell)) fn.mockReset()
  shell.getAppVersion.mockResolvedValue('1.0.3')
  shell.fetchJsonNoStore.mockResolvedValue(null)
  shell.checkForUpdate.mockResolvedValue(null)
  shell.closeUpdate.mockResolvedValue(undefined)
  shell.relaunch.mockResolvedValue(undefined)
  updater = await freshUpdater()
})

afterEach(() => {
  vi.useRealTimers()
  vi.restoreAllMocks()
})

describe('compareVersions', () => {
  it.each([
    ['1.2', '1.2.0', 0],
    ['1.0', '1.0.1', -1],
    ['1.9.9', '1.10.0', -1],
    ['1.10.0', '1.9.9', 1],
    ['2-beta', '2', 0],
    ['1.rc1', '1.0', 0],
    ['1.0.4', '1.0.3', 1],
    ['', '0.0', 0],
    ['0.1.2', '0.1.10', -1],
  ])('%s vs %s is %i', (a, b, expected) => {
    expect(updater.compareVersions(a, b)).toBe(expected)
  })
})

describe('policyUrl', () => {
  it.each([
    ['http://u.example/update/viewer-cn', 'http://u.example/update/viewer-cn/policy.json'],
    ['http://u.example/update/viewer-cn/', 'http://u.example/update/viewer-cn/policy.json'],
    ['http://u.example/update/viewer-cn//', 'http://u.example/update/viewer-cn/policy.json'],
    ['', 'http://api.talvorin.example/update/viewer/policy.json'],
  ])('%s', (base, expected) => {
    expect(updater.policyUrl(base)).toBe(expected)
  })

  it.each([
    ['of the build settings', null, 'http://api.talvorin.example/update/viewer-cn/policy.json'],
    ['the shell announces', 'http://127.0.0.1:4100/update/viewer-cn/', 'http://127.0.0.1:4100/update/viewer-cn/policy.json'],
  ])('fetches the policy beside the manifest %s', async (_name, announced, url) => {
    shell.shellUpdateBase.mockReturnValue(announced)
    updater.initUpdater()
    await vi.advanceTimersByTimeAsync(15000)
    expect(shell.fetchJsonNoStore).toHaveBeenCalledWith(url)
  })
})

describe('visible check', () => {
  it.each([
    ['an update', () => shell.checkForUpdate.mockResolvedValue(info('1.0.6', 1, 'fixes')), { phase: 'available', newVersion: '1.0.6', notes: 'fixes', error: null }],
    ['none', () => shell.checkForUpdate.mockResolvedValue(null), { phase: 'uptodate', newVersion: null, notes: null, error: null }],
    ['a failure', () => shell.checkForUpdate.mockRejectedValue('request: timed out'), { phase: 'error', error: 'request: timed out' }],
    ['a failure as an Error', () => shell.checkForUpdate.mockRejectedValue(new Error('signature: verification failed')), { phase: 'error', error: 'signature: verification failed' }],
    ['a failure that is not a text', () => shell.checkForUpdate.mockRejectedValue({ code: 'E_TIMEOUT' }), { phase: 'error', error: '{"code":"E_TIMEOUT"}' }],
  ])('passes through "checking" and handles %s', async (_name, arrange, expected) => {
    arrange()
    const phases = phasesOf()
    await updater.checkNow()
    expect(phases.slice(0, 2)).toEqual(['idle', 'checking'])
    expect(updater.getState()).toMatchObject(expected)
    expect(shell.checkForUpdate).toHaveBeenCalledWith(20000)
  })

  it('closes the handle of the update it replaces', async () => {
    shell.checkForUpdate.mockResolvedValueOnce(info('1.0.5', 1)).mockResolvedValueOnce(info('1.0.6', 2))
    await updater.checkNow()
    await updater.checkNow()
    expect(shell.closeUpdate).toHaveBeenCalledTimes(1)
    expect(shell.closeUpdate.mock.calls[0][0]).toMatchObject({ rid: 1 })
  })
})

describe('start-up sequence', () => {
  it('checks silently once, 15 s after the first call only', async () => {
    shell.checkForUpdate.mockResolvedValue(info('1.0.6'))
    updater.initUpdater()
    updater.initUpdater()
    await vi.advanceTimersByTimeAsync(14999)
    expect(shell.checkForUpdate).not.toHaveBeenCalled()
    await vi.advanceTimersByTimeAsync(1)
    await vi.advanceTimersByTimeAsync(60000)
    expect(shell.checkForUpdate).toHaveBeenCalledTimes(1)
    expect(updater.getState()).toMatchObject({ phase: 'available', newVersion: '1.0.6', currentVersion: '1.0.3' })
  })

  it.each([
    ['none', () => shell.checkForUpdate.mockResolvedValue(null), []],
    [
      'a failure',
      () => shell.checkForUpdate.mockRejectedValue('request: connection refused'),
      [['[updater] 静默检查失败（忽略）:', 'request: connection refused']],
    ],
  ])('a silent check finding %s never shows "checking" and ends "idle"', async (_name, arrange, warnings) => {
    arrange()
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    const phases = phasesOf()
    updater.initUpdater()
    await vi.advanceTimersByTimeAsync(15000)
    expect(phases).not.toContain('checking')
    expect(updater.getState().phase).toBe('idle')
    expect(warn.mock.calls).toEqual(warnings)
  })

  it.each([
    ['1.0.3', '1.0.4', info('1.0.6'), 'forced', '1.0.6'],
    ['1.0.3', '1.0.4', null, 'forced', '1.0.4'],
    ['1.0.4', '1.0.4', null, 'idle', null],
    ['1.0.4', '1.0.4', info('1.0.6'), 'available', '1.0.6'],
    ['1.0.3', ' 1.0.4 ', null, 'forced', '1.0.4'],
  ])('installed %s, minVersion %s, offered %o → %s naming %s', async (installed, min, offered, phase, version) => {
    shell.getAppVersion.mockResolvedValue(installed)
    shell.fetchJsonNoStore.mockResolvedValue({ minVersion: min })
    shell.checkForUpdate.mockResolvedValue(offered)
    updater.initUpdater()
    await vi.advanceTimersByTimeAsync(15000)
    expect(shell.checkForUpdate).toHaveBeenCalledTimes(1)
    expect(updater.getState()).toMatchObject({ phase, newVersion: version })
  })

  it('decides the rule when the policy arrives: a version known only during the check raises no gate', async () => {
    let answerVersion!: (v: string) => void
    shell.getAppVersion.mockReturnValue(new Promise((resolve) => (answerVersion = resolve)))
    shell.fetchJsonNoStore.mockResolvedValue({ minVersion: '9.0.0' })
    let answerCheck!: (u: UpdateInfo | null) => void
    shell.checkForUpdate.mockReturnValue(new Promise((resolve) => (answerCheck = resolve)))
    updater.initUpdater()
    await vi.advanceTimersByTimeAsync(15000)
    expect(shell.checkForUpdate).toHaveBeenCalledTimes(1)
    answerVersion('1.0.3')
    await vi.advanceTimersByTimeAsync(5000)
    answerCheck(info('9.1.0'))
    await vi.advanceTimersByTimeAsync(0)
    expect(updater.getState()).toMatchObject({ phase: 'available', newVersion: '9.1.0', currentVersion: '1.0.3' })
  })

  it.each([
    ['the version query never answers', () => shell.getAppVersion.mockReturnValue(new Promise(() => {}))],
    ['the version query fails', () => shell.getAppVersion.mockRejectedValue('app.version: failed')],
    ['the policy is unreachable', () => shell.fetchJsonNoStore.mockRejectedValue(new TypeError('Load failed'))],
    ['the policy is not JSON', () => shell.fetchJsonNoStore.mockRejectedValue(new SyntaxError('Unexpected token'))],
    ['the policy is missing', () => shell.fetchJsonNoStore.mockResolvedValue(null)],
    ['minVersion is not a text', () => shell.fetchJsonNoStore.mockResolvedValue({ minVersion: 2 })],
  ])('no minimum-version rule when %s, only the silent check', async (_name, arrange) => {
    shell.fetchJsonNoStore.mockResolvedValue({ minVersion: '9.0.0' })
    arrange()
    updater.initUpdater()
    await vi.advanceTimersByTimeAsync(15000)
    expect(shell.checkForUpdate).toHaveBeenCalledTimes(1)
    expect(updater.getState().phase).toBe('idle')
  })
})

describe('a silent check the user overtook', () => {
  function pendingSilentCheck() {
    let answer!: (u: UpdateInfo | null) => void
    let fail!: (e: unknown) => void
    shell.checkForUpdate.mockReturnValueOnce(
      new Promise((resolve, reject) => {
        answer = resolve
        fail = reject
      }),
    )
    return { answer: (u: UpdateInfo | null) => answer(u), fail: (e: unknown) => fail(e) }
  }

  async function startSilentCheck() {
    const silent = pendingSilentCheck()
    updater.initUpdater()
    await vi.advanceTimersByTimeAsync(15000)
    expect(shell.checkForUpdate).toHaveBeenCalledTimes(1)
    return silent
  }

  it.each<[string, (silent: ReturnType<typeof pendingSilentCheck>) => void, number[]]>([
    ['finds the update again after the user installed it', (silent) => silent.answer(info('1.0.6', 2)), [1, 2]],
    ['finds nothing after the user installed', (silent) => silent.answer(null), [1]],
    ['fails after the user installed', (silent) => silent.fail('request: timed out'), [1]],
  ])('%s: the installed update stays "ready"', async (_name, settle, closedRids) => {
    vi.spyOn(console, 'warn').mockImplementation(() => {})
    const silent = await startSilentCheck()
    shell.checkForUpdate.mockResolvedValueOnce(info('1.0.6', 1))
    await updater.checkNow()
    shell.downloadAndInstall.mockResolvedValue(undefined)
    await updater.downloadAndInstall({ relaunch: false })
    settle(silent)
    await vi.advanceTimersByTimeAsync(0)
    expect(updater.getState()).toMatchObject({ phase: 'ready', newVersion: '1.0.6' })
    // The installed handle and the silent check's own are released; nothing is installed twice.
    expect(shell.closeUpdate.mock.calls.map(([u]) => (u as UpdateInfo).rid)).toEqual(closedRids)
    expect(shell.downloadAndInstall).toHaveBeenCalledTimes(1)
  })

  it('does not close the handle of the download under way, nor hide its progress', async () => {
    const silent = await startSilentCheck()
    shell.checkForUpdate.mockResolvedValueOnce(info('1.0.6', 1))
    await updater.checkNow()
    let finish!: () => void
    shell.downloadAndInstall.mockReturnValue(new Promise<void>((resolve) => (finish = resolve)))
    const download = updater.downloadAndInstall({ relaunch: false })
    await vi.advanceTimersByTimeAsync(0)
    silent.answer(info('1.0.6', 2))
    await vi.advanceTimersByTimeAsync(0)
    expect(updater.getState().phase).toBe('downloading')
    expect(shell.closeUpdate).not.toHaveBeenCalledWith(expect.objectContaining({ rid: 1 }))
    finish()
    await download
    expect(updater.getState().phase).toBe('ready')
  })

  it.each<[string, (silent: ReturnType<typeof pendingSilentCheck>) => void]>([
    ['fails', (silent) => silent.fail('request: timed out')],
    ['finds nothing', (silent) => silent.answer(null)],
  ])("keeps the user's own offer when it %s", async (_name, settle) => {
    vi.spyOn(console, 'warn').mockImplementation(() => {})
    const silent = await startSilentCheck()
    shell.checkForUpdate.mockResolvedValueOnce(info('1.0.6', 1, '说明'))
    await updater.checkNow()
    settle(silent)
    await vi.advanceTimersByTimeAsync(0)
    expect(updater.getState()).toMatchObject({ phase: 'available', newVersion: '1.0.6', notes: '说明' })
  })
})

describe('downloadAndInstall', () => {
  function installEmitting(events: DownloadEvent[], outcome: Promise<void> = Promise.resolve()) {
    shell.downloadAndInstall.mockImplementation(async (_u: UpdateInfo, onEvent: (e: DownloadEvent) => void) => {
      for (const e of events) onEvent(e)
      return outcome
    })
  }

  it('follows the progress events and ends "ready" without restarting when asked', async () => {
    shell.checkForUpdate.mockResolvedValue(info('1.0.6'))
    await updater.checkNow()
    installEmitting([
      { event: 'Started', data: { contentLength: 1000 } },
      { event: 'Progress', data: { chunkLength: 400 } },
      { event: 'Progress', data: { chunkLength: 600 } },
      { event: 'Finished' },
    ])
    const seen: Array<[string, number, number | null]> = []
    updater.subscribe((s) => seen.push([s.phase, s.downloaded, s.total]))
    await updater.downloadAndInstall({ relaunch: false })
    expect(seen).toEqual([
      ['available', 0, null],
      ['downloading', 0, null],
      ['downloading', 0, 1000],
      ['downloading', 400, 1000],
      ['downloading', 1000, 1000],
      ['installing', 1000, 1000],
      ['ready', 1000, 1000],
    ])
    expect(shell.relaunch).not.toHaveBeenCalled()
    expect(shell.closeUpdate).toHaveBeenCalledTimes(1)
  })

  it('restarts by itself when called without options', async () => {
    shell.checkForUpdate.mockResolvedValue(info('1.0.6'))
    installEmitting([{ event: 'Finished' }])
    await updater.downloadAndInstall()
    expect(updater.getState().phase).toBe('ready')
    expect(shell.relaunch).toHaveBeenCalledTimes(1)
  })

  it('reports a failed installation as "error" with its message, and a second try may install', async () => {
    shell.checkForUpdate.mockResolvedValue(info('1.0.6'))
    installEmitting([{ event: 'Started', data: { contentLength: null } }], Promise.reject('signature: verification failed'))
    await updater.downloadAndInstall()
    expect(updater.getState()).toMatchObject({ phase: 'error', error: 'signature: verification failed' })
    expect(shell.relaunch).not.toHaveBeenCalled()
    installEmitting([{ event: 'Finished' }])
    await updater.downloadAndInstall()
    expect(updater.getState().phase).toBe('ready')
    expect(shell.downloadAndInstall).toHaveBeenCalledTimes(2)
  })

  it.each([
    ['while it downloads', true],
    ['while its first check runs', false],
  ])('ignores a second request %s', async (_name, checkedBefore) => {
    let answerCheck: (u: UpdateInfo) => void = () => {}
    if (checkedBefore) {
      shell.checkForUpdate.mockResolvedValue(info('1.0.6'))
      await updater.checkNow()
    } else {
      shell.checkForUpdate.mockReturnValue(new Promise((r) => (answerCheck = r)))
    }
    let finish: () => void = () => {}
    shell.downloadAndInstall.mockReturnValue(new Promise<void>((r) => (finish = r)))
    const first = updater.downloadAndInstall({ relaunch: false })
    await vi.advanceTimersByTimeAsync(0)
    await updater.downloadAndInstall({ relaunch: false })
    answerCheck(info('1.0.6'))
    await vi.advanceTimersByTimeAsync(0)
    expect(shell.checkForUpdate).toHaveBeenCalledTimes(1)
    expect(shell.downloadAndInstall).toHaveBeenCalledTimes(1)
    finish()
    await first
    expect(updater.getState().phase).toBe('ready')
  })

  it.each([
    ['none', () => shell.checkForUpdate.mockResolvedValue(null), 'uptodate'],
    ['a failure', () => shell.checkForUpdate.mockRejectedValue('request: offline'), 'error'],
  ])('without a held update runs a visible check first; finding %s downloads nothing', async (_name, arrange, phase) => {
    arrange()
    const phases = phasesOf()
    await updater.downloadAndInstall()
    expect(phases).toContain('checking')
    expect(updater.getState().phase).toBe(phase)
    expect(shell.downloadAndInstall).not.toHaveBeenCalled()
  })
})

describe('dismiss', () => {
  it.each([
    ['available', () => shell.checkForUpdate.mockResolvedValue(info('1.0.6', 1, 'notes'))],
    ['uptodate', () => shell.checkForUpdate.mockResolvedValue(null)],
    ['error', () => shell.checkForUpdate.mockRejectedValue('request: offline')],
  ])('turns "%s" into "idle" and clears the offer', async (phase, arrange) => {
    arrange()
    await updater.checkNow()
    expect(updater.getState().phase).toBe(phase)
    updater.dismiss()
    expect(updater.getState()).toMatchObject({ phase: 'idle', newVersion: null, notes: null, error: null })
  })

  it('never ends a forced update', async () => {
    shell.fetchJsonNoStore.mockResolvedValue({ minVersion: '1.0.4' })
    updater.initUpdater()
    await vi.advanceTimersByTimeAsync(15000)
    updater.dismiss()
    expect(updater.getState()).toMatchObject({ phase: 'forced', newVersion: '1.0.4' })
  })
})

describe('subscribe', () => {
  it('calls the listener at once with a copy, then on every change until removed', async () => {
    const calls: string[] = []
    const stop = updater.subscribe((s) => {
      calls.push(s.phase)
      s.phase = 'error'
    })
    expect(calls).toEqual(['idle'])
    expect(updater.getState().phase).toBe('idle')
    await updater.checkNow()
    stop()
    await updater.checkNow()
    expect(calls).toEqual(['idle', 'checking', 'uptodate'])
  })

  it('removing a listener twice removes no other', async () => {
    const calls: string[] = []
    const stop = updater.subscribe(() => {})
    updater.subscribe((s) => calls.push(s.phase))
    stop()
    stop()
    await updater.checkNow()
    expect(calls).toEqual(['idle', 'checking', 'uptodate'])
  })
})
