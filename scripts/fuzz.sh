#!/bin/sh
# Runs the fuzz targets, each for a bounded time (default 40 s) or a given
# number of inputs, starting from its committed corpus (seeds and every
# crash ever found, kept as regression cases) and the seeds made from our
# own datafiles. Fails on any crash, leak, sanitizer report or input that
# takes longer than 10 s. Builds the fuzz build (clang) first.
#
#   scripts/fuzz.sh [--seconds N | --runs N] [--build DIR] [--no-build] [target...]
#
# Targets: datafile scores wav settings (default: all). New inputs that reach new
# code are kept in DIR/fuzz-corpus/<target>; a failing input is saved in
# DIR/fuzz-artifacts/<target>/ and named on failure: copy it into
# tests/fuzz/corpus/<target>/ once fixed. scripts/fuzz_long.sh runs long.
set -e
cd "$(dirname "$0")/.."
repo="$(pwd)"
build="$repo/build-fuzz"
seconds=40
runs=""
make=1
while [ $# -gt 0 ]; do
    case "$1" in
    --seconds) seconds="$2"; shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    --build) build="$2"; shift 2 ;;
    --no-build) make=0; shift ;;
    -*) echo "fuzz.sh: unknown option $1" >&2; exit 2 ;;
    *) break ;;
    esac
done
targets="${*:-datafile scores wav settings}"

if [ "$make" = 1 ]; then
    if [ ! -f build/data/data.dat ] || [ ! -f build/data/font.dat ]; then
        echo "fuzz.sh: build/data/data.dat and build/data/font.dat are missing: build the game first" >&2
        exit 2
    fi
    cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
          -DKUBIRAL_FUZZ=ON >/dev/null
    cmake --build "$build" -j"$(nproc)"
fi

# Allocations far beyond anything the checked paths need count as faults.
export ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=0"
export LSAN_OPTIONS="suppressions=$repo/tests/fuzz/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

failed=""
# The committed corpus and the seeds made from the built assets, where they exist.
seed_folders() {
    for d in "$repo/tests/fuzz/corpus/$1" "$build/fuzz-seeds/$1"; do
        [ -d "$d" ] && printf '%s\n' "$d"
    done
}
for t in $targets; do
    case "$t" in
    datafile) maxlen=24576 ;;
    scores) maxlen=256 ;;
    wav) maxlen=131072 ;;
    settings) maxlen=4096 ;;
    *) echo "fuzz.sh: no target $t" >&2; exit 2 ;;
    esac
    corpus="$build/fuzz-corpus/$t"
    artifacts="$build/fuzz-artifacts/$t"
    log="$build/fuzz-$t.log"
    mkdir -p "$corpus" "$artifacts"
    scratch="$(mktemp -d "$( [ -w /dev/shm ] && echo /dev/shm || echo "${TMPDIR:-/tmp}")/kubiral-fuzz-XXXXXX")"
    if [ -n "$runs" ]; then
        limit="-runs=$runs"
        guard=""
    else
        limit="-max_total_time=$seconds"
        guard="timeout -k 10 $((seconds + 90))"
    fi
    echo "fuzz $t: ${runs:-$seconds s}${runs:+ inputs}"
    set +e
    KUBIRAL_FUZZ_DIR="$scratch" $guard "$build/tests/fuzz/fuzz_$t" "$limit" -max_len="$maxlen" \
        -timeout=10 -rss_limit_mb=1024 -malloc_limit_mb=256 -print_final_stats=1 \
        -artifact_prefix="$artifacts/" "$corpus" $(seed_folders "$t") >"$log" 2>&1
    status=$?
    set -e
    rm -rf "$scratch"
    grep -E "^stat::number_of_executed_units|^stat::peak_rss_mb|^Done [0-9]+ runs" "$log" || true
    if [ "$status" != 0 ]; then
        echo "fuzz $t FAILED (status $status); log $log; last lines:" >&2
        tail -n 40 "$log" >&2
        failed="$failed $t"
    fi
done
if [ -n "$failed" ]; then
    echo "fuzz.sh: failed:$failed" >&2
    exit 1
fi
