#!/usr/bin/env bash
# Measures the shell's time from start to the first paint of its page and its memory at rest,
# beside WebKitGTK's MiniBrowser showing the same page in the same state: the built web UI, served
# by a development core of its own that the page talks to, as the shell's page talks to the core
# the shell starts.
# Run from the repository root after scripts/build.sh:  bash bench/shell-vs-minibrowser.sh [runs]
# Prints one line per run and target; no pass/fail. TOVRA_BENCH_DETAIL=1 adds each process's
# figures; TOVRA_BENCH_SMAPS=DIR keeps every counted process's smaps there, to compare mappings.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
runs="${1:-3}"
shell_bin="${TOVRA_SHELL_BIN:-$root/build/tovra}"
minibrowser=/usr/lib/x86_64-linux-gnu/webkitgtk-6.0/MiniBrowser

if [[ -z "${TOVRA_BENCH_INNER:-}" ]]; then
  export TOVRA_BENCH_INNER=1 WEBKIT_DISABLE_DMABUF_RENDERER=1 DBUS_SESSION_BUS_ADDRESS=disabled:
  exec xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" bash "$0" "$@"
fi

work="$(mktemp -d)"
# Never `kill 0`: that would end this script's whole process group, run-all.sh included.
server=""
trap 'if [[ -n "$server" ]]; then kill "$server" 2>/dev/null || true; fi; rm -rf "$work"' EXIT
cc -O2 -o "$work/first-paint" "$root/bench/shell-first-paint.c" -lX11

# A private home for every run: cold web view storage, as on a first start.
fresh_home() {
  rm -rf "$work/home" && mkdir -p "$work/home/run" && chmod 700 "$work/home/run"
  export XDG_DATA_HOME="$work/home/data" XDG_CONFIG_HOME="$work/home/config"
  export XDG_CACHE_HOME="$work/home/cache" XDG_RUNTIME_DIR="$work/home/run"
}

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

# MiniBrowser's page gets a fresh core like the shell's: same program, same data folder state,
# tokens handed over in the address fragment as the browser view expects them.
start_core() {
  local port token review
  port=$(free_port)
  token=$(head -c 32 /dev/urandom | od -An -tx1 | tr -d ' \n')
  review=$(head -c 32 /dev/urandom | od -An -tx1 | tr -d ' \n')
  mkdir -p "$work/home/core"
  (cd "$work/home/core" && TOVRA_API_TOKEN="$token" TOVRA_REVIEW_TOKEN="$review" TOVRA_TELEMETRY=off \
    DEVCORE_UI_DIST="$root/ui/dist" exec "$root/binaries/korun-server-x86_64-unknown-linux-gnu" \
    --port "$port" >"$work/core.log" 2>&1) &
  server=$!
  for _ in $(seq 100); do
    curl -sf "http://127.0.0.1:$port/api/health" >/dev/null 2>&1 && break
    sleep 0.1
  done
  page_url="http://127.0.0.1:$port/#tovra-token=$token&tovra-review=$review"
}
stop_core() {
  if [[ -n "$server" ]]; then
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
  fi
  server=""
}

# RSS and PSS (MiB) of a process tree, leaving out the core (node and what it runs): only the
# window, web view and keeper processes count.
memory() {
  python3 - "$1" "$2" <<'PY'
import os, sys
root = int(sys.argv[1])
parents = {}
for p in os.listdir('/proc'):
    if p.isdigit():
        try:
            stat = open(f'/proc/{p}/stat').read()
            parents[int(p)] = int(stat[stat.rfind(')') + 2:].split()[1])
        except OSError:
            pass
tree, grew = {root}, True
while grew:
    grew = False
    for pid, ppid in parents.items():
        if ppid in tree and pid not in tree:
            tree.add(pid); grew = True
rss = pss = 0
count = 0
detail = []
for pid in sorted(tree):
    try:
        cmd = open(f'/proc/{pid}/cmdline', 'rb').read().replace(b'\0', b' ').decode()
        if 'node' in cmd.split(' ')[0] or 'devcore' in cmd or 'korun' in cmd:
            continue
        r = p_ = 0
        for line in open(f'/proc/{pid}/smaps_rollup'):
            if line.startswith('Rss:'): r = int(line.split()[1])
            if line.startswith('Pss:'): p_ = int(line.split()[1])
        rss += r; pss += p_; count += 1
        detail.append(f'{os.path.basename(cmd.split(" ")[0])}:{r//1024}/{p_//1024}')
        keep = os.environ.get('TOVRA_BENCH_SMAPS')
        if keep:
            name = os.path.basename(cmd.split(' ')[0])
            with open(f'/proc/{pid}/smaps') as src, open(f'{keep}/{sys.argv[2]}-{pid}-{name}.smaps', 'w') as dst:
                dst.write(src.read())
    except OSError:
        pass
print(f'rss={rss/1024:.1f}MiB pss={pss/1024:.1f}MiB processes={count}')
if os.environ.get('TOVRA_BENCH_DETAIL'):
    print('    rss/pss MiB by process: ' + ' '.join(detail))
PY
}

measure() {
  local name="$1"
  shift
  read -r pid ms < <("$work/first-paint" 640 500 60000 -- "$@")
  sleep "${TOVRA_BENCH_SETTLE:-10}"
  echo "$name first-paint=${ms}ms $(memory "$pid" "${name%% *}")"
  kill -TERM "$pid" 2>/dev/null || true
  for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -KILL "$pid" 2>/dev/null || true
  sleep 1
}

cd "$root" # the development layout: the shell finds and starts the development core
for i in $(seq "$runs"); do
  fresh_home
  measure "tovra      " "$shell_bin"
  fresh_home
  start_core
  measure "minibrowser" "$minibrowser" "$page_url"
  stop_core
done
