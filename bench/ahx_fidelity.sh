#!/usr/bin/env bash
# Fidelity and speed figures of the AHX/HVL plug-in against the reference player hvl2wav (run as
# a black box): every song of a folder (the shared survey's AHX and HVL songs by default),
# rendered by both over the first seconds (hvl2wav with the full Paula stereo, -x4) and compared
# with fidelity_check --compare (envelope correlation and level per side); then the lengths
# both give, and the render speed of each over the whole song.
#
#   bench/ahx_fidelity.sh [build directory] [seconds] [song folder]
#
# 77 when the reference player or the songs are missing.
set -uo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$src/build}" && pwd)
secs=${2:-30}
dir=${3:-$src/../shared/modules/survey/ahx}
ref=$src/../shared/refs/bin/hvl2wav
[ -x "$ref" ] || { echo "ahx_fidelity: no reference player at $ref"; exit 77; }
ls "$dir"/*.hvl "$dir"/*.ahx >/dev/null 2>&1 || { echo "ahx_fidelity: no songs in $dir"; exit 77; }
work=$build/ahx_fidelity
mkdir -p "$work"
vorlo=$build/vorlo
songs=$(ls "$dir"/*.ahx "$dir"/*.hvl 2>/dev/null)
for song in $songs; do
  name=$(basename "$song")
  r=$work/$name.ref.wav v=$work/$name.vorlo.wav
  "$ref" -f48000 -t0:"$secs" -x4 -o"$r" "$song" >/dev/null 2>&1
  # vorlo fades the last second before its cap: render past the window, compare the window
  "$vorlo" render --force --max-seconds $((secs + 2)) -o "$v" "$song" >/dev/null 2>&1
  sox "$v" "$v.cut.wav" trim 0 "$secs" 2>/dev/null && mv "$v.cut.wav" "$v"
  echo "$name: $("$build/fidelity_check" --compare "$r" "$v" | sed 's/^[^ ]* *//')"
done
echo "lengths and render speed of the whole song (reference / vorlo):"
for song in $songs; do
  name=$(basename "$song")
  t0=$(date +%s.%N); "$ref" -f48000 -x4 -o"$work/len.ref.wav" "$song" >/dev/null 2>&1; t1=$(date +%s.%N)
  "$vorlo" render --force -o "$work/len.vorlo.wav" "$song" >/dev/null 2>&1; t2=$(date +%s.%N)
  python3 - "$work/len.ref.wav" "$work/len.vorlo.wav" "$t0" "$t1" "$t2" "$name" <<'PY'
import sys, wave
a = wave.open(sys.argv[1]); b = wave.open(sys.argv[2])
la = a.getnframes() / a.getframerate(); lb = b.getnframes() / b.getframerate()
t0, t1, t2 = map(float, sys.argv[3:6])
print('  %s: %.3f s / %.3f s, %.0fx / %.0fx' % (sys.argv[6], la, lb, la / (t1 - t0), lb / (t2 - t1)))
PY
done
