#!/usr/bin/env bash
# Runs the benchmarks (medians of repeated runs) and the latency programs of a bench build and
# prints the README's performance tables in Markdown: each case as a ratio against the
# baselines measured in the same binary and run.
# Usage: bench/performance-table.sh [build folder, default build/bench] [repetitions, default 5]
#        [seconds per benchmark run, default Google Benchmark's]
set -euo pipefail
build=${1:-build/bench}
repetitions=${2:-5}
min_time=${3:+--benchmark_min_time=$3}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

echo "Machine: $(nproc) cores, load average before the run $(cut -d' ' -f1-3 /proc/loadavg), $(date -u +%Y-%m-%d)."
echo
"$build/bin/event_bench" ${min_time} --benchmark_repetitions="$repetitions" --benchmark_report_aggregates_only=true \
  --benchmark_out="$out/bench.json" --benchmark_out_format=json >"$out/bench.txt" 2>"$out/bench.err" ||
  { cat "$out/bench.err"; exit 1; }

jq -r '
  def median(name): ([.benchmarks[] | select(.run_name == name and .aggregate_name == "median")]
                      + [.benchmarks[] | select(.run_name == name)])[0];
  def ns(name): median(name).real_time;
  def fixed(x): (x * 100 | round / 100 | tostring);
  def event(kind; t): ns("BM_" + kind + "/real_time/threads:" + (t | tostring));
  "| threads | floor | floor with a batch file | nlohmann hand-roll | ButtonAction, persisted | ÷ floor with a batch file | hand-roll ÷ ButtonAction |",
  "|---:|---:|---:|---:|---:|---:|---:|",
  (1, 2, 4, 8) as $t |
    (event("FloorWithBatchFile"; $t)) as $file | (event("HandRoll"; $t)) as $hand | (event("ButtonAction"; $t)) as $lib |
    "| \($t) | \(event("Floor"; $t) | round) ns | \($file | round) ns | \($hand | round) ns | \($lib | round) ns | \(fixed($lib / $file))× | \(fixed($hand / $lib))× |"
' "$out/bench.json"
echo
jq -r '
  def median(name): ([.benchmarks[] | select(.run_name == name and .aggregate_name == "median")]
                      + [.benchmarks[] | select(.run_name == name)])[0];
  def fixed(x): (x * 100 | round / 100 | tostring);
  median("BM_AtomicLoadAndReturn").real_time as $atomic | median("BM_DisabledButtonAction").real_time as $off |
  median("BM_ButtonActionCalls/real_time").real_time as $calls |
  median("BM_FloorWithBatchFile/real_time/threads:1").real_time as $file1 |
  "| 1 thread, flushes outside the time | floor with a batch file | ButtonAction calls | ratio |",
  "|---|---:|---:|---:|",
  "| one call | \($file1 | round) ns | \($calls | round) ns | \(fixed($calls / $file1))× |",
  "",
  "| switch off | one atomic load and return | ButtonAction | ratio |",
  "|---|---:|---:|---:|",
  "| one call | \(fixed($atomic)) ns | \(fixed($off)) ns | \(fixed($off / $atomic))× |",
  "",
  "| held, per event (250 events held) | heap bytes | allocations |",
  "|---|---:|---:|",
  (["floor", "Floor"], ["nlohmann hand-roll", "HandRoll"], ["ButtonAction", "ButtonAction"]) as [$what, $kind] |
    median("BM_HeldBytes_" + $kind + "/iterations:20") as $m |
    "| \($what) | \($m.bytes_per_event | round) | \(fixed($m.allocs_per_event)) |"
' "$out/bench.json"
echo
grep -h "save folder" "$out/bench.err" | tail -n 1
echo
for program in event_latency event_latency_slow; do
  [ -x "$build/bin/$program" ] || continue
  "$build/bin/$program" >"$out/$program.txt" || { cat "$out/$program.txt"; exit 1; }
  echo "$program: $(head -n 1 "$out/$program.txt")"
  echo
  echo "| calls to | calls | p50 | p99 | p99.9 | max | calls over 50 µs | over 2 ms |"
  echo "|---|---:|---:|---:|---:|---:|---:|---:|"
  awk 'NR > 2 && !/^save folder/ && !/^writes slowed/ {
         label = $1; for (i = 2; i <= NF - 7; ++i) label = label " " $i
         printf "| %s | %s | %s µs | %s µs | %s µs | %s µs | %s | %s |\n", label, $(NF-6), $(NF-5), $(NF-4), $(NF-3),
                $(NF-2), $(NF-1), $NF
       }' "$out/$program.txt"
  echo
  grep -h -e "^save folder" -e "^writes slowed" "$out/$program.txt"
  echo
done
