#!/usr/bin/env bash
# Builds the shell's libFuzzer targets with clang into build-fuzz/ and runs each for a bounded time
# (TOVRA_FUZZ_SECONDS, default 20) from its seed inputs in shell/fuzz/corpus/<target>. An input
# that breaks a rule of shell/fuzz/properties.hpp, crashes, or takes over 10 seconds is kept in
# build-fuzz/findings/; once fixed, keep it in shell/fuzz/regressions/<target>/, where the unit
# tests run it on every test run. New corpus entries stay out of the repository.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
seconds="${TOVRA_FUZZ_SECONDS:-20}"

cmake -S shell/fuzz -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER="${TOVRA_FUZZ_CXX:-clang++-16}" \
  >/dev/null
cmake --build build-fuzz --parallel 2
mkdir -p build-fuzz/findings

failed=0
for target in health_answer settings_file opener_allow_list crash_dsn bridge_message \
  update_manifest update_signature update_public_key update_version update_pub_date; do
  work="$(mktemp -d)"
  cp shell/fuzz/corpus/"$target"/* "$work"/
  if [[ -d shell/fuzz/regressions/$target ]]; then
    cp shell/fuzz/regressions/"$target"/* "$work"/ 2>/dev/null || true
  fi
  dict=()
  [[ -f shell/fuzz/$target.dict ]] && dict=(-dict="shell/fuzz/$target.dict")
  log="build-fuzz/findings/$target.log"
  if build-fuzz/fuzz_"$target" -max_total_time="$seconds" -max_len=4096 -timeout=10 \
    -print_final_stats=1 -artifact_prefix="build-fuzz/findings/$target-" "${dict[@]}" "$work" \
    >"$log" 2>&1; then
    result="no findings"
  else
    result="FINDING (see $log)"
    failed=1
    grep -E "broken rule|ERROR|SUMMARY|Test unit written" "$log" || tail -20 "$log"
  fi
  runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")"
  echo "fuzz $target: ${runs:-0} inputs in ${seconds} s, $result"
  rm -rf "$work"
done
exit "$failed"
