// How the settings view words a download under way.

import type { UpdateState } from './updater'

/** round(downloaded / total × 100), at most 100; null when the size is unknown. */
export function progressPercent(downloaded: number, total: number | null): number | null {
  if (total === null || total <= 0) return null
  return Math.min(100, Math.round((downloaded / total) * 100))
}

function megabytes(bytes: number): string {
  return (bytes / 1024 / 1024).toFixed(1)
}

export function progressText(state: Pick<UpdateState, 'phase' | 'downloaded' | 'total'>): string {
  if (state.phase === 'installing') return '安装中…'
  const percent = progressPercent(state.downloaded, state.total)
  const mb = megabytes(state.downloaded)
  return percent === null ? `已下载 ${mb} MB` : `${percent}%（${mb} MB）`
}
