# Shared by the fidelity scripts (sourced, not run): the reference renderers of ../shared/refs.
#   openmpt_render FILE SECONDS OUT.wav WORKDIR   openmpt123 at 48 kHz, the Amiga resampler with
#       the A500 filter, full separation (200), SECONDS of it (0: the whole song), 16-bit; it
#       reads a copy in WORKDIR, since it names its FLAC file after the module
openmpt_render() {
  local t=$4/openmpt.src
  rm -f "$t" "$t.flac"
  cp "$1" "$t"
  local end=()
  [ "$2" != 0 ] && end=(--end-time "$2")
  "$src/../shared/refs/bin/openmpt123-new" --render --samplerate 48000 --stereo 200 \
    --ctl render.resampler.emulate_amiga=1 --ctl render.resampler.emulate_amiga_type=a500 --output-type flac \
    "${end[@]}" --force "$t" >/dev/null 2>&1 || return 1
  if [ "$2" != 0 ]; then sox "$t.flac" -b 16 "$3" trim 0 "$2"; else sox "$t.flac" -b 16 "$3"; fi
}
