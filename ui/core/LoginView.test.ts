import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi, type Mock } from 'vitest'
import type { RelayReply } from './api'

vi.mock('./shell', () => ({ invoke: vi.fn() }))

let LoginView: typeof import('./LoginView.vue').default
let session: typeof import('./session')
let invoke: Mock
let stored: Map<string, string>
let answers: Record<string, (args: Record<string, unknown>) => Promise<unknown>>
let wrapper: VueWrapper | undefined

const ok = (data: unknown): RelayReply => ({ status: 200, body: JSON.stringify({ code: 0, message: '', data }), retryAfter: null })
const tokens = { accessToken: 'at1', refreshToken: 'rt1', expiresIn: 3600 }
const calls = (cmd: string) => invoke.mock.calls.filter(([c]) => c === cmd).map(([, a]) => a as Record<string, unknown>)

let objectUrls = 0
const created: string[] = []
const revoked: string[] = []

beforeEach(async () => {
  vi.resetModules()
  LoginView = (await import('./LoginView.vue')).default
  session = await import('./session')
  invoke = vi.mocked((await import('./shell')).invoke) as Mock
  stored = new Map()
  answers = {
    '/auth/login': async () => ok(tokens),
    '/auth/register': async () => ok({ id: 1 }),
  }
  invoke.mockReset()
  invoke.mockImplementation(async (cmd: string, args: Record<string, unknown>) => {
    if (cmd === 'token_store') return void stored.set('session', args.secret as string)
    if (cmd === 'token_clear') return void stored.delete('session')
    if (cmd === 'api_request') return answers[args.path as string]!(args)
    if (cmd === 'upload_avatar') return answers.upload!(args)
    throw new Error(`unexpected ${cmd}`)
  })
  created.length = 0
  revoked.length = 0
  URL.createObjectURL = vi.fn(() => {
    const url = `blob:preview-${++objectUrls}`
    created.push(url)
    return url
  })
  URL.revokeObjectURL = vi.fn((url: string) => void revoked.push(url))
})

afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
})

function mountView(): VueWrapper {
  wrapper = mount(LoginView)
  return wrapper
}

async function toRegister(w: VueWrapper) {
  await w.find('button.switch').trigger('click')
}

async function fillRegistration(w: VueWrapper, over: Record<string, string> = {}) {
  const values: Record<string, string> = {
    nickname: '小李',
    username: 'li_lei',
    email: 'li@example.com',
    'new-password': 'secret1',
    birthDate: '1990-05-04',
    ...over,
  }
  for (const [name, value] of Object.entries(values)) await w.find(`input[name="${name}"]`).setValue(value)
  await w.find('select[name="residenceRegion"]').setValue('MO')
  await w.find('input[name="privacy"]').setValue(true)
  await w.find('input[name="terms"]').setValue(true)
}

async function pickAvatar(w: VueWrapper, file: File | null) {
  const input = w.find('input[type="file"]')
  Object.defineProperty(input.element, 'files', { value: file ? [file] : [], configurable: true })
  await input.trigger('change')
}

const png = (bytes: number, name = 'me.png') => new File([new Uint8Array(bytes)], name, { type: 'image/png' })

describe('LoginView texts', () => {
  it('shows the login form with its labels, autofill hints and buttons', () => {
    const w = mountView()
    expect(w.find('h2').text()).toBe('登录')
    expect(w.find('.tip').text()).toBe('使用平台账号登录')
    expect(w.findAll('.field > span').map((s) => s.text())).toEqual(['账号（用户名/邮箱）', '密码'])
    expect(w.find('input[name="account"]').attributes()).toMatchObject({ autocomplete: 'username', type: 'text' })
    expect(w.find('input[name="account"]').attributes('required')).toBeDefined()
    expect(w.find('input[name="password"]').attributes()).toMatchObject({
      type: 'password',
      minlength: '6',
      autocomplete: 'current-password',
    })
    expect(w.find('button[type="submit"]').text()).toBe('登录')
    expect(w.find('button[type="submit"]').attributes('disabled')).toBeUndefined()
    expect(w.find('button.switch').text()).toBe('没有账号？注册')
  })

  it('shows the registration form in order with placeholders, regions and consents', async () => {
    const w = mountView()
    await toRegister(w)
    expect(w.find('h2').text()).toBe('注册')
    expect(w.find('.tip').text()).toBe('注册后即可看实时盘口与数据参考')
    expect(w.findAll('.field > span').map((s) => s.element.textContent)).toEqual([
      '上传头像（JPG/PNG ≤2MB，选填） ',
      '昵称',
      '用户名',
      '绑定邮箱',
      '设置密码',
      '出生日期',
      '常住国家/地区 ',
    ])
    expect(w.find('.avatar.placeholder').text()).toBe('头像')
    expect(w.find('input[type="file"]').attributes('accept')).toBe('image/jpeg,image/png')
    expect(w.find('input[name="nickname"]').attributes()).toMatchObject({ placeholder: '展示名', maxlength: '30' })
    expect(w.find('input[name="username"]').attributes()).toMatchObject({ placeholder: '登录用，字母数字', minlength: '3' })
    expect(w.find('input[name="email"]').attributes()).toMatchObject({ placeholder: '用于登录与找回', type: 'email' })
    expect(w.find('input[name="new-password"]').attributes()).toMatchObject({ autocomplete: 'new-password', minlength: '6' })
    expect(w.find('input[name="birthDate"]').attributes('type')).toBe('date')
    const options = w.findAll('option').map((o) => [o.attributes('value'), o.text()])
    expect(options).toEqual([
      ['HK', '中国香港'],
      ['MO', '中国澳门'],
      ['TW', '中国台湾'],
      ['OTHER', '其他国家或地区'],
    ])
    expect((w.find('select').element as HTMLSelectElement).value).toBe('OTHER')
    expect(w.findAll('.consent').map((c) => c.text())).toEqual(['我已阅读并同意《隐私政策》', '我已阅读并同意《平台服务协议》'])
    expect(w.find('button[type="submit"]').text()).toBe('注册并登录')
    expect(w.find('button.switch').text()).toBe('已有账号？登录')
  })
})

describe('LoginView sign-in', () => {
  it('signs in with the trimmed account and the password as typed, showing busy meanwhile', async () => {
    let release!: () => void
    answers['/auth/login'] = () => new Promise((res) => (release = () => res(ok(tokens))))
    const w = mountView()
    await w.find('input[name="account"]').setValue('  li  ')
    await w.find('input[name="password"]').setValue(' pw123 ')
    await w.find('form').trigger('submit')
    await flushPromises()
    const button = w.find('button[type="submit"]')
    expect(button.text()).toBe('请稍候…')
    expect(button.attributes('disabled')).toBeDefined()
    release()
    await flushPromises()
    expect(calls('api_request')[0]).toMatchObject({ path: '/auth/login', body: '{"account":"li","password":" pw123 "}' })
    expect(session.currentSession()).toMatchObject({ account: 'li', accessToken: 'at1' })
    expect(button.text()).toBe('登录')
  })

  it('does not send while the field rules fail', async () => {
    const w = mountView()
    await w.find('input[name="account"]').setValue('li')
    await w.find('input[name="password"]').setValue('12345')
    await w.find('form').trigger('submit')
    await flushPromises()
    expect(invoke).not.toHaveBeenCalled()
  })

  it.each([
    ['the service message', async () => ({ status: 200, body: '{"code":100101,"message":"账号或密码错误"}', retryAfter: null }), '账号或密码错误'],
    ['the bridge text', () => Promise.reject('request: connection refused'), 'request: connection refused'],
  ])('shows %s on failure and clears it on switching mode', async (_n, answer, text) => {
    answers['/auth/login'] = answer
    const w = mountView()
    await w.find('input[name="account"]').setValue('li')
    await w.find('input[name="password"]').setValue('secret1')
    await w.find('form').trigger('submit')
    await flushPromises()
    expect(w.find('.error').text()).toBe(text)
    expect(w.find('button[type="submit"]').text()).toBe('登录')
    await toRegister(w)
    expect(w.find('.error').exists()).toBe(false)
    await toRegister(w)
    expect((w.find('input[name="account"]').element as HTMLInputElement).value).toBe('li')
  })
})

describe('LoginView registration', () => {
  it('keeps the submit button disabled until both consent boxes are ticked', async () => {
    const w = mountView()
    await toRegister(w)
    const submit = () => w.find('button[type="submit"]').attributes('disabled')
    expect(submit()).toBeDefined()
    await w.find('input[name="privacy"]').setValue(true)
    expect(submit()).toBeDefined()
    await w.find('input[name="terms"]').setValue(true)
    expect(submit()).toBeUndefined()
    await w.find('input[name="privacy"]').setValue(false)
    expect(submit()).toBeDefined()
  })

  it('registers with the user name standing in for a blank nickname, then signs in with the e-mail', async () => {
    const w = mountView()
    await toRegister(w)
    await fillRegistration(w, { nickname: '  ' })
    await w.find('form').trigger('submit')
    await flushPromises()
    const [reg, log] = calls('api_request')
    expect(JSON.parse(reg!.body as string)).toMatchObject({ username: 'li_lei', nickname: 'li_lei', residenceRegion: 'MO' })
    expect(log).toMatchObject({ path: '/auth/login', body: '{"account":"li@example.com","password":"secret1"}' })
    expect(calls('upload_avatar')).toHaveLength(0)
    expect(session.currentSession()?.account).toBe('li@example.com')
  })

  it('uploads the chosen avatar after signing in, and a refused upload leaves the account signed in', async () => {
    answers.upload = async () => ({ status: 400, body: '{"code":400,"message":"图片无效"}', retryAfter: null })
    const w = mountView()
    await toRegister(w)
    await pickAvatar(w, png(3))
    await fillRegistration(w)
    await w.find('form').trigger('submit')
    await flushPromises()
    expect(calls('upload_avatar')).toEqual([{ bytesBase64: 'AAAA', filename: 'me.png', mime: 'image/png', token: 'at1' }])
    expect(w.find('.error').text()).toBe('头像上传失败：图片无效')
    expect(session.currentSession()).toMatchObject({ accessToken: 'at1' })
    expect(stored.has('session')).toBe(true)
  })
})

describe('LoginView avatar choice', () => {
  it.each([
    ['a 3 MB PNG', png(3 * 1024 * 1024, 'big.png'), '头像不能超过 2MB'],
    ['a GIF', new File(['GIF89a'], 'a.gif', { type: 'image/gif' }), '头像仅支持 JPG / PNG'],
  ])('refuses %s and keeps the earlier choice', async (_n, bad, message) => {
    const w = mountView()
    await toRegister(w)
    await pickAvatar(w, png(10))
    expect(w.find('img.avatar').attributes()).toMatchObject({ src: 'blob:preview-' + objectUrls, alt: '头像预览' })
    const preview = w.find('img.avatar').attributes('src')
    await pickAvatar(w, bad)
    expect(w.find('.error').text()).toBe(message)
    expect(w.find('img.avatar').attributes('src')).toBe(preview)
    expect(revoked).toEqual([])
  })

  it('replaces the preview, releasing the old one, clears the error, and releases it on unmount', async () => {
    const w = mountView()
    await toRegister(w)
    await pickAvatar(w, null)
    expect(created).toEqual([])
    await pickAvatar(w, new File(['x'], 'a.gif', { type: 'image/gif' }))
    await pickAvatar(w, png(10, 'one.png'))
    expect(w.find('.error').exists()).toBe(false)
    await pickAvatar(w, new File(['y'], 'two.jpg', { type: 'image/jpeg' }))
    expect(revoked).toEqual([created[0]])
    expect(w.find('img.avatar').attributes('src')).toBe(created[1])
    w.unmount()
    wrapper = undefined
    expect(revoked).toEqual([created[0], created[1]])
  })
})
