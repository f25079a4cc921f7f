// Reads feed_load.mjs's result (pretty-printed JSON on stdout) and reports it
// as a row without a peer: the simulator's push rate and its CPU use.
import { readFileSync } from 'node:fs'

const text = readFileSync(0, 'utf8')
const result = JSON.parse(text.slice(text.indexOf('{')))
console.log(JSON.stringify({
  figure: 'feed: pushes to 50 clients, 1,000 matches', ours: result.messagesPerSecond, unit: '/s',
  detail: `slowest second ${result.slowestSecond}, sim CPU ${Math.round(result.simCpuCores * 100)} % of a core, malformed ${result.malformedFrames}`,
}))
