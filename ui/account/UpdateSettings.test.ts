import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import type { DownloadEvent, UpdateInfo } from '../core/shell'

const shell = vi.hoisted(() => ({
  invoke: vi.fn(),
  checkForUpdate: vi.fn(),
  downloadAndInstall: vi.fn(),
  closeUpdate: vi.fn(),
  relaunch: vi.fn(),
  getAppVersion: vi.fn(),
  fetchJsonNoStore: vi.fn(),
  shellUpdateBase: vi.fn(() => null),
}))
vi.mock('../core/shell', () => shell)

const update: UpdateInfo = { rid: 3, version: '1.0.6', currentVersion: '0.1.2', date: null, body: '修复比分\n新增小窗' }
let wrapper: VueWrapper

/** Mounts the section over a fresh update store. */
async function mountSection(): Promise<VueWrapper> {
  vi.resetModules()
  const { default: UpdateSettings } = await import('./UpdateSettings.vue')
  wrapper = mount(UpdateSettings)
  await flushPromises()
  return wrapper
}

const button = (w: VueWrapper, cls: string) => w.find(`button.${cls}`)

beforeEach(() => {
  for (const fn of Object.values(shell)) fn.mockReset()
  shell.getAppVersion.mockResolvedValue('0.1.2')
  shell.checkForUpdate.mockResolvedValue(update)
  shell.closeUpdate.mockResolvedValue(undefined)
  shell.relaunch.mockResolvedValue(undefined)
})
afterEach(() => wrapper?.unmount())

describe('UpdateSettings', () => {
  it.each([
    ['known', () => shell.getAppVersion.mockResolvedValue('0.1.2'), '当前版本 v0.1.2'],
    ['failing', () => shell.getAppVersion.mockRejectedValue('app.version: failed'), '当前版本 v…'],
  ])('shows its own version query (%s)', async (_name, arrange, text) => {
    arrange()
    const w = await mountSection()
    expect(w.find('.version-line').text()).toBe(text)
    expect(w.text()).toContain('更新包由云 agent 分发，经 minisign 签名校验后安装；安装完成后需重启应用生效。')
  })

  it('in a system package, names the package manager instead of offering a download', async () => {
    shell.invoke.mockImplementation(async (name: string) => (name === 'app.package_kind' ? 'deb' : null))
    const w = await mountSection()
    await button(w, 'check').trigger('click')
    await flushPromises()
    expect(w.find('.version-line').text()).toBe('当前版本 v0.1.2 发现新版本 v1.0.6')
    expect(button(w, 'install').exists()).toBe(false)
    expect(w.find('.managed-update').text()).toBe('请通过系统的软件包管理器（如 apt）升级到 v1.0.6。')
    expect(w.text()).toContain('本应用由系统软件包管理器安装，新版本随系统更新提供（如 apt），应用不会自行下载更新。')
    expect(w.text()).not.toContain('更新包由云 agent 分发')
    expect(shell.downloadAndInstall).not.toHaveBeenCalled()
  })

  it('disables "检查更新" while checking and then offers the version found with its notes', async () => {
    let answer: (u: UpdateInfo) => void = () => {}
    shell.checkForUpdate.mockReturnValue(new Promise((r) => (answer = r)))
    const w = await mountSection()
    await button(w, 'check').trigger('click')
    expect(button(w, 'check').text()).toBe('检查中…')
    expect(button(w, 'check').attributes('disabled')).toBeDefined()
    answer(update)
    await flushPromises()
    expect(button(w, 'check').text()).toBe('检查更新')
    expect(w.find('.version-line').text()).toBe('当前版本 v0.1.2 发现新版本 v1.0.6')
    expect(button(w, 'install').text()).toBe('下载并安装 v1.0.6')
    expect(w.find('.notes').text()).toBe('修复比分\n新增小窗')
  })

  it.each([
    ['none', () => shell.checkForUpdate.mockResolvedValue(null), '已是最新版本'],
    ['a failure', () => shell.checkForUpdate.mockRejectedValue('request: Could not resolve host'), '更新失败：request: Could not resolve host'],
  ])('a check finding %s says so', async (_name, arrange, text) => {
    arrange()
    const w = await mountSection()
    await button(w, 'check').trigger('click')
    await flushPromises()
    expect(w.find('.status').text()).toBe(text)
    expect(button(w, 'install').exists()).toBe(false)
  })

  it.each([
    [1048576, [{ event: 'Started', data: { contentLength: 4194304 } }, { event: 'Progress', data: { chunkLength: 1048576 } }], '25%（1.0 MB）', '25%'],
    [1572864, [{ event: 'Started', data: { contentLength: null } }, { event: 'Progress', data: { chunkLength: 1572864 } }], '已下载 1.5 MB', '0%'],
  ] as Array<[number, DownloadEvent[], string, string]>)(
    'shows the progress of a download (%i bytes in)',
    async (_bytes, events, text, width) => {
      let finish: () => void = () => {}
      shell.downloadAndInstall.mockImplementation((_u: UpdateInfo, onEvent: (e: DownloadEvent) => void) => {
        events.forEach(onEvent)
        return new Promise<void>((r) => (finish = r))
      })
      const w = await mountSection()
      await button(w, 'check').trigger('click')
      await flushPromises()
      await button(w, 'install').trigger('click')
      await flushPromises()
      expect(w.find('.progress-text').text()).toBe(text)
      expect(w.find('.fill').attributes('style')).toContain(`width: ${width}`)
      expect(button(w, 'check').attributes('disabled')).toBeDefined()
      finish()
      await flushPromises()
      expect(w.find('.progress').exists()).toBe(false)
    },
  )

  it('installs without restarting, then "立即重启" restarts through app_restart', async () => {
    shell.downloadAndInstall.mockImplementation(async (_u: UpdateInfo, onEvent: (e: DownloadEvent) => void) => {
      onEvent({ event: 'Finished' })
    })
    shell.invoke.mockResolvedValue(null)
    const w = await mountSection()
    await button(w, 'check').trigger('click')
    await flushPromises()
    await button(w, 'install').trigger('click')
    await flushPromises()
    expect(w.find('.status').text()).toBe('新版本已安装，重启后生效')
    expect(shell.relaunch).not.toHaveBeenCalled()
    expect(w.find('.notes').exists()).toBe(true)
    await button(w, 'restart').trigger('click')
    await flushPromises()
    expect(shell.invoke).toHaveBeenCalledWith('app_restart')
    expect(shell.relaunch).not.toHaveBeenCalled()
  })

  it('falls back on the shell restart when app_restart fails', async () => {
    shell.downloadAndInstall.mockResolvedValue(undefined)
    shell.invoke.mockRejectedValue('spawn: permission denied')
    const w = await mountSection()
    await button(w, 'check').trigger('click')
    await flushPromises()
    await button(w, 'install').trigger('click')
    await flushPromises()
    await button(w, 'restart').trigger('click')
    await flushPromises()
    expect(shell.relaunch).toHaveBeenCalledTimes(1)
  })

  it('shows a failed installation', async () => {
    shell.downloadAndInstall.mockRejectedValue('signature: the update is not signed by the trusted key')
    const w = await mountSection()
    await button(w, 'check').trigger('click')
    await flushPromises()
    await button(w, 'install').trigger('click')
    await flushPromises()
    expect(w.find('.status').text()).toBe('更新失败：signature: the update is not signed by the trusted key')
    expect(button(w, 'restart').exists()).toBe(false)
  })
})
