#!/bin/sh
# Installs what is missing, builds Kubiral and starts it.
set -e
cd "$(dirname "$0")"
sh scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)"
cd data
exec ../build/kubiral
