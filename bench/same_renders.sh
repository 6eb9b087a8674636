#!/usr/bin/env bash
# Whether two vorlo builds render the same bytes: every module of Debian's tecnoballz-data
# and freedroid-data (the ones installed), the four-channel modules of ../shared/modules and
# the demo module, rendered with auto-wav by both, and the WAV files compared with cmp.
# Meant for changes to the mixer that must not change a single output byte.
#
#   bench/same_renders.sh [-s seconds] BEFORE-VORLO AFTER-VORLO
#
# Each binary takes its players from the vorlo_data beside it. Prints one line per module
# (same, DIFFERENT, or played by neither) and ends with status 1 when any render differs or
# only one build plays a module.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=120
while getopts "s:" opt; do
  case $opt in
    s) seconds=$OPTARG ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
if [ $# -ne 2 ]; then
  echo "usage: bench/same_renders.sh [-s seconds] BEFORE-VORLO AFTER-VORLO" >&2
  exit 2
fi
before=$1 after=$2
for v in "$before" "$after"; do
  if [ ! -x "$v" ]; then
    echo "same_renders: cannot run $v" >&2
    exit 2
  fi
done

modules=()
for m in /usr/share/games/tecnoballz/musics/*.mod /usr/share/games/freedroid/sound/*.mod \
  ../shared/modules/Crepequs.mod ../shared/modules/lepeltheme.mod \
  "$(dirname "$after")/vorlo_data/demo.mod"; do
  [ -r "$m" ] && modules+=("$m")
done
if [ ${#modules[@]} -eq 0 ]; then
  echo "same_renders: no modules found" >&2
  exit 77
fi

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
status=0
for m in "${modules[@]}"; do
  name=$(basename "$m")
  b=0 a=0
  "$before" auto-wav "$m" "$out/before.wav" "$seconds" >/dev/null 2>"$out/err_before" || b=$?
  "$after" auto-wav "$m" "$out/after.wav" "$seconds" >/dev/null 2>"$out/err_after" || a=$?
  if [ $b -ne 0 ] && [ $a -ne 0 ]; then
    echo "$name: played by neither build (status $b and $a)"
  elif [ $b -ne 0 ] || [ $a -ne 0 ]; then
    echo "$name: DIFFERENT (status $b before, $a after)"
    status=1
  elif cmp -s "$out/before.wav" "$out/after.wav"; then
    echo "$name: same ($(stat -c %s "$out/after.wav") bytes)"
  else
    echo "$name: DIFFERENT ($(cmp "$out/before.wav" "$out/after.wav" 2>&1 | head -1))"
    status=1
  fi
done
exit $status
