#!/usr/bin/env bash
# End-to-end rendering speed side by side with two other Amiga module renderers, on the
# same files, for the same duration, one after the other on one core: vorlo auto-wav,
# openmpt123 with its Amiga resampler emulation (A500) and xmp with its Paula mixer
# (-A), each writing a 48 kHz 16-bit WAV file. Prints the CPU seconds (user + system,
# the best of several runs) and the multiple of real time of each, and how many times
# faster than each peer vorlo is ("x mpt", "x xmp").
#
#   bench/peers.sh [-v vorlo] [-b vorlo-before] [-s seconds] [-c core] [-r runs] [module...]
#   bench/peers.sh -a [-v vorlo] [-b vorlo-before] [-s seconds] [-c cores] [-r runs] [module...]
#
# Defaults: build/vorlo, 120 s, core 2, 3 runs, every module in
# /usr/share/games/tecnoballz/musics. With -b, a second vorlo binary (for example a
# build of an earlier commit, with its vorlo_data beside it) is measured in the same
# rounds. Status 77 when a peer is not installed.
#
# With -a, the whole comparison in one report: the machine and its load (before and after),
# every module of tecnoballz-data and freedroid-data by default, each also rendered by
# openmpt123 and xmp without their Amiga emulation ("plain"), whether xmp -A really used
# its Paula mixer (its render differs from its plain one), vorlo's CPU as a multiple of
# xmp -A's, the median multiple of real time; then mixer_bench (four channels, clipping)
# and cpu_bench from the build beside vorlo, and the formats that mix more than four
# voices or are not MODs (an 8-track MED song from scripts/make_med.py, HVL/AHX, TFMX,
# DigiBooster, 8-channel MODs) against their reference renderers in ../shared/refs/bin.
# -c takes any list taskset takes, e.g. -c 0,1 for two cores.
set -euo pipefail
cd "$(dirname "$0")/.."

vorlo=build/vorlo
before=""
seconds=120
core=2
runs=3
all=0
while getopts "av:b:s:c:r:" opt; do
  case $opt in
    a) all=1 ;;
    v) vorlo=$OPTARG ;;
    b) before=$OPTARG ;;
    s) seconds=$OPTARG ;;
    c) core=$OPTARG ;;
    r) runs=$OPTARG ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
modules=("$@")
if [ ${#modules[@]} -eq 0 ]; then
  modules=(/usr/share/games/tecnoballz/musics/*.mod)
  if [ $all -eq 1 ]; then
    for m in /usr/share/games/freedroid/sound/*.mod; do [ -r "$m" ] && modules+=("$m"); done
  fi
fi
for tool in openmpt123 xmp taskset; do
  if ! command -v $tool >/dev/null; then
    echo "peers: $tool is not installed" >&2
    exit 77
  fi
done
for m in "${modules[@]}"; do
  if [ ! -r "$m" ]; then
    echo "peers: cannot read $m" >&2
    exit 77
  fi
done
if [ ! -x "$vorlo" ]; then
  echo "peers: cannot run $vorlo" >&2
  exit 1
fi

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# CPU seconds of one render; the output file must hold the requested duration.
measure() {
  local name=$1
  shift
  local t
  TIMEFORMAT='%U %S'
  if ! t=$( { time taskset -c "$core" "$@" >/dev/null 2>&1; } 2>&1 ); then
    echo "fail"
    return
  fi
  local bytes
  bytes=$(stat -c %s "$out/$name.wav" 2>/dev/null || echo 0)
  # at least the duration, allowing for 44 header bytes and a peer that stops a few
  # milliseconds early
  if [ "$bytes" -lt $((seconds * 48000 * 4 * 999 / 1000)) ]; then
    echo "short"
    return
  fi
  awk -v t="$t" 'BEGIN { split(t, a, " "); printf "%.3f", a[1] + a[2] }'
}

render_vorlo() { measure "$1" "$2" auto-wav "$3" "$out/$1.wav" "$seconds"; }
render_mpt() {
  measure mpt openmpt123 --batch --repeat -1 --end-time "$seconds" --samplerate 48000 --no-float \
    --ctl render.resampler.emulate_amiga=1 --ctl render.resampler.emulate_amiga_type=a500 \
    -q --force -o "$out/mpt.wav" "$1"
}
render_xmp() { measure xmp xmp -A -l -t "$seconds" -f 48000 -q -o "$out/xmp.wav" "$1"; }

best() {  # best of two figures, where a failure loses
  awk -v a="$1" -v b="$2" 'BEGIN {
    if (a !~ /^[0-9.]+$/) { print b; exit }
    if (b !~ /^[0-9.]+$/) { print a; exit }
    print (a + 0 < b + 0) ? a : b }'
}
speed() { awk -v t="$1" -v s="$seconds" 'BEGIN { if (t ~ /^[0-9.]+$/ && t > 0) printf "%.0fx", s / t; else print "-" }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a ~ /^[0-9.]+$/ && b ~ /^[0-9.]+$/ && a > 0) printf "%.2f", b / a; else print "-" }'; }

if [ $all -eq 0 ]; then
echo "peers: $seconds s per render, core $core, best of $runs runs, CPU seconds (user + system)"
header="module                          vorlo          "
[ -n "$before" ] && header+="before         "
header+="openmpt123 A500  xmp -A         x mpt     x xmp"
echo "$header"
for m in "${modules[@]}"; do
  v="" b="" o="" x=""
  for ((i = 0; i < runs; i++)); do
    v=$(best "$v" "$(render_vorlo vorlo "$vorlo" "$m")")
    [ -n "$before" ] && b=$(best "$b" "$(render_vorlo before "$before" "$m")")
    o=$(best "$o" "$(render_mpt "$m")")
    x=$(best "$x" "$(render_xmp "$m")")
  done
  line=$(printf "%-31s %6s %-7s" "$(basename "$m")" "$v" "$(speed "$v")")
  [ -n "$before" ] && line+=$(printf " %6s %-7s" "$b" "$(speed "$b")")
  line+=$(printf " %6s %-9s %6s %-7s %9s %9s" "$o" "$(speed "$o")" "$x" "$(speed "$x")" \
    "$(ratio "$v" "$o")" "$(ratio "$v" "$x")")
  echo "$line"
done
exit 0
fi

# ---- the whole report (-a) ----
render_mpt_plain() {
  measure mptp openmpt123 --batch --repeat -1 --end-time "$seconds" --samplerate 48000 --no-float \
    -q --force -o "$out/mptp.wav" "$1"
}
render_xmp_plain() { measure xmpp xmp -l -t "$seconds" -f 48000 -q -o "$out/xmpp.wav" "$1"; }
load() { cut -d' ' -f1-3 /proc/loadavg; }
median() { sort -g | awk '{v[NR] = $1} END { if (NR) print v[int((NR + 1) / 2)]; else print "-" }'; }

echo "peers: $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores ($(sed -n 's/^model name[^:]*: //p' /proc/cpuinfo | head -1)), load $(load) (1, 5, 15 min)"
echo "peers: $seconds s per render, cores $core, best of $runs runs, CPU seconds (user + system)"
header="module                          vorlo          "
[ -n "$before" ] && header+="before         "
header+="mpt A500         mpt plain        xmp -A           xmp plain        Paula  /xmp-A"
echo "$header"
speeds=()
worst="" worst_name=""
for m in "${modules[@]}"; do
  v="" b="" o="" op="" x="" xp=""
  for ((i = 0; i < runs; i++)); do
    v=$(best "$v" "$(render_vorlo vorlo "$vorlo" "$m")")
    [ -n "$before" ] && b=$(best "$b" "$(render_vorlo before "$before" "$m")")
    o=$(best "$o" "$(render_mpt "$m")")
    op=$(best "$op" "$(render_mpt_plain "$m")")
    x=$(best "$x" "$(render_xmp "$m")")
    xp=$(best "$xp" "$(render_xmp_plain "$m")")
  done
  # xmp -A falls back to its ordinary mixer for some files: then both renders are the same
  paula="-"
  if [ -s "$out/xmp.wav" ] && [ -s "$out/xmpp.wav" ]; then
    if cmp -s "$out/xmp.wav" "$out/xmpp.wav"; then paula=no; else paula=yes; fi
  fi
  of_xmp=$(ratio "$x" "$v")
  line=$(printf "%-31s %6s %-7s" "$(basename "$m")" "$v" "$(speed "$v")")
  [ -n "$before" ] && line+=$(printf " %6s %-7s" "$b" "$(speed "$b")")
  line+=$(printf " %6s %-9s %6s %-9s %6s %-9s %6s %-9s %-6s %6s" "$o" "$(speed "$o")" \
    "$op" "$(speed "$op")" "$x" "$(speed "$x")" "$xp" "$(speed "$xp")" "$paula" "$of_xmp")
  echo "$line"
  [[ $v =~ ^[0-9.]+$ ]] && speeds+=("$(awk -v t="$v" -v s="$seconds" 'BEGIN { printf "%.1f", s / t }')")
  if [ "$paula" = yes ] && [[ $of_xmp =~ ^[0-9.]+$ ]]; then
    if [ -z "$worst" ] || awk -v a="$of_xmp" -v b="$worst" 'BEGIN { exit !(a > b) }'; then
      worst=$of_xmp worst_name=$(basename "$m")
    fi
  fi
done
echo "vorlo: median $(printf '%s\n' "${speeds[@]}" | median)x real time over ${#speeds[@]} modules;" \
  "largest CPU against xmp -A where it runs its Paula mixer: ${worst:--}x (${worst_name:--})"
echo "load after the modules: $(load)"

# The mixer alone and the 68000 alone, from the benchmarks built beside vorlo.
benchdir=$(dirname "$vorlo")/bench
bench_lines() {  # name and the figures of each benchmark line of Google Benchmark output
  awk '/^BM_/ { line = $1; for (i = 2; i <= NF; i++) if ($i ~ /=/) line = line " " $i; print "  " line }'
}
if [ -x "$benchdir/mixer_bench" ]; then
  echo "mixer_bench (Paula mixer alone):"
  taskset -c "$core" "$benchdir/mixer_bench" --benchmark_min_time=1 \
    --benchmark_filter='BM_mixer_four_channels/|BM_mixer_clipping|BM_mixer_silence|BM_mixer_one_side' 2>/dev/null | bench_lines
else
  echo "mixer_bench: not built ($benchdir/mixer_bench)"
fi
if [ -x "$benchdir/cpu_bench" ]; then
  echo "cpu_bench (68000 core):"
  taskset -c "$core" "$benchdir/cpu_bench" 2>/dev/null | bench_lines
else
  echo "cpu_bench: not built ($benchdir/cpu_bench)"
fi
echo "load after the benchmarks: $(load)"

# Formats with more voices or their own replays, beside their references.
refs=../shared/refs/bin
others=()  # "file|reference" pairs
mkdir -p "$out/make_med"
if python3 scripts/make_med.py --demo --tracks 8 --flags 0x40 "$out/make_med/demo8.med" >/dev/null 2>&1; then
  others+=("$out/make_med/demo8.med|xmprender" "$out/make_med/demo8.med|openmpt123")
fi
# the eight-channel fixtures that the plug-ins mix on the 68000: Oktalyzer and DigiBooster
if python3 scripts/make_okta.py --demo "$out/make_med/demo.okta" >/dev/null 2>&1; then
  others+=("$out/make_med/demo.okta|xmprender" "$out/make_med/demo.okta|openmpt123")
fi
if python3 scripts/make_digi.py --demo "$out/make_med/demo.digi" >/dev/null 2>&1; then
  others+=("$out/make_med/demo.digi|xmprender" "$out/make_med/demo.digi|openmpt123")
fi
for f in ../shared/modules/survey/ahx/*.hvl ../shared/modules/survey/ahx/*.ahx; do
  [ -r "$f" ] && others+=("$f|hvl2wav")
done
for f in ../shared/modules/survey/tfmx/*/mdat.*; do
  [ -r "$f" ] && others+=("$f|tfmx2wav")
done
for f in ../shared/modules/survey/digibooster/* ../shared/modules/survey/eight-channel/*; do
  [ -r "$f" ] && others+=("$f|xmprender" "$f|openmpt123")
done
render_ref() {
  case $2 in
    xmprender) measure ref "$refs/xmprender" -A -P 100 -t "$seconds" -o "$out/ref.wav" "$1" ;;
    openmpt123) measure ref openmpt123 --batch --repeat -1 --end-time "$seconds" --samplerate 48000 \
      --no-float -q --force -o "$out/ref.wav" "$1" ;;
    hvl2wav) measure ref "$refs/hvl2wav" -f48000 -t0:"$seconds" -x4 -o"$out/ref.wav" "$1" ;;
    tfmx2wav) measure ref "$refs/tfmx2wav" "$1" "$out/ref.wav" "$seconds" ;;
  esac
}
if [ ${#others[@]} -gt 0 ]; then
  echo "other formats ('short': the song ended before $seconds s; 'fail': it did not play):"
  printf "%-44s %-16s %-16s %s\n" "file" "vorlo" "reference" "vorlo/reference CPU"
  last=""
  for pair in "${others[@]}"; do
    f=${pair%|*} ref=${pair#*|}
    v="" r=""
    for ((i = 0; i < runs; i++)); do
      [ "$f" != "$last" ] && v=$(best "$v" "$(render_vorlo vorlo "$vorlo" "$f")")
      r=$(best "$r" "$(render_ref "$f" "$ref")")
    done
    [ "$f" != "$last" ] && fv=$v
    last=$f
    name=$(basename "$(dirname "$f")")/$(basename "$f")
    [ ${#name} -gt 44 ] && name=${name:0:41}...
    printf "%-44s %6s %-9s %6s %-9s %s\n" "$name" "$fv" "$(speed "$fv")" "$r" "$(speed "$r") $ref" \
      "$(ratio "$r" "$fv")"
  done
fi
echo "load at the end: $(load)"
