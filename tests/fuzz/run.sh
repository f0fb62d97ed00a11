#!/bin/bash
# Runs every fuzz target for a set time, a few at once, and reports each
# one's executions and corpus size. Exits nonzero when any target found a
# crash, a leak, a timeout or an allocation over the limit.
#
#   tests/fuzz/run.sh <build dir> <seconds per target> <targets at once>
#
# FUZZ_TARGETS (space separated) picks targets; default: all. What a
# target finds is kept in <build dir>/artifacts/<target>/; the corpus it
# grows in <build dir>/corpus/<target>/ (seeded from tests/fuzz/corpus and
# tests/fuzz/regressions).
set -u

here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:?build directory}" && pwd)"
seconds="${2:-600}"
parallel="${3:-5}"
targets="${FUZZ_TARGETS:-album header group sections settings metadata}"

# Input size limits: the largest seeds are under 1 KiB, and the limit
# leaves room for counts and lengths that claim more than is there.
max_len() {
    case "$1" in
        album) echo 65536 ;;
        header) echo 256 ;;
        group | sections) echo 16384 ;;
        settings) echo 4096 ;;
        metadata) echo 65536 ;;
    esac
}

mkdir -p "$build/logs"
# Every input goes through a scratch file: in memory where there is room.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
    scratch="$(mktemp -d /dev/shm/albumfuzz.XXXXXX)"
else
    scratch="$(mktemp -d "$build/scratch.XXXXXX")"
fi
trap 'rm -rf "$scratch"' EXIT
export TMPDIR="$scratch"
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:abort_on_error=0:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:${UBSAN_OPTIONS:-}"

run_one() {
    local t="$1"
    local corpus="$build/corpus/$t" artifacts="$build/artifacts/$t/" log="$build/logs/$t.log"
    mkdir -p "$corpus" "$artifacts"
    # A single-byte or gigabyte-sized allocation request: -malloc_limit_mb
    # makes any one allocation over 64 MiB a finding, -rss_limit_mb the
    # whole process over 2 GiB.
    local kept=()
    [ -d "$here/regressions/$t" ] && kept=("$here/regressions/$t")
    # The album's names, or the target's own dictionary where it has one.
    local dict="$here/album.dict"
    [ -f "$here/$t.dict" ] && dict="$here/$t.dict"
    "$build/bin/fuzz_$t" "$corpus" "$here/corpus/$t" "${kept[@]}" \
        -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=64 \
        -max_len="$(max_len "$t")" -dict="$dict" -print_final_stats=1 \
        -artifact_prefix="$artifacts" >"$log" 2>&1
    echo $? >"$build/logs/$t.rc"
}

running=0
for t in $targets; do
    if [ ! -x "$build/bin/fuzz_$t" ]; then
        echo "fuzz_$t is not built in $build" >&2
        exit 2
    fi
    rm -f "$build/logs/$t.rc"
    run_one "$t" &
    running=$((running + 1))
    if [ "$running" -ge "$parallel" ]; then
        wait -n
        running=$((running - 1))
    fi
done
wait

status=0
printf '%-10s %7s %12s %14s %8s\n' target result executions "corpus (units)" bytes
for t in $targets; do
    log="$build/logs/$t.log"
    rc="$(cat "$build/logs/$t.rc" 2>/dev/null || echo 99)"
    execs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)"
    # The fuzzer's own count of the units it keeps (seeds and new ones).
    done_line="$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -1)"
    units="$(sed -n 's/.* corp: \([0-9]*\)\/.*/\1/p' <<<"$done_line")"
    bytes="$(sed -n 's/.* corp: [0-9]*\/\([0-9]*[KM]*b\).*/\1/p' <<<"$done_line")"
    found="$(find "$build/artifacts/$t" -type f | wc -l)"
    result=ok
    if [ "$rc" != 0 ] || [ "$found" != 0 ]; then
        result=FAILED
        status=1
    fi
    printf '%-10s %7s %12s %14s %8s\n' "$t" "$result" "${execs:-?}" "${units:-?}" "${bytes:-?}"
done
if [ "$status" != 0 ]; then
    for t in $targets; do
        if [ -n "$(find "$build/artifacts/$t" -type f)" ] || [ "$(cat "$build/logs/$t.rc" 2>/dev/null)" != 0 ]; then
            echo "---- $t: $build/logs/$t.log" >&2
            grep -E 'ERROR|SUMMARY|check failed|Test unit written|==[0-9]+==' "$build/logs/$t.log" | head -20 >&2
        fi
    done
fi
exit "$status"
