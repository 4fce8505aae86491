#!/usr/bin/env bash
# Every C++ file of the tree through clang-format (.clang-format beside this folder). With
# --check nothing is written: the files that would change are named and the exit status is 1.
# Tables that read better in their columns are fenced with "clang-format off" and "on".
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-}
mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [ "$mode" = "--check" ]; then
  differ=()
  for f in "${files[@]}"; do
    clang-format --dry-run --Werror "$f" >/dev/null 2>&1 || differ+=("$f")
  done
  if [ ${#differ[@]} -gt 0 ]; then
    echo "format: ${#differ[@]} files are not as clang-format writes them (run bash scripts/format.sh):" >&2
    printf '  %s\n' "${differ[@]}" >&2
    exit 1
  fi
  echo "format: all ${#files[@]} files as clang-format writes them"
elif [ -z "$mode" ]; then
  clang-format -i "${files[@]}"
else
  echo "usage: bash scripts/format.sh [--check]" >&2
  exit 2
fi
