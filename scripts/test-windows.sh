#!/usr/bin/env bash
# Cross-builds tovra.exe and the Windows tests with mingw-w64 and runs them under Wine in a private
# prefix set to Windows 10, on a virtual display of its own: the platform layer, the window and its
# WebView2 host (driven through a stand-in runtime), and tovra.exe itself. Installs what it needs on
# a Debian machine first. Ends with the line "windows: N passed, N failed".
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
build="${TOVRA_WINDOWS_BUILD:-$root/build-windows}"

packages=(g++-mingw-w64-x86-64-posix wine64 googletest cmake ninja-build nlohmann-json3-dev
  fonts-wine xvfb x11-apps imagemagick libbrotli-dev libcurl4-openssl-dev librsvg2-bin)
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

# The Brotli decoder for the embedded web UI, built from Debian's source package: fetched once into
# the build folder with an apt configuration of our own (the machine's may have no deb-src lines).
brotli="$build/brotli"
if [[ ! -f $brotli/source/c/dec/decode.c ]]; then
  echo "test-windows: fetching Debian's brotli sources"
  mkdir -p "$brotli/apt/lists/partial" "$brotli/apt/cache/archives/partial"
  echo "deb-src http://deb.debian.org/debian bookworm main" >"$brotli/apt/sources.list"
  apt_private=(-o "Dir::Etc::SourceList=$brotli/apt/sources.list" -o Dir::Etc::SourceParts=/dev/null
    -o "Dir::State::Lists=$brotli/apt/lists" -o "Dir::Cache=$brotli/apt/cache")
  if ! { apt-get "${apt_private[@]}" update -qq &&
         (cd "$brotli" && apt-get "${apt_private[@]}" source --download-only brotli) &&
         mkdir -p "$brotli/source" &&
         tar xzf "$brotli"/brotli_*.orig.tar.gz -C "$brotli/source" --strip-components=1; } \
       >"$brotli.log" 2>&1; then
    tail -20 "$brotli.log"
    echo "windows: 0 passed, 1 failed"
    exit 1
  fi
fi

echo "test-windows: building into $build"
if [[ ! -f $root/ui/dist/index.html ]]; then
  echo "test-windows: the web UI is not built (ui/dist); build it first"
  echo "windows: 0 passed, 1 failed"
  exit 1
fi
if ! { cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
         -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/mingw-w64-x86_64.cmake" \
         -DTOVRA_BROTLI_SOURCE="$brotli/source" >"$build.log" 2>&1 &&
       cmake --build "$build" --target tovra_windows_tests --parallel 2 >>"$build.log" 2>&1; }; then
  tail -40 "$build.log"
  echo "windows: 0 passed, 1 failed"
  exit 1
fi

# Debian's wine64 runs as /usr/lib/wine/wine64; the wine package adds a "wine" front end.
wine=$(command -v wine || command -v wine64 || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
# A prefix of our own, made once per build folder, so nothing of the user's Wine is touched.
export WINEPREFIX="$build/wine-prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$WINEPREFIX"
# A display of our own with an explicit size (windows need one; Xvfb's default screen is small).
display=":$((90 + RANDOM % 100))"
Xvfb "$display" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY="$display"
for _ in $(seq 50); do xwd -root -silent >/dev/null 2>&1 && break; sleep 0.1; done
# One server for the whole run: starting every test program against a cold server costs seconds.
"$wineserver" -p
trap '"$wineserver" -k 2>/dev/null; kill "$xvfb_pid" 2>/dev/null' EXIT
# A new prefix says Windows 7; the shell is for Windows 10 and later.
if [[ ! -f $WINEPREFIX/.windows-10 ]]; then
  "$wine" reg add 'HKCU\Software\Wine' /v Version /d win10 /f >/dev/null 2>&1 &&
    touch "$WINEPREFIX/.windows-10"
fi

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

# tovra.exe itself.
check() { # <name> <command...>: one more passed or failed check
  if "${@:2}"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAILED: $1"; fi
}
exe="$build/tovra.exe"
version_is_printed() {
  local out; out=$("$wine" "$exe" --version 2>/dev/null | tr -d '\r')
  [[ $out =~ ^Tovra\ [0-9]+\.[0-9]+\.[0-9]+ ]] || { echo "--version printed: $out"; return 1; }
}
help_is_printed() {
  local out; out=$("$wine" "$exe" --help 2>/dev/null | tr -d '\r')
  [[ $out == "Usage: tovra [--help | --version]"* ]] || { echo "--help printed: $out"; return 1; }
}
# No runtime and no display (a test run): the sentence on stderr, exit code 1, no box waiting.
runtime_missing_without_display() {
  local err code
  err=$(env -u WEBVIEW2_BROWSER_EXECUTABLE_FOLDER DISPLAY= timeout 60 "$wine" "$exe" 2>&1 >/dev/null)
  code=$?
  [[ $code -eq 1 && $err == *"Tovra needs the Microsoft Edge WebView2 Runtime"* ]] ||
    { echo "exit $code, stderr: $err"; return 1; }
}
# No runtime on a display: the same sentence in a message box (kept as a picture to look at), and
# exit code 1 once it is closed.
runtime_missing_message_box() {
  local empty="$build/no-webview2-here" shot="$build/runtime-missing.png" code_file="$build/missing.code"
  mkdir -p "$empty"
  rm -f "$shot" "$code_file"
  (WEBVIEW2_BROWSER_EXECUTABLE_FOLDER="$(winepath_of "$empty")" timeout 120 "$wine" "$exe" \
     >/dev/null 2>&1; echo $? >"$code_file") &
  local waiter=$!
  for _ in $(seq 120); do xwd -name Tovra -silent -out "$build/runtime-missing.xwd" 2>/dev/null && break; sleep 0.5; done
  convert "xwd:$build/runtime-missing.xwd" "$shot" 2>/dev/null
  "$wine" "$build/window_probe.exe" close-title Tovra 10 >/dev/null 2>&1
  wait "$waiter"
  [[ -s $shot && $(cat "$code_file") == 1 ]] ||
    { echo "picture: $(ls -la "$shot" 2>&1), exit $(cat "$code_file" 2>&1)"; return 1; }
  echo "test-windows: the runtime-missing message is in $shot"
}
winepath_of() { echo "Z:${1//\//\\}"; }
check "tovra.exe --version" version_is_printed
check "tovra.exe --help" help_is_printed
check "runtime missing without a display" runtime_missing_without_display
check "runtime missing on a display" runtime_missing_message_box
"$wine" "$build/window_probe.exe" real-window "$exe" "$build" >"$build/real-window.log" 2>&1
real_window=$?
cat "$build/real-window.log" | tr -d '\r' | sed 's/^/  /'
check "the real window under Wine" test "$real_window" -eq 0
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
