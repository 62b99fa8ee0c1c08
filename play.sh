#!/bin/sh
# Installs what building and playing need, builds Kubiral (the game and its
# assets only, no tests) and starts it in the build's run-time folder,
# build/data, where its datafiles are and its score table is kept.
set -e
cd "$(dirname "$0")"
sh scripts/deps.sh play
export CMAKE_GENERATOR="${CMAKE_GENERATOR:-Ninja}"  # for a new build folder (HACKING says why)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKUBIRAL_TESTS=OFF -DKUBIRAL_BENCH=OFF >/dev/null
cmake --build build -j"$(nproc)" --target kubiral
cd build/data
exec ../kubiral
