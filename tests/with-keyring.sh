#!/usr/bin/env bash
# Runs a command inside a private D-Bus session with an unlocked gnome-keyring,
# in throw-away XDG directories, so tests use a real Secret Service and never
# touch the user's own keyring.
set -euo pipefail
if [ -z "${TALVORIN_IN_PRIVATE_BUS:-}" ]; then
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT
  mkdir -p "$scratch/data" "$scratch/runtime" "$scratch/config" "$scratch/cache" "$scratch/home"
  chmod 700 "$scratch/runtime"
  export XDG_DATA_HOME="$scratch/data" XDG_RUNTIME_DIR="$scratch/runtime" \
         XDG_CONFIG_HOME="$scratch/config" XDG_CACHE_HOME="$scratch/cache" HOME="$scratch/home"
  export TALVORIN_IN_PRIVATE_BUS=1
  dbus-run-session -- "$0" "$@"
  exit $?
fi
echo -n test | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1
exec "$@"
