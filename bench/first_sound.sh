#!/bin/bash
# Time to first sound of `vorlo listen` through the paced test card (a sound card that plays
# at real time, tests/engine/alsa_paced_pcm.c), and the time of `vorlo info`, for one module.
#   bench/first_sound.sh [-r RUNS] [-p PLUGIN] VORLO MODULE
# PLUGIN defaults to libvorlo_paced_pcm.so beside VORLO. Prints the median of RUNS (default 5)
# of each: first sound is the card's first start less the moment the program was started.
set -eu
runs=5
plugin=""
while getopts "r:p:" o; do
    case $o in
    r) runs=$OPTARG ;;
    p) plugin=$OPTARG ;;
    *) exit 2 ;;
    esac
done
shift $((OPTIND - 1))
[ $# -eq 2 ] || { echo "usage: $0 [-r RUNS] [-p PLUGIN] VORLO MODULE" >&2; exit 2; }
vorlo=$1 module=$2
here=$(cd "$(dirname "$0")/.." && pwd)
[ -n "$plugin" ] || plugin=$(dirname "$vorlo")/libvorlo_paced_pcm.so
plugin=$(realpath "$plugin")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
sed -e "s|@PLUGIN@|$plugin|" -e "s|@STATS@|$tmp/stats|" -e "s|@OPTIONS@||" \
    "$here/tests/engine/alsa_paced.conf.in" >"$tmp/asound.conf"
median() { sort -g | awk '{v[NR]=$1} END {print v[int((NR + 1) / 2)]}'; }
for i in $(seq "$runs"); do
    rm -f "$tmp/stats"
    start=$(date +%s.%N)
    ALSA_CONFIG_PATH=$tmp/asound.conf "$vorlo" listen --max-seconds 1 "$module" </dev/null >/dev/null 2>&1
    first=$(sed -n 's/.*first_start=\([0-9.]*\).*/\1/p' "$tmp/stats")
    echo "$first - $start" | bc
done | median | awk '{printf "first sound: %.3f s (median of '"$runs"')\n", $1}'
for i in $(seq "$runs"); do
    start=$(date +%s.%N)
    "$vorlo" info "$module" >/dev/null 2>&1
    end=$(date +%s.%N)
    echo "$end - $start" | bc
done | median | awk '{printf "info: %.3f s (median of '"$runs"')\n", $1}'
