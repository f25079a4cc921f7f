#!/bin/sh
# Alternating rounds of the relay benchmark against raw libcurl, so a shared
# machine's changing load falls on both sides alike: each round runs the pair
# once, the order flipping from round to round, then prints medians, spread
# (min-max) and the load average before and after.
# With a second relay_bench binary (an earlier build), its relay rounds join
# the rotation as "before", for a before/after comparison within one run.
# Usage: bench/relay/alternate.sh [build dir] [rounds] [sequential|16] [earlier relay_bench]
set -eu
build=${1:-build}
rounds=${2:-7}
mode=${3:-16}
before=${4:-}
bench="$build/bench/relay/relay_bench"
[ -x "$bench" ] || { echo "alternate: $bench not built" >&2; exit 1; }
if [ "$mode" = sequential ]; then
  raw=BM_RawCurlSequential ours=BM_ApiRequestSequential
else
  raw=BM_RawCurl16InFlight ours=BM_ApiRequest16InFlight
fi
out=$(mktemp)
trap 'rm -f "$out"' EXIT
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
i=0
while [ "$i" -lt "$rounds" ]; do
  if [ $((i % 2)) -eq 0 ]; then order="$raw $ours"; else order="$ours $raw"; fi
  [ -n "$before" ] && if [ $((i % 2)) -eq 0 ]; then order="before $order"; else order="$order before"; fi
  for entry in $order; do
    binary=$bench name=$entry
    [ "$entry" = before ] && binary=$before name=$ours
    # A plain number of seconds: the installed Google Benchmark (1.7) reads no unit.
    "$binary" --benchmark_filter="^$name/" --benchmark_min_time=0.5 --benchmark_format=json 2>/dev/null \
      | node -e '
        let s = ""; process.stdin.on("data", d => s += d).on("end", () => {
          const b = JSON.parse(s).benchmarks[0];
          // Times are per iteration in ns; an iteration is one or 320 requests.
          const requests = b.items_per_second * b.real_time / 1e9;
          console.log([process.argv[1], '"$i"', b.items_per_second, b.cpu_time / requests / 1e3,
            b.connections_per_request ?? 0].join(" "));
        });' "$entry" >>"$out"
  done
  i=$((i + 1))
done
echo "load after:  $(cut -d' ' -f1-3 /proc/loadavg)"
node -e '
  const rows = require("fs").readFileSync(process.argv[1], "utf8").trim().split("\n").map(l => l.split(" "));
  const med = a => { const s = [...a].sort((x, y) => x - y); const m = s.length >> 1; return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2; };
  const pick = (name, col) => rows.filter(r => r[0] === name).map(r => Number(r[col]));
  const [raw, ours] = [process.argv[2], process.argv[3]];
  // Each round: the rate against raw libcurl in that same round.
  const ratioTo = name => pick(name, 2).map((v, i) => v / pick(raw, 2)[i]);
  const ratios = ratioTo(ours);
  for (const name of [raw, ours, "before"]) {
    const rate = pick(name, 2), cpu = pick(name, 3), opened = pick(name, 4);
    if (!rate.length) continue;
    console.log(`${name}: ${med(rate).toFixed(0)}/s (${Math.min(...rate).toFixed(0)}-${Math.max(...rate).toFixed(0)}), main-thread CPU ${med(cpu).toFixed(2)} us/request (${Math.min(...cpu).toFixed(2)}-${Math.max(...cpu).toFixed(2)}), new connections ${med(opened).toFixed(4)}/request (${Math.min(...opened).toFixed(4)}-${Math.max(...opened).toFixed(4)})`);
  }
  console.log(`ratio per round: ${ratios.map(r => r.toFixed(3)).join(" ")}; median ${med(ratios).toFixed(3)}`);
  if (pick("before", 2).length)
    console.log(`before, ratio per round: ${ratioTo("before").map(r => r.toFixed(3)).join(" ")}; median ${med(ratioTo("before")).toFixed(3)}`);
' "$out" "$raw" "$ours"
