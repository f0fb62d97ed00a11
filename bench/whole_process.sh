#!/bin/sh
# The album command timed as its user runs it, one whole process at a time,
# beside the least a plain program needs for the same work:
#
#   album info FILE / album ls FILE CATEGORY   cat FILE >/dev/null
#   album find FILE TEXT                       grep -i -F TEXT over a text dump
#                                              of the same captions and paths
#   album caption FILE CATEGORY PICTURE TEXT   read, write a new file, fsync,
#                                              rename, fsync the folder
#   album info on an album of one picture      the start alone
#   album batch FILE EDITS (a caption for       sqlite3 applying the same
#   every 100th picture, one save)              UPDATEs in one transaction
#
# Each pair takes turns (bench/whole_time.cpp) on the same processors, with
# the page cache warm, then cold: before every run the album's and the
# dump's pages are dropped with posix_fadvise(POSIX_FADV_DONTNEED), which
# needs no privileges and leaves every other file's pages alone. A pair
# counts by its fastest runs; the median is shown beside.
#
#   bench/whole_process.sh [build-dir]      (default build-bench)
#
# Environment:
#   WHOLE_SIZE   pictures in the album (default 1000000)
#   WHOLE_RUNS   runs of each command (default 10)
#   WHOLE_CPUS   processors both commands run on (default the last two)
#   WHOLE_TEXT   what find looks for (default cat: about 1 picture in 15)
#   WHOLE_DIR    where the album and its dump are kept between runs
#                (default /tmp/albumengine-bench-whole)
#   BENCH_OUT    where the table is written too (default <build-dir>/bench-results)
set -eu
cd "$(dirname "$0")/.."
BUILD=${1:-build-bench}
BIN=$(cd "$BUILD/bin" && pwd)
SIZE=${WHOLE_SIZE:-1000000}
RUNS=${WHOLE_RUNS:-10}
TEXT=${WHOLE_TEXT:-cat}
DIR=${WHOLE_DIR:-/tmp/albumengine-bench-whole}
OUT=${BENCH_OUT:-$BUILD/bench-results}
last=$(($(nproc) - 1))
CPUS=${WHOLE_CPUS:-$((last > 0 ? last - 1 : 0)),$last}

command -v sqlite3 >/dev/null || {
    echo "sqlite3 is missing: run scripts/install-deps.sh" >&2
    exit 1
}
for program in album album-draw whole_album whole_time whole_rewrite; do
    [ -x "$BIN/$program" ] || {
        echo "$BIN/$program is missing: build it first (make bench builds it)" >&2
        exit 1
    }
done
mkdir -p "$DIR" "$OUT"

# The album and its dump, made once for each size and kept.
album=$DIR/album-$SIZE.alb
dump=$DIR/album-$SIZE.txt
names=$DIR/album-$SIZE.names
edits=$DIR/edits-$SIZE
if [ ! -s "$names" ] || [ ! -s "$album" ] || [ ! -s "$dump" ] || [ ! -s "$edits.update.sql" ]; then
    echo "Making an album of $SIZE pictures in $DIR" >&2
    "$BIN/whole_album" "$SIZE" "$album" "$dump" "$edits" >"$names.part"
    mv "$names.part" "$names"
    rm -f "$edits.db"
fi
# The same pictures in an SQLite table, for the many-edits pair.
[ -s "$edits.db" ] || sqlite3 "$edits.db" ".read $edits.setup.sql" >/dev/null
category=$(cut -f1 "$names")
picture=$(cut -f2 "$names")
tiny=$DIR/album-1.alb
[ -s "$tiny" ] || "$BIN/whole_album" 1 "$tiny" "$DIR/album-1.txt" >/dev/null
# Edits change copies, one for each side.
edited=$DIR/edited-$SIZE.alb
rewritten=$DIR/rewritten-$SIZE.alb
batched=$DIR/batched-$SIZE.alb
cp "$album" "$edited"
cp "$album" "$rewritten"
cp "$album" "$batched"

found=$("$BIN/album" find "$album" "$TEXT" | wc -l)
grepped=$(grep -i -F "$TEXT" "$dump" | wc -l)

table=$OUT/whole.txt
{
    echo "Machine: $(nproc) processors, load average $(cut -d' ' -f1-3 /proc/loadavg); both sides on processors $CPUS"
    echo "Run: $(date -u '+%Y-%m-%d %H:%M UTC'), $SIZE pictures ($(stat -c %s "$album") bytes), $RUNS runs each, fastest (median) in ms"
    echo "find prints $found lines, grep $grepped"
    echo
    printf '%-30s %-5s %17s %-26s %17s %7s %5s %s\n' command cache album reference "ref" ratio goal ""
} | tee "$table"

# pair <label> <goal ratio, or "Nms" for a time> <cold files> -- album... -- reference...
# OUTPUT (default /dev/null) is where both write: a file for find and grep,
# as grep written to /dev/null stops at its first match.
pair() {
    label=$1 goal=$2 files=$3
    shift 3
    for cache in warm cold; do
        cold=""
        if [ "$cache" = cold ]; then
            for f in $files; do cold="$cold --cold $f"; done
        fi
        # shellcheck disable=SC2086
        result=$("$BIN/whole_time" --runs "$RUNS" --cpus "$CPUS" --out "${OUTPUT:-/dev/null}" $cold "$@")
        echo "$result" | awk -v label="$label" -v cache="$cache" -v goal="$goal" -v ref="$REF" '{
            ratio = $1 / $3
            if (goal ~ /ms$/) { limit = goal + 0; met = $1 <= limit; shown = goal }
            else { met = ratio <= goal; shown = goal "x" }
            printf "%-30s %-5s %7.2f (%7.2f) %-26s %7.2f (%7.2f) %6.2fx %5s %s\n",
                label, cache, $1, $2, ref, $3, $4, ratio, shown, met ? "met" : "missed"
        }' | tee -a "$table"
    done
}

REF="cat FILE" pair "info (start, 1 picture)" 5ms "$tiny" \
    -- "$BIN/album" info "$tiny" -- cat "$tiny"
REF="cat FILE" pair "info" 1.5 "$album" \
    -- "$BIN/album" info "$album" -- cat "$album"
REF="cat FILE" pair "ls FILE CATEGORY" 1.5 "$album" \
    -- "$BIN/album" ls "$album" "$category" -- cat "$album"
OUTPUT=$DIR/output REF="grep -i -F $TEXT DUMP" pair "find FILE $TEXT" 1.5 "$album $dump" \
    -- "$BIN/album" find "$album" "$TEXT" -- grep -i -F "$TEXT" "$dump"
REF="read+write+fsync+rename" pair "caption (one picture)" 1.3 "$edited $rewritten" \
    -- "$BIN/album" caption "$edited" "$category" "$picture" "a caption" \
    -- "$BIN/whole_rewrite" "$rewritten"
edit_count=$(wc -l <"$edits.batch")
REF="sqlite3 UPDATEs, 1 txn" pair "batch, $edit_count captions" 2 "$batched $edits.db" \
    -- "$BIN/album" batch "$batched" "$edits.batch" \
    -- sqlite3 "$edits.db" ".read $edits.update.sql"
rm -f "$edited" "$rewritten" "$batched" "$DIR/output"
