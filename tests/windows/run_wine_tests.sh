#!/usr/bin/env bash
# The Windows build under wine, side by side with this Linux build.
#
# Cross-builds vorlo.exe with mingw-w64, lays out an installation of each build (the program
# with a copy of vorlo_data/ next to it) and runs both from a third directory, so that the
# data directory and vorlo.conf can only be found through the executable's own path. Checks:
#   - vorlo.exe links no DLL beyond those of Windows;
#   - the smoke tests pass with the same listing as the Linux build;
#   - paula-wav, play-wav (the bundled player, and the tone player of these tests) and auto-wav
#     write WAV files byte-identical to the Linux build's, with the same diagnostics; vorlo.conf
#     next to vorlo.exe changes the output the same way;
#   - the developer listings (ep-info, dump, disasm, trace, trace-pc) are the same;
#   - the WASAPI device layer: paula-test with wine's default audio set-up either plays or
#     fails with one "wasapi_open:" line (the log says which); with no audio driver the open
#     fails the same way; with ALSA's null device behind wine the tone plays through.
#
# usage: run_wine_tests.sh <source dir> <linux build dir> <linux vorlo> [build type]
# Exit status: 0 all passed, 1 a check failed, 77 mingw-w64 or wine is not installed.
set -u

readonly SKIP=77
src=$1
bin=$2
linux_vorlo=$3
build_type=${4:-RelWithDebInfo}
work=$bin/windows

find_first() {
    local c
    for c in "$@"; do
        if command -v "$c" >/dev/null 2>&1; then
            command -v "$c"
            return 0
        fi
    done
    return 1
}

mingw_cxx=$(find_first x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-g++ x86_64-w64-mingw32-g++-win32) || {
    echo "SKIP: no mingw-w64 C++ compiler (Debian package g++-mingw-w64-x86-64); Windows build not tested"
    exit $SKIP
}
wine=$(find_first wine64 wine) || {
    echo "SKIP: wine is not installed (Debian packages wine, wine64); Windows build not tested"
    exit $SKIP
}
wineserver=$(find_first wineserver /usr/lib/wine/wineserver64 /usr/lib/wine/wineserver) || {
    echo "SKIP: wine is installed without wineserver; Windows build not tested"
    exit $SKIP
}
echo "mingw-w64: $mingw_cxx"
echo "wine: $wine ($("$wine" --version 2>/dev/null))"

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
ok() { echo "ok: $*"; }

# --- the cross-build --------------------------------------------------------------------
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 4 ] && jobs=4
mkdir -p "$work"
echo "building vorlo.exe in $work/build ($build_type, -j$jobs)"
if ! cmake -S "$src" -B "$work/build" -DCMAKE_TOOLCHAIN_FILE="$src/cmake/toolchain-mingw64.cmake" \
        -DCMAKE_BUILD_TYPE="$build_type" >"$work/configure.log" 2>&1; then
    tail -n 30 "$work/configure.log"
    echo "FAIL: configuring the Windows build"
    exit 1
fi
if ! cmake --build "$work/build" --target vorlo -j"$jobs" >"$work/build.log" 2>&1; then
    grep -E "error|Error" "$work/build.log" | head -n 40
    echo "FAIL: building vorlo.exe"
    exit 1
fi
exe=$work/build/vorlo.exe
[ -f "$exe" ] || { echo "FAIL: $exe was not built"; exit 1; }

objdump=$(find_first x86_64-w64-mingw32-objdump objdump)
dlls=$("$objdump" -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr '\n' ' ')
echo "vorlo.exe imports: $dlls"
case " ${dlls,,}" in
    *" lib"*) fail "vorlo.exe needs runtime DLLs of the compiler: $dlls" ;;
    *) ok "vorlo.exe needs no DLL beyond those of Windows" ;;
esac

# --- wine: one prefix in the build directory, no display ----------------------------------
export WINEPREFIX=$work/wineprefix
export WINEARCH=win64
export WINEDEBUG=-all
base_overrides="mscoree,mshtml=;winemenubuilder.exe=d"   # no Mono or Gecko installers, no menu entries
export WINEDLLOVERRIDES=$base_overrides
unset DISPLAY WAYLAND_DISPLAY
stop_wine() { "$wineserver" -k >/dev/null 2>&1; }
trap stop_wine EXIT
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "creating the wine prefix $WINEPREFIX"
    timeout 300 "$wine" wineboot --init >"$work/wineboot.log" 2>&1
    timeout 120 "$wineserver" -w
fi
[ -f "$WINEPREFIX/system.reg" ] || { cat "$work/wineboot.log"; echo "FAIL: wine prefix not created"; exit 1; }

# --- two installations and a neutral working directory ------------------------------------
# All on wine's drive C:, as on a Windows machine: vorlo.exe in C:\vorlo\win, the Linux build in
# the same tree, commands run from a third directory of drive C:.
run=$WINEPREFIX/drive_c/vorlo
rm -rf "$run"
win=$run/win
lin=$run/lin
out=$run/out
mkdir -p "$win" "$lin" "$out"
cp "$exe" "$win/vorlo.exe"
cp "$linux_vorlo" "$lin/vorlo"
cp -R "$bin/vorlo_data" "$win/vorlo_data"
cp -R "$bin/vorlo_data" "$lin/vorlo_data"

# The directory of vorlo.exe as the program sees it: C:\vorlo\win.
win_dir=$(timeout 60 "$wine" winepath.exe -w "$win" 2>/dev/null | tr -d '\r')
[ -n "$win_dir" ] || win_dir=$(winepath -w "$win" 2>/dev/null)
echo "vorlo.exe runs as $win_dir\\vorlo.exe"

# wrun NAME ARGS...: vorlo.exe in $out; NAME.wout / NAME.werr (carriage returns removed),
# exit status in $rc. lrun NAME ARGS...: the Linux build likewise into NAME.lout / NAME.lerr.
wrun() {
    local name=$1
    shift
    (cd "$out" && timeout 120 "$wine" "$win/vorlo.exe" "$@" >"$name.wout.raw" 2>"$name.werr.raw")
    rc=$?
    tr -d '\r' <"$out/$name.wout.raw" >"$out/$name.wout"
    tr -d '\r' <"$out/$name.werr.raw" >"$out/$name.werr"
}
lrun() {
    local name=$1
    shift
    (cd "$out" && timeout 120 "$lin/vorlo" "$@" >"$name.lout" 2>"$name.lerr")
    lrc=$?
}
# same_text WHAT FILE_A FILE_B: the two files hold the same text.
same_text() {
    if cmp -s "$2" "$3"; then
        return 0
    fi
    fail "$1 differs between the builds:"
    diff "$2" "$3" | head -n 20
    return 1
}

# --- smoke tests ---------------------------------------------------------------------------
wrun smoke
lrun smoke
passes=$(grep -c '^phase[1-4] smoke test PASS$' "$out/smoke.wout")
if [ "$rc" -eq 0 ] && [ "$passes" -eq 4 ]; then
    ok "vorlo.exe without arguments: exit 0, the four PASS lines"
else
    fail "vorlo.exe without arguments: exit $rc, $passes PASS lines"
    cat "$out/smoke.wout" "$out/smoke.werr"
fi
same_text "the smoke-test listing" "$out/smoke.wout" "$out/smoke.lout" && ok "smoke-test listing as on Linux"

# Runs a WAV-writing command in both builds, each to its own file, and compares.
wav_case() {
    local what=$1 name=$2
    shift 2
    local args=("$@") wargs=() largs=() a
    for a in "${args[@]}"; do
        wargs+=("${a//@OUT@/$name.w.wav}")
        largs+=("${a//@OUT@/$name.l.wav}")
    done
    wrun "$name" "${wargs[@]}"
    lrun "$name" "${largs[@]}"
    if [ "$rc" -ne 0 ] || [ "$lrc" -ne 0 ]; then
        fail "$what: exit $rc (Windows) / $lrc (Linux)"
        cat "$out/$name.werr"
        return 1
    fi
    if ! cmp -s "$out/$name.w.wav" "$out/$name.l.wav"; then
        fail "$what: the WAV files differ ($(cmp "$out/$name.w.wav" "$out/$name.l.wav" 2>&1 | head -n 1))"
        return 1
    fi
    ok "$what: WAV byte-identical ($(stat -c %s "$out/$name.w.wav") bytes)"
    # The diagnostics name the output file and, after an automatic choice, the player's full
    # path (checked on its own); apart from those they must agree.
    sed -e "s/$name\.w\.wav/OUT.wav/g" -e '/^play-wav: .* -> /d' "$out/$name.werr" >"$out/$name.werr.cmp"
    sed -e "s/$name\.l\.wav/OUT.wav/g" -e '/^play-wav: .* -> /d' "$out/$name.lerr" >"$out/$name.lerr.cmp"
    same_text "$what: diagnostics" "$out/$name.werr.cmp" "$out/$name.lerr.cmp"
    same_text "$what: listing" "$out/$name.wout" "$out/$name.lout"
    return 0
}

# --- the Paula self-test into a WAV file -------------------------------------------------------
wav_case "paula-wav 2 s" paula_2s paula-wav @OUT@ 2
wav_case "paula-wav 0.01 s (one mixing call)" paula_short paula-wav @OUT@ 0.01

# --- play-wav and auto-wav ---------------------------------------------------------------------
# The bundled ProTracker player with its demo module and two tecnoballz modules (Debian package
# tecnoballz-data: a loud one and a long one), and the tone player of these tests. The players
# are copied into the working directory, so that both builds are given the same names.
# dev_player/dev_module: the pair for vorlo.conf, the developer listings and the live play;
# dev_ref: the name of its play-wav case with the default settings.
dev_player=
dev_module=
dev_ref=
tone_file=$bin/m68k/windows_tone.hunk
if [ -f "$tone_file" ]; then
    cp "$tone_file" "$out/WinTone"
    head -c 4096 /dev/zero >"$out/silence.raw"
    wav_case "play-wav tone player 4 s" tone play-wav WinTone silence.raw @OUT@ 4
    dev_player=WinTone
    dev_module=silence.raw
    dev_ref=tone
else
    echo "note: the tone player ($tone_file) was not built; not compared"
fi

player_file=$bin/vorlo_data/players/ProTracker
modules=()
[ -f "$bin/vorlo_data/demo.mod" ] && modules+=("$bin/vorlo_data/demo.mod")
for f in area3-game.mod tecno-winn.mod; do
    for dir in /usr/share/games/tecnoballz/musics /usr/share/games/tecnoballz; do
        if [ -f "$dir/$f" ]; then
            modules+=("$dir/$f")
            break
        fi
    done
done
if [ ! -f "$player_file" ]; then
    echo "note: no bundled player in vorlo_data/players; play-wav and auto-wav with it not compared"
elif [ ${#modules[@]} -eq 0 ]; then
    echo "note: no module found (demo.mod or the tecnoballz modules); play-wav and auto-wav not compared"
else
    cp "$player_file" "$out/ProTracker"
    for m in "${modules[@]}"; do
        base=$(basename "$m")
        cp "$m" "$out/$base"
        wav_case "play-wav ProTracker $base 4 s" "pw_$base" play-wav ProTracker "$base" @OUT@ 4

        # auto-wav finds the player through the executable's directory.
        name=aw_$base
        wav_case "auto-wav $base 3 s" "$name" auto-wav "$base" @OUT@ 3
        want_w="play-wav: $base -> $win_dir/vorlo_data/players/ProTracker"
        want_l="play-wav: $base -> $lin/vorlo_data/players/ProTracker"
        if grep -qxF "$want_w" "$out/$name.werr" && grep -qxF "$want_l" "$out/$name.lerr"; then
            ok "auto-wav $base: player found next to the executable ($want_w)"
        else
            fail "auto-wav $base: expected \"$want_w\"; got: $(grep -e '->' "$out/$name.werr")"
        fi
    done
    # A module packed in an LHA archive (level-0 header, -lh5-) is unpacked on load: the same
    # sound as the plain file, on both systems.
    m=$(basename "${modules[-1]}")
    if command -v jlha >/dev/null 2>&1 && (cd "$out" && jlha a0q packed.lzh "$m" >/dev/null 2>&1); then
        wav_case "play-wav ProTracker packed.lzh ($m in an LHA archive) 4 s" lha \
            play-wav ProTracker packed.lzh @OUT@ 4
        if cmp -s "$out/lha.w.wav" "$out/pw_$m.w.wav"; then
            ok "packed.lzh plays as $m itself"
        else
            fail "packed.lzh does not play as $m itself"
        fi
    else
        echo "note: jlha (Debian package jlha-utils) not available; packed module not compared"
    fi
    dev_player=ProTracker
    dev_module=$(basename "${modules[0]}")
    dev_ref=pw_$dev_module
fi

if [ -n "$dev_player" ]; then
    # vorlo.conf next to each executable changes the output, and both builds alike.
    printf 'separation = 0.25\nmodel=A1200\nled_filter = on  \n' >"$win/vorlo.conf"
    cp "$win/vorlo.conf" "$lin/vorlo.conf"
    wav_case "play-wav $dev_player $dev_module 4 s with vorlo.conf" conf \
        play-wav "$dev_player" "$dev_module" @OUT@ 4
    if cmp -s "$out/conf.w.wav" "$out/$dev_ref.w.wav"; then
        fail "vorlo.conf next to vorlo.exe had no effect"
    else
        ok "vorlo.conf next to vorlo.exe read (output differs from the default settings)"
    fi
    rm -f "$win/vorlo.conf" "$lin/vorlo.conf"

    # Developer listings.
    for args in "ep-info $dev_player" "dump $dev_player 0x200000" "disasm $dev_player 0x200000" \
                "trace $dev_player $dev_module 1" "trace-pc $dev_player $dev_module max=40"; do
        name=dev_${args%% *}
        # shellcheck disable=SC2086
        wrun "$name" $args
        # shellcheck disable=SC2086
        lrun "$name" $args
        if [ "$rc" -ne "$lrc" ]; then
            fail "$args: exit $rc (Windows) / $lrc (Linux)"
            cat "$out/$name.werr"
        elif same_text "$args: standard output" "$out/$name.wout" "$out/$name.lout" &&
             same_text "$args: standard error" "$out/$name.werr" "$out/$name.lerr"; then
            ok "$args: exit $rc, same listing ($(wc -l <"$out/$name.wout") + $(wc -l <"$out/$name.werr") lines)"
        fi
    done
fi

# --- the WASAPI device layer -------------------------------------------------------------------
# wasapi_case WHAT NAME ARGS...: the command either played (exit 0, nothing on standard error
# from vorlo) or failed at the device with exactly one "wasapi_open:" line and exit 1. Lines of
# the audio driver's own library (wine's ALSA driver prints "ALSA lib ..." when there is no
# card) are not vorlo's and are only counted. Sets $outcome to "played" or "failed".
wasapi_case() {
    local what=$1 name=$2
    shift 2
    local start end
    start=$(date +%s%N)
    wrun "$name" "$@"
    end=$(date +%s%N)
    elapsed_ms=$(((end - start) / 1000000))
    local opens others noise
    opens=$(grep -c '^wasapi_open: ' "$out/$name.werr")
    noise=$(grep -c '^ALSA lib ' "$out/$name.werr")
    others=$(grep -v -e '^wasapi_open: ' -e '^ALSA lib ' "$out/$name.werr" | grep -c .)
    outcome=bad
    if [ "$rc" -eq 0 ] && [ "$opens" -eq 0 ] && [ "$others" -eq 0 ]; then
        outcome=played
        ok "$what: played through wine's audio (exit 0, ${elapsed_ms} ms)"
    elif [ "$rc" -eq 1 ] && [ "$opens" -eq 1 ] && [ "$others" -eq 0 ]; then
        outcome=failed
        ok "$what: the device did not open: \"$(grep '^wasapi_open: ' "$out/$name.werr")\", exit 1" \
           "($noise lines from the audio driver's library)"
    else
        fail "$what: exit $rc, $opens wasapi_open lines, other standard error:"
        grep -v '^ALSA lib ' "$out/$name.werr" | head -n 10
    fi
}

# 1. Wine as it is set up here.
wasapi_case "paula-test 0.5 (wine's default audio)" wasapi_default paula-test 0.5
if [ "$outcome" = played ]; then
    echo "WASAPI with wine's default audio: the tone played"
elif [ "$outcome" = failed ]; then
    echo "WASAPI with wine's default audio: no device, one wasapi_open line and exit 1"
fi

# 2. No audio driver at all: the open fails early and cleans up; nothing is played or printed.
export WINEDLLOVERRIDES="$base_overrides;winealsa.drv,winepulse.drv,wineoss.drv=d"
wasapi_case "paula-test 0.5 (no audio driver)" wasapi_nodriver paula-test 0.5
wasapi_case "cpu-paula-test 0.5 (no audio driver)" wasapi_nodriver_cpu cpu-paula-test 0.5
if [ "$outcome" = failed ] && [ -s "$out/wasapi_nodriver_cpu.wout" ]; then
    fail "cpu-paula-test printed its result after a failed device open"
fi

# 3. Wine's ALSA driver in front of ALSA's null device: the whole open, write and close path runs.
#    Wine's audio engine takes the frames in real time, so writing a second of sound takes a
#    good part of a second when the writes wait for free buffer space.
null_conf=$run/alsa-null.conf
printf 'pcm.!default {\n  type null\n}\nctl.!default {\n  type hw\n  card 0\n}\n' >"$null_conf"
export WINEDLLOVERRIDES="$base_overrides;winepulse.drv,wineoss.drv=d"
export ALSA_CONFIG_PATH=$null_conf
wasapi_case "paula-test 1 (ALSA null device)" wasapi_null paula-test 1
if [ "$outcome" != played ]; then
    fail "paula-test with ALSA's null device behind wine did not play"
elif [ "$elapsed_ms" -lt 400 ]; then
    fail "paula-test 1 returned after ${elapsed_ms} ms: the writes did not wait for the device"
else
    ok "paula-test 1: the writes kept pace with the device (${elapsed_ms} ms)"
fi
wasapi_case "cpu-paula-test 0.5 (ALSA null device)" wasapi_null_cpu cpu-paula-test 0.5
want="cpu_paula_test done: PC=00000430 (program counter rests in the self-loop)"
if [ "$outcome" = played ] && grep -qxF "$want" "$out/wasapi_null_cpu.wout"; then
    ok "cpu-paula-test: \"$want\""
else
    fail "cpu-paula-test with ALSA's null device: outcome $outcome, output: $(cat "$out/wasapi_null_cpu.wout")"
fi
if [ -n "$dev_player" ]; then
    wasapi_case "play $dev_player $dev_module 1 (ALSA null device)" wasapi_null_play play "$dev_player" "$dev_module" 1
    lrun wasapi_null_play play "$dev_player" "$dev_module" 1
    if [ "$outcome" = played ] && [ "$lrc" -eq 0 ]; then
        same_text "play: listing" "$out/wasapi_null_play.wout" "$out/wasapi_null_play.lout" &&
            ok "play $dev_player $dev_module 1: same listing as on Linux"
    else
        fail "play with ALSA's null device: outcome $outcome (Windows), exit $lrc (Linux)"
    fi
    # listen without a console: no raw mode, the song ends by itself at the cap.
    wrun wasapi_null_listen listen --max-seconds 1 "$dev_module"
    if [ "$rc" -eq 0 ] && grep -q '^listen: 1 played, 0 failed' "$out/wasapi_null_listen.werr"; then
        ok "listen $dev_module without a console: played to the cap and ended"
    else
        fail "listen without a console: exit $rc, $(grep -v '^ALSA lib ' "$out/wasapi_null_listen.werr" | head -n 5)"
    fi
    # The largest buffer vorlo.conf allows: one second.
    printf 'audio_latency_ms = 1000\n' >"$win/vorlo.conf"
    wasapi_case "play $dev_player $dev_module 1 with a 1000 ms buffer (ALSA null device)" wasapi_null_1s \
        play "$dev_player" "$dev_module" 1
    [ "$outcome" = played ] || fail "play with audio_latency_ms = 1000 did not play"
    rm -f "$win/vorlo.conf"
fi
unset ALSA_CONFIG_PATH
export WINEDLLOVERRIDES=$base_overrides

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed; outputs in $out"
    exit 1
fi
echo "all Windows checks passed"
exit 0
