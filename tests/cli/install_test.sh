#!/usr/bin/env bash
# Installs the build into a temporary prefix and plays the demo module's facts from there.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
fail() { echo "FAIL: $*" >&2; exit 1; }
[ -x "$prefix/bin/vorlo" ] || fail "no bin/vorlo"
[ -f "$prefix/lib/vorlo/vorlo_data/players/ProTracker" ] || fail "no players in lib/vorlo"
[ ! -e "$prefix/bin/vorlo_data" ] || fail "data next to the program"
out=$("$prefix/bin/vorlo" info "$prefix/lib/vorlo/vorlo_data/demo.mod" 2>&1) || fail "info: $out"
grep -q "player: $prefix/bin/../lib/vorlo/vorlo_data/players/ProTracker" <<<"$out" || fail "player path: $out"
grep -q "^duration: 0:" <<<"$out" || fail "duration: $out"
# a data directory next to the program still wins
mkdir "$prefix/bin/vorlo_data"
out=$("$prefix/bin/vorlo" info "$prefix/lib/vorlo/vorlo_data/demo.mod" 2>&1) && fail "empty data next to it was not used: $out"
echo "installed and found its data"
