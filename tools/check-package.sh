#!/usr/bin/env bash
# Usage: tools/check-package.sh PRESET   (debug or windows; the preset must be built)
# Installs the build of PRESET, builds examples/client against the installed package, runs it
# (under Wine for windows) and checks that it left a batch file.
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:?usage: tools/check-package.sh debug|windows}
build=$PWD/build/$preset
prefix=$build/install
example=$build/example
rm -rf "$prefix" "$example"
cmake --install "$build" --prefix "$prefix" >/dev/null

args=(-S examples/client -B "$example" -G Ninja -DVekAnalytics_DIR="$prefix/lib/cmake/VekAnalytics")
if [ "$preset" = windows ]; then
  args+=(-DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake")
fi
cmake "${args[@]}" >/dev/null
cmake --build "$example"

drive=$example/drive
mkdir -p "$drive"
if [ "$preset" = windows ]; then
  wine=$(sed -n 's/^VEK_WINE:FILEPATH=//p' "$build/CMakeCache.txt")
  wineserver=$(sed -n 's/^VEK_WINESERVER:FILEPATH=//p' "$build/CMakeCache.txt")
  # Wine maps Z: to the root of the Linux file system.
  "$build/wine-env.sh" "$wine" "$example/example_client.exe" "Z:${drive//\//\\}"
  "$build/wine-env.sh" "$wineserver" -k || true
else
  "$example/example_client" "$drive"
fi

batches=$(find "$drive" -name '*.jsonl' | wc -l)
if [ "$batches" -eq 0 ]; then
  echo "package check ($preset): the example client left no batch file under $drive" >&2
  exit 1
fi
echo "package check ($preset): example client built against the installed package, $batches batch file(s) under $drive"
