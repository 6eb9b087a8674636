#!/usr/bin/env bash
# Builds vorlo and runs every test: a normal build, then an ASan+UBSan build.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh --tests
jobs=$(nproc)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORLO_TESTS=ON -DVORLO_BENCH=ON
cmake --build build -j"$jobs"
(cd build && ctest --output-on-failure -j"$jobs")
cmake -S . -B build-san -DCMAKE_BUILD_TYPE=Debug -DVORLO_SANITIZE=ON -DVORLO_TESTS=ON -DVORLO_PORTABLE_FLAGS=ON
cmake --build build-san -j"$jobs"
(cd build-san && ASAN_OPTIONS=detect_leaks=0 ctest --output-on-failure -j"$jobs" -LE nosan)
# Fuzzing: every target of fuzz/ for 60 s (about 7 minutes of fuzzing plus the clang build);
# any crash, sanitizer report, leak or hang fails the run.
bash fuzz/run.sh 60
