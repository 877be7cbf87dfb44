#!/usr/bin/env bash
# Builds everything natively (warnings are errors) and runs every test with ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/ensure-packages.sh cmake ninja-build g++ libgtest-dev nlohmann-json3-dev python3 libnats-dev pkg-config
cmake --workflow --preset debug
