#!/usr/bin/env bash
# The per-file table of the MED collection: every file of the shared survey's med/ and
# containers/ folders rendered for SECONDS by vorlo, libxmp 4.7.1 (xmprender, Paula mixer, full
# separation) and openmpt123 0.9 (Amiga resampler, A500 filter, full separation), with the
# song lengths of all three, the references' agreement with each other and vorlo's envelope
# correlation and level ratio per side against the reference that is judged: the better of
# the two where they agree at >= 0.95 on both sides (goal: r >= 0.95 and levels within 15 %),
# libxmp otherwise (goal: r >= 0.9). openmpt123 mixes these songs at half Paula's level, so its
# level ratios count halved. The last line of a file says which goal it misses.
#
#   bench/med_survey.sh [build directory] [seconds] [FILE...]
#
# Without FILEs it takes every file of survey/med and survey/containers. Prints one block of
# lines a file and a closing count; the renders stay in BUILD/med_survey.
set -uo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$src/build}" && pwd)
secs=${2:-30}
shift 2 2>/dev/null || shift $#
refs=$src/../shared/refs/bin
work=$build/med_survey
mkdir -p "$work"
for tool in "$refs/xmprender" "$refs/openmpt123-new" sox; do
  command -v "$tool" >/dev/null || { echo "med_survey: $tool not found"; exit 77; }
done
files=("$@")
if [ ${#files[@]} = 0 ]; then
  for f in "$src/../shared/modules/survey/med/"* "$src/../shared/modules/survey/containers/"*; do
    [ -f "$f" ] && files+=("$f")
  done
fi

# one file: renders, lengths and figures into $work/NAME.row
survey_one() {
  local song=$1 n d
  n=$(basename "$song" | tr ' ' '_')
  d=$work/$n.d
  rm -rf "$d"; mkdir -p "$d"
  local v=$d/vorlo.wav x=$d/xmp.wav o=$d/mpt.wav
  "$build/vorlo" auto-wav "$song" "$v" "$secs" >/dev/null 2>"$d/vorlo.log" || rm -f "$v"
  "$refs/xmprender" -A -P 100 -t "$secs" -o "$x" "$song" >/dev/null 2>&1 || rm -f "$x"
  cp "$song" "$d/src"
  "$refs/openmpt123-new" --render --samplerate 48000 --stereo 200 --ctl render.resampler.emulate_amiga=1 \
    --ctl render.resampler.emulate_amiga_type=a500 --output-type flac --end-time "$secs" --force \
    "$d/src" >/dev/null 2>&1 && sox "$d/src.flac" -b 16 "$o" trim 0 "$secs" 2>/dev/null
  # openmpt123 writes a header alone for a file it cannot load
  [ -f "$o" ] && [ "$(stat -c %s "$o")" -le 1024 ] && rm -f "$o"
  local lv lx lo
  lv=$("$build/vorlo" info "$song" 2>/dev/null | sed -n 's/^duration: \([0-9]*\):\([0-9.]*\)$/\1 \2/p' | awk '{printf "%.2f", $1 * 60 + $2}')
  lx=$("$refs/xmprender" -i "$song" 2>/dev/null | sed -n 's/^duration: //p')
  lo=$("$refs/openmpt123-new" --info "$d/src" 2>/dev/null | sed -n 's/^Duration\.*: \([0-9]*\):\([0-9.]*\).*/\1 \2/p' | awk '{printf "%.2f", $1 * 60 + $2}')
  cmpf() { [ -f "$1" ] && [ -f "$2" ] && "$build/fidelity_check" --compare "$1" "$2" 2>&1 | sed 's/^[^ ]* *//'; }
  {
    echo "== $(basename "$song")   length vorlo ${lv:--} xmp ${lx:--} openmpt ${lo:--}"
    echo "   xmp/openmpt    $(cmpf "$x" "$o")"
    echo "   vorlo/xmp      $(cmpf "$v" "$x")"
    echo "   vorlo/openmpt  $(cmpf "$v" "$o")"
  } >"$d/row"
}
export -f survey_one
export build refs work secs
printf '%s\0' "${files[@]}" | xargs -0 -n1 -P4 bash -c 'survey_one "$0"'

# the verdict from the figures: r and level of each side, the references' agreement
awk_verdict='
function side(line, s,   a, i, n, q) {  # r and x of side s ("L" or "R") of a compare line
  n = split(line, a, " ")
  for (i = 1; i <= n; i++) if (a[i] == s) { r[s] = substr(a[i + 1], 3) + 0
    for (; i <= n; i++) {
      if (a[i] ~ /^rms=/) { split(substr(a[i], 5), q, "/"); quiet = q[1] < 0.0005 && q[2] < 0.0005 }
      if (a[i] ~ /^\(x/) { x[s] = substr(a[i], 3) + 0; break }
    }
    # a side silent in both renders agrees
    if (quiet) { r[s] = 1; x[s] = 1 }
    return 1 }
  return 0
}
function fig(line, which) {
  delete r; delete x
  if (!side(line, "L") || !side(line, "R")) { ok[which] = 0; return }
  ok[which] = 1; rl[which] = r["L"]; rr[which] = r["R"]; xl[which] = x["L"]; xr[which] = x["R"]
}
/^== / { head = $0; delete ok; split(substr($0, index($0, "   length ") + 10), l, " ")
  lv = l[2]; lx = l[4]; lo = l[6] }
/xmp\/openmpt/ { fig($0, "ref") }
/vorlo\/xmp/ { fig($0, "x") }
/vorlo\/openmpt/ { fig($0, "o")
  print head; print ref_line; print x_line; print $0
  miss = ""
  if (!ok["x"] && !ok["o"]) { miss = " no comparison"; goal = "no reference reads it" }
  else {
    agree = ok["ref"] && rl["ref"] >= 0.95 && rr["ref"] >= 0.95
    if (agree) {
      j = (ok["o"] && (!ok["x"] || (rl["o"] < rr["o"] ? rl["o"] : rr["o"]) > (rl["x"] < rr["x"] ? rl["x"] : rr["x"]))) ? "o" : "x"
      if (rl[j] < 0.95 || rr[j] < 0.95) miss = miss " r<0.95"
      # openmpt123 mixes MED songs at half the level of Paula and of libxmp Paula mixer
      if (j == "o") { xl[j] /= 2; xr[j] /= 2 }
      if (xl[j] < 0.85 || xl[j] > 1.15 || xr[j] < 0.85 || xr[j] > 1.15) miss = miss " level"
      goal = "agree, judged against " (j == "o" ? "openmpt" : "xmp")
    } else {
      goal = "disagree, judged against xmp"
      if (!ok["x"] || rl["x"] < 0.9 || rr["x"] < 0.9) miss = miss " r<0.9"
    }
  }
  if (lx != "-" && lv != "-" && (lv - lx > 0.5 || lx - lv > 0.5)) miss = miss " length"
  if (lv == "-") miss = miss " refused"
  printf "   %s: %s\n", goal, miss == "" ? "meets the goal" : "MISSES:" miss
  total++; if (miss != "") missed++
}
/xmp\/openmpt/ { ref_line = $0 }
/vorlo\/xmp/ { x_line = $0 }
END { printf "med_survey: %d files, %d miss the goal\n", total, missed }
'
for f in "${files[@]}"; do cat "$work/$(basename "$f" | tr ' ' '_').d/row"; done | awk "$awk_verdict"
