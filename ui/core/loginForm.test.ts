import { describe, expect, it } from 'vitest'
import { avatarProblem, emptyLoginForm, fieldRulesHold, registrationFields, submitEnabled, type LoginFormValues } from './loginForm'

const MB = 1024 * 1024

describe('avatarProblem', () => {
  it.each([
    ['a small PNG', 'image/png', 1000, null],
    ['a JPEG of exactly 2 MB', 'image/jpeg', 2 * MB, null],
    ['a PNG one byte over 2 MB', 'image/png', 2 * MB + 1, '头像不能超过 2MB'],
    ['a 3 MB PNG', 'image/png', 3 * MB, '头像不能超过 2MB'],
    ['a GIF', 'image/gif', 10, '头像仅支持 JPG / PNG'],
    ['a large WebP (type is checked first)', 'image/webp', 3 * MB, '头像仅支持 JPG / PNG'],
    ['a file without type', '', 10, '头像仅支持 JPG / PNG'],
  ])('%s → %j', (_n, type, size, expected) => {
    expect(avatarProblem({ type, size })).toBe(expected)
  })
})

const registration: LoginFormValues = {
  ...emptyLoginForm(),
  password: 'secret1',
  username: 'li_lei',
  nickname: '小李',
  email: 'li@example.com',
  birthDate: '1990-05-04',
  privacyAccepted: true,
  termsAccepted: true,
}

describe('field rules', () => {
  it.each<[string, 'login' | 'register', Partial<LoginFormValues>, boolean]>([
    ['login with account and a 6-character password', 'login', { account: 'li', password: '123456' }, true],
    ['login with a 5-character password', 'login', { account: 'li', password: '12345' }, false],
    ['login without account', 'login', { account: '', password: '123456' }, false],
    ['a complete registration', 'register', {}, true],
    ['a nickname of 30 characters', 'register', { nickname: 'x'.repeat(30) }, true],
    ['a nickname of 31 characters', 'register', { nickname: 'x'.repeat(31) }, false],
    ['a nickname of 30 characters between spaces', 'register', { nickname: ` ${'x'.repeat(30)} ` }, true],
    ['an empty nickname', 'register', { nickname: '' }, false],
    ['a 2-character user name', 'register', { username: 'ab' }, false],
    ['a user name of 3 characters only with its spaces', 'register', { username: '  a' }, false],
    ['a 3-character user name between spaces', 'register', { username: ' abc ' }, true],
    ['login with an account of spaces only', 'login', { account: '   ', password: '123456' }, false],
    ['an address without "@"', 'register', { email: 'li.example.com' }, false],
    ['an address between spaces', 'register', { email: ' li@example.com ' }, true],
    ['an address with one- and two-letter labels', 'register', { email: 'li@b.c.cn' }, true],
    ['an address with a space before "@"', 'register', { email: 'li lei@example.com' }, false],
    ['an address with "_" in its domain', 'register', { email: 'li@exa_mple.com' }, false],
    ['no birth date', 'register', { birthDate: '' }, false],
    ['a birth date with a time', 'register', { birthDate: '1990-05-04T08:00' }, false],
    ['a birth date with a five-digit year', 'register', { birthDate: '11990-05-04' }, false],
    ['a region not offered', 'register', { residenceRegion: 'CN' as never }, false],
    ['a 5-character password', 'register', { password: '12345' }, false],
    ['the service agreement unticked', 'register', { termsAccepted: false }, false],
  ])('%s: %s', (_n, mode, change, holds) => {
    const base = mode === 'login' ? emptyLoginForm() : registration
    expect(fieldRulesHold(mode, { ...base, ...change })).toBe(holds)
  })

  it.each<[string, 'login' | 'register', boolean, boolean, boolean, boolean]>([
    ['login, nothing ticked', 'login', false, false, false, true],
    ['login while busy', 'login', true, true, true, false],
    ['register, nothing ticked', 'register', false, false, false, false],
    ['register, privacy only', 'register', false, true, false, false],
    ['register, agreement only', 'register', false, false, true, false],
    ['register, both ticked', 'register', false, true, true, true],
  ])('submit enabled for %s: %s', (_n, mode, busy, privacyAccepted, termsAccepted, enabled) => {
    expect(submitEnabled(mode, busy, { ...emptyLoginForm(), privacyAccepted, termsAccepted })).toBe(enabled)
  })
})

describe('emptyLoginForm', () => {
  it('starts blank, in the other region, with neither consent ticked', () => {
    expect(emptyLoginForm()).toEqual({
      account: '',
      password: '',
      username: '',
      nickname: '',
      email: '',
      birthDate: '',
      residenceRegion: 'OTHER',
      privacyAccepted: false,
      termsAccepted: false,
    })
  })
})

describe('registrationFields', () => {
  it('trims the texts, keeps the password as typed and uses the user name for a blank nickname', () => {
    expect(
      registrationFields({ ...registration, username: ' li_lei ', nickname: '   ', email: ' li@example.com ', password: ' pw 123 ' }),
    ).toEqual({
      username: 'li_lei',
      nickname: 'li_lei',
      email: 'li@example.com',
      password: ' pw 123 ',
      birthDate: '1990-05-04',
      residenceRegion: 'OTHER',
    })
  })
})
