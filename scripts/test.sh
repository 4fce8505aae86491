#!/usr/bin/env bash
# Builds and runs every test in three builds: the optimised one, the sanitizer one and the
# 32-bit x86 one (the ABI of the plug-in's hosts). Before them, the tree is checked to be as
# clang-format writes it and to build with no warning in the strict build. Each step prints
# how long it took.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)
start=$SECONDS
bash scripts/format.sh --check
echo "== strict"
cmake --preset strict >/dev/null
cmake --build --preset strict -j "$jobs"
echo "== format and strict: checked and built in $((SECONDS - start)) s"
for preset in default sanitize i386; do
  echo "== $preset"
  start=$SECONDS
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
  echo "== $preset: built and tested in $((SECONDS - start)) s"
done
