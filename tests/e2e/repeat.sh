#!/usr/bin/env bash
# Runs one end-to-end file N times in a row (tests/e2e/run.sh each time) and
# prints one line per run and the pass/fail counts. The output of every failed
# run is kept, and named in the summary.
#
#   tests/e2e/repeat.sh tests/e2e/<name>.e2e.mjs N
#
# Exit status: 0 when every run passed, 1 otherwise.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
[ $# -eq 2 ] && [[ $2 =~ ^[1-9][0-9]*$ ]] || { echo "usage: $0 TEST_FILE N" >&2; exit 2; }
file=$1
runs=$2
name=$(basename "$file" .e2e.mjs)
logs=$(mktemp -d "${TMPDIR:-/tmp}/talvorin-repeat-$name.XXXXXX")
passed=0
failed=0
for i in $(seq 1 "$runs"); do
  log="$logs/run-$i.log"
  start=$(date +%s)
  if "$here/run.sh" "$file" >"$log" 2>&1; then
    passed=$((passed + 1))
    echo "run $i/$runs: pass ($(($(date +%s) - start)) s)"
    rm -f "$log"
  else
    failed=$((failed + 1))
    echo "run $i/$runs: FAIL ($(($(date +%s) - start)) s), output in $log"
  fi
done
echo "$name: $passed passed, $failed failed of $runs runs"
[ "$failed" -eq 0 ] && rmdir "$logs" 2>/dev/null
[ "$failed" -eq 0 ]
