#!/usr/bin/env bash
# Builds the fuzz target and runs a campaign: fuzz/run.sh [SECONDS] [JOBS] [EXTRA_CORPUS_DIR...]
# New inputs go to build/fuzz/corpus (not committed); findings to build/fuzz/findings.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-600}
jobs=${2:-6}
shift $(( $# < 2 ? $# : 2 ))
build=${GIFKTZ_FUZZ_BUILD:-$root/build/fuzz}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DGIFKTZ_FUZZ=ON -DGIFKTZ_SANITIZE=ON -DGIFKTZ_TESTS=OFF -DGIFKTZ_BENCH=OFF >/dev/null
cmake --build "$build" -j6 --target gif_roundtrip_fuzzer
mkdir -p "$build/corpus" "$build/findings"
cd "$build/findings"
exec "$build/fuzz/gif_roundtrip_fuzzer" "$build/corpus" "$root/fuzz/seeds" "$@" \
  -dict="$root/fuzz/gif.dict" -max_len=65536 -timeout=10 \
  -rss_limit_mb=2048 -malloc_limit_mb=256 \
  -max_total_time="$seconds" -jobs="$jobs" -workers="$jobs" -print_final_stats=1
