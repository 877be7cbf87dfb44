#!/bin/sh
# Builds the library, our engine and the recorded client session (debug preset), then runs the
# session: it records events from several threads, reads the saved batch files back and prints
# where they are and what they hold. Exits non-zero if any recorded event is missing or
# duplicated. Arguments are passed to the session program (an optional drive folder).
set -eu

source_dir=$(cd "$(dirname "$0")/.." && pwd)
packages="cmake ninja-build g++ nlohmann-json3-dev libgtest-dev"

if command -v dpkg-query >/dev/null 2>&1; then
    missing=""
    for package in $packages; do
        if ! dpkg-query -W -f='${Status}\n' "$package" 2>/dev/null | grep -q '^install ok installed$'; then
            missing="$missing $package"
        fi
    done
    if [ -n "$missing" ]; then
        if [ "$(id -u)" -eq 0 ]; then
            echo "Installing:$missing"
            apt-get update
            DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $missing
        else
            echo "Missing packages:$missing" >&2
            echo "Install them (as root): apt-get install$missing" >&2
            exit 1
        fi
    fi
fi

cd "$source_dir"
cmake --preset debug
cmake --build --preset debug --target vek_session
exec "$source_dir/build/debug/bin/vek_session" "$@"
