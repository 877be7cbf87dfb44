#!/usr/bin/env bash
# The main job: builds the library, our engine and the recorded client session (debug preset),
# then runs the session. It makes every sample call of tools/samples from several threads,
# reads the save folder back (build/debug/session-drive/ProgramData/tolVANE/VekSession, unless
# --drive names another drive folder), prints the library's version, a summary of the batches
# and a table of events per action, and exits non-zero unless every call saved its expected
# event exactly once. Arguments go to the session program (--drive DIR, --help, --version).
set -euo pipefail
cd "$(dirname "$0")/.."
tools/ensure-packages.sh cmake ninja-build g++ nlohmann-json3-dev libgtest-dev
cmake --preset debug
cmake --build --preset debug --target vek_session
exec build/debug/bin/vek_session "$@"
