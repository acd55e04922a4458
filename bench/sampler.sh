#!/bin/bash
# Prints the cost of one live_stats, system_status and battery_status call on this
# machine (median and 90th percentile over many calls). Figures, not pass/fail.
#
#   bench/sampler.sh [CALLS]      (default 2000; BUILD names the build folder, default "build")
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD=${BUILD:-build}
CALLS=${1:-2000}
LIB="$BUILD/host/librivori_core.a"

if [ ! -f "$LIB" ]; then
  cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$BUILD" -j2 --target rivori_core >/dev/null
fi

OUT=$(mktemp -d)
trap 'rm -rf "$OUT"' EXIT
g++ -std=c++20 -O2 -Ihost/src bench/sampler_bench.cpp "$LIB" \
  $(pkg-config --libs libcurl libbrotlidec libbrotlienc) -pthread -o "$OUT/sampler-bench"
"$OUT/sampler-bench" "$CALLS"
