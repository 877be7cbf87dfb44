#!/usr/bin/env bash
# Usage: tools/run-fuzzers.sh [seconds per target, default 45] [target...]
# Builds the fuzz preset (clang-14, libFuzzer, ASan+UBSan) and runs each fuzz target (all of
# tests/fuzz/corpus/<name>/ by default) for the given time, starting from its kept corpus. An
# input that fails is copied into tests/fuzz/corpus/<name>/, where the ordinary test run replays
# it from then on: commit it with the fix.
set -uo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-45}
shift || true
tools/ensure-packages.sh cmake ninja-build clang-14 libfuzzer-14-dev nlohmann-json3-dev || exit 1
mkdir -p build
cmake --preset fuzz >build/fuzz-build.log 2>&1 || { tail -n 40 build/fuzz-build.log; exit 1; }

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  # Every fuzz_<name> target the build defines.
  while read -r target; do
    targets+=("${target#fuzz_}")
  done < <(cmake --build build/fuzz --target help | grep -Eo '^fuzz_[A-Za-z0-9_]+' | sort -u)
fi
# Only the fuzz programs and what they need, not the whole library.
programs=()
for name in "${targets[@]}"; do
  programs+=("fuzz_$name")
done
cmake --build build/fuzz --target "${programs[@]}" >>build/fuzz-build.log 2>&1 || { tail -n 40 build/fuzz-build.log; exit 1; }

# One target's run and report; the targets run side by side, so that the step takes about one
# target's time whatever their number.
fuzz_one() {
  local name=$1
  local program=build/fuzz/bin/fuzz_$name
  local kept=tests/fuzz/corpus/$name
  local work=build/fuzz/work/$name
  local artifacts=build/fuzz/artifacts/$name
  mkdir -p "$kept" "$work" "$artifacts"
  rm -f "$artifacts"/*
  local log=build/fuzz/$name.log
  local started
  started=$(date +%s)
  # New inputs go to the work folder; the kept corpus is only read.
  "$program" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=3072 -max_len=4096 -print_final_stats=1 \
    -artifact_prefix="$artifacts/" "$work" "$kept" >"$log" 2>&1
  local result=$?
  local runs
  runs=$(grep -Eo 'stat::number_of_executed_units: *[0-9]+' "$log" | grep -Eo '[0-9]+$' || echo "?")
  {
    echo "fuzz $name: exit $result, $runs inputs in $(( $(date +%s) - started )) s"
    if [ $result -ne 0 ]; then
      grep -E 'fuzz check failed|ERROR|SUMMARY' "$log" | head -n 5
      for found in "$artifacts"/*; do
        [ -e "$found" ] || continue
        cp "$found" "$kept/"
        echo "  kept $kept/$(basename "$found"): the test run replays it; commit it with the fix"
      done
    fi
  } >"build/fuzz/$name.summary"
  return $result
}

pids=()
for name in "${targets[@]}"; do
  fuzz_one "$name" &
  pids+=($!)
done
status=0
for i in "${!targets[@]}"; do
  wait "${pids[$i]}" || status=1
  cat "build/fuzz/${targets[$i]}.summary"
done
exit $status
