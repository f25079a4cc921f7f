#!/usr/bin/env bash
# Load benchmark of the live board (a tool, not a test); see board_load.mjs.
# Runs under its own Xvfb and a private keyring session, like the end-to-end tests.
#
#   bench/board/run.sh [--speed 60] [--matches 1200] [--seconds 120] [--paused] [--no-widget] [--flood N] [--catch-up]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${TALVORIN_BUILD_DIR:-$root/build}
export TALVORIN_BUILD_DIR=$build
export TALVORIN_APP=${TALVORIN_APP:-$build/shell/talvorin-viewer}
export TALVORIN_SIM=${TALVORIN_SIM:-$build/sim/talvorin-sim}
for f in "$TALVORIN_APP" "$TALVORIN_SIM"; do
  [ -x "$f" ] || { echo "missing $f: build first (scripts/build)" >&2; exit 1; }
done
display_file=$(mktemp)
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$display_file" 2>/dev/null &
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null; rm -f "$display_file"' EXIT
for _ in $(seq 1 100); do
  [ -s "$display_file" ] && break
  sleep 0.1
done
[ -s "$display_file" ] || { echo "Xvfb announced no display" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$display_file")"
unset XAUTHORITY
"$root/tests/with-keyring.sh" node "$here/board_load.mjs" "$@"
