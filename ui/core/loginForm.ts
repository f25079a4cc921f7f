// Rules of the sign-in and registration form, kept apart from the component so
// they are tested without mounting it.

import type { RegistrationFields, ResidenceRegion } from './session'

export type LoginMode = 'login' | 'register'

export const REGION_CHOICES: ReadonlyArray<{ value: ResidenceRegion; label: string }> = [
  { value: 'HK', label: '中国香港' },
  { value: 'MO', label: '中国澳门' },
  { value: 'TW', label: '中国台湾' },
  { value: 'OTHER', label: '其他国家或地区' },
]

export const AVATAR_MAX_BYTES = 2 * 1024 * 1024
export const AVATAR_TYPES: readonly string[] = ['image/jpeg', 'image/png']
export const PASSWORD_MIN_LENGTH = 6
export const USERNAME_MIN_LENGTH = 3
export const NICKNAME_MAX_LENGTH = 30

export interface LoginFormValues {
  account: string
  password: string
  username: string
  nickname: string
  email: string
  birthDate: string
  residenceRegion: ResidenceRegion
  privacyAccepted: boolean
  termsAccepted: boolean
}

export function emptyLoginForm(): LoginFormValues {
  return {
    account: '',
    password: '',
    username: '',
    nickname: '',
    email: '',
    birthDate: '',
    residenceRegion: 'OTHER',
    privacyAccepted: false,
    termsAccepted: false,
  }
}

/** The error text for a picked avatar file, or null when it is acceptable. */
export function avatarProblem(file: { type: string; size: number }): string | null {
  if (!AVATAR_TYPES.includes(file.type)) return '头像仅支持 JPG / PNG'
  if (file.size > AVATAR_MAX_BYTES) return '头像不能超过 2MB'
  return null
}

/** The submit button: never while busy; in register mode only with both consents. */
export function submitEnabled(mode: LoginMode, busy: boolean, values: LoginFormValues): boolean {
  if (busy) return false
  return mode === 'login' || (values.privacyAccepted && values.termsAccepted)
}

// The e-mail form that <input type="email"> accepts.
const EMAIL =
  /^[a-zA-Z0-9.!#$%&'*+/=?^_`{|}~-]+@[a-zA-Z0-9](?:[a-zA-Z0-9-]{0,61}[a-zA-Z0-9])?(?:\.[a-zA-Z0-9](?:[a-zA-Z0-9-]{0,61}[a-zA-Z0-9])?)*$/

const DATE = /^\d{4}-\d{2}-\d{2}$/

/**
 * The field rules; submission happens only when they hold. They are the rules
 * the form's inputs declare (required, minlength, maxlength, type), judged the
 * same way, so the form never passes the inputs' own check and then silently
 * refuses to send.
 */
export function fieldRulesHold(mode: LoginMode, v: LoginFormValues): boolean {
  if (v.password.length < PASSWORD_MIN_LENGTH) return false
  // Texts are judged as they are sent, that is trimmed: "  a" is a one-letter name.
  if (mode === 'login') return v.account.trim() !== ''
  return (
    v.nickname !== '' &&
    v.nickname.trim().length <= NICKNAME_MAX_LENGTH &&
    v.username.trim().length >= USERNAME_MIN_LENGTH &&
    EMAIL.test(v.email.trim()) &&
    DATE.test(v.birthDate) &&
    REGION_CHOICES.some((r) => r.value === v.residenceRegion) &&
    v.privacyAccepted &&
    v.termsAccepted
  )
}

/** What registration sends: trimmed texts, the user name standing in for an empty nickname. */
export function registrationFields(v: LoginFormValues): RegistrationFields {
  const username = v.username.trim()
  return {
    username,
    nickname: v.nickname.trim() || username,
    email: v.email.trim(),
    password: v.password,
    birthDate: v.birthDate,
    residenceRegion: v.residenceRegion,
  }
}
