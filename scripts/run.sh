#!/usr/bin/env bash
# Sets up, builds and starts Tovra on the development core. With a display the desktop window
# opens; without one the development core serves the web UI to a browser and this prints its
# address. Each step prints one line; the tools' own output goes to build/run.log.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
mkdir -p build
log="build/run.log"
: >"$log"

# One line per step; on failure, the end of the log and where the rest is.
step() { # text command...
  printf '%s ' "$1"
  if "${@:2}" >>"$log" 2>&1; then
    echo "done"
  else
    echo "failed"
    echo
    tail -n 30 "$log" | sed 's/^/    /'
    echo
    echo "The whole output is in $log"
    exit 1
  fi
}

echo "Tovra: the tools' output goes to $log"
step "Setting up (Debian packages, npm dependencies)..." bash scripts/setup.sh
step "Building (development core, web UI, shell)..." bash scripts/build.sh

if [[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]]; then
  echo "Starting the window (close it to stop)..."
  status=0
  ./build/tovra >>"$log" 2>&1 || status=$?
  if ((status != 0)); then
    echo "Tovra ended with status $status; see $log"
    exit "$status"
  fi
  exit 0
fi

echo "Starting the browser view (no display here; Ctrl+C stops it)..."
# The address goes to the terminal, the development core's own messages to the log.
exec node scripts/browser-view.mjs 2>>"$log"
