#!/usr/bin/env bash
# Runs the rsyslog path of docs/shipping.md on one machine: a collector rsyslogd on 127.0.0.1 and
# a shipping rsyslogd on a save folder. A recorded session writes into the folder while the
# shipper watches it; then copies of its batches are published there the way the engine writes
# (a .tmp file, then a rename) while the shipper is stopped, killed with SIGKILL twice while it
# ships, and started again. In the end every line of every batch file must have arrived, nothing
# else, each kill may have repeated lines of one file at most, and the files rebuilt from the
# store must equal the batch files byte for byte.
#
# Usage: tests/docs/check-shipping.sh
#   VEK_SESSION names the session program (default: the debug build's).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
doc=$root/docs/shipping.md
program=${VEK_SESSION:-$root/build/debug/bin/vek_session}
. "$root/tests/docs/doc-blocks.sh"
target_lines=60000 # enough that a kill lands while the shipper is busy
kills=2            # the kill_when calls below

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

command -v rsyslogd >/dev/null || { echo "rsyslogd is missing (Debian's rsyslog)" >&2; exit 1; }
[ -x "$program" ] || { echo "no session program at $program (build it, or set VEK_SESSION)" >&2; exit 1; }
started=$SECONDS
drive=$work/drive
outbox=$drive/ProgramData/tolVANE/VekSession
store=$work/store.jsonl
mkdir -p "$drive" "$work/ship-state" "$work/collector-state"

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
# lines FILE...: the number of lines in the files.
lines() { cat "$@" | wc -l; }

COLLECTOR_STATE=$work/collector-state LISTEN=127.0.0.1 PORT=0 STORE=$store \
  envsubst '$COLLECTOR_STATE $LISTEN $PORT $STORE' \
  < <(doc_block "$doc" rsyslog-collector) >"$work/collector.conf"
rsyslogd -n -f "$work/collector.conf" -iNONE >"$work/collector.log" 2>&1 &
collector=$!
wait_for 10 test -s "$work/collector-state/port" || { echo "the collector did not start" >&2; cat "$work/collector.log" >&2; exit 1; }

SAVE_FOLDER=$outbox SHIP_STATE=$work/ship-state COLLECTOR=127.0.0.1 PORT=$(cat "$work/collector-state/port") \
  envsubst '$SAVE_FOLDER $SHIP_STATE $COLLECTOR $PORT' \
  < <(doc_block "$doc" rsyslog-shipper) >"$work/shipper.conf"
rsyslogd -N1 -f "$work/shipper.conf" >"$work/shipper-check.log" 2>&1 || { cat "$work/shipper-check.log" >&2; exit 1; }

start_shipper() {
  rsyslogd -n -f "$work/shipper.conf" -iNONE >>"$work/shipper.log" 2>&1 &
  shipper=$!
}
stop_shipper() {
  kill "-$1" "$shipper"
  wait "$shipper" 2>/dev/null || true
  shipper=
}
# kill_when LINES WITHIN: SIGKILLs the shipper once LINES records have arrived, which must be
# before all WITHIN lines it has to ship have.
kill_when() {
  wait_for 20 at_least "$1" || { echo "the shipper did not get to $1 lines" >&2; cat "$work/shipper.log" >&2; exit 1; }
  stop_shipper KILL
  local got
  got=$(received)
  echo "  shipper killed with SIGKILL after $got of $2 lines"
  if [ "$got" -ge "$2" ]; then
    echo "the shipper was done before the kill: the kill did not test anything" >&2
    exit 1
  fi
}

# The engine writing while the shipper watches (the session makes the folder anew).
start_shipper
sleep 0.5 # imfile sets up its watches
(cd "$work" && "$program" --drive "$drive" >"$work/session.log" 2>&1) || {
  echo "note: the session reported a failure; its batch files are shipped all the same" >&2
  tail -n 20 "$work/session.log" >&2
}
require_batches "$outbox"
mapfile -t batches < <(find "$outbox" -maxdepth 1 -type f -name '*.jsonl' | LC_ALL=C sort)
session_lines=$(lines "${batches[@]}")
wait_for 20 at_least "$session_lines" || { echo "only $(received) of the session's $session_lines lines arrived" >&2; exit 1; }
echo "  the session's $session_lines lines in ${#batches[@]} files arrived as the engine wrote them"
stop_shipper TERM

# Never renamed, so never shipped: a half-written batch and the engine's bookkeeping.
head -c 500 "${batches[0]}" >"$outbox/$(basename "${batches[0]}").$(random_batch_id).tmp"
printf 'dropped 12\nremoved 0\n' >"$outbox/vekanalytics-$(random_batch_id).count"

# The load: copies of the session's batches, each with a batch id of its own when the headers
# carry one, until there are enough lines.
load=$work/load
mkdir -p "$load"
copies=$(((target_lines + session_lines - 1) / session_lines))
for copy in $(seq -w 1 "$copies"); do
  for batch in "${batches[@]}"; do
    sed "1s/\"batchId\":\"[0-9a-f]\{32\}\"/\"batchId\":\"$(random_batch_id)\"/" "$batch" \
      >"$load/copy$copy-$(basename "$batch")"
  done
done
mapfile -t published < <(find "$load" -type f -name '*.jsonl' | LC_ALL=C sort)
total_lines=$((session_lines + $(lines "${published[@]}")))
third=$((${#published[@]} / 3))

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

echo "  then $((total_lines - session_lines)) more lines in ${#published[@]} files published into it"
# A backlog written while no shipper ran; killed a quarter of the way through it.
publish 0 $((third - 1))
backlog=$((session_lines + $(lines "${published[@]:0:third}")))
start_shipper
kill_when $((session_lines + (backlog - session_lines) / 4)) "$backlog"
# More written while it is down; killed again halfway through what is left.
publish "$third" $((2 * third - 1))
backlog=$((session_lines + $(lines "${published[@]:0:2*third}")))
shipped=$(received)
start_shipper
kill_when $(((shipped + backlog) / 2)) "$backlog"
# The rest written while it runs, each batch picked up as it is renamed.
start_shipper
publish $((2 * third)) $((${#published[@]} - 1))
if ! wait_for 60 at_least "$total_lines"; then
  echo "only $(received) of $total_lines lines arrived within 60 s" >&2
fi
sleep 0.5 # a late repeat would arrive now
stop_shipper TERM
kill -TERM "$collector"
wait "$collector" 2>/dev/null || true
collector=

# Every line arrived, in files equal to the batch files, and nothing else did.
expected=$work/expected
mkdir -p "$expected"
find "$outbox" -maxdepth 1 -type f -name '*.jsonl' -exec cp {} "$expected/" \;
rebuilt=$work/rebuilt
summary=$(STORE=$store REBUILT=$rebuilt bash -euo pipefail -c "$(doc_block "$doc" rsyslog-rebuild)" 2>"$work/rebuild.err")
echo "  store: $summary"
failed=0
hosts=$(find "$rebuilt" -mindepth 1 -maxdepth 1 -type d 2>/dev/null | wc -l)
if [ "$hosts" -ne 1 ]; then
  echo "expected the records of one host, found $hosts" >&2
  failed=1
elif ! diff -r "$expected" "$rebuilt"/*/ >"$work/diff.txt" 2>&1; then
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
# lines it sent since the last save, of one file, so no line comes more than once per kill.
repeated=$work/repeated
sed -E 's/,"line":.*//' "$store" | LC_ALL=C sort | uniq -c | awk '$1 > 1' >"$repeated"
repeats=$(awk '{ n += $1 - 1 } END { print n + 0 }' "$repeated")
if awk -v most=$((kills + 1)) '$1 > most { bad = 1 } END { exit !bad }' "$repeated"; then
  echo "a line arrived more than once per kill:" >&2
  awk -v most=$((kills + 1)) '$1 > most' "$repeated" | head -n 5 >&2
  failed=1
fi
repeated_files=$(sed -E 's/.*"file":"([^"]*)".*/\1/' "$repeated" | sort -u | wc -l)
if [ "$repeated_files" -gt "$kills" ]; then
  echo "lines of $repeated_files files arrived twice after $kills kills (one file at most each)" >&2
  failed=1
fi
echo "  $repeats repeated lines, of $repeated_files files, after $kills kills; $((SECONDS - started)) s"
if [ "$failed" -ne 0 ]; then
  echo "Shipping check FAILED"
  exit 1
fi
echo "Every line arrived; rebuilt from the store, the files equal the batch files"
