#!/usr/bin/env python3
"""Writes small Oktalyzer modules ("OKTASONG") for vorlo's tests and measurements.

    make_okta.py [options] OUT

  --chans 0,1,0,1  the channel flags of the four Paula channels (1: a pair mixed in software;
                   default 1,1,1,1: eight channels)
  --speed N        ticks per line (default 6)
  --lines N        lines per pattern (default 64)
  --patterns N     number of patterns (default 1)
  --order 0,1,0    the pattern positions (default 0)
  --cell [P:]LINE:CHAN:NOTE:INST:EFF:DATA  a cell of pattern P (default 0): NOTE 1-36 or 0,
                   INST 1-based (0: none; the file stores INST - 1), EFF and DATA in decimal
                   (the description numbers its effects in decimal); repeatable
  --mode I:M       sample I (1-based) gets mode word M (0, 1 or 2); repeatable
  --volume I:V     sample I's default volume
  --samples N      write only the first N samples of the set (default all)
  --demo           a short tune on every channel with a table of effects
  --truncate N     cut the file to N bytes (damaged-file tests)

Samples (the same in every file):
  1  a square wave of 32 bytes, looped whole (volume 64)
  2  a decaying noise burst of 2000 bytes, one-shot (volume 48)
  3  a saw of 64 bytes repeated 8 times (512 bytes): attack 128, loop 256 from 128, release
     the last 128 (volume 64)
  4  a sine of 128 bytes, looped whole (volume 40)
  5  an empty sample (no SBOD chunk)

Everything comes from this script; the output is the same on every run.
"""
import argparse
import math
import struct
import sys


def s8(v):
    return max(-128, min(127, int(round(v)))) & 0xFF


def samples():
    sq = bytes([s8(100 if i < 16 else -100) for i in range(32)])
    x, noise = 12345, []
    for i in range(2000):
        x = (x * 1103515245 + 12345) & 0x7FFFFFFF
        noise.append(s8(((x >> 16) % 200 - 100) * math.exp(-i / 500.0)))
    saw = bytes([s8(-120 + (i % 64) * 240 / 63) for i in range(512)])
    sine = bytes([s8(110 * math.sin(2 * math.pi * i / 128)) for i in range(128)])
    # name, data, repeat start, repeat length, volume
    return [
        ("square", sq, 0, 32, 64),
        ("noise", bytes(noise), 0, 0, 48),
        ("saw release", saw, 128, 256, 64),
        ("sine", sine, 0, 128, 40),
        ("empty", b"", 0, 0, 64),
    ]


def chunk(name, body):
    return name + struct.pack(">I", len(body)) + body


def demo_cells(nchan):
    cells = []
    notes = [13, 17, 20, 25, 13, 8, 20, 24]
    for c in range(nchan):
        inst = [1, 4, 3, 1, 4, 2, 3, 4][c % 8]
        cells.append((0, 0, c, notes[c % 8], inst, 0, 0))
    # a table of effects, one per channel and line group
    table = [
        (4, 0, 1, 2),     # period down
        (4, 1, 2, 2),     # period up
        (8, 2, 10, 0x37), # arpeggio 3
        (8, 3, 11, 0x35), # arpeggio 4
        (12, 4, 12, 0x47),# arpeggio 5
        (12, 5, 13, 1),   # note down per tick
        (16, 6, 17, 1),   # note up per tick
        (16, 7, 21, 1),   # note down per line
        (20, 0, 30, 2),   # note up per line
        (20, 1, 31, 0x20),# volume 32
        (24, 2, 31, 0x44),# fast fade out
        (24, 3, 31, 0x52),# fast fade in
        (28, 4, 31, 0x62),# slow fade out
        (28, 5, 31, 0x72),# slow fade in
        (32, 2, 27, 0),   # release
        (36, 6, 15, 1),   # filter
        (40, 7, 28, 4),   # speed 4
    ]
    for line, c, eff, data in table:
        if c < nchan:
            cells.append((0, line, c, 0, 0, eff, data))
    for c in range(nchan):
        cells.append((0, 48, c, notes[(c + 3) % 8], [2, 1, 4, 3][c % 4], 0, 0))
    return cells


def build(opts):
    flags = opts["chans"]
    nchan = sum(2 if f else 1 for f in flags)
    out = bytearray(b"OKTASONG")
    out += chunk(b"CMOD", struct.pack(">4H", *flags))
    smp = samples()[: opts["samples"]]
    sdir = bytearray()
    for i, (name, data, rs, rl, vol) in enumerate(smp):
        vol = opts["volume"].get(i + 1, vol)
        mode = opts["mode"].get(i + 1, 0)
        nm = name.encode().ljust(20, b"\0")
        sdir += nm + struct.pack(">IHHBBH", len(data), rs // 2, rl // 2, 0, vol, mode)
    # the sample directory holds 36 entries
    while len(sdir) < 36 * 32:
        sdir += bytes(32)
    out += chunk(b"SAMP", bytes(sdir))
    out += chunk(b"SPEE", struct.pack(">H", opts["speed"]))
    out += chunk(b"SLEN", struct.pack(">H", opts["patterns"]))
    order = opts["order"]
    out += chunk(b"PLEN", struct.pack(">H", len(order)))
    out += chunk(b"PATT", bytes(order).ljust(128, b"\0"))
    lines = opts["lines"]
    pats = [bytearray(lines * nchan * 4) for _ in range(opts["patterns"])]
    for p, line, c, note, inst, eff, data in opts["cells"]:
        if p >= len(pats) or line >= lines or c >= nchan:
            sys.exit("make_okta.py: cell outside the patterns")
        o = (line * nchan + c) * 4
        pats[p][o : o + 4] = bytes([note, max(inst - 1, 0), eff, data])
    for pat in pats:
        out += chunk(b"PBOD", struct.pack(">H", lines) + bytes(pat))
    for name, data, rs, rl, vol in smp:
        if data:
            out += chunk(b"SBOD", data)
    return bytes(out)


def int_list(text):
    return [int(x, 0) for x in text.split(",")]


def cell(text):
    parts = [int(x, 0) for x in text.split(":")]
    if len(parts) == 6:
        parts = [0] + parts
    if len(parts) != 7:
        raise argparse.ArgumentTypeError("a cell is [P:]LINE:CHAN:NOTE:INST:EFF:DATA")
    return tuple(parts)


def pair(text):
    k, v = text.split(":")
    return int(k, 0), int(v, 0)


def main(argv):
    ap = argparse.ArgumentParser(prog="make_okta.py", usage=__doc__, add_help=False)
    ap.add_argument("out")
    ap.add_argument("--chans", type=int_list, default=[1, 1, 1, 1])
    ap.add_argument("--order", type=int_list, default=[0])
    for name, default in (("speed", 6), ("lines", 64), ("patterns", 1), ("samples", 5), ("truncate", None)):
        ap.add_argument("--" + name, type=lambda t: int(t, 0), default=default)
    ap.add_argument("--cell", type=cell, action="append", default=[])
    ap.add_argument("--mode", type=pair, action="append", default=[])
    ap.add_argument("--volume", type=pair, action="append", default=[])
    ap.add_argument("--demo", action="store_true")
    a = ap.parse_args(argv)
    if len(a.chans) != 4:
        sys.exit("make_okta.py: --chans takes the four channel flags")
    opts = {"chans": a.chans, "speed": a.speed, "lines": a.lines, "patterns": a.patterns,
            "order": a.order, "cells": a.cell, "mode": dict(a.mode), "volume": dict(a.volume),
            "samples": a.samples}
    if a.demo:
        opts["cells"] = demo_cells(sum(2 if f else 1 for f in a.chans)) + opts["cells"]
    data = build(opts)
    if a.truncate is not None:
        data = data[: a.truncate]
    with open(a.out, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main(sys.argv[1:])
