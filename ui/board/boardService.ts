// The board's service calls: every GET carries the signed-in user's token;
// the timed form also says when the data left the service.

import { api, apiTimed, type TimedReply } from '../core/api'
import { getAccessToken } from '../core/session'

export async function boardGet<T>(path: string, fresh = false): Promise<T> {
  const token = await getAccessToken()
  return api<T>('GET', path, { token, fresh })
}

export async function boardGetTimed<T>(path: string): Promise<TimedReply<T>> {
  const token = await getAccessToken()
  return apiTimed<T>('GET', path, { token })
}

export const matchPath = (id: string, resource: string): string => `/matches/${encodeURIComponent(id)}/${resource}`
