#!/usr/bin/env bash
# Sets up, builds and runs every test: the shell's unit and process tests built with
# AddressSanitizer and UndefinedBehaviorSanitizer, the shell window's end-to-end tests on the
# release build (through WebKitWebDriver under Xvfb), a bounded fuzzing run of the shell's parsers,
# the Windows layer's tests under Wine, the development core's API tests, the web UI's unit and
# component tests, its end-to-end tests in Chromium, both packages and an update install.
#
# --quick, for daily work: the shell's unit and process tests on the release build, the development
# core's and the web UI's unit tests; no sanitizer build, fuzzing, Wine, browsers or packages.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

quick=0
for arg in "$@"; do
  case "$arg" in
    --quick) quick=1 ;;
    *)
      echo "usage: bash scripts/test.sh [--quick]" >&2
      exit 2
      ;;
  esac
done

if [[ -z "${TOVRA_TEST_INNER:-}" ]]; then
  began=$SECONDS
  bash scripts/setup.sh || exit 1
  TOVRA_BUILD_TYPE="${TOVRA_BUILD_TYPE:-Release}" bash scripts/build.sh || exit 1
  echo "=== set-up and build: done in $((SECONDS - began)) s"
  # One virtual display and no session bus for everything below: GTK and WebKitGTK otherwise
  # stall waiting for a desktop portal.
  export TOVRA_TEST_INNER=1 WEBKIT_DISABLE_DMABUF_RENDERER=1 DBUS_SESSION_BUS_ADDRESS=disabled:
  exec xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" bash "$0" "$@"
fi

passed=0
failed=0
failures=()
# Runs one suite and says how it ended and how long it took.
suite() {
  local name="$1" began=$SECONDS
  shift
  echo "=== $name"
  if "$@"; then
    passed=$((passed + 1))
    echo "=== $name: passed in $((SECONDS - began)) s"
  else
    failed=$((failed + 1))
    failures+=("$name")
    echo "=== $name: FAILED in $((SECONDS - began)) s"
  fi
}

if ((quick)); then
  # Two at a time: each test takes free ports and folders of its own, and the process tests find
  # their windows by process on the shared display.
  suite "shell (ctest: unit and process tests)" \
    ctest --test-dir build -LE e2e --output-on-failure --timeout 300 -j2
else
  # The sanitizer build runs the unit and process tests (scripts/sanitize.sh); the release build
  # runs what only it can: the shell window's end-to-end tests, one at a time (each drives a
  # window and a core of its own on the one display).
  suite "shell window (ctest: end-to-end)" \
    ctest --test-dir build -L e2e --output-on-failure --timeout 300
  suite "shell (AddressSanitizer + UndefinedBehaviorSanitizer)" bash scripts/sanitize.sh
  suite "shell parsers (libFuzzer, ${TOVRA_FUZZ_SECONDS:-20} s each)" bash scripts/fuzz.sh
  # Cross-builds the Windows platform layer with mingw-w64 and runs its tests under Wine.
  suite "windows (Wine)" bash scripts/test-windows.sh
fi
# scripts/build.sh has compiled the development core already.
suite "devcore" bash -c 'cd devcore && npm run --silent test:built'
suite "ui" bash -c 'cd ui && npm test --silent'
if ((!quick)); then
  suite "ui end-to-end" bash -c 'cd ui && npm run --silent test:e2e'
  # Builds both packages, installs the Debian one system-wide (root or sudo) and removes it again.
  suite "packages" bash packaging/test-packages.sh
  # The shell window installs that user installer as a signed update; the app must come back.
  suite "update install" bash -c 'node shell/tests/e2e/update.e2e.mjs --shell build/tovra-update-test \
  --installer build/packages/tovra-*-linux-x86_64.run'
fi

echo
((failed)) && printf 'failed suite: %s\n' "${failures[@]}"
echo "suites: $passed passed, $failed failed"
((failed == 0))
