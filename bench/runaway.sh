#!/usr/bin/env bash
# Prints how long a 10-second play-wav takes with each of the runaway test players (an
# Interrupt routine that never returns, one that waits in INTREQR, ILLEGAL in the Interrupt
# routine, an InitPlayer that never returns, a CIA handler that never returns) and with one
# that fails and recovers, with the exit status, the lines on standard error and the WAV size.
#
#   bench/runaway.sh [build dir]     (default: build; the players come from its m68k/)
#
# VORLO_EXE=<other vorlo> runs another build of the program on the same players.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# a 256-byte square wave as the module
python3 -c "import sys; sys.stdout.buffer.write(bytes(100 if (i // 16) % 2 == 0 else 156 for i in range(256)))" \
  >"$work/tone.mod"
printf '%-24s %8s %6s %8s %10s\n' player seconds status stderr wav_bytes
for p in engine_runaway_irq engine_runaway_poll engine_runaway_illegal engine_runaway_init engine_runaway_cia \
         engine_recover; do
  start=$(date +%s.%N)
  status=0
  "${VORLO_EXE:-$build/vorlo}" play-wav "$build/m68k/$p.hunk" "$work/tone.mod" "$work/out.wav" 10 >/dev/null 2>"$work/err" ||
    status=$?
  end=$(date +%s.%N)
  printf '%-24s %8.2f %6d %8d %10d\n' "$p" "$(echo "$end - $start" | bc)" "$status" "$(wc -l <"$work/err")" \
    "$(stat -c %s "$work/out.wav")"
done
