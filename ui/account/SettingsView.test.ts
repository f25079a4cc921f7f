import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { ALERT_SETTINGS_KEY } from '../board/alertSettings'
import SettingsView from './SettingsView.vue'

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

let wrapper: VueWrapper

beforeEach(() => {
  vi.useFakeTimers()
  shell.getAppVersion.mockResolvedValue('0.1.2')
})
afterEach(() => {
  wrapper?.unmount()
  localStorage.clear()
  vi.useRealTimers()
})

const stored = () => JSON.parse(localStorage.getItem(ALERT_SETTINGS_KEY) ?? 'null')

describe('SettingsView', () => {
  it('shows every text of the alert section and the update section', async () => {
    wrapper = mount(SettingsView)
    await flushPromises()
    const text = wrapper.text()
    for (const t of [
      '进球提醒',
      '提示音（进球合成哨声，无需素材）',
      '语音播报（中文，系统不支持时自动只响提示音）',
      '提醒范围',
      '主窗关闭或长时间无刷新时，小组件自动接管进球提醒与实时刷新。',
      '保存提醒设置',
      '软件更新',
    ]) {
      expect(text).toContain(t)
    }
    expect(wrapper.findAll('option').map((o) => [o.attributes('value'), o.text()])).toEqual([
      ['pinned', '仅置顶场次'],
      ['all', '全部进行中场次'],
    ])
  })

  it.each([
    ['nothing stored', null, [true, false, 'pinned']],
    ['a broken record', '{"sound":"loud","voice":true,"scope":"?"}', [true, true, 'pinned']],
    ['text that is not JSON', 'not json', [true, false, 'pinned']],
    ['a stored choice', '{"sound":false,"voice":true,"scope":"all"}', [false, true, 'all']],
  ])('edits the normalised record when there is %s', (_name, raw, [sound, voice, scope]) => {
    if (raw !== null) localStorage.setItem(ALERT_SETTINGS_KEY, raw)
    wrapper = mount(SettingsView)
    expect((wrapper.find('input.sound').element as HTMLInputElement).checked).toBe(sound)
    expect((wrapper.find('input.voice').element as HTMLInputElement).checked).toBe(voice)
    expect((wrapper.find('select.scope').element as HTMLSelectElement).value).toBe(scope)
  })

  it('stores edits only when saved and shows "已保存" for 3 seconds', async () => {
    wrapper = mount(SettingsView)
    await wrapper.find('input.sound').setValue(false)
    await wrapper.find('input.voice').setValue(true)
    await wrapper.find('select.scope').setValue('all')
    expect(stored()).toBeNull()
    expect(wrapper.find('.saved').exists()).toBe(false)

    await wrapper.find('button.save').trigger('click')
    expect(stored()).toEqual({ sound: false, voice: true, scope: 'all' })
    expect(wrapper.find('.saved').text()).toBe('已保存')

    await vi.advanceTimersByTimeAsync(2999)
    expect(wrapper.find('.saved').exists()).toBe(true)
    await vi.advanceTimersByTimeAsync(1)
    expect(wrapper.find('.saved').exists()).toBe(false)
  })

  it('a second save restarts the 3 seconds', async () => {
    wrapper = mount(SettingsView)
    await wrapper.find('button.save').trigger('click')
    await vi.advanceTimersByTimeAsync(2000)
    await wrapper.find('button.save').trigger('click')
    await vi.advanceTimersByTimeAsync(2000)
    expect(wrapper.find('.saved').exists()).toBe(true)
    await vi.advanceTimersByTimeAsync(1000)
    expect(wrapper.find('.saved').exists()).toBe(false)
  })
})
