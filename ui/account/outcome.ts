// What a failed request says about the operation behind it.
import { ApiError } from '../core/api'

export function codeOf(failure: unknown): number | null {
  return failure instanceof ApiError ? failure.code : null
}

/**
 * Whether the service may have done the work although the request failed: the
 * relay broke, the service failed (5xx), the answer timed out or did not read. Any service
 * answer with a code, and a rate limit, mean the work was not done.
 */
export function outcomeUnknown(failure: unknown): boolean {
  if (!(failure instanceof ApiError)) return true
  // A success status whose body carries no envelope: the work may be done.
  const unreadable = failure.status < 300 && failure.code === failure.status
  return unreadable || failure.status >= 500 || failure.status === 408
}
