#!/usr/bin/env bash
# Alternating start-up rounds, inside a display and a private keyring (see
# run-all): the app, the bare WebKitGTK window with compositing off (the app's
# own setting: the floor), and the same bundle in Chromium's app mode (a peer).
# Prints one JSON row per figure.
set -uo pipefail
probe="$BENCH_BUILD/bench/startup/bench_paint_probe"
app="$BENCH_BUILD/shell/talvorin-viewer"
bare="$BENCH_BUILD/bench/startup/bench_bare_window"
chromium=$(command -v chromium || true)
raw=$(mktemp)
scratch=$(mktemp -d)
trap 'rm -rf "$raw" "$scratch"; [ -n "${server:-}" ] && kill "$server" 2>/dev/null' EXIT

if [ -n "$chromium" ]; then
  # Chromium cannot load module scripts from file://: serve the bundle on loopback.
  node "$BENCH_ROOT/bench/all/static.mjs" "$BENCH_BUILD/ui-dist" >"$scratch/port" &
  server=$!
  for _ in $(seq 50); do [ -s "$scratch/port" ] && break; sleep 0.1; done
  port=$(cat "$scratch/port")
fi
# A pixel inside the 1280x820 window where only the page background appears.
run() { "$probe" 20 800 0f172a 3000 "$@" 2>/dev/null | tail -n1; }
for i in $(seq 1 "$BENCH_ROUNDS"); do
  [ -x "$app" ] && echo "app $(run "$app")" >>"$raw"
  [ -x "$bare" ] && echo "bare $(WEBKIT_DISABLE_COMPOSITING_MODE=1 run "$bare")" >>"$raw"
  if [ -n "$chromium" ] && [ -n "${port:-}" ]; then
    echo "chromium $(run "$chromium" --app="http://127.0.0.1:$port/index.html" --user-data-dir="$scratch/chromium-$i" \
      --window-position=0,0 --window-size=1280,820 --no-first-run --no-sandbox --disable-gpu --disable-quic \
      --disable-background-networking --disable-component-update --disable-sync)" >>"$raw"
  fi
done
node "$BENCH_ROOT/bench/all/startup-rows.mjs" "$raw" "${chromium:-}"
