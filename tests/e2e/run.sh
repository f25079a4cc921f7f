#!/usr/bin/env bash
# Runs one end-to-end test file (a node:test script) under its own Xvfb, inside a
# private D-Bus session with an unlocked gnome-keyring and throw-away
# HOME/XDG directories (tests/with-keyring.sh). The harness (lib/harness.mjs)
# starts WebKitWebDriver, talvorin-sim and the app itself, once per session, so
# each session can give the app its own environment.
#
#   tests/e2e/run.sh tests/e2e/<name>.e2e.mjs
#
# Env: TALVORIN_APP, TALVORIN_SIM, TALVORIN_BUILD_DIR, TALVORIN_ARTIFACTS
# (ctest sets them; defaults point into build/).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${TALVORIN_BUILD_DIR:-$root/build}
export TALVORIN_BUILD_DIR=$build
export TALVORIN_APP=${TALVORIN_APP:-$build/shell/talvorin-viewer}
export TALVORIN_SIM=${TALVORIN_SIM:-$build/sim/talvorin-sim}
export TALVORIN_ARTIFACTS=${TALVORIN_ARTIFACTS:-$build/artifacts}
mkdir -p "$TALVORIN_ARTIFACTS"
[ $# -ge 1 ] || { echo "usage: $0 TEST_FILE" >&2; exit 2; }
test_file=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
cd "$here"

# A private X server on a display number Xvfb picks itself (-displayfd), so runs
# started side by side never race for the same number as `xvfb-run -a` can.
command -v Xvfb >/dev/null || { echo "Xvfb not found (scripts/bootstrap installs xvfb)" >&2; exit 1; }
display_file=$(mktemp)
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$display_file" 2>/dev/null &
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null; rm -f "$display_file"' EXIT
for _ in $(seq 1 100); do
  [ -s "$display_file" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || { echo "Xvfb failed to start" >&2; exit 1; }
  sleep 0.1
done
[ -s "$display_file" ] || { echo "Xvfb announced no display" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$display_file")"
unset XAUTHORITY

"$root/tests/with-keyring.sh" node --test --test-concurrency=1 "$test_file"
