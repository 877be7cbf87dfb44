# Shared by the checks of the documents' recipes; sourced, not run.
#
# doc_block DOC NAME: prints the fenced block of DOC whose info string ends in " test=NAME".
# The checks run what the documents show, so the two cannot drift apart.
doc_block() {
  awk -v name="$2" '
    $0 ~ ("^```[A-Za-z]+ test=" name "$") { inside = 1; found++; next }
    inside && /^```$/ { inside = 0; next }
    inside { print }
    END {
      if (found != 1) {
        printf "%s: %d blocks tagged test=%s, expected one\n", FILENAME, found, name > "/dev/stderr"
        exit 1
      }
    }' "$1"
}

# record_session WORKDIR: runs the recorded session with its drive inside WORKDIR and prints the
# one save folder it filled. VEK_SESSION names the program (default: the debug build's).
record_session() {
  local work=$1 program=${VEK_SESSION:-$root/build/debug/bin/vek_session}
  [ -x "$program" ] || { echo "no session program at $program (build it, or set VEK_SESSION)" >&2; return 1; }
  mkdir -p "$work/drive"
  # The drive option first; a program that takes the drive as its only argument reads it as one.
  if ! (cd "$work" && "$program" --drive "$work/drive" >"$work/session.log" 2>&1); then
    echo "note: the session reported a failure (see below); its batch files are used all the same" >&2
    tail -n 20 "$work/session.log" >&2
  fi
  local folders
  folders=$(find "$work" -type f -name '*.jsonl' -printf '%h\n' | sort -u)
  if [ -z "$folders" ] || [ "$(printf '%s\n' "$folders" | wc -l)" -ne 1 ]; then
    echo "expected one save folder with batch files under $work, found: ${folders:-none}" >&2
    return 1
  fi
  printf '%s\n' "$folders"
}

# require_batches FOLDER: fails loudly unless FOLDER holds batch files.
require_batches() {
  if ! find "$1" -maxdepth 1 -type f -name '*.jsonl' | grep -q .; then
    echo "no batch files (*.jsonl) in $1" >&2
    return 1
  fi
}

# random_batch_id: 32 lower-case hex digits.
random_batch_id() {
  od -An -tx1 -N16 /dev/urandom | tr -d ' \n'
}
