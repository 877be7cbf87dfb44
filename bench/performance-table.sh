#!/usr/bin/env bash
# Runs the benchmarks (medians of repeated runs), the latency programs and the wake-up count of a
# bench build and prints the README's performance tables in Markdown, each case as a ratio
# against the baselines measured in the same binary and run, then the targets with the run's
# figures.
# Usage: bench/performance-table.sh [build folder, default build/bench] [repetitions, default 5]
#        [seconds per benchmark run, default Google Benchmark's]
set -euo pipefail
build=${1:-build/bench}
repetitions=${2:-5}
min_time=${3:+--benchmark_min_time=$3}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

echo "Machine: $(nproc) cores, load average before the run $(cut -d' ' -f1-3 /proc/loadavg), $(date -u '+%Y-%m-%d %H:%M UTC')."
echo
# The repetitions of every benchmark are interleaved at random with the others': a ratio then
# compares two sides measured over the same stretch of the run, not one side in a busy minute
# of a shared machine and the other in a quiet one.
"$build/bin/event_bench" ${min_time} --benchmark_repetitions="$repetitions" --benchmark_enable_random_interleaving=true \
  --benchmark_report_aggregates_only=true \
  --benchmark_out="$out/bench.json" --benchmark_out_format=json >"$out/bench.txt" 2>"$out/bench.err" ||
  { cat "$out/bench.err"; exit 1; }

# What every jq program here shares: a benchmark's median and a ratio's text.
helpers='
  def median(name): ([.benchmarks[] | select(.run_name == name and .aggregate_name == "median")]
                      + [.benchmarks[] | select(.run_name == name)])[0];
  def event(kind; t): median("BM_" + kind + "/real_time/threads:" + (t | tostring)).real_time;
  def fixed(x): (x * 100 | round / 100 | tostring);'

jq -r "$helpers"'
  "| threads | mandated-work floor | ButtonAction, persisted | ÷ mandated-work floor | spdlog sync | spdlog async | spdlog async ÷ ButtonAction |",
  "|---:|---:|---:|---:|---:|---:|---:|",
  ((1, 2, 4, 8) as $t |
    event("MandatedFloor"; $t) as $floor | event("ButtonAction"; $t) as $lib | event("SpdlogAsync"; $t) as $async |
    "| \($t) | \($floor | round) ns | \($lib | round) ns | \(fixed($lib / $floor))× | \(event("SpdlogSync"; $t) | round) ns | \($async | round) ns | \(fixed($async / $lib))× |"),
  "",
  "| threads | floor | floor with a batch file | nlohmann hand-roll | ButtonAction, persisted | hand-roll ÷ ButtonAction |",
  "|---:|---:|---:|---:|---:|---:|",
  ((1, 2, 4, 8) as $t |
    event("HandRoll"; $t) as $hand | event("ButtonAction"; $t) as $lib |
    "| \($t) | \(event("Floor"; $t) | round) ns | \(event("FloorWithBatchFile"; $t) | round) ns | \($hand | round) ns | \($lib | round) ns | \(fixed($hand / $lib))× |"),
  "",
  (median("BM_ButtonActionCalls/real_time").real_time as $calls | event("MandatedFloor"; 1) as $floor1 |
    "| 1 thread, flushes outside the time | mandated-work floor, persisted | ButtonAction calls | ratio |",
    "|---|---:|---:|---:|",
    "| one call | \($floor1 | round) ns | \($calls | round) ns | \(fixed($calls / $floor1))× |"),
  "",
  (median("BM_AtomicLoadAndReturn").real_time as $atomic | median("BM_DisabledButtonAction").real_time as $off |
    "| switch off | one atomic load and return | ButtonAction | ratio |",
    "|---|---:|---:|---:|",
    "| one call | \(fixed($atomic)) ns | \(fixed($off)) ns | \(fixed($off / $atomic))× |"),
  "",
  "| held, per event (250 events held) | heap bytes | allocations |",
  "|---|---:|---:|",
  (["floor", "Floor"], ["nlohmann hand-roll", "HandRoll"], ["ButtonAction", "ButtonAction"]) as [$what, $kind] |
    median("BM_HeldBytes_" + $kind + "/iterations:20") as $m |
    "| \($what) | \($m.bytes_per_event | round) | \(fixed($m.allocs_per_event)) |"
' "$out/bench.json"
echo
grep -h "save folder" "$out/bench.err" | tail -n 1 | tee "$out/bench.folder"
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

# The engine's wake-ups: 30 s of each stretch. Its exit status tells whether its targets held,
# which the targets table below says; the output is kept either way.
wakeups=no
if [ -x "$build/bin/idle_wakeups" ]; then
  "$build/bin/idle_wakeups" >"$out/idle_wakeups.txt" || true
  cat "$out/idle_wakeups.txt"
  echo
  wakeups=yes
fi

# The ButtonAction row of a latency program's output: p99.9 and max, in µs.
latency() { awk '/^ButtonAction/ { print $(NF-3), $(NF-2) }' "$out/$1.txt" 2>/dev/null; }
read -r real_p999 real_max <<<"$(latency event_latency)"
read -r slow_p999 slow_max <<<"$(latency event_latency_slow)"
holds() { if awk "BEGIN { exit !($1) }"; then echo yes; else echo no; fi; }
saved_once=yes
for file in "$out/bench.folder" "$out"/event_latency*.txt "$out"/idle_wakeups*.txt; do
  [ -e "$file" ] || continue
  grep -q "dropped 0, .*every event saved once" "$file" || saved_once=no
done

echo "The targets, against that run:"
echo
echo "| target | figure | holds |"
echo "|---|---|---|"
jq -r "$helpers"'
  (event("ButtonAction"; 1) / event("MandatedFloor"; 1)) as $r1 | (event("ButtonAction"; 8) / event("MandatedFloor"; 8)) as $r8 |
  (event("SpdlogAsync"; 1) / event("ButtonAction"; 1)) as $s1 | (event("SpdlogAsync"; 8) / event("ButtonAction"; 8)) as $s8 |
  "| persisted ButtonAction ≤ 1.1× the mandated-work floor, 1 and 8 threads | \(fixed($r1))× and \(fixed($r8))× | 1 thread: \(if $r1 <= 1.1 then "yes" else "no" end); 8 threads: \(if $r8 <= 1.1 then "yes" else "no" end) |",
  "| persisted ButtonAction faster than spdlog async, 1 and 8 threads | spdlog async takes \(fixed($s1))× and \(fixed($s8))× as long | 1 thread: \(if $s1 > 1 then "yes" else "no" end); 8 threads: \(if $s8 > 1 then "yes" else "no" end) |"
' "$out/bench.json"
echo "| 4 client threads: p99.9 ≤ 50 µs, real and slow folder | ${real_p999:-?} µs and ${slow_p999:-?} µs | $(holds "${real_p999:-1e9} <= 50 && ${slow_p999:-1e9} <= 50") |"
echo "| 4 client threads: max ≤ 2 ms, real and slow folder | ${real_max:-?} µs and ${slow_max:-?} µs | $(holds "${real_max:-1e9} <= 2000 && ${slow_max:-1e9} <= 2000") |"
if [ "$wakeups" = yes ]; then
  # A stretch's wake-ups, per second, and whether its target held, from idle_wakeups' table.
  stretch() { awk -F' *[|] *' -v what="$1" '$2 == what { print $5, $6, $8 }' "$out/idle_wakeups.txt"; }
  read -r flush_wakes _ flush_holds <<<"$(stretch "nothing held, after a flush")"
  read -r _ steady_rate steady_holds <<<"$(stretch "steady events")"
  read -r after_wakes _ after_holds <<<"$(stretch "nothing held, after the steady events")"
  idle_holds=no
  [ "$flush_holds $after_holds" = "yes yes" ] && idle_holds=yes
  echo "| an idle engine's threads wake 0 times in 30 s with nothing held (after a flush; after steady events) | ${flush_wakes:-?} and ${after_wakes:-?} | $idle_holds |"
  echo "| at a steady 20 events a second, at most 1 wake-up a second | ${steady_rate:-?} a second | ${steady_holds:-no} |"
fi
echo "| nothing dropped, every event saved once | every save folder of the run checked | $saved_once |"
