#!/usr/bin/env bash
# End-to-end rendering speed side by side with two other Amiga module renderers, on the
# same files, for the same duration, one after the other on one core: vorlo auto-wav,
# openmpt123 with its Amiga resampler emulation (A500) and xmp with its Paula mixer
# (-A), each writing a 48 kHz 16-bit WAV file. Prints the CPU seconds (user + system,
# the best of several runs) and the multiple of real time of each, and how many times
# faster than each peer vorlo is ("x mpt", "x xmp").
#
#   bench/peers.sh [-v vorlo] [-b vorlo-before] [-s seconds] [-c core] [-r runs] [module...]
#
# Defaults: build/vorlo, 120 s, core 2, 3 runs, every module in
# /usr/share/games/tecnoballz/musics. With -b, a second vorlo binary (for example a
# build of an earlier commit, with its vorlo_data beside it) is measured in the same
# rounds. Status 77 when a peer is not installed.
set -euo pipefail
cd "$(dirname "$0")/.."

vorlo=build/vorlo
before=""
seconds=120
core=2
runs=3
while getopts "v:b:s:c:r:" opt; do
  case $opt in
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
