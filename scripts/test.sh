#!/usr/bin/env bash
# Builds vorlo and runs every test: a normal build, then an ASan+UBSan build.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh --tests
jobs=$(nproc)
# The builds are the presets of CMakePresets.json (fuzz/CMakePresets.json for the fuzz build).
cmake --preset normal
cmake --build --preset normal -j"$jobs"
ctest --preset normal -j"$jobs"
cmake --preset sanitize
cmake --build --preset sanitize -j"$jobs"
ctest --preset sanitize -j"$jobs"
# Fuzzing: every target of fuzz/ for 60 s (about 7 minutes of fuzzing plus the clang build);
# any crash, sanitizer report, leak or hang fails the run.
bash fuzz/run.sh 60
