#!/usr/bin/env bash
# Start-to-first-paint and whole-process-tree PSS: talvorin-viewer against a
# bare WebKitGTK window of ours showing the same bundle (WebKit defaults), and
# the same bare window with compositing off (the app's own setting).
# Rounds alternate between the programs; the median of each is reported.
#
#   bench/startup/run.sh [ROUNDS]      (default 5; bench/run-all builds the tools)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${TALVORIN_BUILD_DIR:-$root/build}
rounds=${1:-5}
export BENCH_APP="$build/shell/talvorin-viewer" BENCH_BARE="$build/bench/startup/bench_bare_window" \
       BENCH_PROBE="$build/bench/startup/bench_paint_probe" BENCH_ROUNDS="$rounds"
for f in "$BENCH_APP" "$BENCH_BARE" "$BENCH_PROBE"; do
  [ -x "$f" ] || { echo "missing $f: build first (bench/run-all, or scripts/build then cmake --build build --target bench_bare_window bench_paint_probe)" >&2; exit 1; }
done

exec xvfb-run -a -s "-screen 0 1440x900x24" "$root/tests/with-keyring.sh" bash -c '
  # A pixel inside the 1280x820 window, away from where content may appear;
  # 0f172a is the interface background.
  probe() { "$BENCH_PROBE" 20 800 0f172a 3000 "$@" 2>/dev/null | tail -n1; }
  results=$(mktemp)
  for i in $(seq 1 "$BENCH_ROUNDS"); do
    echo "app $(probe "$BENCH_APP")" >>"$results"
    echo "bare $(probe "$BENCH_BARE")" >>"$results"
    echo "bare-nocomp $(WEBKIT_DISABLE_COMPOSITING_MODE=1 probe "$BENCH_BARE")" >>"$results"
  done
  node -e "
    const lines = require(\"fs\").readFileSync(process.argv[1], \"utf8\").trim().split(\"\n\")
    const by = {}
    for (const l of lines) { const [k, ...j] = l.split(\" \"); (by[k] ??= []).push(JSON.parse(j.join(\" \"))) }
    const med = (xs) => { const s = [...xs].sort((a, b) => a - b); return s[Math.floor(s.length / 2)] }
    const row = {}
    for (const [k, rs] of Object.entries(by)) {
      row[k] = { paint: med(rs.map((r) => r.paint_ms)), pss: med(rs.map((r) => r.pss_kb)) }
      console.log(k.padEnd(12), \"first paint\", String(row[k].paint).padStart(5), \"ms   PSS\", (row[k].pss / 1024).toFixed(1).padStart(6), \"MB   runs\", rs.length,
        \" paint:\", rs.map((r) => r.paint_ms).join(\",\"))
    }
    console.log(\"ratio app/bare:  paint\", (row.app.paint / row.bare.paint).toFixed(2), \" PSS\", (row.app.pss / row.bare.pss).toFixed(2))
  " "$results"
  rm -f "$results"
'
