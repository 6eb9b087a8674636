#!/usr/bin/env bash
# A long fuzzing campaign outside CI: every target for the given time (or until it has run
# VORLO_FUZZ_RUNS inputs, when that is set), at most JOBS targets at once, each in libFuzzer's
# fork mode so that a finding is kept and the run goes on. A target written as name:N runs N
# fork workers (one by default). The campaign runs at the lowest scheduling priority.
# Builds, seeds and corpora are those of fuzz/run.sh (it is run first for one second per
# target); findings go to <fuzz build>/findings/, logs to <fuzz build>/logs/campaign-<target>.log,
# and the totals are printed at the end.
#
#   fuzz/campaign.sh [seconds per target] [jobs] [target[:workers] ...]
#
# Seconds default to 3600, jobs to 4 (the machine is shared: keep it small).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
secs=${1:-3600}
jobs=${2:-4}
[ $# -gt 0 ] && shift
[ $# -gt 0 ] && shift
specs=("$@")
[ ${#specs[@]} -eq 0 ] && specs=(load_file hunk select cpu play_module play_player med_core fc_core okt_core digi_core disasm trace ptpack)
targets=()
for s in "${specs[@]}"; do targets+=("${s%%:*}"); done
fb=${VORLO_FUZZ_BUILD:-$root/build-fuzz}
runs=${VORLO_FUZZ_RUNS:--1}
"$root/fuzz/run.sh" 1 "${targets[@]}" >/dev/null || true  # builds and seeds; a finding shows below

one() {
  local t=${1%%:*} workers=1 ml=65536
  [ "$1" != "$t" ] && workers=${1#*:}
  case "$t" in play_player|hunk) ml=16384 ;; cpu) ml=4096 ;; disasm) ml=4100 ;; esac
  local dict=()
  [ -f "$root/fuzz/dict/$t.dict" ] && dict=(-dict="$root/fuzz/dict/$t.dict")
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 nice -n 19 "$fb/fuzz_$t" -fork="$workers" \
    -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 -max_total_time="$secs" -runs="$runs" \
    -timeout=30 -rss_limit_mb=2560 -max_len="$ml" -close_fd_mask=3 \
    -artifact_prefix="$fb/findings/$t-" "${dict[@]}" "$fb/corpus/$t" "$fb/seeds/$t" \
    "$root/tests/fuzz/regressions/$t" >"$fb/logs/campaign-$t.log" 2>&1 || true
}
export -f one
export root secs fb runs
printf '%s\n' "${specs[@]}" | xargs -P "$jobs" -I{} bash -c 'one {}'

echo "fuzz campaign: ${secs}s per target, $jobs at once"
for t in "${targets[@]}"; do
  last=$(grep -E '^#[0-9]+' "$fb/logs/campaign-$t.log" | tail -1 || true)
  printf '  %-12s execs=%-10s %s %s\n' "$t" "$(sed -n 's/^#\([0-9]*\):.*/\1/p' <<<"$last")" \
    "$(sed -n 's/.*\(oom\/timeout\/crash: [0-9/]*\).*/\1/p' <<<"$last")" \
    "$(sed -n 's/.*\( time: [0-9]*s\).*/\1/p' <<<"$last")"
done
ls "$fb/findings" 2>/dev/null | sed 's/^/  finding: /' || true
