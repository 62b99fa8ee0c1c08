#!/bin/sh
# Installs what building and playing need, builds Kubiral (the game and its
# assets only, no tests) and starts it.
set -e
cd "$(dirname "$0")"
sh scripts/deps.sh play
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKUBIRAL_TESTS=OFF -DKUBIRAL_BENCH=OFF >/dev/null
cmake --build build -j"$(nproc)" --target kubiral
cd data
exec ../build/kubiral
