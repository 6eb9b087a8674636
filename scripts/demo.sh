#!/usr/bin/env bash
# Builds vorlo with its ProTracker plug-in and plays the demo module through the sound device,
# to the song's end. When no sound device can be opened, the demo is rendered to demo.wav.
# Only what building and playing need is installed (no test tools).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORLO_TESTS=OFF -DVORLO_BENCH=OFF
# all targets: vorlo, the 68000 plug-ins and the demo module in build/vorlo_data
cmake --build build -j"$(nproc)"

demo=build/vorlo_data/demo.mod
echo "demo: playing $demo (synthesised by scripts/make_demo_mod.py)"
errlog=$(mktemp)
trap 'rm -f "$errlog"' EXIT
status=0
./build/vorlo listen "$demo" 2>"$errlog" || status=$?
cat "$errlog" >&2
if [ "$status" -eq 0 ]; then
  exit 0
fi
if grep -q "does not recognise the module" "$errlog"; then
  echo "demo: the player refused the demo module" >&2
  exit 1
fi
echo "demo: no sound device could be opened; rendering demo.wav instead"
./build/vorlo render --force -o demo.wav "$demo"
echo "demo: wrote $(pwd)/demo.wav"
