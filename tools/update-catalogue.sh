#!/usr/bin/env bash
# Regenerates docs/events.md: builds the debug preset's catalogue program and runs it, so that
# the catalogue shows what the library records now.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/ensure-packages.sh cmake ninja-build g++ libgtest-dev nlohmann-json3-dev
cmake --preset debug >/dev/null
cmake --build --preset debug --target vek_catalogue
work=build/debug/tools/catalogue/update
rm -rf "$work"
build/debug/bin/vek_catalogue "$work/drive" docs/events.md
echo "docs/events.md regenerated"
