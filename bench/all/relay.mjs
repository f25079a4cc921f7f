// Reads relay_bench's Google Benchmark JSON (repetitions) from stdin and
// compares the relay with raw libcurl by the median request rate.
import { readFileSync } from 'node:fs'

const report = JSON.parse(readFileSync(0, 'utf8'))
const median = (name) => {
  const rows = report.benchmarks.filter((b) => b.run_name.startsWith(name) && b.run_type === 'iteration')
  const rates = rows.map((b) => b.items_per_second).sort((a, b) => a - b)
  return rates.length ? rates[Math.floor(rates.length / 2)] : NaN
}
const spread = (name) => {
  const rates = report.benchmarks.filter((b) => b.run_name.startsWith(name) && b.run_type === 'iteration').map((b) => b.items_per_second)
  return rates.length ? `${Math.round(Math.min(...rates))}–${Math.round(Math.max(...rates))}/s` : ''
}
const us = (rate) => Math.round((1e6 / rate) * 10) / 10
const rawSeq = median('BM_RawCurlSequential')
const apiSeq = median('BM_ApiRequestSequential')
console.log(JSON.stringify({
  figure: 'N3 relay, sequential request', ours: us(apiSeq), unit: 'µs', ref: us(rawSeq), refName: 'raw libcurl',
  goal: { ratioAtMost: 1.3 }, detail: `api ${spread('BM_ApiRequestSequential')}, raw ${spread('BM_RawCurlSequential')}`,
}))
const raw16 = median('BM_RawCurl16InFlight')
const api16 = median('BM_ApiRequest16InFlight')
console.log(JSON.stringify({
  figure: 'N3 relay, 16 in flight (rate)', ours: Math.round(api16), unit: '/s', ref: Math.round(raw16), refName: 'raw libcurl',
  goal: { ratioAtLeast: 0.8 }, detail: `api ${spread('BM_ApiRequest16InFlight')}, raw ${spread('BM_RawCurl16InFlight')}`,
}))
