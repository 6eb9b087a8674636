#!/usr/bin/env bash
# Fidelity and speed figures of the TFMX plug-in against the reference player tfmx2wav (run as
# a black box): every subsong of every song file of a folder (the Turrican 2 songs of the
# shared test modules by default), rendered by both over min(seconds, the song's length) and
# compared with fidelity_check --compare (envelope correlation and level per side); then the
# lengths both give, and the time each takes for the first subsong of each file.
#
#   bench/tfmx_fidelity.sh [build directory] [seconds] [song folder]
#
# 77 when the reference player or the songs are missing.
set -uo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$src/build}" && pwd)
secs=${2:-30}
dir=${3:-$src/../shared/modules/survey/tfmx/Turrican_2}
ref=$src/../shared/refs/bin/tfmx2wav
[ -x "$ref" ] || { echo "tfmx_fidelity: no reference player at $ref"; exit 77; }
ls "$dir"/mdat.* >/dev/null 2>&1 || { echo "tfmx_fidelity: no songs in $dir"; exit 77; }
work=$build/tfmx_fidelity
mkdir -p "$work"
vorlo=$build/vorlo
for song in "$dir"/mdat.*; do
  name=$(basename "$song")
  last=$("$vorlo" info "$song" | sed -n 's/^subsongs: 0-//p')
  for s in $(seq 0 "${last:-0}"); do
    r=$work/$name.$s.ref.wav v=$work/$name.$s.vorlo.wav
    "$ref" "$song" "$r" "$secs" "$s" >/dev/null 2>&1
    "$vorlo" render --force --subsong "$s" --max-seconds $((secs + 2)) -o "$v" "$song" >/dev/null 2>&1
    len=$(python3 -c "import wave; w = wave.open('$v'); print(min($secs, w.getnframes() / w.getframerate()))")
    sox "$r" "$r.cut.wav" trim 0 "$len" 2>/dev/null
    sox "$v" "$v.cut.wav" trim 0 "$len" 2>/dev/null
    echo "$name $s: $("$build/fidelity_check" --compare "$r.cut.wav" "$v.cut.wav" | sed 's/^[^ ]* *//')"
  done
done
echo "lengths (reference / vorlo):"
for song in "$dir"/mdat.*; do
  name=$(basename "$song")
  last=$("$vorlo" info "$song" | sed -n 's/^subsongs: 0-//p')
  for s in $(seq 0 "${last:-0}"); do
    a=$("$ref" "$song" "$work/len.wav" 1 "$s" 2>&1 | sed -n 's/.*duration \([0-9]*\) ms.*/\1/p')
    b=$("$vorlo" render --force --subsong "$s" -o "$work/len.wav" "$song" 2>&1 | sed -n 's/.* \([0-9:.]*\) of audio.*/\1/p')
    echo "  $name $s: $(python3 -c "print('%d:%06.3f' % (${a:-0} // 60000, ${a:-0} % 60000 / 1000))") / $b"
  done
done
echo "render speed of subsong 0, whole song (x real time: reference / vorlo):"
for song in "$dir"/mdat.*; do
  name=$(basename "$song")
  a=$("$ref" "$song" "$work/len.wav" 1 0 2>&1 | sed -n 's/.*duration \([0-9]*\) ms.*/\1/p')
  t0=$(date +%s.%N); "$ref" "$song" "$work/speed.wav" $((a / 1000)) 0 >/dev/null 2>&1; t1=$(date +%s.%N)
  "$vorlo" render --force -o "$work/speed.wav" "$song" >/dev/null 2>&1; t2=$(date +%s.%N)
  python3 -c "a=$a/1000; print('  $name: %.0fx / %.0fx' % (a / ($t1 - $t0), a / ($t2 - $t1)))"
done
