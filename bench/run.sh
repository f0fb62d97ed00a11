#!/bin/sh
# Runs every benchmark of a Release build and prints one table: each
# operation at each album size, time per picture, growth from one size to
# the next, and the reference measured in the same run beside it.
#
#   bench/run.sh [build-dir]            (default build-bench)
#
# Environment:
#   BENCH_MIN_TIME      seconds each benchmark runs at least (default 0.2)
#   BENCH_SIZES         album sizes in pictures (default "1000 10000 100000 1000000")
#   BENCH_REPETITIONS   runs of each size from 10^5 on, counted by the fastest
#                       (default 3)
#   BENCH_PRINT_SIZES   picture counts for the print benchmark (default "30 300")
#   BENCH_PRINT_DIR     where its 12-megapixel pictures are made and kept
#                       between runs (default /tmp/albumengine-bench-print)
#   BENCH_SKIP_PRINT    1: leave printing out (and the decoding budget's)
#   BENCH_DECODE_DIR    where the decoding budget's pictures are made and kept
#                       (default /tmp/albumengine-bench-decode)
#   BENCH_SEARCH_SIZES  tree sizes in files for the search benchmark (default
#                       "100000 1000000"); a tenth of them are looked for
#   BENCH_SEARCH_DIR    where its trees are made and kept between runs
#                       (default /tmp/albumengine-bench-search)
#
# The raw results stay in $BENCH_OUT (default <build-dir>/bench-results):
# one JSON file per program, its console output, and the table (table.txt).
set -eu
cd "$(dirname "$0")/.."
BUILD=${1:-build-bench}
BIN=$BUILD/bin
OUT=${BENCH_OUT:-$BUILD/bench-results}
MIN_TIME=${BENCH_MIN_TIME:-0.2}
PRINT_SIZES=${BENCH_PRINT_SIZES:-30 300}
export BENCH_PRINT_DIR="${BENCH_PRINT_DIR:-/tmp/albumengine-bench-print}"

for tool in jq grep cat montage pdfunite vipsthumbnail; do
    command -v "$tool" >/dev/null || {
        echo "$tool is missing: run scripts/install-deps.sh" >&2
        exit 1
    }
done

# Every album is generated once per run and shared by the programs.
export ALBUM_BENCH_DATA="$BUILD/bench-data"
rm -rf "$OUT" "$ALBUM_BENCH_DATA"
mkdir -p "$OUT" "$ALBUM_BENCH_DATA"
trap 'rm -rf "$ALBUM_BENCH_DATA"' EXIT

started=$(date +%s)
load_before=$(cut -d' ' -f1-3 /proc/loadavg)

# run <output name> <program> [options...]
run() {
    name=$1
    program=$2
    shift 2
    t0=$(date +%s)
    printf '%-28s' "$name" >&2
    if ! "$BIN/$program" --benchmark_out="$OUT/$name.json" --benchmark_out_format=json \
        "$@" >"$OUT/$name.txt" 2>&1; then
        echo " failed; see $OUT/$name.txt" >&2
        exit 1
    fi
    echo " $(($(date +%s) - t0)) s" >&2
}

echo "Running the benchmarks (console output in $OUT):" >&2
run open bench_open --benchmark_min_time="$MIN_TIME"
run save bench_save --benchmark_min_time="$MIN_TIME"
run edit bench_edit --benchmark_min_time="$MIN_TIME"
run arrange bench_arrange --benchmark_min_time="$MIN_TIME"
run find bench_find --benchmark_min_time="$MIN_TIME"
run merge bench_merge --benchmark_min_time="$MIN_TIME"
run toc bench_toc --benchmark_min_time="$MIN_TIME"
run objects bench_objects --benchmark_min_time="$MIN_TIME"
run group bench_group --benchmark_min_time="$MIN_TIME"
run search bench_search --benchmark_min_time="$MIN_TIME"
run metadata bench_metadata --benchmark_min_time="$MIN_TIME"
if [ "${BENCH_SKIP_PRINT:-0}" != 1 ]; then
    # montage (minutes for 300 pictures) runs beside the largest size only.
    largest=$(for n in $PRINT_SIZES; do echo "$n"; done | sort -n | tail -n 1)
    for n in $PRINT_SIZES; do
        if [ "$n" = "$largest" ]; then
            BENCH_PRINT_PICTURES=$n run "print-$n" bench_print
        else
            BENCH_PRINT_PICTURES=$n run "print-$n" bench_print --benchmark_filter='BM_AlbumPrintToPdf/'
        fi
    done
    run decode bench_decode
fi
rm -rf "$ALBUM_BENCH_DATA"

elapsed=$(($(date +%s) - started))
cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)
memory=$(awk '/^MemTotal/ { printf "%.1f GiB", $2 / 1048576 }' /proc/meminfo)
{
    echo
    echo "Machine: $(nproc) processors, $cpu, $memory; load average before $load_before, after $(cut -d' ' -f1-3 /proc/loadavg)"
    echo "Run: $(date -u '+%Y-%m-%d %H:%M UTC'), $elapsed s for every benchmark, Release build in $BUILD"
    echo
    jq -s -r -f bench/table.jq "$OUT"/*.json
} | tee "$OUT/table.txt"
