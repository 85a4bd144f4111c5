#!/usr/bin/env bash
# Cross-builds the shell's Windows platform layer and its tests with mingw-w64 and runs them
# under Wine in a private prefix. Installs what it needs on a Debian machine first. Ends with the
# line "windows: N passed, N failed".
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
build="${TOVRA_WINDOWS_BUILD:-$root/build-windows}"

packages=(g++-mingw-w64-x86-64-posix wine64 googletest cmake ninja-build nlohmann-json3-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "test-windows: installing ${missing[*]}"
  sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  { "${sudo_cmd[@]}" apt-get update -qq &&
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq \
      --no-install-recommends "${missing[@]}"; } || { echo "windows: 0 passed, 1 failed"; exit 1; }
fi

echo "test-windows: building into $build"
if ! { cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
         -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/mingw-w64-x86_64.cmake" >"$build.log" 2>&1 &&
       cmake --build "$build" --target tovra_windows_tests --parallel 2 >>"$build.log" 2>&1; }; then
  tail -40 "$build.log"
  echo "windows: 0 passed, 1 failed"
  exit 1
fi

# Debian's wine64 runs as /usr/lib/wine/wine64; the wine package adds a "wine" front end.
wine=$(command -v wine || command -v wine64 || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
# A prefix of our own, made once per build folder, so nothing of the user's Wine is touched.
export WINEPREFIX="$build/wine-prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
  DISPLAY=""
mkdir -p "$WINEPREFIX"
# One server for the whole run: starting every test program against a cold server costs seconds.
"$wineserver" -p
trap '"$wineserver" -k 2>/dev/null' EXIT

log="$build/windows-tests.log"
"$wine" "$build/tovra_windows_tests.exe" --gtest_color=no "$@" >"$log" 2>&1
status=$?
# Failures with their messages; passing tests stay quiet.
awk '/^\[ RUN/ { buf = ""; next } /^\[       OK/ { buf = ""; next }
     /^\[  FAILED  \] .*\(/ { printf "%s%s\n", buf, $0; buf = ""; next } { buf = buf $0 "\n" }' \
  "$log" | grep -v '^\[' || true
grep '^\[  FAILED  \] .*(' "$log" || true

count() { sed -nE "s/^\[  $1  \] ([0-9]+) tests?.*/\1/p" "$log" | head -1; }
passed=$(count PASSED)
failed=$(count FAILED)
passed=${passed:-0}
failed=${failed:-0}
# A crash ends the program before its summary: that counts as a failure too.
if ! grep -q '^\[==========\] .* ran\.' "$log" || ((status != 0 && failed == 0)); then
  tail -20 "$log"
  failed=$((failed + 1))
fi
# Tests that name a difference of Wine's from Windows skip themselves under Wine.
skipped=$(sed -nE "s/^\[  SKIPPED \] ([0-9]+) tests?.*/\1/p" "$log" | head -1)
[[ -n $skipped ]] && echo "windows: $skipped skipped under Wine:" &&
  grep -E '^\[  SKIPPED \] [A-Za-z][^(]*$' "$log" | sed 's/^\[  SKIPPED \]/ /'
echo "windows: $passed passed, $failed failed"
((failed == 0))
