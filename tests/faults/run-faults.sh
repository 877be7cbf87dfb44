#!/usr/bin/env bash
# Real faults against a recording process (see scenarios.py), then a soak.
# usage: tests/faults/run-faults.sh [BUILD_DIR (build/debug)] [--soak-seconds N] [--seed N] [--only NAME]
# Scenarios that mount a tmpfs or make PID namespaces need root; without it they are reported as
# skipped, not passed.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-build/debug}"
[[ $# -gt 0 ]] && shift
recorder="$build/bin/vek_fault_recorder"
if [[ ! -x $recorder ]]; then
  echo "run-faults: $recorder not built (cmake --workflow --preset debug first)" >&2
  exit 2
fi
work="$build/faults-work"
PYTHONDONTWRITEBYTECODE=1 exec python3 "$here/scenarios.py" --recorder "$recorder" --work "$work" "$@"
