// Reads the date-time forms a Retry-After value may carry, independently of the
// web engine's lenient Date.parse (which turns texts like "1.5" into dates).
// Accepted: the three HTTP-date forms (IMF-fixdate, RFC 850, asctime) and
// ISO 8601 date-times with a zone ("Z" or ±hh:mm).

const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec']
const DAY = '(?:Mon|Tue|Wed|Thu|Fri|Sat|Sun)'
const LONG_DAY = '(?:Monday|Tuesday|Wednesday|Thursday|Friday|Saturday|Sunday)'
const MONTH = `(${MONTHS.join('|')})`
const TIME = '(\\d{2}):(\\d{2}):(\\d{2})'

const IMF_FIXDATE = new RegExp(`^${DAY}, (\\d{2}) ${MONTH} (\\d{4}) ${TIME} GMT$`)
const RFC_850 = new RegExp(`^${LONG_DAY}, (\\d{2})-${MONTH}-(\\d{2}) ${TIME} GMT$`)
const ASCTIME = new RegExp(`^${DAY} ${MONTH} ( \\d|\\d{2}) ${TIME} (\\d{4})$`)
const ISO = /^(\d{4})-(\d{2})-(\d{2})[Tt ](\d{2}):(\d{2})(?::(\d{2})(\.\d{1,9})?)?([Zz]|[+-]\d{2}:\d{2})$/

/** Epoch milliseconds of a valid calendar date-time in UTC, or null. */
function utc(year: number, month: number, day: number, h: number, m: number, s: number): number | null {
  if (month < 0 || month > 11 || h > 23 || m > 59 || s > 60) return null
  const ms = Date.UTC(year, month, day, h, m, Math.min(s, 59))
  // Date.UTC rolls 31 Feb over into March; a round trip catches that.
  const d = new Date(ms)
  if (d.getUTCFullYear() !== year || d.getUTCMonth() !== month || d.getUTCDate() !== day) return null
  return ms
}

const num = (s: string | undefined): number => Number.parseInt(s ?? '0', 10)

/** Epoch milliseconds of an HTTP-date or a zoned ISO 8601 date-time, or null. */
export function parseHttpDate(text: string): number | null {
  let m = IMF_FIXDATE.exec(text)
  if (m) return utc(num(m[3]), MONTHS.indexOf(m[2]!), num(m[1]), num(m[4]), num(m[5]), num(m[6]))
  m = RFC_850.exec(text)
  if (m) {
    // Two-digit years: 70–99 are the 1900s, the rest the 2000s.
    const yy = num(m[3])
    return utc(yy >= 70 ? 1900 + yy : 2000 + yy, MONTHS.indexOf(m[2]!), num(m[1]), num(m[4]), num(m[5]), num(m[6]))
  }
  m = ASCTIME.exec(text)
  if (m) return utc(num(m[6]), MONTHS.indexOf(m[1]!), num(m[2]!.trim()), num(m[3]), num(m[4]), num(m[5]))
  m = ISO.exec(text)
  if (m) {
    const base = utc(num(m[1]), num(m[2]) - 1, num(m[3]), num(m[4]), num(m[5]), num(m[6]))
    if (base === null) return null
    const fraction = m[7] ? Math.round(Number(m[7]) * 1000) : 0
    const zone = m[8]!
    let offsetMin = 0
    if (zone !== 'Z' && zone !== 'z') {
      const zh = num(zone.slice(1, 3))
      const zm = num(zone.slice(4, 6))
      if (zh > 23 || zm > 59) return null
      offsetMin = (zone[0] === '-' ? -1 : 1) * (zh * 60 + zm)
    }
    return base + fraction - offsetMin * 60_000
  }
  return null
}
