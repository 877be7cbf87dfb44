#!/usr/bin/env bash
# Usage: tools/check-format.sh [FILE...]
# Checks the C++ files (default: every *.cpp and *.h that git tracks) against .clang-format with
# clang-format-14, names each file that formatting would change, with how many of its lines, and
# fails when there is one. Changes nothing.
set -euo pipefail
cd "$(dirname "$0")/.."
format=${CLANG_FORMAT:-clang-format-14}
command -v "$format" >/dev/null || { echo "check-format: $format not found (Debian package clang-format-14)" >&2; exit 2; }
if [ $# -eq 0 ]; then
  mapfile -t files < <(git ls-files '*.cpp' '*.h')
else
  files=("$@")
fi
changed=0
lines=0
formatted=$(mktemp)
trap 'rm -f "$formatted"' EXIT
for file in "${files[@]}"; do
  "$format" --style=file "$file" >"$formatted"
  if ! cmp -s "$file" "$formatted"; then
    # The file's own lines that would change (at least one, for a change that only adds).
    count=$(diff "$file" "$formatted" | grep -c '^<' || true)
    count=$((count > 0 ? count : 1))
    echo "would change: $file ($count lines)"
    changed=$((changed + 1))
    lines=$((lines + count))
  fi
done
if [ "$changed" -ne 0 ]; then
  echo "check-format: $changed of ${#files[@]} files would change ($lines lines); run $format -i on them" >&2
  exit 1
fi
echo "check-format: ${#files[@]} files formatted"
