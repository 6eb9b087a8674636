#!/usr/bin/env bash
# Fidelity figures of the MED plug-in: renders the generated fixtures (MMD0-MMD2 and a MED 2.00
# song file) and the MED files of the
# shared test modules with vorlo, `xmp -A -p 100` (Paula mixer, channels hard left and right)
# and openmpt123 (Amiga resampler, full separation), and
# prints the envelope correlation and level ratio of each pair (vorlo-xmp, vorlo-openmpt,
# xmp-openmpt) from fidelity_check --compare.
#
#   bench/med_fidelity.sh [build directory] [seconds] [--check]
#
# --check: only the effects fixture against xmp, with fidelity_check's exit status (the test
# fidelity_med runs it); 77 when a reference renderer is missing.
set -uo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$src/build}" && pwd)
secs=${2:-30}
check=0
[ "${3:-}" = "--check" ] && check=1
work=$build/med_fidelity
mkdir -p "$work"
tools="xmp python3"
[ "$check" = 1 ] || tools="$tools openmpt123"
for tool in $tools; do
  command -v $tool >/dev/null || { echo "med_fidelity: $tool not installed"; exit 77; }
done

mods=()
for f in mmd0 mmd1 mmd2; do
  python3 "$src/scripts/make_med.py" --demo --format $f --seq 0,0,0,0 "$work/fixture_$f.med"
  mods+=("$work/fixture_$f.med")
done
python3 "$src/scripts/make_med.py" --demo --tracks 8 --flags 0x40 --seq 0,0,0,0,0,0,0,0 "$work/fixture_8tracks.med"
mods+=("$work/fixture_8tracks.med")
# eight tracks of sampled instruments only (openmpt123 plays no synthetic programs)
cells=()
for t in 0 1 2 3 4 5 6 7; do
  for l in 0 16 32 48; do
    n=$(( (t * 5 + l / 16 * 2) % 24 + 13 ))
    cells+=(--cell "$(( l + t ))":$t:$n:$(( t % 3 == 2 ? 2 : (t % 2 ? 5 : 1) )):C:$(( 40 + t * 3 )))
  done
done
python3 "$src/scripts/make_med.py" --tracks 8 --flags 0x40 --seq 0,0,0,0,0,0,0,0 "${cells[@]}" \
  "$work/fixture_8tracks_sampled.med"
mods+=("$work/fixture_8tracks_sampled.med")
# sampled instruments and effects: volume slides and sets, vibrato, portamento, arpeggio,
# pitch slides, retrigger, fine volume slides; then the same with a tremolo
fx=(--cell 0:0:C-2:1:0:0 --cell 8:0:---:0:D:02 --cell 16:0:E-2:5:4:48 --cell 24:0:G-2:5:3:04
    --cell 32:0:C-3:1:0:47 --cell 40:0:C-2:5:1:02 --cell 48:0:A-2:1:1F:02 --cell 56:0:C-2:2:C:30
    --cell 0:1:C-1:5:0:0 --cell 16:1:G-1:2:0:0 --cell 24:1:D-2:1:C:20 --cell 40:1:C-2:2:0:0
    --cell 48:1:A#1:1:D:01)
python3 "$src/scripts/make_med.py" --format mmd1 --seq 0,0,0,0 "${fx[@]}" --cell 32:1:G-1:5:1A:04 \
  "$work/fixture_effects.med"
trem=(--cell 32:1:G-1:5:C:30)
for l in 33 34 35 36 37 38 39; do trem+=(--cell $l:1:---:0:7:48); done
python3 "$src/scripts/make_med.py" --format mmd1 --seq 0,0,0,0 "${fx[@]}" "${trem[@]}" \
  "$work/fixture_tremolo.med"
if [ "$check" = 1 ]; then
  # the test: the effects fixture, where the two references agree, against xmp
  m=$work/fixture_effects.med
  "$build/vorlo" auto-wav "$m" "$m.vorlo.wav" "$secs" >/dev/null 2>"$m.vorlo.log" || exit 1
  xmp -A -p 100 -f 48000 -t "$secs" -o "$m.xmp.wav" "$m" >/dev/null 2>&1 || exit 1
  exec "$build/fidelity_check" --compare "$m.vorlo.wav" "$m.xmp.wav"
fi
mods+=("$work/fixture_effects.med" "$work/fixture_tremolo.med")
# a MED 2.00 song file of sampled instruments and that version's commands (3 vibrato, E filter)
python3 "$src/scripts/make_med.py" --format med3 --seq 0,0 --cell 0:0:C-2:2:0:0 --cell 8:0:---:0:D:02 \
  --cell 16:0:E-2:5:0:0 --cell 17:0:---:0:3:04 --cell 32:0:C-3:1:0:47 --cell 48:0:A-2:2:E:01 \
  --cell 0:1:C-2:1:0:0 --cell 24:1:D-2:1:C:20 --cell 50:1:C-2:2:F:03 --cell 56:1:C-2:1:F:F1 \
  --cell 60:1:C-2:1:1:02 "$work/fixture_med3.med"
mods+=("$work/fixture_med3.med")
for f in "$src/../shared/modules/"*.med; do
  [ -f "$f" ] && cp "$f" "$work/" && mods+=("$work/$(basename "$f")")
done

cmp() { "$build/fidelity_check" --compare "$1" "$2" 2>&1 | sed "s|^$work/||"; }
for m in "${mods[@]}"; do
  n=$(basename "$m")
  echo "== $n"
  rm -f "$m".*.wav
  "$build/vorlo" auto-wav "$m" "$m.vorlo.wav" "$secs" >/dev/null 2>"$m.vorlo.log" || echo "   vorlo: refused or failed"
  xmp -A -p 100 -f 48000 -t "$secs" -o "$m.xmp.wav" "$m" >/dev/null 2>&1 || echo "   xmp: failed"
  openmpt123 --quiet --force --render --output-type wav --samplerate 48000 --stereo 200 \
    --end-time "$secs" --repeat -1 --ctl render.resampler.emulate_amiga=1 \
    --ctl render.resampler.emulate_amiga_type=a500 "$m" >/dev/null 2>&1 && mv "$m.wav" "$m.mpt.wav" \
    || echo "   openmpt123: does not read it"
  # openmpt123 writes a header alone for files it cannot load
  if [ -f "$m.mpt.wav" ] && [ "$(stat -c %s "$m.mpt.wav")" -le 1024 ]; then
    rm -f "$m.mpt.wav"; echo "   openmpt123: does not read it"
  fi
  [ -f "$m.vorlo.wav" ] && [ -f "$m.xmp.wav" ] && { echo -n "   vorlo/xmp      "; cmp "$m.vorlo.wav" "$m.xmp.wav"; }
  [ -f "$m.vorlo.wav" ] && [ -f "$m.mpt.wav" ] && { echo -n "   vorlo/openmpt  "; cmp "$m.vorlo.wav" "$m.mpt.wav"; }
  [ -f "$m.xmp.wav" ] && [ -f "$m.mpt.wav" ] && { echo -n "   xmp/openmpt    "; cmp "$m.xmp.wav" "$m.mpt.wav"; }
done
exit 0
