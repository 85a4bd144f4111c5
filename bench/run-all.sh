#!/usr/bin/env bash
# Every benchmark of bench/, one after another, then one line per figure with its goal and, where
# there is one, its ratio to its anchor (MiniBrowser for the shell, the engine options used before
# for the layout, drawing the whole map in one go for the map's drawing). Repetitions are few: the figures are read beside the load printed with them.
#
#   bash bench/run-all.sh [--only NAME[,NAME...]] [--log DIR]
#
# Needs scripts/build.sh (shell, devcore, ui/dist) first. Each benchmark's full output is kept in
# the log folder; a benchmark that fails is reported as such and the others still run.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
only=""
log="$(mktemp -d /tmp/tovra-bench.XXXXXX)"
while (($#)); do
  case "$1" in
    --only) only="$2"; shift 2 ;;
    --log) log="$2"; mkdir -p "$log"; shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done

# The engine options the map layout used before polyline routing and size-dependent effort:
# measured in the same run as the anchor of the layout figures.
BEFORE='[{"name":"before","options":{"elk.edgeRouting":"ORTHOGONAL","elk.layered.layering.strategy":"NETWORK_SIMPLEX","elk.layered.thoroughness":"7"}}]'

run() {
  local name="$1"
  shift
  if [[ -n "$only" && ",$only," != *",$name,"* ]]; then return; fi
  echo "== $name (load $(cut -d' ' -f1-3 /proc/loadavg))" >&2
  "$@" >"$log/$name.log" 2>&1
  local rc=$?
  if ((rc != 0)); then
    echo "FAILED (exit $rc)" >>"$log/$name.log"
    echo "   failed: see $log/$name.log" >&2
  fi
}

run layout-300-chromium node bench/layout-bench.mjs --runs 1 --variants "$BEFORE"
run layout-300-webkit node bench/layout-bench.mjs --runs 1 --webkit --variants "$BEFORE"
# The former options take minutes at this size; the issue's figure (208 s) is their anchor.
run layout-1000-chromium node bench/layout-bench.mjs --nodes 1000 --edges 2000 --runs 1
run layout-1000-webkit node bench/layout-bench.mjs --nodes 1000 --edges 2000 --runs 1 --webkit
# Drawing the laid-out map as it draws (in slices, visible only) beside drawing in one go.
run draw-1000-chromium node bench/layout-bench.mjs --draw --nodes 1000 --runs 3
run draw-1000-webkit node bench/layout-bench.mjs --draw --nodes 1000 --runs 3 --webkit
run ask-answer node bench/ask-answer.mjs --runs 20
run ask-answer-webkit node bench/ask-answer.mjs --runs 20 --webkit
run dashboard node bench/dashboard-bench.mjs --runs 2 --updates 2
run clients-overview node bench/clients-overview.mjs --runs 2 --rounds 2
run telemetry-merge node bench/telemetry-merge.mjs --messages 100
run ui-startup node bench/ui-startup.mjs --runs 3
run devcore-write-latency node bench/devcore-write-latency.mjs --sequential 50 --parallel 4 --concurrent 40
run bridge-roundtrip xvfb-run -a node bench/bridge-roundtrip.mjs --calls 200
run shell-vs-minibrowser bash bench/shell-vs-minibrowser.sh 2
run shell-keeper bash bench/shell-keeper.sh 1

node bench/summarize.mjs "$log"
echo "logs: $log"
