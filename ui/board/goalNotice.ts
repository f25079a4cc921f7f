// The desktop notification of a goal, for the main window while it is not
// focused: the shell shows it only then, and a click brings the main window
// forward with the match selected.

import { invoke } from '../core/shell'
import type { GoalEvent } from './goals'

export interface GoalNoticeNames {
  homeName?: string | null
  awayName?: string | null
}

export interface GoalNotice {
  title: string
  body: string
}

/** "进球！{scorer}" over "{home} 1 : 0 {away}（37′）". */
export function goalNoticeText(goal: Pick<GoalEvent, 'side' | 'home' | 'away' | 'elapsed'>, names: GoalNoticeNames): GoalNotice {
  const home = names.homeName || '主队'
  const away = names.awayName || '客队'
  const minute = typeof goal.elapsed === 'number' && Number.isFinite(goal.elapsed) ? `（${goal.elapsed}′）` : ''
  return {
    title: `进球！${goal.side === 'home' ? home : away}`,
    body: `${home} ${goal.home} : ${goal.away} ${away}${minute}`,
  }
}

/** Asks the shell for the notification; a desktop without a notification service just shows none. */
export function showGoalNotice(goal: GoalEvent, names: GoalNoticeNames): void {
  const notice = goalNoticeText(goal, names)
  try {
    invoke('notification.goal', { ...notice, matchId: goal.matchId }).catch(() => {})
  } catch {
    // No bridge: no notification.
  }
}

/** What keeps notifications from showing here: 'service' when the desktop has no notification service. */
export type NoticeProblem = 'service' | null

export async function checkNotices(): Promise<NoticeProblem> {
  try {
    await Promise.resolve().then(() => invoke('notification.check'))
    return null
  } catch {
    return 'service'
  }
}
