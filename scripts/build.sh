#!/usr/bin/env bash
# Builds the development core, the web UI and the shell (which embeds the UI build) into build/.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
build_type="${TOVRA_BUILD_TYPE:-Release}"

(cd devcore && npm run --silent build)
(cd ui && npm run --silent build)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE="$build_type" >/dev/null
cmake --build build --parallel "$(nproc)"
