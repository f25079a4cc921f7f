#!/usr/bin/env bash
# Delivering the board's "live://tick" (600 matches) to the widget window, both
# halves (a tool, not a test): the shell's path (Google Benchmark), then the
# page's evaluation of the script it writes in JavaScriptCore.
#
#   cmake --build build --target emit_bench
#   bench/events/run.sh [ROUNDS]
#
# Instruction counts of the shell's path (deterministic, for before/after):
#   valgrind --tool=callgrind --toggle-collect='*deliver_tick*' build/bench/events/emit_bench --calls 20
# and divide the "Collected" count by 20.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${TALVORIN_BUILD_DIR:-$root/build}
bench=$build/bench/events/emit_bench
[ -x "$bench" ] || { echo "missing $bench: cmake --build build --target emit_bench" >&2; exit 1; }
command -v jsc >/dev/null || { echo "no jsc (Debian: libjavascriptcoregtk-4.0-bin)" >&2; exit 1; }
"$bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
pages=$(mktemp -d)
trap 'rm -rf "$pages"' EXIT
"$bench" --write-page-files "$pages"
jsc "$here/deliver_jsc.js" -- "$pages" "${1:-300}"
