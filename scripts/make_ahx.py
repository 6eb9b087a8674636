#!/usr/bin/env python3
"""Writes small AHX (THX) modules for vorlo's tests and measurements.

    make_ahx.py [options] OUT       (OUT "-": to standard output)

  --json SPEC      the song as JSON (a file name, or the text itself when it starts with '{');
                   keys, all optional:
        "version": 0 or 1 (AHX0 / AHX1, default 1; HVL: 0 or 1, default 0)
        "speed": 0..3  (50, 100, 150, 200 Hz; AHX1 only), in bits 14-13 as hvl2wav reads it
        "trl": rows per track (default 16)
        "restart": position the song restarts at (default 0)
        "positions": [[track, transpose] x 4, ...] (default one position of track 1 on channel
                     0 and track 0 on the others)
        "tracks": {"1": [[row, note, instrument, command, data], ...], ...}; note 0..60,
                  command and data as numbers; track 0 is always empty and not saved
        "instruments": [ {...}, ... ] numbered from 1, each with
            "volume" (64), "wavelength" 0..5 (3), "attack" [len, vol] ([1, 64]),
            "decay" [len, vol] ([1, 64]), "sustain" len (255), "release" [len, vol] ([1, 0]),
            "filter" [lower, upper, speed] ([0, 0, 0]), "square" [lower, upper, speed]
            ([32, 63, 0]), "vibrato" [delay, depth, speed] ([0, 0, 0]), "hardcut" 0..7,
            "release_cut" 0/1, "plist_speed" (1),
            "plist": [[fx2, fx1, wave, fixed, note, data1, data2], ...]
        "subsongs": [position, ...]
        "title": song title (default "test"), "tail": bytes appended at the end (hex text)
        "format": "ahx" (default) or "hvl": a HivelyTracker file, with
            "channels" 4..16 (positions then name that many tracks), "gain" (mixing gain in
            percent, 100), "stereo" (0..4, the default separation, 4); a track row may carry
            a second command: [row, note, instrument, command, data, command2, data2]; list
            commands use HVL's numbers (C volume, F speed, 7/8 ring modulation, 9 panning)
  --demo           a short tune of four instruments (every waveform, square and filter
                   modulation, vibrato, hard cut, ring-free AHX list commands) and a table of
                   track commands; --json keys given as well replace the demo's
  --truncate N     keep only the first N bytes (for damaged-file tests)

Everything comes from this script; the output is the same on every run.
"""
import json
import struct
import sys


def instrument_bytes(ins, hvl=False):
    wl = ins.get("wavelength", 3)
    flo, fhi, fspeed = ins.get("filter", [0, 0, 0])
    slo, shi, sspeed = ins.get("square", [32, 63, 0])
    vdelay, vdepth, vspeed = ins.get("vibrato", [0, 0, 0])
    alen, avol = ins.get("attack", [1, 64])
    dlen, dvol = ins.get("decay", [1, 64])
    rlen, rvol = ins.get("release", [1, 0])
    plist = ins.get("plist", [[0, 0, 3, 0, 0, 0, 0]])
    b = bytearray(22)
    b[0] = ins.get("volume", 64)
    b[1] = ((fspeed & 0x1F) << 3) | (wl & 7)
    b[2], b[3], b[4], b[5] = alen, avol, dlen, dvol
    b[6] = ins.get("sustain", 255)
    b[7], b[8] = rlen, rvol
    b[12] = ((fspeed >> 5) & 1) << 7 | (flo & 0x7F)
    b[13] = vdelay
    b[14] = (ins.get("release_cut", 0) & 1) << 7 | (ins.get("hardcut", 0) & 7) << 4 | (vdepth & 15)
    b[15] = vspeed
    b[16], b[17], b[18] = slo, shi, sspeed
    b[19] = ((fspeed >> 6) & 1) << 7 | (fhi & 0x7F)
    b[20] = ins.get("plist_speed", 1)
    b[21] = len(plist)
    for fx2, fx1, wave, fixed, note, d1, d2 in plist:
        if hvl:
            b += bytes([fx1 & 15, (fx2 & 15) << 3 | (wave & 7), (fixed & 1) << 6 | (note & 63), d1 & 0xFF,
                        d2 & 0xFF])
            continue
        word = (fx2 & 7) << 29 | (fx1 & 7) << 26 | (wave & 7) << 23 | (fixed & 1) << 22 | (note & 63) << 16
        word |= (d1 & 0xFF) << 8 | (d2 & 0xFF)
        b += struct.pack(">I", word)
    return bytes(b)


def hvl_row(cell):
    if cell is None:
        return b"\x3f"
    note, ins, cmd, data, cmd2, data2 = (list(cell) + [0, 0])[:6]
    return bytes([note, ins, (cmd & 15) << 4 | (cmd2 & 15), data & 0xFF, data2 & 0xFF])


def build(spec):
    version = spec.get("version", 1)
    speed = spec.get("speed", 0)
    trl = spec.get("trl", 16)
    positions = spec.get("positions", [[[1, 0], [0, 0], [0, 0], [0, 0]]])
    tracks = {int(k): v for k, v in spec.get("tracks", {"1": [[0, 25, 1, 0, 0]]}).items()}
    ntracks = max([0] + list(tracks))
    instruments = spec.get("instruments", [{}])
    subsongs = spec.get("subsongs", [])
    hvl = spec.get("format", "ahx") == "hvl"
    channels = spec.get("channels", 4) if hvl else 4
    restart = spec.get("restart", 0)
    out = bytearray((b"HVL" if hvl else b"THX") + bytes([spec.get("version", 0) if hvl else version]))
    out += b"\0\0"  # offset of the names, filled in below
    # bit 15: track 0 is empty and not saved (measured on saved songs: the description has
    # the bit the other way round)
    out += struct.pack(">H", 0x8000 | (speed & 3) << 13 | len(positions))
    if hvl:
        out += bytes([(channels - 4) << 2 | (restart >> 8) & 3, restart & 0xFF])
    else:
        out += struct.pack(">H", restart)
    out += bytes([trl, ntracks, len(instruments), len(subsongs)])
    if hvl:
        out += bytes([spec.get("gain", 100), spec.get("stereo", 4)])
    for s in subsongs:
        out += struct.pack(">H", s)
    for pos in positions:
        pos = list(pos) + [[0, 0]] * (channels - len(pos))
        for track, transpose in pos[:channels]:
            out += bytes([track, transpose & 0xFF])
    for t in range(1, ntracks + 1):
        if hvl:
            rows = [None] * trl
            for cell in tracks.get(t, []):
                rows[cell[0]] = cell[1:]
            out += b"".join(hvl_row(c) for c in rows)
            continue
        rows = [bytes(3)] * trl
        for row, note, ins, cmd, data in tracks.get(t, []):
            v = (note & 63) << 18 | (ins & 63) << 12 | (cmd & 15) << 8 | (data & 0xFF)
            rows[row] = struct.pack(">I", v)[1:]
        out += b"".join(rows)
    for ins in instruments:
        out += instrument_bytes(ins, hvl)
    struct.pack_into(">H", out, 4, len(out) & 0xFFFF)
    out += spec.get("title", "test").encode("latin-1") + b"\0"
    for i, ins in enumerate(instruments):
        out += ins.get("name", "").encode("latin-1") + b"\0"
    out += bytes.fromhex(spec.get("tail", ""))
    return bytes(out)


DEMO = {
    "title": "vorlo ahx demo",
    "trl": 16,
    "restart": 1,
    "instruments": [
        # a triangle lead: vibrato after 8 ticks, the filter swept between 8 and 40
        {"wavelength": 4, "attack": [4, 64], "decay": [20, 40], "sustain": 30, "release": [20, 0],
         "vibrato": [8, 3, 12], "filter": [8, 40, 2],
         "plist": [[0, 4, 1, 0, 0, 0x10, 0], [0, 0, 1, 0, 12, 0, 0], [0, 0, 1, 0, 0, 0, 0]]},
        # a square bass: the relation swept between 8 and 56, a hard cut of 2 ticks
        {"wavelength": 5, "attack": [1, 64], "decay": [10, 48], "sustain": 255, "square": [8, 56, 1],
         "hardcut": 2, "plist_speed": 2,
         "plist": [[4, 3, 3, 0, 0, 16, 0x01], [0, 1, 3, 0, 0, 2, 0], [0, 2, 3, 0, 0, 2, 0],
                   [0, 5, 3, 0, 0, 1, 0]]},
        # a noise drum through the high pass, then a low triangle thump, released by its cut
        {"wavelength": 2, "attack": [1, 64], "decay": [3, 30], "sustain": 2, "release": [6, 0],
         "hardcut": 1, "release_cut": 1,
         "plist": [[6, 0, 4, 1, 50, 0x3C, 0x30], [7, 0, 1, 1, 13, 0x20, 2], [0, 0, 0, 0, 0, 0, 0]]},
        # a sawtooth that slides, at half the list speed
        {"wavelength": 3, "volume": 48, "attack": [2, 64], "decay": [40, 20], "sustain": 20,
         "release": [30, 0], "plist_speed": 3,
         "plist": [[0, 0, 2, 0, 0, 0x18, 0], [0, 2, 2, 0, 0, 0, 0], [0, 1, 2, 0, 0, 3, 0]]},
    ],
    "positions": [
        [[1, 0], [2, 0], [3, 0], [4, 0]],
        [[1, 5], [2, 0], [3, 0], [5, 0]],
        [[1, -7], [2, 0], [3, 0], [4, 0]],
    ],
    "tracks": {
        "1": [[0, 25, 1, 0, 0], [4, 29, 1, 0xE, 0x42], [6, 0, 0, 0x1, 0x02], [8, 32, 1, 0x3, 0x08],
              [10, 0, 0, 0x5, 0x02], [12, 25, 1, 0xC, 0x30], [14, 0, 0, 0xA, 0x40]],
        "2": [[0, 13, 2, 0, 0], [2, 13, 2, 0x9, 0x20], [4, 20, 2, 0, 0], [6, 13, 2, 0x4, 0x50],
              [8, 13, 2, 0xE, 0xC2], [10, 15, 2, 0xE, 0xD2], [12, 13, 2, 0xE, 0x14],
              [14, 18, 2, 0xE, 0x23]],
        "3": [[0, 37, 3, 0, 0], [4, 37, 3, 0xC, 0xA0 + 48], [8, 37, 3, 0, 0], [12, 37, 3, 0xEA, 0],
              [13, 37, 3, 0xE, 0xB4], [15, 37, 3, 0xE, 0xA2]],
        "4": [[0, 37, 4, 0xF, 4], [8, 44, 4, 0x2, 0x01], [12, 0, 0, 0x1, 0x03]],
        "5": [[0, 40, 4, 0xC, 0x70], [8, 42, 4, 0xF, 6], [15, 0, 0, 0xD, 0x04]],
    },
    "subsongs": [2],
}


def main(argv):
    spec, truncate, out = {}, None, None
    i = 0
    while i < len(argv):
        a = argv[i]
        if a == "--json":
            text = argv[i + 1]
            spec.update(json.loads(text if text.lstrip().startswith("{") else open(text).read()))
            i += 2
        elif a == "--demo":
            spec = dict(DEMO, **spec)
            i += 1
        elif a == "--truncate":
            truncate = int(argv[i + 1])
            i += 2
        elif a.startswith("--") and a != "-":
            sys.exit("make_ahx.py: unknown option " + a)
        else:
            out = a
            i += 1
    if not out:
        sys.exit("usage: make_ahx.py [--json SPEC] [--truncate N] OUT")
    data = build(spec)
    if truncate is not None:
        data = data[:truncate]
    if out == "-":
        sys.stdout.buffer.write(data)
        return
    with open(out, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main(sys.argv[1:])
