#!/bin/sh
# Builds the libFuzzer targets (clang, address and undefined-behaviour
# sanitizers) and runs each one for SECONDS with the dictionary, the
# committed seeds and, when present, the shared corpus's workbooks.
#
#   fuzz/run.sh SECONDS
#
# Environment:
#   TQ_FUZZ_BUILD     build folder (default: <repo>/build-fuzz)
#   TQ_FUZZ_TARGETS   targets to run (default: "fuzz_cfb fuzz_workbook")
#   TQ_FUZZ_PARALLEL  1: run the targets at the same time (default: one after another)
#   TQ_FUZZ_FORK      N > 0: each target runs N fuzzing processes (-fork=N)
#   TQ_SHARED_DIR     folder holding corpus/files (default: <repo>/../shared)
#
# Each target keeps its growing corpus in <build>/corpus/<target>, its
# findings in <build>/artifacts/<target>/ and the log of each run in
# <build>/logs/<target>-<time>.log.
# The exit status is non-zero when a target found a crash, a leak, a timeout
# or an out-of-memory input.
set -eu

if [ $# -ne 1 ]; then
    echo "usage: $0 SECONDS" >&2
    exit 2
fi
seconds=$1
repo=$(cd "$(dirname "$0")/.." && pwd)
build=${TQ_FUZZ_BUILD:-$repo/build-fuzz}
targets=${TQ_FUZZ_TARGETS:-"fuzz_cfb fuzz_workbook"}
shared=${TQ_SHARED_DIR:-$repo/../shared}
fork=${TQ_FUZZ_FORK:-0}
stamp=$(date +%Y%m%d-%H%M%S)

CC=${CC:-clang} CXX=${CXX:-clang++} cmake -S "$repo" -B "$build" -G Ninja \
    -DTQ_FUZZ=ON -DTQ_SANITIZE=ON -DTQ_BUILD_TOOLS=OFF -DTQ_BUILD_BENCH=OFF >/dev/null
# shellcheck disable=SC2086
cmake --build "$build" --target $targets

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:halt_on_error=1:abort_on_error=1:symbolize=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

run_target() {
    target=$1
    seeds=$repo/fuzz/seeds/${target#fuzz_}
    corpus=$build/corpus/$target
    artifacts=$build/artifacts/$target
    mkdir -p "$corpus" "$artifacts" "$build/logs"
    set -- "$corpus"
    [ -d "$seeds" ] && set -- "$@" "$seeds"
    [ -d "$shared/corpus/files" ] && set -- "$@" "$shared/corpus/files"
    if [ "$fork" -gt 0 ]; then
        set -- "$@" -fork="$fork" -ignore_crashes=0
    fi
    log=$build/logs/$target-$stamp.log
    echo "== $target: $seconds s, log $log"
    "$build/fuzz/$target" "$@" \
        -dict="$repo/fuzz/xls.dict" \
        -max_total_time="$seconds" \
        -max_len=524288 \
        -timeout=10 \
        -rss_limit_mb=2048 \
        -malloc_limit_mb=512 \
        -print_final_stats=1 \
        -artifact_prefix="$artifacts/" \
        >"$log" 2>&1
}

status=0
if [ "${TQ_FUZZ_PARALLEL:-0}" = 1 ]; then
    pids=
    for t in $targets; do
        run_target "$t" &
        pids="$pids $!"
    done
    for p in $pids; do
        wait "$p" || status=1
    done
else
    for t in $targets; do
        run_target "$t" || status=1
    done
fi

for t in $targets; do
    log=$build/logs/$t-$stamp.log
    # The last status line of the run (the parent's, in fork mode) and the
    # findings so far.
    echo "== $t"
    if grep -qE '^#[0-9]+: cov:' "$log"; then
        grep -E '^#[0-9]+: cov:' "$log" | tail -n 1
    else
        grep -E '^#[0-9]+' "$log" | tail -n 1 || true
        grep -E '^stat::(number_of_executed_units|peak_rss_mb)' "$log" || true
    fi
    ls "$build/artifacts/$t" 2>/dev/null | sed 's/^/   finding: /'
done
exit $status
