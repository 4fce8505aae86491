#!/usr/bin/env bash
# Builds a fuzz target and runs a campaign: fuzz/run.sh [SECONDS] [JOBS] [EXTRA_CORPUS_DIR...]
# GIFKTZ_FUZZ_TARGET picks the target (gif_roundtrip_fuzzer or plugin_host_fuzzer). New inputs go
# to build/fuzz/corpus-TARGET (not committed); findings to build/fuzz/findings-TARGET.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-600}
jobs=${2:-6}
shift $(( $# < 2 ? $# : 2 ))
build=${GIFKTZ_FUZZ_BUILD:-$root/build/fuzz}
target=${GIFKTZ_FUZZ_TARGET:-gif_roundtrip_fuzzer}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DGIFKTZ_FUZZ=ON -DGIFKTZ_SANITIZE=ON -DGIFKTZ_TESTS=OFF -DGIFKTZ_BENCH=OFF >/dev/null
cmake --build "$build" -j6 --target "$target"
mkdir -p "$build/corpus-$target" "$build/findings-$target"
cd "$build/findings-$target"
exec "$build/fuzz/$target" "$build/corpus-$target" "$root/fuzz/seeds" "$@" \
  -dict="$root/fuzz/gif.dict" -max_len=65536 -timeout=10 \
  -rss_limit_mb=2048 -malloc_limit_mb=256 \
  -max_total_time="$seconds" -jobs="$jobs" -workers="$jobs" -print_final_stats=1
