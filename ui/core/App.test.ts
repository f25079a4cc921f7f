import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { AFTER_PAINT_LIMIT_MS } from './afterPaint'
import type { UpdateInfo } from './shell'

type Command = (args: Record<string, unknown>) => Promise<unknown>

const shell = vi.hoisted(() => {
  const commands: Record<string, (args: Record<string, unknown>) => Promise<unknown>> = {}
  const handlers = new Map<string, (m: { event: string; payload: unknown; source: string }) => void>()
  const focusedWindows: string[] = []
  return {
    commands,
    handlers,
    focusedWindows,
    invoke: vi.fn((name: string, args: Record<string, unknown> = {}) =>
      commands[name] ? commands[name](args) : Promise.reject(`unknown command ${name}`),
    ),
    listen: vi.fn(async (event: string, handler: (m: { event: string; payload: unknown; source: string }) => void) => {
      handlers.set(event, handler)
      return () => handlers.delete(event)
    }),
    currentWindow: vi.fn(() => ({ label: 'main', setFocus: async () => void focusedWindows.push('main') })),
    windowByLabel: vi.fn(),
    createWindow: vi.fn(),
    checkForUpdate: vi.fn(),
    downloadAndInstall: vi.fn(),
    closeUpdate: vi.fn(),
    relaunch: vi.fn(),
    getAppVersion: vi.fn(),
    fetchJsonNoStore: vi.fn(),
  shellUpdateBase: vi.fn(() => null),
  }
})
vi.mock('./shell', () => shell)

const STORED = JSON.stringify({ account: 'demo@talvorin.example', accessToken: 'a', refreshToken: 'r', expiresAt: 4102444800000 })
const LOGIN_TIP = '使用平台账号登录'
let wrapper: VueWrapper
let keyring: string | null

function offered(version: string): UpdateInfo {
  return { rid: 1, version, currentVersion: '1.0.3', date: null, body: null }
}

/** Mounts a fresh interface (its session and update store are module state). */
async function start(search = ''): Promise<VueWrapper> {
  window.history.replaceState(null, '', `/index.html${search}`)
  vi.resetModules()
  const { default: App } = await import('./App.vue')
  wrapper = mount(App, { attachTo: document.body })
  await flushPromises()
  await drawFrame()
  return wrapper
}

/** Draws the next frame and runs the task after it (a timer of 0 ms runs 1 ms later under fake timers). */
async function drawFrame(): Promise<void> {
  vi.advanceTimersToNextFrame()
  await vi.advanceTimersByTimeAsync(1)
}

const text = () => wrapper.text()
const header = () => wrapper.find('header')

// The frame pulls in every view; compile them once up front so the first test
// is not charged for it.
beforeAll(async () => {
  await import('./App.vue')
}, 60_000)

beforeEach(() => {
  vi.useFakeTimers()
  keyring = STORED
  for (const key of Object.keys(shell.commands)) delete shell.commands[key]
  shell.handlers.clear()
  shell.focusedWindows.length = 0
  const c = shell.commands as Record<string, Command>
  c.token_load = async () => keyring
  c.token_store = async (args) => void (keyring = String(args.secret))
  c.token_clear = async () => void (keyring = null)
  for (const fn of [shell.windowByLabel, shell.createWindow, shell.checkForUpdate, shell.downloadAndInstall, shell.relaunch, shell.getAppVersion, shell.fetchJsonNoStore, shell.closeUpdate]) {
    fn.mockReset()
  }
  shell.invoke.mockClear()
  shell.listen.mockClear()
  shell.windowByLabel.mockResolvedValue(null)
  shell.createWindow.mockResolvedValue({ label: 'widget' })
  shell.checkForUpdate.mockResolvedValue(null)
  shell.closeUpdate.mockResolvedValue(undefined)
  shell.getAppVersion.mockResolvedValue('1.0.3')
  shell.fetchJsonNoStore.mockResolvedValue(null)
  vi.spyOn(console, 'warn').mockImplementation(() => {})
})

afterEach(() => {
  wrapper?.unmount()
  localStorage.clear()
  vi.useRealTimers()
  vi.restoreAllMocks()
})

describe('restoring the session', () => {
  it('shows only the restore line until the credential store answers', async () => {
    let answer: (v: string | null) => void = () => {}
    shell.commands.token_load = () => new Promise((r) => (answer = r))
    await start()
    expect(text()).toBe('正在恢复会话…')
    answer(STORED)
    await flushPromises()
    expect(header().text()).toContain('demo@talvorin.example')
  })

  it('asks for no frame while the credential store answers; a remembered font outcome applies at once and is checked once the first view is drawn', async () => {
    localStorage.setItem(`aa-fonts:${getComputedStyle(document.body).fontFamily}`, 'sans-serif')
    let measured = 0
    // Every family measures alike: the check keeps the whole list.
    vi.stubGlobal(
      'OffscreenCanvas',
      class {
        getContext() {
          return { font: '', measureText: () => (measured++, { width: 1, fontBoundingBoxAscent: 1, fontBoundingBoxDescent: 1 }) }
        }
      },
    )
    const frames = vi.spyOn(window, 'requestAnimationFrame')
    let answer: (v: string | null) => void = () => {}
    shell.commands.token_load = () => new Promise((r) => (answer = r))
    try {
      vi.resetModules()
      const { default: App } = await import('./App.vue')
      wrapper = mount(App, { attachTo: document.body })
      expect(document.body.style.fontFamily).toBe('sans-serif')
      await vi.advanceTimersByTimeAsync(100)
      expect(text()).toBe('正在恢复会话…')
      expect(frames).not.toHaveBeenCalled()
      answer(STORED)
      await flushPromises()
      expect(header().text()).toContain('demo@talvorin.example')
      expect(measured).toBe(0)
      await drawFrame()
      expect(measured).toBeGreaterThan(0)
      expect(document.body.style.fontFamily).toBe('')
    } finally {
      vi.unstubAllGlobals()
      document.body.removeAttribute('style')
    }
  })

  it.each([
    ['fails', () => (shell.commands.token_load = () => Promise.reject('keyring load: the collection is locked')), 0],
    ['never answers', () => (shell.commands.token_load = () => new Promise(() => {})), 10_000],
    ['holds text that is not JSON', () => (keyring = '{"account":'), 0],
    ['holds nothing', () => (keyring = null), 0],
  ])('carries on signed out when the credential store %s', async (_name, arrange, wait) => {
    arrange()
    await start()
    await vi.advanceTimersByTimeAsync(wait)
    expect(text()).toContain(LOGIN_TIP)
    expect(wrapper.find('nav').exists()).toBe(false)
  })
})

describe('main window frame', () => {
  it('shows the brand, the navigation and the account, and switches views', async () => {
    await start()
    expect(wrapper.find('.brand').text()).toBe('⚽ TALVORIN 实时看盘 · 数据参考')
    const nav = wrapper.findAll('nav button')
    expect(nav.map((b) => b.text())).toEqual(['看盘', '订单', '设置'])
    expect(nav[0].classes()).toContain('primary')
    expect(wrapper.find('[data-view="board"]').exists()).toBe(true)
    expect(wrapper.find('.open-widget').attributes('title')).toBe('独立小窗 · 实时比分')
    expect(wrapper.find('.open-widget').text()).toBe('🪟 比分小窗')
    expect(wrapper.find('.account-name').text()).toBe('demo@talvorin.example')

    await nav[2].trigger('click')
    expect(text()).toContain('保存提醒设置')
    expect(wrapper.findAll('nav button')[2].classes()).toContain('primary')
    await nav[1].trigger('click')
    expect(wrapper.find('[data-view="orders"]').exists()).toBe(true)
  })

  it.each([
    ['works', async () => undefined],
    ['fails', () => Promise.reject('keyring clear: no connection')],
  ])('sign-out returns to the sign-in view when the credential store %s', async (_name, clear) => {
    shell.commands.token_clear = clear
    await start()
    await wrapper.find('.logout').trigger('click')
    await flushPromises()
    expect(text()).toContain(LOGIN_TIP)
    expect(wrapper.find('nav').exists()).toBe(false)
    expect(shell.invoke).toHaveBeenCalledWith('token_clear', { account: 'session' })
  })

  it('suppresses the context menu', async () => {
    await start()
    const event = new MouseEvent('contextmenu', { bubbles: true, cancelable: true })
    wrapper.find('header').element.dispatchEvent(event)
    expect(event.defaultPrevented).toBe(true)
  })
})

describe('widget window', () => {
  it('the header button creates the widget at the stated position, a second press focuses it', async () => {
    Object.defineProperty(window.screen, 'availWidth', { value: 1280, configurable: true })
    await start()
    await wrapper.find('.open-widget').trigger('click')
    await flushPromises()
    expect(shell.createWindow).toHaveBeenCalledTimes(1)
    expect(shell.createWindow.mock.calls[0][1]).toMatchObject({ url: 'index.html?view=widget', x: 884, y: 96, alwaysOnTop: true })
    expect(localStorage.getItem('aa-widget-open')).toBe('1')

    const setFocus = vi.fn().mockResolvedValue(undefined)
    shell.windowByLabel.mockResolvedValue({ label: 'widget', setFocus })
    await wrapper.find('.open-widget').trigger('click')
    await flushPromises()
    expect(setFocus).toHaveBeenCalledTimes(1)
    expect(shell.createWindow).toHaveBeenCalledTimes(1)
  })

  it('shows a creation failure under the header and clears it at the next attempt', async () => {
    shell.createWindow.mockRejectedValueOnce('webview: cannot create window')
    await start()
    await wrapper.find('.open-widget').trigger('click')
    await flushPromises()
    expect(wrapper.find('.widget-error').text()).toBe('小组件创建失败：webview: cannot create window')
    expect(header().exists()).toBe(true)
    await wrapper.find('.open-widget').trigger('click')
    await flushPromises()
    expect(wrapper.find('.widget-error').exists()).toBe(false)
  })

  it.each([
    ['"1"', '1', 1],
    ['"0"', '0', 0],
  ])('re-opens the widget at start when the flag is %s: %i', async (_name, flag, creations) => {
    localStorage.setItem('aa-widget-open', flag)
    await start()
    expect(shell.createWindow).toHaveBeenCalledTimes(creations)
  })

  it('re-opens the widget only once the frame showing the board is drawn', async () => {
    localStorage.setItem('aa-widget-open', '1')
    vi.resetModules()
    const { default: App } = await import('./App.vue')
    wrapper = mount(App, { attachTo: document.body })
    await flushPromises()
    expect(wrapper.find('[data-view="board"]').exists()).toBe(true)
    expect(shell.createWindow).not.toHaveBeenCalled()
    await drawFrame()
    expect(shell.createWindow).toHaveBeenCalledTimes(1)
  })

  it('re-opens the widget after a while in a window that draws no frames', async () => {
    localStorage.setItem('aa-widget-open', '1')
    vi.stubGlobal('requestAnimationFrame', () => 0)
    try {
      vi.resetModules()
      const { default: App } = await import('./App.vue')
      wrapper = mount(App, { attachTo: document.body })
      await flushPromises()
      await vi.advanceTimersByTimeAsync(AFTER_PAINT_LIMIT_MS - 1)
      expect(shell.createWindow).not.toHaveBeenCalled()
      await vi.advanceTimersByTimeAsync(1)
      expect(shell.createWindow).toHaveBeenCalledTimes(1)
      await drawFrame()
      expect(shell.createWindow).toHaveBeenCalledTimes(1)
    } finally {
      vi.unstubAllGlobals()
    }
  })

  it('"widget://select" switches to the board with the match and brings the main window forward', async () => {
    await start()
    await wrapper.findAll('nav button')[2].trigger('click')
    shell.handlers.get('widget://select')?.({ event: 'widget://select', payload: '8812', source: 'widget' })
    await flushPromises()
    expect(wrapper.find('[data-view="board"]').attributes('data-select-id')).toBe('8812')
    expect(wrapper.findAll('nav button')[0].classes()).toContain('primary')
    expect(shell.focusedWindows).toEqual(['main'])
  })
})

describe('widget mode', () => {
  it.each([
    ['with a session', STORED, true],
    ['without a session', null, false],
  ])('shows no header and starts nothing (%s)', async (_name, stored, signedIn) => {
    keyring = stored
    localStorage.setItem('aa-widget-open', '1')
    await start('?view=widget')
    await vi.advanceTimersByTimeAsync(60_000)
    expect(header().exists()).toBe(false)
    expect(wrapper.find('.widget').exists()).toBe(signedIn)
    if (signedIn) expect(text()).toContain('⚽ 实时比分')
    else expect(text()).toBe('请先在主窗口登录')
    expect(shell.getAppVersion).not.toHaveBeenCalled()
    expect(shell.fetchJsonNoStore).not.toHaveBeenCalled()
    expect(shell.checkForUpdate).not.toHaveBeenCalled()
    expect(shell.windowByLabel).not.toHaveBeenCalled()
    expect(shell.createWindow).not.toHaveBeenCalled()
    expect(shell.listen).not.toHaveBeenCalledWith('widget://select', expect.anything())
  })

  it('suppresses the context menu too', async () => {
    await start('?view=widget')
    const event = new MouseEvent('contextmenu', { bubbles: true, cancelable: true })
    document.body.dispatchEvent(event)
    expect(event.defaultPrevented).toBe(true)
  })
})

describe('updates', () => {
  it('offers an available version in a banner that leads to the settings or is put away', async () => {
    shell.checkForUpdate.mockResolvedValue(offered('1.0.6'))
    await start()
    expect(wrapper.find('.update-banner').exists()).toBe(false)
    await vi.advanceTimersByTimeAsync(15_000)
    expect(wrapper.findAll('.update-banner > *').map((e) => e.text())).toEqual(['新版本 v1.0.6 可用', '去设置升级', '收起'])
    await wrapper.find('.update-banner button.primary').trigger('click')
    expect(text()).toContain('下载并安装 v1.0.6')
    await wrapper.find('.update-banner button.dismiss').trigger('click')
    expect(wrapper.find('.update-banner').exists()).toBe(false)
  })

  it.each([
    ['an offered 1.0.6', offered('1.0.6'), '1.0.6'],
    ['no update offered', null, '1.0.4'],
  ])('raises the gate over 1.0.3 with minVersion 1.0.4 and %s', async (_name, update, version) => {
    shell.fetchJsonNoStore.mockResolvedValue({ minVersion: '1.0.4' })
    shell.checkForUpdate.mockResolvedValue(update)
    await start()
    await vi.advanceTimersByTimeAsync(15_000)
    const gate = wrapper.find('.gate')
    expect(gate.find('h3').text()).toBe('必须升级')
    expect(gate.find('p').text()).toBe(`当前版本过旧（需 ≥ v${version}），旧版数据口径已失效。请升级后继续使用。`)
    expect(wrapper.find('.update-banner').exists()).toBe(false)
    expect((wrapper.find('.frame').element as HTMLElement).hasAttribute('inert')).toBe(true)
  })

  it('in a system package, points the banner and the gate at the package manager and offers no download', async () => {
    ;(shell.commands as Record<string, Command>)['app.package_kind'] = async () => 'deb'
    shell.checkForUpdate.mockResolvedValue(offered('1.0.6'))
    await start()
    await vi.advanceTimersByTimeAsync(15_000)
    expect(wrapper.findAll('.update-banner > *').map((e) => e.text())).toEqual(['新版本 v1.0.6 可用，请通过系统软件包管理器（如 apt）更新', '收起'])

    shell.fetchJsonNoStore.mockResolvedValue({ minVersion: '1.0.4' })
    await start()
    await vi.advanceTimersByTimeAsync(15_000)
    const gate = wrapper.find('.gate')
    expect(gate.find('p').text()).toBe('当前版本过旧（需 ≥ v1.0.6），旧版数据口径已失效。请通过系统软件包管理器（如 apt）升级后重新打开应用。')
    expect(gate.find('button').exists()).toBe(false)
    expect(shell.downloadAndInstall).not.toHaveBeenCalled()
  })

  it('covers the sign-in view as well', async () => {
    keyring = null
    shell.fetchJsonNoStore.mockResolvedValue({ minVersion: '2.0' })
    await start()
    await vi.advanceTimersByTimeAsync(15_000)
    expect(text()).toContain(LOGIN_TIP)
    expect(wrapper.find('.gate').exists()).toBe(true)
  })

  it('no gate when the installed version equals minVersion', async () => {
    shell.getAppVersion.mockResolvedValue('1.0.4')
    shell.fetchJsonNoStore.mockResolvedValue({ minVersion: '1.0.4' })
    await start()
    await vi.advanceTimersByTimeAsync(15_000)
    expect(wrapper.find('.gate').exists()).toBe(false)
  })

  it('stays up through a failed install, the button busy meanwhile and ready again after', async () => {
    shell.fetchJsonNoStore.mockResolvedValue({ minVersion: '1.0.4' })
    shell.checkForUpdate.mockResolvedValue(offered('1.0.6'))
    let fail: (reason: string) => void = () => {}
    shell.downloadAndInstall.mockReturnValue(new Promise((_r, reject) => (fail = reject)))
    await start()
    await vi.advanceTimersByTimeAsync(15_000)
    const upgrade = () => wrapper.find('.gate button.upgrade')
    expect(upgrade().text()).toBe('立即升级')
    await upgrade().trigger('click')
    await flushPromises()
    expect(upgrade().text()).toBe('升级中…')
    expect(upgrade().attributes('disabled')).toBeDefined()
    fail('download: connection reset')
    await flushPromises()
    expect(wrapper.find('.gate').exists()).toBe(true)
    expect(upgrade().text()).toBe('立即升级')
    expect(upgrade().attributes('disabled')).toBeUndefined()
    expect(shell.relaunch).not.toHaveBeenCalled()
  })
})
