#!/usr/bin/env bash
# Reruns the performance table: builds in Release, writes the generated
# workbooks into a temporary folder and measures every figure against its
# target, as whole-process times (median of RUNS runs) in one run.
#
#   bench/run.sh                 RUNS=9 bench/run.sh
#
# Environment: BUILD (build folder, default build-bench), SHARED (the folder
# holding big8_lo.xls and big5_gnumeric_cp1252.xls, default ../shared/bench),
# RUNS (default 5), KEEP=1 keeps the generated workbooks, BASELINE=REV also
# builds the command-line host of that git revision and times `tarquell cat`
# against it, run for run in turn (row f), PYTHON (the interpreter of the
# Python rows g to i, default /usr/bin/python3).
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD:-$ROOT/build-bench}
SHARED=${SHARED:-$ROOT/../shared/bench}
RUNS=${RUNS:-5}

log() { printf '%s\n' "$*" >&2; }

build() {
    local generator=()
    if [ ! -f "$BUILD/CMakeCache.txt" ] && command -v ninja >/dev/null; then generator=(-G Ninja); fi
    log "building in $BUILD (Release)"
    cmake -S "$ROOT" -B "$BUILD" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release -DTQ_BUILD_TESTS=ON >/dev/null
    cmake --build "$BUILD" --target tarquell_bench tarquell_make_workbook >/dev/null
    cmake --build "$BUILD" --target tarquell_cli >/dev/null 2>&1 || log "no command-line host: rows (a) and (c) are skipped"
    cmake --build "$BUILD" --target tarquell_python >/dev/null 2>&1 || log "no Python package: rows (g) to (i) are skipped"
}

PYTHON=${PYTHON:-/usr/bin/python3}

# (g) to (i): the Python package against xlrd and pandas (python3-xlrd,
# python3-pandas), in-process medians; on the shared workbooks only.
python_rows() {
    local file=$1 name label ours theirs r target
    name=$(basename "$file")
    [ -f "$BUILD/python/tarquell/__init__.py" ] || return 0
    PYTHONPATH=$BUILD/python "$PYTHON" -c "import tarquell, xlrd, pandas" 2>/dev/null || return 0
    PYTHONPATH=$BUILD/python "$PYTHON" "$ROOT/bench/python_bench.py" "$file" "$RUNS" |
        while IFS=$'\t' read -r label figure ours theirs r target; do
            row "$label" "$name" "$figure" "$ours" "$theirs" "$r" "$target" "$(verdict "$r" "${target#<= }")"
        done
}

BENCH=$BUILD/bench/tarquell_bench
MAKE=$BUILD/bench/tarquell_make_workbook
CLI=$BUILD/tools/tarquell

# Median wall seconds of a command (its output discarded), after one warm-up run.
median_seconds() {
    if command -v hyperfine >/dev/null; then
        local quoted="" arg
        for arg in "$@"; do quoted+="$(printf '%q' "$arg") "; done
        hyperfine -N --warmup 1 --runs "$RUNS" --export-csv "$WORK/hyperfine.csv" "$quoted" >/dev/null 2>&1 \
            || { echo "nan"; return; }
        awk -F, 'NR == 2 { printf "%.4f\n", $4 }' "$WORK/hyperfine.csv"
        return
    fi
    "$@" >/dev/null 2>&1 || { echo "nan"; return; }
    local times=() start end i
    for ((i = 0; i < RUNS; i++)); do
        start=$(date +%s%N)
        "$@" >/dev/null 2>&1
        end=$(date +%s%N)
        times+=("$(( end - start ))")
    done
    printf '%s\n' "${times[@]}" | sort -n | awk '{ t[NR] = $1 } END { printf "%.4f\n", t[int((NR + 1) / 2)] / 1e9 }'
}

# Largest peak resident memory of three runs, in MiB.
peak_mib() {
    local most=0 kib i
    for i in 1 2 3; do
        kib=$(/usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1)
        [ "$kib" -gt "$most" ] && most=$kib
    done
    awk -v k="$most" 'BEGIN { printf "%.1f\n", k / 1024 }'
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0 && a == a) printf "%.3f", a / b; else printf "nan" }'; }
# verdict VALUE LIMIT: "ok" when VALUE <= LIMIT.
verdict() { awk -v v="$1" -v l="$2" 'BEGIN { print (v == v && v + 0 <= l + 0) ? "ok" : "MISSED" }'; }

row() { printf '%-4s %-24s %-34s %12s %12s %9s  %-10s %s\n' "$@"; }

# Counting-host import of one sheet: the whole process, a single import.
# A third argument sets the decoding threads (1: the calling thread only).
count_import() {
    median_seconds "$BENCH" --in-process --only import --repeat 1 --sheet "${2:-0}" --threads "${3:-0}" "$1"
}

generate() {
    log "generating workbooks in $WORK"
    "$MAKE" --biff 8 --rows 60999 --cols 20 -o "$WORK/gen8.xls"
    "$MAKE" --biff 8 --rows 60999 --cols 80 -o "$WORK/gen8_4x.xls"
    "$MAKE" --biff 5 --rows 15000 --cols 80 -o "$WORK/gen5.xls"
    "$MAKE" --biff 5 --rows 3749 --cols 80 -o "$WORK/gen5_quarter.xls"
    "$MAKE" --biff 8 --rows 15999 --cols 20 --sheets 8 -o "$WORK/gen8_8sheets.xls"
    "$MAKE" --biff 5 --rows 3999 --cols 80 --sheets 8 -o "$WORK/gen5_8sheets.xls"
    # The same workbooks encrypted (with the default password, which opens them unasked).
    "$MAKE" --biff 8 --rows 60999 --cols 20 --encrypt rc4 -o "$WORK/gen8_rc4.xls"
    "$MAKE" --biff 8 --rows 60999 --cols 20 --encrypt cryptoapi -o "$WORK/gen8_cryptoapi.xls"
    "$MAKE" --biff 5 --rows 15000 --cols 80 --encrypt xor -o "$WORK/gen5_xor.xls"
}

# (a) CSV import against xls2csv, (b) counting import against cat, (c) peak memory.
per_file_rows() {
    local file=$1 name
    name=$(basename "$file")
    if [ -x "$CLI" ] && command -v xls2csv >/dev/null; then
        local ours theirs r
        ours=$(median_seconds "$CLI" cat --format csv "$file" -o /dev/null)
        theirs=$(median_seconds xls2csv -d utf-8 "$file")
        r=$(ratio "$ours" "$theirs")
        row "(a)" "$name" "tarquell cat csv / xls2csv (s)" "$ours" "$theirs" "$r" "<= 0.100" "$(verdict "$r" 0.1)"
    fi
    local host floor r
    host=$(count_import "$file")
    floor=$(median_seconds cat "$file")
    r=$(ratio "$host" "$floor")
    row "(b)" "$name" "counting import / cat (s)" "$host" "$floor" "$r" "<= 3" "$(verdict "$r" 3)"
    local one
    one=$(count_import "$file" 0 1)
    row "" "$name" "  the same on one thread / cat (s)" "$one" "$floor" "$(ratio "$one" "$floor")" "" ""
    if [ -x "$CLI" ]; then
        local mib
        mib=$(peak_mib "$CLI" cat --format csv "$file" -o /dev/null)
        row "(c)" "$name" "peak RSS of the CSV import (MiB)" "$mib" "" "" "<= 24" "$(verdict "$mib" 24)"
    fi
}

# Wall seconds of one run of a command, its output discarded.
once_seconds() {
    local start end
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s%N)
    awk -v n="$(( end - start ))" 'BEGIN { printf "%.6f\n", n / 1e9 }'
}

# The median over RUNS pairs of A's time over B's, the two run in turn so
# that a drift of the machine's speed meets both alike.
paired_ratio() {
    local a=$1 b=$2 file=$3 i ta tb ratios=()
    "$a" cat "$file" -o /dev/null >/dev/null 2>&1
    "$b" cat "$file" -o /dev/null >/dev/null 2>&1
    for ((i = 0; i < RUNS; i++)); do
        ta=$(once_seconds "$a" cat "$file" -o /dev/null)
        tb=$(once_seconds "$b" cat "$file" -o /dev/null)
        ratios+=("$(ratio "$ta" "$tb")")
    done
    printf '%s\n' "${ratios[@]}" | sort -g | awk '{ r[NR] = $1 } END { print r[int((NR + 1) / 2)] }'
}

build_baseline() {
    BASE_CLI=""
    [ -n "${BASELINE:-}" ] || return 0
    local src=$WORK/baseline-src
    log "building the command-line host of $BASELINE"
    git -C "$ROOT" worktree add --detach -q "$src" "$BASELINE" || { log "no such revision: $BASELINE"; return 0; }
    cmake -S "$src" -B "$WORK/baseline-build" -DCMAKE_BUILD_TYPE=Release -DTQ_BUILD_TESTS=OFF \
        -DTQ_BUILD_BENCH=OFF >/dev/null && cmake --build "$WORK/baseline-build" --target tarquell_cli >/dev/null \
        && BASE_CLI=$WORK/baseline-build/tools/tarquell
    git -C "$ROOT" worktree remove --force "$src" >/dev/null 2>&1 || true
}

# (f) tarquell cat against the baseline revision's, pair by pair.
baseline_row() {
    local file=$1 r
    [ -n "$BASE_CLI" ] && [ -x "$CLI" ] || return 0
    r=$(paired_ratio "$CLI" "$BASE_CLI" "$file")
    row "(f)" "$(basename "$file")" "cat / cat of $BASELINE (paired)" "" "" "$r" "<= 1.15" "$(verdict "$r" 1.15)"
}

# (d) The last of N equal sheets against the first.
sheets_row() {
    local file=$1 last=$2 first_s last_s r
    first_s=$(count_import "$file" 0)
    last_s=$(count_import "$file" "$last")
    r=$(ratio "$last_s" "$first_s")
    row "(d)" "$(basename "$file")" "sheet $last / sheet 0 (s)" "$last_s" "$first_s" "$r" "~1 (<=1.25)" "$(verdict "$r" 1.25)"
}

# (e) Four times the cells against one time.
scale_row() {
    local big=$1 small=$2 big_s small_s r
    big_s=$(count_import "$big")
    small_s=$(count_import "$small")
    r=$(ratio "$big_s" "$small_s")
    row "(e)" "$(basename "$big")" "4x cells / $(basename "$small" .xls) (s)" "$big_s" "$small_s" "$r" "<= 4.2" "$(verdict "$r" 4.2)"
}

# (j) An encrypted workbook against the same workbook unencrypted: the
# counting import (threads from the machine, then one thread) and cat.
encrypted_row() {
    local encrypted=$1 plain=$2 e p r
    e=$(count_import "$encrypted")
    p=$(count_import "$plain")
    r=$(ratio "$e" "$p")
    row "(j)" "$(basename "$encrypted")" "counting import / unencrypted (s)" "$e" "$p" "$r" "<= 1.5" "$(verdict "$r" 1.5)"
    e=$(count_import "$encrypted" 0 1)
    p=$(count_import "$plain" 0 1)
    row "" "$(basename "$encrypted")" "  the same on one thread (s)" "$e" "$p" "$(ratio "$e" "$p")" "" ""
    if [ -x "$CLI" ]; then
        e=$(median_seconds "$CLI" cat --format csv "$encrypted" -o /dev/null)
        p=$(median_seconds "$CLI" cat --format csv "$plain" -o /dev/null)
        r=$(ratio "$e" "$p")
        row "" "$(basename "$encrypted")" "  tarquell cat csv / unencrypted (s)" "$e" "$p" "$r" "<= 1.5" "$(verdict "$r" 1.5)"
    fi
}

main() {
    build
    WORK=$(mktemp -d "${TMPDIR:-/tmp}/tarquell-bench.XXXXXX")
    if [ "${KEEP:-0}" = 1 ]; then log "keeping $WORK"; else trap 'rm -rf "$WORK"' EXIT; fi
    generate
    build_baseline

    local files=()
    for f in big8_lo.xls big5_gnumeric_cp1252.xls; do
        if [ -f "$SHARED/$f" ]; then files+=("$SHARED/$f"); else log "skipping $f: not in $SHARED"; fi
    done
    files+=("$WORK/gen8.xls" "$WORK/gen5.xls")

    echo "Machine: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //'), $(nproc) CPUs; $(date -u +%Y-%m-%d)"
    echo "Whole-process wall times, median of $RUNS runs$(command -v hyperfine >/dev/null && echo ' (hyperfine)')."
    echo
    row "" "file" "figure" "tarquell" "against" "ratio" "target" ""
    for f in "${files[@]}"; do per_file_rows "$f"; done
    sheets_row "$WORK/gen8_8sheets.xls" 7
    sheets_row "$WORK/gen5_8sheets.xls" 7
    scale_row "$WORK/gen8_4x.xls" "$WORK/gen8.xls"
    scale_row "$WORK/gen5.xls" "$WORK/gen5_quarter.xls"
    for f in "${files[@]}"; do
        case "$f" in "$SHARED"/*) baseline_row "$f" ;; esac
    done
    for f in "${files[@]}"; do
        case "$f" in "$SHARED"/*) python_rows "$f" ;; esac
    done
    encrypted_row "$WORK/gen8_rc4.xls" "$WORK/gen8.xls"
    encrypted_row "$WORK/gen8_cryptoapi.xls" "$WORK/gen8.xls"
    encrypted_row "$WORK/gen5_xor.xls" "$WORK/gen5.xls"

    echo
    echo "Import through the counting host against the bare record walk (each run a process of its own; $RUNS runs):"
    for f in "${files[@]}" "$WORK/gen8_4x.xls"; do
        "$BENCH" --repeat "$RUNS" "$f"
        echo
    done
}

main "$@"
