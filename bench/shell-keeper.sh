#!/usr/bin/env bash
# Memory of the shell's kill-on-close keeper, read from /proc/<pid>/smaps_rollup while a real
# shell window runs with a stand-in core: once as installed (the `tovra-keeper` program beside the
# shell, exec'd after the fork) and once without that program (the fallback: the forked shell keeps
# the job itself and carries a copy of its GTK and WebKit memory).
# Run from the repository root after building:  bash bench/shell-keeper.sh [runs] [build-folder]
# Prints one line per run and form; no pass/fail.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
runs="${1:-3}"
build="$(cd "${2:-$root/build}" && pwd)"

if [[ -z "${TOVRA_BENCH_INNER:-}" ]]; then
  export TOVRA_BENCH_INNER=1 WEBKIT_DISABLE_DMABUF_RENDERER=1 DBUS_SESSION_BUS_ADDRESS=disabled:
  exec xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" bash "$0" "$runs" "$build"
fi

for f in "$build/tovra" "$build/tovra-keeper" "$build/shell/fake_core"; do
  [[ -x "$f" ]] || { echo "missing $f: build first" >&2; exit 1; }
done

work="$(mktemp -d)"
shell_pid=""
trap '[[ -n "$shell_pid" ]] && kill "$shell_pid" 2>/dev/null; rm -rf "$work"' EXIT

# Two installations that differ only in the keeper program; the core is the tests' stand-in,
# which answers its health check and starts nothing else.
for form in program fallback; do
  mkdir -p "$work/$form"
  cp "$build/tovra" "$work/$form/tovra"
  ln -s "$build/shell/fake_core" "$work/$form/korun-server"
done
cp "$build/tovra-keeper" "$work/program/tovra-keeper"
unset FAKE_CORE_MODE FAKE_CORE_RECORD FAKE_CORE_CHILDREN

# "rss pss uss" in KiB of one process.
memory_of() {
  awk '/^Rss:/ {r=$2} /^Pss:/ {p=$2} /^Private_(Clean|Dirty):/ {u+=$2}
       END {print r+0, p+0, u+0}' "/proc/$1/smaps_rollup"
}

# The child of $1 named tovra-keeper, once it has started the core.
find_keeper() {
  local pid
  for pid in $(pgrep -P "$1" 2>/dev/null); do
    if [[ "$(cat "/proc/$pid/comm" 2>/dev/null)" == tovra-keeper ]] && pgrep -P "$pid" >/dev/null; then
      echo "$pid"
      return 0
    fi
  done
  return 1
}

mib() { awk -v k="$1" 'BEGIN {printf "%.1f", k / 1024}'; }

for run in $(seq 1 "$runs"); do
  for form in fallback program; do
    home="$work/home" && rm -rf "$home" && mkdir -p "$home/run" && chmod 700 "$home/run"
    export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config"
    export XDG_CACHE_HOME="$home/cache" XDG_RUNTIME_DIR="$home/run"
    "$work/$form/tovra" >/dev/null 2>&1 &
    shell_pid=$!
    keeper=""
    for _ in $(seq 1 300); do
      keeper="$(find_keeper "$shell_pid" || true)"
      [[ -n "$keeper" ]] && break
      sleep 0.1
    done
    if [[ -z "$keeper" ]]; then
      echo "run $run $form: no keeper appeared" >&2
      kill "$shell_pid" 2>/dev/null || true
      wait "$shell_pid" 2>/dev/null || true
      shell_pid=""
      continue
    fi
    sleep "${TOVRA_BENCH_SETTLE:-8}" # the window and web view settle; the keeper stays as it is
    read -r rss pss uss < <(memory_of "$keeper")
    read -r srss spss _ < <(memory_of "$shell_pid")
    pte="$(awk '/^VmPTE:/ {print $2}' "/proc/$keeper/status")"
    exe="$(readlink "/proc/$keeper/exe")"
    # A forked keeper shares most of its pages with the shell, so its PSS is partly taken from the
    # shell's; shell+keeper PSS and the keeper's USS (its private pages) show what it really adds.
    printf 'run %d %-8s keeper rss=%sMiB pss=%sMiB uss=%sMiB pte=%sKiB (%s)  shell rss=%sMiB pss=%sMiB  shell+keeper pss=%sMiB\n' \
      "$run" "$form" "$(mib "$rss")" "$(mib "$pss")" "$(mib "$uss")" "$pte" "$(basename "$exe")" \
      "$(mib "$srss")" "$(mib "$spss")" "$(mib $((spss + pss)))"
    kill -TERM "$shell_pid"
    wait "$shell_pid" 2>/dev/null || true
    shell_pid=""
  done
done
