#!/usr/bin/env python3
"""Writes small DigiBooster 1.x modules ("DIGI Booster module") for vorlo's tests.

    make_digi.py [options] OUT

  --channels N     channels (1-8, default 8)
  --patterns N     number of patterns (default 1)
  --order 0,1,0    the positions (default 0)
  --unpacked       store the patterns unpacked (default packed: row masks, then the cells)
  --cell [P:]ROW:CHAN:NOTE:SAMPLE:EFFECT  a cell of pattern P (default 0): NOTE a period
                   (0: none) or a name like C-2, SAMPLE 1-31 (0: none), EFFECT three hex
                   digits as in ProTracker (e.g. A04); repeatable
  --finetune S:F   sample S gets finetune F (0-15)
  --demo           a short tune on every channel with a table of effects
  --truncate N     cut the file to N bytes (damaged-file tests)
  --mod wow|flt8   write the same song in ProTracker's layout instead, eight channels: Mod's
                   Grave ("M.K.", eight channels a row) or Startrekker FLT8 (each pattern two
                   of four channels, the positions counting those: 0, 2, 4, ...)
  --tag TAG        the same song in ProTracker's layout under TAG ("6CHN", "12CH", "OKTA"...),
                   --channels channels a row (here up to 32)

Samples (the same in every file):
  1  a square wave of 32 bytes, looped whole (volume 64)
  2  a decaying noise burst of 3000 bytes, one-shot (volume 48)
  3  a saw of 64 bytes repeated 4 times, looped from byte 128 (volume 56)

Everything comes from this script; the output is the same on every run.
"""
import argparse
import math
import struct
import sys

PERIODS = [856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,
           428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,
           214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113]
NAMES = ["C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"]


def period_of(text):
    if text[:2] in NAMES:
        return PERIODS[NAMES.index(text[:2]) + 12 * (int(text[2]) - 1)]
    return int(text, 0)


def s8(v):
    return max(-128, min(127, int(round(v)))) & 0xFF


def samples():
    sq = bytes([s8(100 if i < 16 else -100) for i in range(32)])
    x, noise = 4321, []
    for i in range(3000):
        x = (x * 1103515245 + 12345) & 0x7FFFFFFF
        noise.append(s8(((x >> 16) % 200 - 100) * math.exp(-i / 700.0)))
    saw = bytes([s8(-120 + (i % 64) * 240 / 63) for i in range(256)])
    # data, loop start, loop length, volume
    return [(sq, 0, 32, 64), (bytes(noise), 0, 0, 48), (saw, 128, 128, 56)]


def cell(text):
    parts = text.split(":")
    if len(parts) == 5:
        parts = ["0"] + parts
    if len(parts) != 6:
        raise argparse.ArgumentTypeError("a cell is [P:]ROW:CHAN:NOTE:SAMPLE:EFFECT")
    return (int(parts[0]), int(parts[1]), int(parts[2]), period_of(parts[3]), int(parts[4]), int(parts[5], 16))


def demo_cells(n):
    cells = [(0, 0, c, PERIODS[12 + (c * 5) % 12], 1 + c % 3, 0) for c in range(n)]
    table = [(4, 0, 0x037), (4, 1, 0x102), (8, 2, 0x202), (8, 3, 0x44A), (12, 4, 0xA02), (12, 5, 0xC20),
             (16, 6, 0x7A8), (16, 7, 0xE93), (20, 0, 0x610), (24, 1, 0xEC3), (28, 2, 0xE12), (32, 3, 0xF04)]
    for row, c, eff in table:
        if c < n:
            cells.append((0, row, c, 0, 0, eff))
    for c in range(n):
        cells.append((0, 36, c, PERIODS[(c * 7) % 24], 1 + (c + 1) % 3, 0x306 if c == 0 else 0))
    return cells


def main(argv):
    ap = argparse.ArgumentParser(prog="make_digi.py", usage=__doc__, add_help=False)
    ap.add_argument("out")
    ap.add_argument("--channels", type=int, default=8)
    ap.add_argument("--patterns", type=int, default=1)
    ap.add_argument("--order", type=lambda t: [int(x) for x in t.split(",")], default=[0])
    ap.add_argument("--unpacked", action="store_true")
    ap.add_argument("--cell", type=cell, action="append", default=[])
    ap.add_argument("--finetune", type=lambda t: tuple(int(x) for x in t.split(":")), action="append", default=[])
    ap.add_argument("--demo", action="store_true")
    ap.add_argument("--truncate", type=int)
    ap.add_argument("--mod", choices=["wow", "flt8"])
    ap.add_argument("--tag")
    a = ap.parse_args(argv)
    if a.mod:
        a.channels = 8
    if a.tag:
        if len(a.tag) != 4 or a.mod:
            sys.exit("make_digi.py: --tag takes four characters, without --mod")
        a.mod = "tag"
    n = a.channels
    cells = (demo_cells(n) if a.demo else []) + a.cell
    smp = samples()
    fine = dict(a.finetune)
    if a.mod:
        return write_mod(a, cells, smp, fine)
    h = bytearray(b"DIGI Booster module\0V1.6")
    h += bytes([0x16, n, 0 if a.unpacked else 1]) + bytes(19)
    h += bytes([a.patterns - 1, len(a.order) - 1]) + bytes(a.order).ljust(128, b"\0")
    pad = [(b"", 0, 0, 0)] * (31 - len(smp))
    allsmp = smp + pad
    h += b"".join(struct.pack(">I", len(d)) for d, _, _, _ in allsmp)
    h += b"".join(struct.pack(">I", ls) for _, ls, _, _ in allsmp)
    h += b"".join(struct.pack(">I", ll) for _, _, ll, _ in allsmp)
    h += bytes(v for _, _, _, v in allsmp)
    h += bytes(fine.get(i + 1, 0) for i in range(31))
    h += b"vorlo test".ljust(32, b"\0")
    h += b"".join(("sample %d" % (i + 1)).encode().ljust(30, b"\0") for i in range(31))
    assert len(h) == 1572
    grid = [[[None] * n for _ in range(64)] for _ in range(a.patterns)]
    for p, row, c, period, s, eff in cells:
        if p >= a.patterns or row >= 64 or c >= n:
            sys.exit("make_digi.py: cell outside the patterns")
        grid[p][row][c] = struct.pack(">HH", (s & 0xF0) << 8 | period, (s & 15) << 12 | eff)
    for pat in grid:
        if a.unpacked:
            h += b"".join(x or bytes(4) for row in pat for x in row)
            continue
        masks, data = bytearray(), bytearray()
        for row in pat:
            m = 0
            for c, x in enumerate(row):
                if x:
                    m |= 0x80 >> c
                    data += x
            masks.append(m)
        h += struct.pack(">H", 64 + len(data)) + masks + data
    finish(a, h, smp)


def finish(a, h, smp):
    """The sample data after the patterns, the cut of --truncate, the file."""
    for d, _, _, _ in smp:
        h += d
    if a.truncate is not None:
        h = h[: a.truncate]
    with open(a.out, "wb") as f:
        f.write(bytes(h))


def write_mod(a, cells, smp, fine):
    h = bytearray(b"vorlo test".ljust(20, b"\0"))
    for i in range(31):
        d, ls, ll, v = smp[i] if i < len(smp) else (b"", 0, 0, 0)
        h += ("sample %d" % (i + 1)).encode().ljust(22, b"\0")
        h += struct.pack(">HBBHH", len(d) // 2, fine.get(i + 1, 0), v, ls // 2, max(ll // 2, 1))
    flt8 = a.mod == "flt8"
    order = [p * 2 for p in a.order] if flt8 else a.order
    h += bytes([len(order), 127 if flt8 else 0]) + bytes(order).ljust(128, b"\0")
    h += b"FLT8" if flt8 else a.tag.encode() if a.tag else b"M.K."
    n = a.channels
    grid = [[[bytes(4)] * n for _ in range(64)] for _ in range(a.patterns)]
    for p, row, c, period, s, eff in cells:
        if p >= a.patterns or row >= 64 or c >= n:
            sys.exit("make_digi.py: cell outside the patterns")
        grid[p][row][c] = struct.pack(">HH", (s & 0xF0) << 8 | period, (s & 15) << 12 | eff)
    for pat in grid:
        if flt8:
            for half in (0, 4):
                h += b"".join(row[half + c] for row in pat for c in range(4))
        else:
            h += b"".join(x for row in pat for x in row)
    finish(a, h, smp)


if __name__ == "__main__":
    main(sys.argv[1:])
