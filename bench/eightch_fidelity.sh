#!/usr/bin/env bash
# Fidelity and speed figures of the eight-channel plug-ins (DigiBoosterPro, EightChannel) on
# the development files of the shared test data: each file's first SECONDS rendered by vorlo,
# xmprender (a current libxmp) and openmpt123 (Amiga resampler, A500 filter, full
# separation); fidelity_check --compare of vorlo against each reference and of the references
# against each other (envelope correlation and level ratio per side); the song lengths of
# vorlo info and both references; then the time of each renderer for the whole song.
#
#   bench/eightch_fidelity.sh [build directory] [seconds] [FILE...]
#
# Without files: the survey's DigiBooster and eight-channel files, and freedroid's "6CHN"
# starpaws.mod when the game's data is installed.
#
# 77 when a reference or the files are missing.
set -uo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$src/build}" && pwd)
secs=${2:-30}
refs=$src/../shared/refs/bin survey=$src/../shared/modules/survey work=$build/eightch_fidelity
for tool in xmprender openmpt123-new; do
  [ -x "$refs/$tool" ] || { echo "eightch_fidelity: $refs/$tool not found"; exit 77; }
done
command -v sox >/dev/null || { echo "eightch_fidelity: sox not installed"; exit 77; }
mkdir -p "$work"
files=("${@:3}")
if [ ${#files[@]} = 0 ]; then
  files=("$survey"/digibooster/* "$survey"/eight-channel/*)
  starpaws=/usr/share/games/freedroid/sound/starpaws.mod
  [ -e "$starpaws" ] && files+=("$starpaws")
fi
[ -e "${files[0]}" ] || { echo "eightch_fidelity: no files in $survey"; exit 77; }

# the reference renderers (openmpt_render)
. "$src/bench/refs_render.sh"
openmpt() { openmpt_render "$1" "$2" "$3" "$work"; }
xmp() {  # file, seconds, output wav
  "$refs/xmprender" -t "$2" -o "$3" "$1" >/dev/null 2>&1
}
seconds_of() { "$build/vorlo" info "$1" | sed -n 's/^duration: \([0-9]*\):\([0-9.]*\)$/\1 \2/p' | awk '{print $1 * 60 + $2}'; }
cmp() { "$build/fidelity_check" --compare "$1" "$2" 2>&1 | sed 's/^[^ ]* *//'; }
now() { date +%s.%N; }

for f in "${files[@]}"; do
  n=$(basename "$f")
  v=$work/v.wav x=$work/x.wav o=$work/o.wav
  rm -f "$v" "$x" "$o"
  echo "== $n"
  "$build/vorlo" auto-wav "$f" "$v" "$secs" >/dev/null 2>&1 || { echo "   vorlo: refused or failed"; continue; }
  xmp "$f" "$secs" "$x"
  openmpt "$f" "$secs" "$o"
  echo "   vorlo-xmp:     $(cmp "$v" "$x")"
  echo "   vorlo-openmpt: $(cmp "$v" "$o")"
  echo "   xmp-openmpt:   $(cmp "$x" "$o")"
  len=$(seconds_of "$f")
  xlen=$("$refs/xmprender" -i "$f" | sed -n 's/^duration: //p')
  olen=$("$refs/openmpt123-new" --info "$f" 2>/dev/null | sed -n 's/^Duration\.*: //p')
  echo "   length: vorlo $len s, xmp $xlen s, openmpt $olen"
  a=$(now); "$build/vorlo" render --force -o "$v" "$f" >/dev/null 2>&1; b=$(now)
  xmp "$f" "$(awk -v l="$len" 'BEGIN { printf "%d", l + 1 }')" "$x"; c=$(now)
  openmpt "$f" 0 "$o"; d=$(now)
  awk -v l="$len" -v a="$a" -v b="$b" -v c="$c" -v d="$d" \
    'BEGIN { v = b - a; t = c - b; o = d - c; printf "   speed, %.1f s of song: vorlo %.2f s (%.0fx), xmp %.2f s (%.0fx), openmpt123 %.2f s (%.0fx, with its FLAC file)\n", l, v, l / v, t, l / t, o, l / o }'
done
