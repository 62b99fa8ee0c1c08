#!/bin/sh
# The quick loop: builds what changed of the unit tests and runs the quick
# ones, in seconds. The slow unit tests (labelled "slow": every frame against
# the oracle, the mix rendered offline), the window tests, the packages and
# the sanitizer and fuzz runs are left to ./test.sh.
#
#   scripts/quick.sh [ctest option...]    e.g. scripts/quick.sh -R Score
#
# Works in build/: configures it when there is none, and turns its tests on
# when ./play.sh configured it without them, as ./test.sh does. It configures
# every time (a second): the build alone would not know a target new since.
set -e
cd "$(dirname "$0")/.."
export CMAKE_GENERATOR="${CMAKE_GENERATOR:-Ninja}"  # for a new build folder (HACKING says why)
build=build
jobs="$(nproc)"
if [ -f "$build/CMakeCache.txt" ]; then
    cmake -S . -B "$build" -DKUBIRAL_TESTS=ON >/dev/null
else
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKUBIRAL_TESTS=ON >/dev/null
fi
cmake --build "$build" --target quick_tests -j"$jobs"
cd "$build"
exec ctest -L unit -LE slow -j"$jobs" --output-on-failure "$@"
