#!/usr/bin/env bash
# Alternating start-up rounds, inside a display and a private keyring (see
# run-all). Each round starts, in turn:
#   signin   the app with a keyring of its own holding no session: the sign-in screen;
#   board    the app signed in, the board's list copy stored (profile "board");
#   widget   the same with the score widget left open last time, so the start
#            re-opens it (profile "widget");
#            both against one talvorin-sim with 400 matches;
#   bare     the bare WebKitGTK window with the same bundle, compositing off
#            (the app's own setting): the floor;
#   chromium the same bundle in Chromium's app mode, a second --app window
#            (the widget's address) handed to the same instance after its
#            first paint: the peer. It has no bridge and cannot sign in, so it
#            paints the sign-in screen.
#   before   only with BENCH_BASELINE_APP (another build of talvorin-viewer):
#            the board start with that binary, so a change is compared
#            with what it replaces in the same rounds.
# One talvorin-sim runs for all rounds: the stored sessions are its tokens.
# BENCH_KINDS (a space-separated list of the names above) runs only those
# starts, e.g. "board before bare" with a short BENCH_SETTLE_MS when only the
# start to the first rows is wanted.
# After the rounds, startup-marks.mjs splits the board start inside the page
# (its start marks, read through WebDriver: BENCH_ROUNDS starts more).
# Prints one JSON row per figure (startup-rows.mjs).
set -uo pipefail
probe="$BENCH_BUILD/bench/startup/bench_paint_probe"
app="$BENCH_BUILD/shell/talvorin-viewer"
bare="$BENCH_BUILD/bench/startup/bench_bare_window"
sim="$BENCH_BUILD/sim/talvorin-sim"
baseline=${BENCH_BASELINE_APP:-}
chromium=$(command -v chromium || true)
# The footprint is taken after a settle: 30 s for the runs compared in memory
# (past the board's first full reload of 400 matches, its first 20 s reload,
# the widget's window and the 15 s update check; the same for the floor and
# the peer), 3 s for the sign-in screen, which does nothing after its paint.
settle=${BENCH_SETTLE_MS:-30000}
short_settle=3000
kinds=" ${BENCH_KINDS:-signin board widget bare chromium before} "
wants() { [[ "$kinds" == *" $1 "* ]]; }
raw=$(mktemp)
scratch=$(mktemp -d)
cleanup() {
  [ -n "${server:-}" ] && kill "$server" 2>/dev/null
  [ -n "${sim_pid:-}" ] && kill "$sim_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$raw" "$scratch"
}
trap cleanup EXIT
say() { echo "startup: $*" >&2; }

if [ -n "$chromium" ]; then
  # Chromium cannot load module scripts from file://: serve the bundle on loopback.
  node "$BENCH_ROOT/bench/all/static.mjs" "$BENCH_BUILD/ui-dist" >"$scratch/port" &
  server=$!
  for _ in $(seq 50); do [ -s "$scratch/port" ] && break; sleep 0.1; done
  port=$(cat "$scratch/port")
fi

# The signed-in profiles: a sign-in through the real app, then starts that reuse it.
signed_in=""
if [ -x "$sim" ]; then
  "$sim" --port 0 --matches 400 >"$scratch/sim.out" 2>/dev/null &
  sim_pid=$!
  for _ in $(seq 100); do [ -s "$scratch/sim.out" ] && break; sleep 0.1; done
  sim_port=$(head -n1 "$scratch/sim.out" | grep -o '[0-9]\+' | tail -n1)
  if [ -n "$sim_port" ]; then
    api="http://127.0.0.1:$sim_port/api/vuvidere"
    if node "$BENCH_ROOT/bench/all/startup-prepare.mjs" "$scratch/board" "$api" >"$scratch/prepared" 2>"$scratch/prepare.err" \
      && node "$BENCH_ROOT/bench/all/startup-prepare.mjs" "$scratch/widget" "$api" --widget >>"$scratch/prepared" 2>>"$scratch/prepare.err"; then
      signed_in=1
      say "prepared: $(tr '\n' ' ' <"$scratch/prepared")"
    else
      say "the signed-in profiles could not be prepared: $(tail -n3 "$scratch/prepare.err" | tr '\n' ' ')"
    fi
  fi
fi

# Where to look. The sign-in screen, the bare window and Chromium: one pixel
# inside the 1280x820 window where only the page background appears. The
# board: the column x = 4 from y = 140 down, in the match table's left padding
# and below its header (whose border is at y = 129, the filter bar's at 104):
# there only the rows' bottom borders have the border colour (#334155), one
# every 40 px or so; three of them mean the first rows are on the screen.
# With the rows, the page's first paint of anything is timed too (the restore
# screen's background, at a pixel the board leaves empty and the widget does
# not cover), to tell the page's own start from the board's.
background=(20 800 0f172a)
rows=(--region 1 660 3 --first 1000 700 0f172a 4 140 334155)
run() { "$probe" "$@" 2>/dev/null | tail -n1; }
# The app in a prepared profile: its web storage there, the sim its service.
run_in() {
  local dir=$1
  shift
  env XDG_DATA_HOME="$dir/data" XDG_CONFIG_HOME="$dir/config" XDG_CACHE_HOME="$dir/cache" TALVOR_API_BASE="$api" \
    "$probe" "$@" 2>/dev/null | tail -n1
}
for i in $(seq 1 "$BENCH_ROUNDS"); do
  say "round $i of $BENCH_ROUNDS"
  # A keyring of its own, without the session the signed-in profiles share.
  [ -x "$app" ] && wants signin && echo "signin $(env -u TALVORIN_IN_PRIVATE_BUS "$BENCH_ROOT/tests/with-keyring.sh" \
    "$probe" "${background[@]}" "$short_settle" "$app" 2>/dev/null | tail -n1)" >>"$raw"
  if [ -n "$signed_in" ]; then
    # The baseline goes first in odd rounds and last in even ones.
    [ -x "$baseline" ] && wants before && [ $((i % 2)) = 1 ] && echo "before $(run_in "$scratch/board" "${rows[@]}" "$settle" "$baseline")" >>"$raw"
    wants board && echo "board $(run_in "$scratch/board" "${rows[@]}" "$settle" "$app")" >>"$raw"
    [ -x "$baseline" ] && wants before && [ $((i % 2)) = 0 ] && echo "before $(run_in "$scratch/board" "${rows[@]}" "$settle" "$baseline")" >>"$raw"
    wants widget && echo "widget $(run_in "$scratch/widget" "${rows[@]}" "$settle" "$app")" >>"$raw"
  fi
  [ -x "$bare" ] && wants bare && echo "bare $(WEBKIT_DISABLE_COMPOSITING_MODE=1 run "${background[@]}" "$settle" "$bare")" >>"$raw"
  if [ -n "$chromium" ] && [ -n "${port:-}" ] && wants chromium; then
    common=(--user-data-dir="$scratch/chromium-$i" --no-first-run --no-sandbox --disable-gpu --disable-quic
      --disable-background-networking --disable-component-update --disable-sync)
    echo "chromium $(run --then "$chromium" --app="http://127.0.0.1:$port/index.html?view=widget" "${common[@]}" -- \
      "${background[@]}" "$settle" "$chromium" --app="http://127.0.0.1:$port/index.html" "${common[@]}" \
      --window-position=0,0 --window-size=1280,820)" >>"$raw"
  fi
done
if [ -n "$signed_in" ]; then
  say "the board start split inside the page ($BENCH_ROUNDS starts)"
  TALVORIN_BUILD_DIR="$BENCH_BUILD" node "$BENCH_ROOT/bench/all/startup-marks.mjs" "$scratch/board" "$api" "$BENCH_ROUNDS" \
    >"$scratch/marks" 2>"$scratch/marks.err" || say "the start marks could not be read: $(tail -n2 "$scratch/marks.err" | tr '\n' ' ')"
fi
BENCH_MARKS="$scratch/marks" node "$BENCH_ROOT/bench/all/startup-rows.mjs" "$raw" "${chromium:-}" "${signed_in:+$scratch/prepared}"
