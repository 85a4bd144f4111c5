#!/usr/bin/env bash
# Builds the shell's tests with AddressSanitizer and UndefinedBehaviorSanitizer into build-asan/
# and runs them: the unit tests and the process tests, which run the real shell, its keeper and
# the fake cores instrumented too. This is the test run's only run of them (the shell window's
# end-to-end scripts run on the release build). A leak, a use after free or undefined behaviour
# fails the run.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

# -O1 and line tables only: quick to build, and reports still name the file and line.
flags="-O1 -g1 -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Sanitize \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
# Only what the tests run: not the development core, the web UI or the packaged programs.
cmake --build build-asan --target tovra_shell_tests --parallel 2

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1:check_initialization_order=1"
# Symbolizing the web view's libraries at every exit of the real shell takes longer than its tests
# allow for an exit; reports still name each module and offset (TOVRA_SYMBOLIZE=1 names the
# functions, for reading a report).
export LSAN_OPTIONS="suppressions=$root/shell/tests/sanitizers/lsan.supp:print_suppressions=0:symbolize=${TOVRA_SYMBOLIZE:-0}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# Two at a time: every test takes free ports and folders of its own. The tests of the whole
# instrumented shell run alone after them: two at once leave each too little of a two-core
# machine for the waits they time.
failed=0
ctest --test-dir build-asan -LE e2e -E '^ShellProcess[.]' --output-on-failure --timeout 300 -j2 ||
  failed=1
ctest --test-dir build-asan -R '^ShellProcess[.]' --output-on-failure --timeout 300 || failed=1
exit "$failed"
