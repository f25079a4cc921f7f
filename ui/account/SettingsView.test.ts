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
    expect(stored()).toEqual({ sound: false, voice: true, scope: 'all', notify: true })
    expect(wrapper.find('.saved').text()).toBe('已保存')

    await vi.advanceTimersByTimeAsync(2999)
    expect(wrapper.find('.saved').exists()).toBe(true)
    await vi.advanceTimersByTimeAsync(1)
    expect(wrapper.find('.saved').exists()).toBe(false)
  })

  it.each([
    ['nothing stored', null, true],
    ['a record from before notifications', '{"sound":true,"voice":false,"scope":"all"}', true],
    ['notifications turned off', '{"sound":true,"voice":false,"scope":"all","notify":false}', false],
  ])('shows the desktop-notification choice with %s, and stores it with the alert settings', async (_name, raw, checked) => {
    if (raw !== null) localStorage.setItem(ALERT_SETTINGS_KEY, raw)
    wrapper = mount(SettingsView)
    expect(wrapper.text()).toContain('桌面通知（主窗口不在前台时弹出进球通知，点击可回到该场比赛）')
    const box = wrapper.find('input.notify')
    expect((box.element as HTMLInputElement).checked).toBe(checked)
    await box.setValue(!checked)
    await wrapper.find('button.save').trigger('click')
    expect(stored()).toMatchObject({ notify: !checked })
  })

  it.each([
    ['everything works', () => Promise.resolve(null), null, null],
    [
      'no audio output and no notification service',
      (name: string) => Promise.reject(name === 'speech.check' ? 'speech: Cannot initialize the audio device' : 'notification: no notification service: x'),
      '本机没有可用的音频输出设备，语音播报不会发声。',
      '本机没有桌面通知服务，进球时不会弹出通知。',
    ],
    [
      'no Mandarin voice',
      (name: string) => (name === 'speech.check' ? Promise.reject('speech: no Mandarin voice (cmn): not found') : Promise.resolve(null)),
      '本机缺少普通话语音（espeak-ng 的 cmn 语音），语音播报不会发声。',
      null,
    ],
  ])('says what the desktop lacks when %s', async (_name, impl, speechText, noticeText) => {
    vi.stubGlobal('speechSynthesis', { speak: vi.fn(), getVoices: () => [{ lang: 'en-US' }] })
    vi.stubGlobal('SpeechSynthesisUtterance', class {})
    shell.invoke.mockImplementation(impl)
    wrapper = mount(SettingsView)
    await flushPromises()
    expect(wrapper.find('.speech-problem').exists() ? wrapper.find('.speech-problem').text() : null).toBe(speechText)
    expect(wrapper.find('.notice-problem').exists() ? wrapper.find('.notice-problem').text() : null).toBe(noticeText)
    vi.unstubAllGlobals()
    shell.invoke.mockReset()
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
