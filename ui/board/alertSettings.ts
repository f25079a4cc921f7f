// The user's goal-alert choices, shared by every window through local storage.
// The board and the widget read them afresh at every goal, so a saved change
// applies from the next goal on.

export type AlertScope = 'pinned' | 'all'

export interface GoalAlertSettings {
  /** Play the synthesised chime. */
  sound: boolean
  /** Speak the goal in Chinese. */
  voice: boolean
  /** Announce goals of pinned matches only, or of every match. */
  scope: AlertScope
  /**
   * Show a desktop notification while the main window is not focused. Stored
   * beside the three fields above; a record stored without it reads as on.
   */
  notify?: boolean
}

export const ALERT_SETTINGS_KEY = 'aa-goal-alert'

export const DEFAULT_ALERT_SETTINGS: Readonly<GoalAlertSettings> = Object.freeze({
  sound: true,
  voice: false,
  scope: 'pinned',
  notify: true,
})

/** Keeps what is well formed and falls back to the defaults field by field. */
export function normalizeAlertSettings(value: unknown): GoalAlertSettings {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) {
    return { ...DEFAULT_ALERT_SETTINGS }
  }
  const v = value as Record<string, unknown>
  return {
    sound: typeof v.sound === 'boolean' ? v.sound : DEFAULT_ALERT_SETTINGS.sound,
    voice: typeof v.voice === 'boolean' ? v.voice : DEFAULT_ALERT_SETTINGS.voice,
    scope: v.scope === 'all' || v.scope === 'pinned' ? v.scope : 'pinned',
    notify: typeof v.notify === 'boolean' ? v.notify : DEFAULT_ALERT_SETTINGS.notify,
  }
}

/** The stored settings; anything unreadable gives the defaults. */
export function loadAlertSettings(): GoalAlertSettings {
  try {
    const raw = window.localStorage.getItem(ALERT_SETTINGS_KEY)
    return normalizeAlertSettings(raw === null ? null : JSON.parse(raw))
  } catch {
    return { ...DEFAULT_ALERT_SETTINGS }
  }
}

/** Stores the normalised settings; a storage failure is ignored. */
export function saveAlertSettings(settings: GoalAlertSettings): void {
  try {
    window.localStorage.setItem(ALERT_SETTINGS_KEY, JSON.stringify(normalizeAlertSettings(settings)))
  } catch {
    // Storage full or unavailable: the alerts keep the previous choice.
  }
}
