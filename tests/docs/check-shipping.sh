#!/usr/bin/env bash
# Runs the rsyslog path of docs/shipping.md on one machine: a collector rsyslogd on 127.0.0.1 and
# a shipping rsyslogd on an outbox into which a recorded session's batches are published the way
# the engine writes them (a .tmp file, then a rename). The shipper is killed with SIGKILL twice
# while it ships and started again. Then every line of every batch file must have arrived, each
# kill may have cost at most one repeated line, nothing else may have arrived, and the files
# rebuilt from the store must equal the batch files byte for byte.
#
# Usage: tests/docs/check-shipping.sh [SAVE_FOLDER]
#   Without SAVE_FOLDER it records a session (VEK_SESSION, default build/debug/bin/vek_session).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
doc=$root/docs/shipping.md
. "$root/tests/docs/doc-blocks.sh"
target_lines=60000 # enough that a kill lands while the shipper is busy

work=$(mktemp -d)
collector=
shipper=
cleanup() {
  for pid in $collector $shipper; do
    { kill -9 "$pid" && wait "$pid"; } 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

session=${1:-}
[ -n "$session" ] || session=$(record_session "$work/session")
require_batches "$session"
command -v rsyslogd >/dev/null || { echo "rsyslogd is missing (Debian's rsyslog)" >&2; exit 1; }
started=$SECONDS

# The load: copies of the session's batches, each copy with a batch id of its own when the
# headers carry one, until there are enough lines.
load=$work/load
mkdir -p "$load"
mapfile -t batches < <(find "$session" -maxdepth 1 -type f -name '*.jsonl' | LC_ALL=C sort)
session_lines=$(cat "${batches[@]}" | wc -l)
copies=$(((target_lines + session_lines - 1) / session_lines))
for copy in $(seq -w 1 "$copies"); do
  for batch in "${batches[@]}"; do
    sed "1s/\"batchId\":\"[0-9a-f]\{32\}\"/\"batchId\":\"$(random_batch_id)\"/" "$batch" \
      >"$load/copy$copy-$(basename "$batch")"
  done
done
mapfile -t published < <(find "$load" -type f -name '*.jsonl' | LC_ALL=C sort)
total_lines=$(cat "${published[@]}" | wc -l)

outbox=$work/outbox
store=$work/store.jsonl
mkdir -p "$outbox" "$work/ship-state" "$work/collector-state"
# Never renamed, so never shipped: a half-written batch and the engine's bookkeeping.
head -c 500 "${batches[0]}" >"$outbox/$(basename "${batches[0]}").$(random_batch_id).tmp"
printf '12\n' >"$outbox/vek-4711.count"

# publish FIRST LAST: moves load files FIRST..LAST into the outbox as the engine does.
publish() {
  local index name temporary
  for ((index = $1; index <= $2; index++)); do
    name=$(basename "${published[index]}")
    temporary=$outbox/$name.$(random_batch_id).tmp
    cp "${published[index]}" "$temporary"
    mv "$temporary" "$outbox/$name"
  done
}

received() {
  if [ -f "$store" ]; then wc -l <"$store"; else echo 0; fi
}

# wait_for SECONDS CONDITION...: polls every 5 ms until CONDITION holds; fails after SECONDS.
wait_for() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    if [ "$SECONDS" -ge "$deadline" ]; then
      return 1
    fi
    sleep 0.005
  done
}
at_least() { [ "$(received)" -ge "$1" ]; }

COLLECTOR_STATE=$work/collector-state LISTEN=127.0.0.1 PORT=0 STORE=$store \
  envsubst '$COLLECTOR_STATE $LISTEN $PORT $STORE' \
  < <(doc_block "$doc" rsyslog-collector) >"$work/collector.conf"
rsyslogd -n -f "$work/collector.conf" -iNONE >"$work/collector.log" 2>&1 &
collector=$!
wait_for 10 test -s "$work/collector-state/port" || { echo "the collector did not start" >&2; cat "$work/collector.log" >&2; exit 1; }
port=$(cat "$work/collector-state/port")

SAVE_FOLDER=$outbox SHIP_STATE=$work/ship-state COLLECTOR=127.0.0.1 PORT=$port \
  envsubst '$SAVE_FOLDER $SHIP_STATE $COLLECTOR $PORT' \
  < <(doc_block "$doc" rsyslog-shipper) >"$work/shipper.conf"
rsyslogd -N1 -f "$work/shipper.conf" >"$work/shipper-check.log" 2>&1 || { cat "$work/shipper-check.log" >&2; exit 1; }

start_shipper() {
  rsyslogd -n -f "$work/shipper.conf" -iNONE >>"$work/shipper.log" 2>&1 &
  shipper=$!
}
# kill_when LINES WITHIN: SIGKILLs the shipper once LINES records have arrived, which must be
# before all WITHIN lines it has to ship have.
kill_when() {
  wait_for 20 at_least "$1" || { echo "the shipper did not get to $1 lines" >&2; cat "$work/shipper.log" >&2; exit 1; }
  kill -9 "$shipper"
  wait "$shipper" 2>/dev/null || true
  shipper=
  local got
  got=$(received)
  echo "  shipper killed with SIGKILL after $got of $2 lines"
  if [ "$got" -ge "$2" ]; then
    echo "the shipper was done before the kill: the kill did not test anything" >&2
    exit 1
  fi
}

# lines FIRST COUNT: the number of lines in COUNT load files from FIRST on.
lines() { cat "${published[@]:$1:$2}" | wc -l; }

third=$((${#published[@]} / 3))
echo "Shipping $total_lines lines in ${#published[@]} batch files through rsyslog"
# A backlog written while no shipper ran; killed a quarter of the way through it.
publish 0 $((third - 1))
backlog=$(lines 0 "$third")
start_shipper
kill_when $((backlog / 4)) "$backlog"
# More written while it is down; killed again a quarter of the way through the rest.
publish "$third" $((2 * third - 1))
backlog=$(lines 0 $((2 * third)))
start_shipper
kill_when $((backlog / 2)) "$backlog"
# The rest written while it runs, each batch picked up as it is renamed.
start_shipper
publish $((2 * third)) $((${#published[@]} - 1))
if ! wait_for 60 at_least "$total_lines"; then
  echo "only $(received) of $total_lines lines arrived within 60 s" >&2
fi
sleep 0.5 # a late repeat would arrive now
kill -TERM "$shipper" "$collector"
wait "$shipper" "$collector" 2>/dev/null || true
shipper=
collector=

# Every line arrived, in files equal to the published ones, and nothing else did.
rebuilt=$work/rebuilt
summary=$(STORE=$store REBUILT=$rebuilt bash -euo pipefail -c "$(doc_block "$doc" rsyslog-rebuild)" 2>"$work/rebuild.err")
echo "  store: $summary"
failed=0
hosts=$(find "$rebuilt" -mindepth 1 -maxdepth 1 -type d 2>/dev/null | wc -l)
if [ "$hosts" -ne 1 ]; then
  echo "expected the records of one host, found $hosts" >&2
  failed=1
elif ! diff -r "$load" "$rebuilt"/*/ >"$work/diff.txt" 2>&1; then
  echo "the files rebuilt from the store differ from the batch files:" >&2
  head -n 20 "$work/diff.txt" >&2
  failed=1
fi
if [ -s "$work/rebuild.err" ]; then
  head -n 20 "$work/rebuild.err" >&2
  failed=1
fi
if ! grep -q ' 0 unreadable; ' <<<"$summary"; then
  echo "the store holds records that are not whole lines of a batch file" >&2
  failed=1
fi
# imfile saves its offset after each stretch of lines it submitted, within a file: a kill repeats
# the lines it sent since the last save, of one file at most, and once at most.
repeated=$work/repeated
sed -E 's/,"line":.*//' "$store" | LC_ALL=C sort | uniq -c | awk '$1 > 1' >"$repeated"
repeats=$(awk '{ n += $1 - 1 } END { print n + 0 }' "$repeated")
if awk '$1 > 2 { bad = 1 } END { exit !bad }' "$repeated"; then
  echo "a line arrived more than twice after 2 kills:" >&2
  awk '$1 > 2' "$repeated" | head -n 5 >&2
  failed=1
fi
repeated_files=$(sed -E 's/.*"file":"([^"]*)".*/\1/' "$repeated" | sort -u | wc -l)
if [ "$repeated_files" -gt 2 ]; then
  echo "lines of $repeated_files files arrived twice after 2 kills (one file at most each)" >&2
  failed=1
fi
echo "  $repeats repeated lines, of $repeated_files files, after 2 kills; $((SECONDS - started)) s"
if [ "$failed" -ne 0 ]; then
  echo "Shipping check FAILED"
  exit 1
fi
echo "Every line arrived; rebuilt from the store, the files equal the batch files"
