#!/usr/bin/env bash
# Usage: tools/check-package.sh PRESET   (debug or windows; the preset must be built)
# Runs the package check of that build: installs it, builds examples/client against the
# installed package, runs it (under Wine for windows) and checks its save folder with the
# inspector (ctest's package.* tests, cmake/PackageTest.cmake).
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:?usage: tools/check-package.sh debug|windows}
build=$PWD/build/$preset
if [ ! -f "$build/CTestTestfile.cmake" ]; then
  echo "package check ($preset): $build is not built; run: cmake --workflow --preset $preset" >&2
  exit 1
fi
ctest --test-dir "$build" -R '^package\.' --output-on-failure
batches=$(find "$build/package/drive" -name '*.jsonl' | wc -l)
echo "package check ($preset): example client built against the installed package, $batches batch file(s) under $build/package/drive"
