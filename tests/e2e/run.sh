#!/usr/bin/env bash
# Runs one end-to-end test file (a node:test script) under Xvfb, inside a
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
exec xvfb-run -a -s "-screen 0 1920x1080x24" \
  "$root/tests/with-keyring.sh" node --test --test-concurrency=1 "$test_file"
