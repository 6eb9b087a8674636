#!/usr/bin/env bash
# Builds vorlo and runs the main job.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORLO_TESTS=OFF -DVORLO_BENCH=OFF
cmake --build build -j"$(nproc)" --target vorlo
./build/vorlo
