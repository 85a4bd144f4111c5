#!/usr/bin/env bash
# Sets up, builds and runs every test: the shell's unit and process tests (CTest), the same built
# with AddressSanitizer and UndefinedBehaviorSanitizer, a bounded fuzzing run of the shell's
# parsers, the Windows layer's tests under Wine, the development core's API tests, the web UI's
# unit and component tests, and the end-to-end tests (Chromium on the browser view, and the real
# shell window through WebKitWebDriver under Xvfb).
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

if [[ -z "${TOVRA_TEST_INNER:-}" ]]; then
  bash scripts/setup.sh || exit 1
  TOVRA_BUILD_TYPE="${TOVRA_BUILD_TYPE:-Release}" bash scripts/build.sh || exit 1
  # One virtual display and no session bus for everything below: GTK and WebKitGTK otherwise
  # stall waiting for a desktop portal.
  export TOVRA_TEST_INNER=1 WEBKIT_DISABLE_DMABUF_RENDERER=1 DBUS_SESSION_BUS_ADDRESS=disabled:
  exec xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" bash "$0" "$@"
fi

passed=0
failed=0
failures=()
suite() {
  local name="$1"
  shift
  echo "=== $name"
  if "$@"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    failures+=("$name")
  fi
}

suite "shell (ctest)" ctest --test-dir build --output-on-failure --timeout 300
suite "shell (AddressSanitizer + UndefinedBehaviorSanitizer)" bash scripts/sanitize.sh
suite "shell parsers (libFuzzer, ${TOVRA_FUZZ_SECONDS:-20} s each)" bash scripts/fuzz.sh
# Cross-builds the Windows platform layer with mingw-w64 and runs its tests under Wine.
suite "windows (Wine)" bash scripts/test-windows.sh
suite "devcore" bash -c 'cd devcore && npm test --silent'
suite "ui" bash -c 'cd ui && npm test --silent'
suite "ui end-to-end" bash -c 'cd ui && npm run --silent test:e2e'
# Builds both packages, installs the Debian one system-wide (root or sudo) and removes it again.
suite "packages" bash packaging/test-packages.sh
# The shell window installs that user installer as a signed update; the app must come back.
suite "update install" bash -c 'node shell/tests/e2e/update.e2e.mjs --shell build/tovra-update-test \
  --installer build/packages/tovra-*-linux-x86_64.run'

echo
((failed)) && printf 'failed suite: %s\n' "${failures[@]}"
echo "suites: $passed passed, $failed failed"
((failed == 0))
