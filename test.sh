#!/bin/sh
# Installs what is missing, builds Kubiral and runs the whole test suite:
# the unit tests, the install tree and the Debian packages with their checks,
# a second build of the release that must give the same packages, the games
# in real windows (installed, upgraded and purged by dpkg too), the unit
# tests and a two-minute soak of the game under the sanitizers, and short
# runs of the fuzz targets; and that all of it wrote nothing into the source
# tree outside the build folders.
set -e
cd "$(dirname "$0")"
tree="$(mktemp)"
sh scripts/check_tree.sh --save "$tree"
sh scripts/deps.sh test
export CMAKE_GENERATOR="${CMAKE_GENERATOR:-Ninja}"  # for a new build folder (HACKING says why)
sh scripts/check_format.sh
jobs="$(nproc)"
# The usual umask for this build: the release's second build, which must
# give the same packages, takes the other one (002).
umask 022

# Runs a command in the background with its output in a log; `finish` waits
# for it and fails the run as it failed, with the log's end, or says what
# the log holds of warnings and results.
start() {
    log="$1"
    shift
    "$@" >"$log" 2>&1 &
}
finish() {
    if ! wait "$1"; then
        echo "test.sh: $2 failed; the end of $3:" >&2
        tail -n 60 "$3" >&2
        exit 1
    fi
    echo "test.sh: $2 done"
    grep -E "warning:|tests passed|Total Test time" "$3" || true
}

# Tests on, also in a build folder that play.sh configured without them.
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKUBIRAL_TESTS=ON -DKUBIRAL_BENCH=ON >/dev/null
cmake --build build -j"$jobs"

# From here on the sanitizer build and the fuzz build each take a job of
# their own beside everything but the timed window tests. The first builds
# its game, starts a two-minute soak of it (which mostly waits), builds the
# unit tests and runs them again under the sanitizers, a job for each core,
# and waits for the soak. The second compiles, then runs each fuzz target
# for 40 s (on the datafiles that the build above made).
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DKUBIRAL_SANITIZE=ON -DKUBIRAL_BENCH=OFF >/dev/null
cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKUBIRAL_FUZZ=ON >/dev/null
sanitizer_runs() {
    export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1
    export LSAN_OPTIONS="suppressions=$(pwd)/tests/support/lsan.supp:print_suppressions=0"
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    cmake --build build-sanitize -j1 --target kubiral || return
    (cd build-sanitize && ctest --output-on-failure -L soak) &
    soak=$!
    failed=0
    cmake --build build-sanitize -j1 && (cd build-sanitize && ctest --output-on-failure -L unit -j"$jobs") || failed=1
    wait "$soak" || failed=1
    return "$failed"
}
start build-sanitize/runs.log sanitizer_runs
sanitize=$!
start build-fuzz/runs.log sh -c 'cmake --build build-fuzz -j1 && cd build-fuzz && ctest --output-on-failure -L fuzz -j1'
fuzz=$!

# The unit and package tests, then the games in real windows, four at a
# time: they mostly wait on the game (two whole games played side by side
# keep two cores 15% busy), and are made to pass with two compiles beside
# them. The window tests whose timing a busy machine could skew (the paced
# sound capture, the short key holds) wait until nothing else runs.
tests=0
(cd build && ctest --output-on-failure -LE e2e -j"$jobs") || tests=$?
[ "$tests" != 0 ] || (cd build && ctest --output-on-failure -L e2e -LE timing -j4 -FS 'kubiral_deb|kubiral_release') || tests=$?
finish "$sanitize" "the sanitizer build and its tests" build-sanitize/runs.log
finish "$fuzz" "the fuzz build and runs" build-fuzz/runs.log
[ "$tests" = 0 ] || exit "$tests"
(cd build && ctest --output-on-failure -L timing)

sh scripts/check_tree.sh "$tree"
