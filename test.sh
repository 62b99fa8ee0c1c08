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
sh scripts/check_format.sh
jobs="$(nproc)"
# The usual umask for this build: the release's second build, which must
# give the same packages, takes the other one (002).
umask 022

# Tests on, also in a build folder that play.sh configured without them.
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKUBIRAL_TESTS=ON -DKUBIRAL_BENCH=ON >/dev/null
cmake --build build -j"$jobs"
(cd build && ctest --output-on-failure -LE e2e -j"$jobs")
# The games in real windows, four at a time: they mostly wait on the game
# (two whole games played side by side keep two cores 15% busy). The two
# whose timing a busy machine could skew, the paced sound capture and the
# short key holds, run alone. The packages they install were made above.
(cd build && ctest --output-on-failure -L e2e -j4 -FS 'kubiral_deb|kubiral_release')

cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DKUBIRAL_SANITIZE=ON -DKUBIRAL_BENCH=OFF >/dev/null
cmake --build build-sanitize -j"$jobs"
export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1
export LSAN_OPTIONS="suppressions=$(pwd)/tests/support/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# The soak mostly waits on its game, so the unit tests share the cores with it.
(cd build-sanitize && ctest --output-on-failure -L 'unit|soak' -j"$jobs")

# The fuzz targets, built by clang, each for 40 s (two at a time).
cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKUBIRAL_FUZZ=ON >/dev/null
cmake --build build-fuzz -j"$jobs"
(cd build-fuzz && ctest --output-on-failure -L fuzz -j"$jobs")
sh scripts/check_tree.sh "$tree"
