#!/usr/bin/env bash
# Bundles the case tables with runner.ts and runs them in JavaScriptCore.
#   ui/jsc/run.sh OUT_DIR     (ctest: ui_jsc_tables)
# The time zone is the one Vitest uses, so zone-dependent cases agree.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=${1:?usage: run.sh OUT_DIR}
command -v jsc >/dev/null || { echo "jsc not found: install libjavascriptcoregtk-4.0-bin (scripts/bootstrap)" >&2; exit 1; }
cd "$here/.."
npx vite build --config jsc/vite.config.ts --outDir "$out" --logLevel warn
TZ=Asia/Shanghai exec jsc "$out/jsc-tables.js"
