#!/usr/bin/env bash
# Fidelity and speed figures of the Future Composer plug-in on the development songs of the
# shared test data: each song's first SECONDS rendered by vorlo, tfmx2wav (full separation)
# and openmpt123 0.9 (Amiga resampler, A500 filter, full separation); fidelity_check --compare
# of vorlo against each reference and of the references against each other (envelope
# correlation and level ratio per side), then the time of each renderer for the whole song.
#
#   bench/fc_fidelity.sh [build directory] [seconds] [--check]
#
# --check: the figures against tfmx2wav only, no timing; fails (status 1) when a side's
# envelope correlation is below 0.95 or its level is off by more than 10 %; 77 when the
# references or the songs are missing (the test fidelity_fc runs it).
set -uo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$src/build}" && pwd)
secs=${2:-30}
case "${3:-}" in --check) check=1 ;; *) check=0 ;; esac
refs=$src/../shared/refs/bin
songs=$src/../shared/modules/survey/futurecomposer
work=$build/fc_fidelity
mkdir -p "$work"
for tool in "$refs/tfmx2wav" "$refs/openmpt123-new" sox; do
  command -v "$tool" >/dev/null || { echo "fc_fidelity: $tool not found"; exit 77; }
done
ls "$songs"/* >/dev/null 2>&1 || { echo "fc_fidelity: no songs in $songs"; exit 77; }

# the reference renderers (openmpt_render)
. "$src/bench/refs_render.sh"
openmpt() { openmpt_render "$1" "$2" "$3" "$work"; }
seconds_of() { "$build/vorlo" info "$1" | sed -n 's/^duration: \([0-9]*\):\([0-9.]*\)$/\1 \2/p' | awk '{print $1 * 60 + $2}'; }
now() { date +%s.%N; }

status=0
for song in "$songs"/*; do
  n=$(basename "$song")
  v=$work/v.wav t=$work/t.wav o=$work/o.wav
  rm -f "$v" "$t" "$o"
  "$build/vorlo" auto-wav "$song" "$v" "$secs" >/dev/null 2>&1 || { echo "$n: vorlo failed"; status=1; continue; }
  "$refs/tfmx2wav" "$song" "$t" "$secs" 0 100 >/dev/null 2>&1
  vt=$("$build/fidelity_check" --compare "$v" "$t" 2>&1 | sed 's/^[^ ]* *//')
  if [ "$check" = 1 ]; then
    echo "$n: vorlo-tfmx2wav $vt"
    echo "$vt" | awk '{ for (i = 1; i <= NF; i++) {
        if ($i ~ /^r=/) { r = substr($i, 3) + 0; if (r < 0.95) bad = 1 }
        if ($i ~ /^\(x/) { x = substr($i, 3) + 0; if (x < 0.9 || x > 1.1) bad = 1 } }
      exit bad }' || status=1
    continue
  fi
  openmpt "$song" "$secs" "$o"
  echo "== $n"
  echo "   vorlo-tfmx2wav:   $vt"
  echo "   vorlo-openmpt:    $("$build/fidelity_check" --compare "$v" "$o" 2>&1 | sed 's/^[^ ]* *//')"
  echo "   tfmx2wav-openmpt: $("$build/fidelity_check" --compare "$t" "$o" 2>&1 | sed 's/^[^ ]* *//')"
  len=$(seconds_of "$song")
  a=$(now); "$build/vorlo" render --force -o "$v" "$song" >/dev/null 2>&1; b=$(now)
  "$refs/tfmx2wav" "$song" "$t" "$len" 0 100 >/dev/null 2>&1; c=$(now)
  openmpt "$song" 0 "$o"; d=$(now)
  awk -v l="$len" -v a="$a" -v b="$b" -v c="$c" -v d="$d" \
    'BEGIN { v = b - a; t = c - b; o = d - c; printf "   speed, %.1f s of song: vorlo %.2f s (%.0fx), tfmx2wav %.2f s (%.0fx), openmpt123 %.2f s (%.0fx, with its FLAC file)\n", l, v, l / v, t, l / t, o, l / o }'
done
exit $status
