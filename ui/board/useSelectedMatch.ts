// The selected match: which one, its full odds (reloaded every 5 s while it is
// live and the board awake), and a selection asked for from outside that
// waits until the match is listed.

import { computed, shallowRef, ref, watch, type Ref } from 'vue'
import { errorMessage } from '../core/api'
import { isLive } from '../core/format'
import type { Match, OddsResource } from '../core/types'
import { boardGet, matchPath } from './boardService'
import type { BoardTimers } from './boardTimers'
import { BOARD_TIMINGS as T } from './boardView'

export interface SelectedMatchDeps {
  timers: BoardTimers
  idle: Ref<boolean>
  /** Called when the selection changes, before its odds load. */
  onChange: () => void
}

export function useSelectedMatch(deps: SelectedMatchDeps) {
  const { timers } = deps
  const selected = shallowRef<Match | null>(null)
  const selectedOdds = shallowRef<OddsResource | null>(null)
  const oddsError = ref('')
  const oddsUpdatedAt = ref<number | null>(null)
  const selectedId = computed(() => selected.value?.id ?? null)
  let oddsSerial = 0
  let appliedOdds = 0
  let oddsTimer: ReturnType<typeof setInterval> | null = null

  function select(match: Match): void {
    selected.value = match
  }

  watch(selectedId, (id) => {
    selectedOdds.value = null
    oddsError.value = ''
    oddsUpdatedAt.value = null
    deps.onChange()
    oddsTimer = timers.stopEvery(oddsTimer)
    if (id === null) return
    void loadSelectedOdds()
    if (selected.value && isLive(selected.value.status)) {
      oddsTimer = timers.every(T.selectedOddsMs, () => {
        if (!deps.idle.value) void loadSelectedOdds()
      })
    }
  })

  /** Loads the selected match's odds; a reply for a match no longer selected, or older than one shown, is dropped. */
  async function loadSelectedOdds(): Promise<void> {
    const id = selected.value?.id
    if (!id) return
    const serial = ++oddsSerial
    try {
      const reply = await boardGet<OddsResource>(matchPath(id, 'odds?scope=all'), true)
      if (timers.disposed || selected.value?.id !== id || serial < appliedOdds) return
      appliedOdds = serial
      selectedOdds.value = reply
      oddsUpdatedAt.value = Date.now()
      oddsError.value = ''
    } catch (e) {
      if (timers.disposed || selected.value?.id !== id || serial < appliedOdds) return
      oddsError.value = errorMessage(e)
    }
  }

  /** After a list replacement the selection points at the listed record of the same id. */
  function repoint(index: ReadonlyMap<string, Match>): void {
    const current = selected.value
    if (!current) return
    const listed = index.get(current.id)
    if (listed && listed !== current) selected.value = listed
  }

  /** Selects a requested id once it is listed; true when it was. */
  function applyRequest(id: string | null | undefined, index: ReadonlyMap<string, Match>): boolean {
    if (id === null || id === undefined) return false
    const match = index.get(String(id))
    if (!match) return false
    select(match)
    return true
  }

  return { selected, selectedId, selectedOdds, oddsError, oddsUpdatedAt, select, loadSelectedOdds, repoint, applyRequest }
}
