#!/usr/bin/env bash
# The main job: builds the library, our engine and the recorded client session (debug preset),
# then runs the session. It records events from several threads into a save folder of its own
# under build/debug/session-drive, reads the saved batch files back, prints where they are and
# a table of events per action and per batch, and exits non-zero if any recorded event is
# missing or duplicated. Arguments go to the session program (an optional drive folder).
set -euo pipefail
cd "$(dirname "$0")/.."
tools/ensure-packages.sh cmake ninja-build g++ nlohmann-json3-dev libgtest-dev
cmake --preset debug
cmake --build --preset debug --target vek_session
exec build/debug/bin/vek_session "$@"
