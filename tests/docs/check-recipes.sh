#!/usr/bin/env bash
# Runs the jq, SQLite, pandas and DuckDB recipes of docs/reading-the-data.md on a save folder and checks
# that each gives the inspector's events per action, time range and batch files in write order,
# and the batch headers' events per application version.
#
# Usage: tests/docs/check-recipes.sh [SAVE_FOLDER]
#   Without SAVE_FOLDER it records a session (VEK_SESSION, default build/debug/bin/vek_session)
#   into a folder of its own. VEK_INSPECT names the inspector (default: the debug build's),
#   VEK_PYTHON a Python with pandas (default: Debian's /usr/bin/python3). The DuckDB recipe
#   installs @duckdb/node-api with npm, as the document says, into a folder of its own.
#
# The recipes do not read the save folder itself but a copy with what a real folder may also
# hold: a batch whose timestamps need all 64 bits, a batch whose name has no process id and
# sequence (copy of batch.jsonl), the same batch delivered a second time, a half-written .tmp
# file, a .count file and a sub-folder with a batch in it.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
doc=$root/docs/reading-the-data.md
inspect=${VEK_INSPECT:-$root/build/debug/bin/vekanalytics-inspect}
python=${VEK_PYTHON:-/usr/bin/python3}
. "$root/tests/docs/doc-blocks.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

session=${1:-}
[ -n "$session" ] || session=$(record_session "$work/session")
require_batches "$session"
[ -x "$inspect" ] || { echo "no inspector at $inspect (build it, or set VEK_INSPECT)" >&2; exit 1; }

# The reference folder: the session's batches and two batches of probes with extreme
# timestamps, whose process ids put them first and last in write order, against their names.
reference=$work/reference
mkdir -p "$reference"
find "$session" -maxdepth 1 -type f -name '*.jsonl' -exec cp {} "$reference/" \;
# probe NAME VERSION TIMESTAMP...: a batch of one probe event per timestamp.
probe() {
  local name=$1 version=$2 timestamp
  shift 2
  {
    printf '{"appInfo":{"info1":"recipe probe","info2":"%s","info3":""},"batchId":"%s","dropped":0,"removed":0,"events":%d}\n' \
      "$version" "$(random_batch_id)" $#
    for timestamp in "$@"; do
      printf '{"action":"RecipeProbe","tags":["click"],"timestamp":%s}\n' "$timestamp"
    done
  } >"$reference/$name"
}
probe=probe-20261224T000000000Z-4294967296-0000000001.jsonl
probe "$probe" "probe 1" 9223372036854775807 9223372036854775806 1
probe zz-20261224T000000000Z-7-0000000001.jsonl "probe 2" 1798000000000
# A session batch copied by hand under a name of its own, with a batch id of its own: a batch
# like any other, first in write order (process 0, sequence 0).
some_batch=$(find "$session" -maxdepth 1 -type f -name '*.jsonl' | LC_ALL=C sort | head -n 1)
sed -E "1s/\"batchId\":\"[0-9a-f]+\"/\"batchId\":\"$(random_batch_id)\"/" "$some_batch" >"$reference/copy of batch.jsonl"

# The folder the recipes read.
folder=$work/folder
cp -r "$reference" "$folder"
cp "$folder/$probe" "$folder/${probe%0001.jsonl}0002.jsonl"
head -c "$(($(stat -c %s "$some_batch") / 2))" "$some_batch" >"$folder/$(basename "$some_batch").$(random_batch_id).tmp"
printf '12\n' >"$folder/vek-4711.count"
mkdir "$folder/older"
cp "$some_batch" "$folder/older/"

# What the recipes must give.
expected=$work/expected
mkdir -p "$expected"
set +e
"$inspect" --json "$reference" >"$work/inspect.json" 2>"$work/inspect.err"
inspect_status=$?
set -e
if [ "$inspect_status" -gt 1 ] || ! jq -e '.eventsPerAction | length > 0' "$work/inspect.json" >/dev/null; then
  echo "the inspector could not read $reference (status $inspect_status)" >&2
  cat "$work/inspect.err" >&2
  exit 1
fi
# Python's json keeps the timestamps exact; jq 1.6 would not.
"$python" - "$work/inspect.json" "$expected" <<'PY'
import json, pathlib, sys
report = json.loads(pathlib.Path(sys.argv[1]).read_text(encoding="utf-8"))
out = pathlib.Path(sys.argv[2])
out.joinpath("per-action").write_text(
    "".join(f"{action}\t{count}\n" for action, count in sorted(report["eventsPerAction"].items())))
out.joinpath("time-range").write_text(f"{report['timeRange']['first']}\t{report['timeRange']['last']}\n")
out.joinpath("files").write_text("".join(f"{name}\n" for name in report["batchFiles"]))
PY
find "$reference" -maxdepth 1 -name '*.jsonl' -exec head -q -n 1 {} + |
  jq -r '[.appInfo.info2, .events] | @tsv' |
  awk -F '\t' '{ n[$1] += $2 } END { for (v in n) printf "%s\t%d\n", v, n[v] }' |
  LC_ALL=C sort >"$expected/per-version"

failures=0
# in_order QUERY: whether the order of QUERY's lines matters.
in_order() { [ "$1" = files ]; }
# normal QUERY FILE: FILE's lines as they are compared.
normal() {
  if in_order "$1"; then cat "$2"; else LC_ALL=C sort "$2"; fi
}
# check TOOL QUERY OUTPUT: compares a recipe's output with what the inspector found.
check() {
  local tool=$1 query=$2 output=$3 sorted
  sorted=$(normal "$query" "$output")
  if [ "$sorted" = "$(normal "$query" "$expected/$query")" ]; then
    echo "  $tool $query: ok ($(wc -l <"$output") lines)"
  else
    echo "  $tool $query: DIFFERS (< expected, > recipe)"
    diff <(normal "$query" "$expected/$query") <(printf '%s\n' "$sorted") | head -n 20 | sed 's/^/    /' || true
    failures=$((failures + 1))
  fi
}

export FOLDER=$folder
queries=(per-action per-version time-range files)

# run TOOL QUERY COMMAND...: runs one recipe in TOOL's folder and checks what it printed.
run() {
  local tool=$1 query=$2 dir=$work/$1
  shift 2
  if (cd "$dir" && "$@") >"$dir/$query.out" 2>"$dir/$query.err"; then
    check "$tool" "$query" "$dir/$query.out"
  else
    echo "  $tool $query: FAILED"
    sed 's/^/    /' "$dir/$query.err" | tail -n 20
    failures=$((failures + 1))
  fi
}

run_shell_tool() {
  local tool=$1 dir=$work/$1 started=$SECONDS
  mkdir -p "$dir"
  if ! (cd "$dir" && bash -euo pipefail -c "$(doc_block "$doc" shell-batches; doc_block "$doc" "$tool-load")") 2>"$dir/load.err"; then
    echo "  $tool load: FAILED"
    sed 's/^/    /' "$dir/load.err" | tail -n 20
    failures=$((failures + 1))
    return
  fi
  for query in "${queries[@]}"; do
    run "$tool" "$query" bash -euo pipefail -c "$(doc_block "$doc" "$tool-$query")"
  done
  echo "  $tool: $((SECONDS - started)) s"
}

run_pandas() {
  local dir=$work/pandas started=$SECONDS
  mkdir -p "$dir"
  for query in "${queries[@]}"; do
    { doc_block "$doc" pandas-load; doc_block "$doc" "pandas-$query"; } >"$dir/$query.py"
    run pandas "$query" "$python" "$dir/$query.py"
  done
  echo "  pandas: $((SECONDS - started)) s"
}

run_duckdb() {
  local dir=$work/duckdb started=$SECONDS
  mkdir -p "$dir"
  if ! (cd "$dir" && bash -euo pipefail -c "$(doc_block "$doc" duckdb-install)") >"$dir/install.log" 2>&1; then
    echo "  duckdb install: FAILED"
    sed 's/^/    /' "$dir/install.log" | tail -n 20
    failures=$((failures + 1))
    return
  fi
  for query in "${queries[@]}"; do
    { doc_block "$doc" duckdb-load; doc_block "$doc" "duckdb-$query"; } >"$dir/$query.mjs"
    run duckdb "$query" node "$dir/$query.mjs"
  done
  echo "  duckdb: $((SECONDS - started)) s"
}

echo "Recipes of docs/reading-the-data.md on $(find "$session" -maxdepth 1 -name '*.jsonl' | wc -l) batch files of $session"
run_shell_tool jq
run_shell_tool sqlite
run_pandas
run_duckdb

if [ "$failures" -ne 0 ]; then
  echo "$failures recipe results differ from the inspector's"
  exit 1
fi
echo "Every recipe gives the inspector's counts"
