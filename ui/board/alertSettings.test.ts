import { afterEach, describe, expect, it } from 'vitest'
import {
  ALERT_SETTINGS_KEY,
  DEFAULT_ALERT_SETTINGS,
  loadAlertSettings,
  normalizeAlertSettings,
  saveAlertSettings,
} from './alertSettings'

afterEach(() => {
  localStorage.clear()
})

describe('normalizeAlertSettings', () => {
  it.each([
    ['null', null, DEFAULT_ALERT_SETTINGS],
    ['a number', 7, DEFAULT_ALERT_SETTINGS],
    ['an array', [true], DEFAULT_ALERT_SETTINGS],
    ['a text sound and an unknown scope', { sound: 'yes', voice: 'no', scope: 'everything' }, { sound: true, voice: false, scope: 'pinned', notify: true }],
    ['well-formed values', { sound: false, voice: true, scope: 'all', notify: false }, { sound: false, voice: true, scope: 'all', notify: false }],
    ['a record stored before notifications existed', { sound: false, voice: true, scope: 'all' }, { sound: false, voice: true, scope: 'all', notify: true }],
    ['a notify that is not a boolean', { notify: 'off' }, { sound: true, voice: false, scope: 'pinned', notify: true }],
    ['missing fields', { voice: true }, { sound: true, voice: true, scope: 'pinned', notify: true }],
  ])('%s', (_name, input, expected) => {
    expect(normalizeAlertSettings(input)).toEqual(expected)
  })
})

describe('loadAlertSettings', () => {
  it.each([
    ['nothing stored', null, DEFAULT_ALERT_SETTINGS],
    ['text that is not JSON', '{sound:', DEFAULT_ALERT_SETTINGS],
    ['a broken record', '{"sound":"on","scope":"x","voice":true}', { sound: true, voice: true, scope: 'pinned', notify: true }],
    ['a stored choice', '{"sound":false,"voice":false,"scope":"all","notify":false}', { sound: false, voice: false, scope: 'all', notify: false }],
  ])('reads %s', (_name, stored, expected) => {
    if (stored !== null) localStorage.setItem(ALERT_SETTINGS_KEY, stored)
    expect(loadAlertSettings()).toEqual(expected)
  })
})

describe('saveAlertSettings', () => {
  it('stores the normalised record under the shared key', () => {
    saveAlertSettings({ sound: false, voice: true, scope: 'bogus' as never })
    // The key is literal here: every window, and every earlier version, reads this one.
    expect(JSON.parse(localStorage.getItem('aa-goal-alert') ?? 'null')).toEqual({ sound: false, voice: true, scope: 'pinned', notify: true })
    expect(loadAlertSettings()).toEqual({ sound: false, voice: true, scope: 'pinned', notify: true })
  })
})
