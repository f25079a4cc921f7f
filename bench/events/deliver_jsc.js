// The page's half of delivering the board's "live://tick" to the widget
// window, in JavaScriptCore (Debian's jsc shell, the web view's engine): the
// widget's bridge script with a listener that reads the tick, then the
// delivery script the shell writes, evaluated as a script of its own. Each
// round's script differs by its timestamp, as every tick does, so none is
// served from a cache. Files from `emit_bench --write-page-files DIR`.
//
//   jsc bench/events/deliver_jsc.js -- DIR [ROUNDS]
const dir = arguments[0]
const rounds = Number(arguments[1] ?? 300)
const warmup = 20

globalThis.window = globalThis
globalThis.console = { error: (...args) => print(...args) }
window.webkit = { messageHandlers: { ipc: { postMessage: () => Promise.resolve(null) } } }
loadString(read(dir + '/bridge.js'))
let matches = 0
window.__shell.listen('live://tick', (m) => {
  matches += m.payload.matches.length
})

const tick = read(dir + '/tick.js')
const at = tick.indexOf('"ts":') + 5
if (at < 5) throw new Error('no timestamp in the tick')
const times = []
for (let i = 0; i < warmup + rounds; i++) {
  const script = tick.slice(0, at) + (i + 1) + tick.slice(at)
  const start = preciseTime()
  loadString(script)
  if (i >= warmup) times.push((preciseTime() - start) * 1000)
}
if (matches === 0) throw new Error('the listener got no tick')
times.sort((a, b) => a - b)
const mean = times.reduce((a, b) => a + b, 0) / times.length
print(`deliver a ${tick.length}-character tick script: median ${times[times.length >> 1].toFixed(3)} ms, ` +
  `mean ${mean.toFixed(3)} ms, p90 ${times[Math.floor(times.length * 0.9)].toFixed(3)} ms (${rounds} rounds)`)
