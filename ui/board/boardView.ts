// Fixed texts, tabs and periods of the board view.

export const BOARD_TABS = [
  { label: '盘口', key: 'odds' },
  { label: '分析', key: 'analysis' },
  { label: '变动', key: 'odds-history' },
  { label: '数据', key: 'stats' },
  { label: '量化', key: 'quant' },
  { label: '近况', key: 'recent-form' },
  { label: '交锋', key: 'h2h' },
  { label: '阵容', key: 'lineups' },
  { label: '情报', key: 'intel-brief' },
] as const

export type TabKey = (typeof BOARD_TABS)[number]['key']

export const BOARD_TIMINGS = {
  fullReloadMs: 20_000,
  liveRefreshMs: 5_000,
  tickMs: 10_000,
  idleCheckMs: 15_000,
  idleAfterMs: 300_000,
  subscriptionCheckMs: 30_000,
  selectedOddsMs: 5_000,
  tickDelayMs: 1_000,
  bannerMs: 30_000,
  goalMarkMs: 8_000,
  fallbackAliveMs: 45_000,
  maxBanners: 5,
  fillOddsCount: 60,
  fillWorkers: 4,
  fallbackBatch: 20,
  indexGroup: 6,
} as const

/** The feed line of the match header. */
export function liveStatusText(liveConnected: boolean, fallbackAlive: boolean): string {
  if (liveConnected) return '实时已连接'
  return fallbackAlive ? '实时已连接（轮询兜底）' : '实时连接中…'
}

const two = (n: number) => String(n).padStart(2, '0')

/** Local "HH:mm:ss" of an instant. */
export function clockText(ms: number): string {
  const d = new Date(ms)
  return `${two(d.getHours())}:${two(d.getMinutes())}:${two(d.getSeconds())}`
}
