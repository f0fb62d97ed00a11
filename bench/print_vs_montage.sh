#!/bin/sh
# Prints an album of 12-megapixel photos to PDF with the engine, makes the
# same contact sheet with ImageMagick's montage and the thumbnails with
# libvips' vipsthumbnail, in one run, and shows wall time, peak memory and
# PDF size side by side.
#
#   bench/print_vs_montage.sh [pictures]      (default 300)
#
# The pictures are made once and kept in $BENCH_PRINT_DIR (default
# /tmp/albumengine-bench-print); the build goes to $BUILD (default
# build-bench-print).
set -eu
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build-bench-print}
export BENCH_PRINT_PICTURES="${1:-300}"
export BENCH_PRINT_DIR="${BENCH_PRINT_DIR:-/tmp/albumengine-bench-print}"

for tool in montage pdfunite vipsthumbnail; do
    command -v "$tool" >/dev/null || { echo "$tool is missing: run scripts/install-deps.sh" >&2; exit 1; }
done
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DALBUM_BUILD_BENCH=ON -DALBUM_BUILD_TESTS=OFF >/dev/null
cmake --build "$BUILD" --target bench_print -j "$(nproc)" >/dev/null
exec "$BUILD/bin/bench_print" --benchmark_counters_tabular=true
