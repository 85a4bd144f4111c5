#!/usr/bin/env bash
# Sets up, builds and starts Tovra on the development core. With a display the desktop window
# opens; without one the development core serves the web UI to a browser and prints its address.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash scripts/setup.sh
bash scripts/build.sh

if [[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]]; then
  exec ./build/tovra
fi
exec node scripts/browser-view.mjs
