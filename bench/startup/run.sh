#!/usr/bin/env bash
# Start-up and memory of talvorin-viewer against its floor (a bare WebKitGTK
# window of ours showing the same bundle) and its peer (Chromium's app mode):
# the start-up part of bench/run-all on its own, in a display of its own and a
# private keyring. Rounds alternate between the programs; medians are reported.
#
#   bench/startup/run.sh [ROUNDS]      (default 5; bench/run-all builds the tools)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${TALVORIN_BUILD_DIR:-$root/build}
for f in shell/talvorin-viewer sim/talvorin-sim bench/startup/bench_bare_window bench/startup/bench_paint_probe; do
  [ -x "$build/$f" ] || { echo "missing $build/$f: build first (scripts/build, then cmake --build build --target bench_bare_window bench_paint_probe)" >&2; exit 1; }
done
results=$(mktemp)
trap 'rm -f "$results"' EXIT
export BENCH_BUILD="$build" BENCH_ROOT="$root" BENCH_ROUNDS="${1:-5}"
# Only the JSON rows reach the table: the private bus and the programs it
# starts (the accessibility registry among them) write to the same output.
xvfb-run -a -s "-screen 0 1440x900x24" "$root/tests/with-keyring.sh" "$root/bench/all/startup.sh" \
  2> >(grep --line-buffered '^startup:' >&2) | grep '^{' >"$results" \
  || echo '{"row":"startup","error":"the start-up rounds failed"}' >>"$results"
node "$root/bench/all/table.mjs" "$results"
