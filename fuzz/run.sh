#!/usr/bin/env bash
# Builds the fuzz targets (clang 14, libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer)
# and runs each for a fixed time. Fails when any target finds a crash, a sanitizer report,
# a leak, a timeout or an out-of-memory input; the input is kept under
# <fuzz build>/findings/ and the log under <fuzz build>/logs/.
#
#   fuzz/run.sh [seconds per target] [target ...]
#
# Seconds default to 60; targets default to all of: load_file hunk select cpu play_module
# play_player med_core fc_core okt_core digi_core dbm_core tfmx_core disasm trace ptpack ahx_core am_parse. The normal build (build/, or $VORLO_BUILD) supplies
# the ProTracker plug-in, the demo module and the 68000 test programs; it is built first when
# they are missing.
# The fuzz build goes to build-fuzz/ (or $VORLO_FUZZ_BUILD). The corpus of each target
# (build-fuzz/corpus/<target>) is kept between runs and grows; the seeds are written anew,
# and the inputs of tests/fuzz/regressions/<target> join them.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
secs=${1:-60}
[ $# -gt 0 ] && shift
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(load_file hunk select cpu play_module play_player med_core fc_core okt_core digi_core dbm_core tfmx_core disasm trace ptpack ahx_core am_parse)
main=${VORLO_BUILD:-$root/build}
fb=${VORLO_FUZZ_BUILD:-$root/build-fuzz}
jobs=$(nproc)
[ "$jobs" -gt 6 ] && jobs=6

if [ ! -f "$main/vorlo_data/players/ProTracker" ] || [ ! -f "$main/vorlo_data/demo.mod" ]; then
  cmake -S "$root" -B "$main" -DCMAKE_BUILD_TYPE=RelWithDebInfo
  cmake --build "$main" -j"$jobs"
fi

if [ "$main" = "$root/build" ] && [ "$fb" = "$root/build-fuzz" ]; then
  (cd "$root/fuzz" && cmake --preset fuzz >/dev/null)
else
  cmake -S "$root/fuzz" -B "$fb" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
    -DVORLO_FUZZ_DATA="$main/vorlo_data" -DVORLO_FUZZ_M68K="$main/m68k" >/dev/null
fi
cmake --build "$fb" -j"$jobs"

rm -rf "$fb/seeds"
"$fb/fuzz_seeds" "$fb/seeds"
# MED modules of each layout and instrument type for the MED core
mkdir -p "$fb/seeds/med_core"
for o in "--demo" "--demo --format mmd1 --lines 16" "--demo --format mmd2 --songs 2" \
         "--demo --format mmd3 --sample16 --stereo --tracks 8" "--format mmd1 --bpm --hold 2 --decay 3" \
         "--demo --format med3" "--demo --format med2" \
         "--format med4 --tracks 6 --cell 1:5:C-2:5:C:20 --cell 0:1:D-2:2:1:03"; do
  python3 "$root/scripts/make_med.py" $o --blocks 2 --seq 0,1 --lines 8 \
    "$fb/seeds/med_core/$(echo "$o" | tr -c 'a-z0-9' '_').med"
done
# Future Composer songs of both versions with every sequence command for the FC core
mkdir -p "$fb/seeds/fc_core"
for o in "--version 13" "--version 14 --wave 0:7f,80,7f,80" \
         "--vol 0:01,00,01,04,02,40,e8,02,ea,fc,03,30,e0,05 --freq 0:e2,0a,00,e3,02,04,e4,2a,01,e8,02,e7,01" \
         "--version 14 --freq 0:e2,00,00,ea,02,04,e0,00 --cell 0:0:36:0x80 --cell 0:1:0:0x21 --cell 0:3:0x49:0" \
         "--version 14 --pack 2:3 --freq 0:e9,02,02,00,e9,02,00,e0,00"; do
  python3 "$root/scripts/make_fc.py" $o --cell 0:0:36:0 --cell 0:8:24:1 --sample 1:ramp:40:8:16 \
    --pos 0,0,0,1,0,0,1,0,0,1,0,0,4 --pos 0,12,1,0,-12,0,1,0,0,1,0,0,0 \
    "$fb/seeds/fc_core/$(echo "$o" | tr -c 'a-z0-9' '_').fc"
done
# Oktalyzer modules of four to eight channels for the Oktalyzer core
mkdir -p "$fb/seeds/okt_core"
for o in "--demo" "--demo --chans 0,1,0,1" "--demo --chans 0,0,0,0 --mode 1:2 --mode 3:2" \
         "--patterns 2 --order 0,1,0 --lines 4 --cell 1:3:0:0:0:25:0"; do
  python3 "$root/scripts/make_okta.py" $o "$fb/seeds/okt_core/$(echo "$o" | tr -c 'a-z0-9' '_').okt"
done
# DigiBooster modules, packed and unpacked, and Mod's Grave and FLT8 ones for the eight-channel core
mkdir -p "$fb/seeds/digi_core"
for o in "--demo" "--demo --unpacked --channels 6" "--channels 3 --patterns 2 --order 0,1,0 --cell 1:5:0:C-2:2:B00" \
         "--demo --mod wow" "--demo --mod flt8 --patterns 2 --order 0,1"; do
  python3 "$root/scripts/make_digi.py" $o "$fb/seeds/digi_core/$(echo "$o" | tr -c 'a-z0-9' '_').digi"
done
# DigiBooster Pro modules: envelopes, songs, 16-bit and back-and-forth samples, many channels
mkdir -p "$fb/seeds/dbm_core"
for o in "--demo" "--demo --channels 12 --bits 16 --pingpong 3" "--channels 2 --patterns 2 --order 0,1 --song 1,0 --cell 1/5:0:C-4:2:0B00" \
         "--demo --venv 1:7:1:1:2:0,64/4,32/8,48/12,0 --penv 2:1:0:0:0:0,-128/6,128"; do
  python3 "$root/scripts/make_dbm.py" $o "$fb/seeds/dbm_core/$(echo "$o" | tr -c 'a-z0-9' '_').dbm"
done
# TFMX song files, packed and unpacked, four and seven voices, for the TFMX core
mkdir -p "$fb/seeds/tfmx_core"
for o in "--demo" "--seven" "--demo --unpacked"; do
  python3 "$root/scripts/make_tfmx.py" $o --smpl /dev/null "$fb/seeds/tfmx_core/$(echo "$o" | tr -c 'a-z0-9' '_').mdat"
done
# AHX songs of each command and modulation for the AHX core
mkdir -p "$fb/seeds/ahx_core"
python3 "$root/scripts/make_ahx.py" --demo "$fb/seeds/ahx_core/demo.ahx"
python3 "$root/scripts/make_ahx.py" --demo --json '{"speed": 3, "subsongs": [0]}' "$fb/seeds/ahx_core/fast.ahx"
python3 "$root/scripts/make_ahx.py" --demo --json '{"format": "hvl", "channels": 8}' "$fb/seeds/ahx_core/eight.hvl"
# Startrekker AM companions for the AM parser
mkdir -p "$fb/seeds/am_parse"
for o in "--demo" "--demo --nt-truncate 290" "--am 3:l0=256,wave=3,fq=5,fall=-30,vamp=200,vspd=255"; do
  python3 "$root/scripts/make_stam.py" $o "$fb/seeds/am_parse/$(echo "$o" | tr -c 'a-z0-9' '_').mod"
  rm "$fb/seeds/am_parse/$(echo "$o" | tr -c 'a-z0-9' '_').mod"
done
mkdir -p "$fb/logs" "$fb/findings"

max_len() {
  case "$1" in
    play_module) echo 65536 ;;
    play_player|hunk) echo 16384 ;;
    cpu) echo 4096 ;;
    disasm) echo 4100 ;;
    *) echo 65536 ;;
  esac
}

failed=()
summary=()
for t in "${targets[@]}"; do
  exe="$fb/fuzz_$t"
  [ -x "$exe" ] || { echo "fuzz: no target $t" >&2; exit 1; }
  corpus="$fb/corpus/$t"
  mkdir -p "$corpus" "$fb/seeds/$t"
  log="$fb/logs/$t.log"
  dict=()
  [ -f "$root/fuzz/dict/$t.dict" ] && dict=(-dict="$root/fuzz/dict/$t.dict")
  echo "fuzz: $t for ${secs}s"
  rc=0
  # The targets print the program's own diagnostics (hunk:, deli_call:, ...) for every
  # input; -close_fd_mask=3 silences them, libFuzzer and the sanitizers still report.
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  "$exe" -max_total_time="$secs" -timeout=30 -rss_limit_mb=2560 -max_len="$(max_len "$t")" \
    -close_fd_mask=3 -print_final_stats=1 -artifact_prefix="$fb/findings/$t-" "${dict[@]}" \
    "$corpus" "$fb/seeds/$t" "$root/tests/fuzz/regressions/$t" >"$log" 2>&1 || rc=$?
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  last=$(grep -E '^#[0-9]+' "$log" | tail -1 || true)
  cov=$(sed -n 's/.* cov: \([0-9]*\) .*/\1/p' <<<"$last")
  ft=$(sed -n 's/.* ft: \([0-9]*\) .*/\1/p' <<<"$last")
  corp=$(sed -n 's/.* corp: \([0-9]*\)\/.*/\1/p' <<<"$last")
  rate=$(sed -n 's/.* exec\/s: \([0-9]*\) .*/\1/p' <<<"$last")
  line=$(printf '%-12s execs=%-8s exec/s=%-6s cov=%-6s ft=%-6s corpus=%s' "$t" "${execs:-?}" "${rate:-?}" \
    "${cov:-?}" "${ft:-?}" "${corp:-?}")
  if [ "$rc" -ne 0 ]; then
    failed+=("$t")
    line="$line  FINDING (exit $rc, see $log)"
    grep -E 'ERROR|SUMMARY|runtime error|Test unit written' "$log" | head -5 >&2 || true
  fi
  echo "fuzz: $line"
  summary+=("$line")
done

echo "fuzz: summary"
printf '  %s\n' "${summary[@]}"
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: findings in: ${failed[*]}" >&2
  exit 1
fi
