#!/usr/bin/env python3
"""Writes small Startrekker modules (FLT4) with AM synthesis sounds for vorlo's tests and
measurements: OUT, and its companion OUT.nt beside it, as the tracker saves them.

    make_stam.py [options] OUT

  --am I:FIELD=V,...   instrument I (1-31) is an AM sound; FIELDs (decimal, default in
                       brackets): l0 [0] a1l [256] a1s [256] a2l [256] a2s [256] sl [256]
                       ds [256] st [0] rs [0] wave [0: sine, 1 sawtooth, 2 pulse, 3 noise]
                       fall [0, signed] vamp [0] vspd [0] fq [0]; repeatable
  --sample I           instrument I is a plain sample: a 32-byte square wave, looped, volume
                       64; repeatable
  --cell ROW:CHAN:PERIOD:INST:EFF:PARAM  a cell of the one pattern (EFF and PARAM in hex);
                       repeatable
  --speed N            ticks per row (an F command on row 0 of channel 4; default 6)
  --demo               every wave in turn on channels 1 and 2, with a short sample on
                       channel 3
  --no-nt              no companion file
  --nt-tag TEXT        the companion's first 16 bytes (default "ST1.3 ModuleINFO")
  --nt-truncate N      cut the companion to N bytes

Everything comes from this script; the output is the same on every run.
"""
import argparse
import struct
import sys

FIELDS = ["l0", "a1l", "a1s", "a2l", "a2s", "sl", "ds", "st", None, "rs", "wave", "fall",
          "vamp", "vspd", "fq"]
DEFAULTS = {"l0": 0, "a1l": 256, "a1s": 256, "a2l": 256, "a2s": 256, "sl": 256, "ds": 256,
            "st": 0, "rs": 0, "wave": 0, "fall": 0, "vamp": 0, "vspd": 0, "fq": 0}


def am_block(spec):
    values = dict(DEFAULTS)
    for item in filter(None, spec.split(",")):
        key, val = item.split("=")
        if key not in values:
            sys.exit("make_stam.py: unknown AM field " + key)
        values[key] = int(val)
    body = b"AM" + b"\0" * 4
    for f in FIELDS:
        body += struct.pack(">h", -1 if f is None else values[f])
    return body + b"\0" * (120 - len(body))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("--am", action="append", default=[])
    ap.add_argument("--sample", action="append", type=int, default=[])
    ap.add_argument("--cell", action="append", default=[])
    ap.add_argument("--speed", type=int, default=6)
    ap.add_argument("--demo", action="store_true")
    ap.add_argument("--no-nt", action="store_true")
    ap.add_argument("--nt-tag", default="ST1.3 ModuleINFO")
    ap.add_argument("--nt-truncate", type=int)
    a = ap.parse_args()

    ams, cells = {}, []
    for spec in a.am:
        i, rest = spec.split(":", 1)
        ams[int(i)] = rest
    samples = set(a.sample)
    for spec in a.cell:
        row, ch, per, ins, eff, par = spec.split(":")
        cells.append((int(row), int(ch), int(per), int(ins), int(eff, 16), int(par, 16)))
    if a.demo:
        ams.setdefault(1, "l0=0,a1l=256,a1s=64,a2l=200,a2s=16,sl=128,ds=8,st=20,rs=4,wave=0,fq=1")
        ams.setdefault(2, "l0=256,sl=160,ds=16,st=10,rs=8,wave=1,fq=1")
        ams.setdefault(3, "l0=200,sl=200,st=8,rs=16,wave=2,fq=2,vamp=2,vspd=32")
        ams.setdefault(4, "l0=256,sl=64,ds=32,st=2,rs=16,wave=3,fq=0")
        samples.add(5)
        for r in range(0, 64, 4):
            cells.append((r, 0, [428, 381, 340, 320][(r // 4) % 4], 1 + (r // 16), 0, 0))
            cells.append((r + 2, 1, 214, 1 + ((r // 16) + 1) % 4, 0, 0))
        for r in range(0, 64, 8):
            cells.append((r, 2, 856, 5, 0, 0))
            cells.append((r + 2, 2, 0, 0, 0xC, 0))

    mod = bytearray(1084 + 1024)
    name = b"stam fixture"
    mod[0:len(name)] = name
    sample_data = b""
    for i in range(1, 32):
        h = 20 + 30 * (i - 1)
        title = ("am %d" % i if i in ams else "square" if i in samples else "").encode()
        mod[h:h + len(title)] = title
        if i in samples:
            mod[h + 22:h + 30] = struct.pack(">HBBHH", 16, 0, 64, 0, 16)
            sample_data += bytes([100] * 16 + [156] * 16)
        else:
            mod[h + 22:h + 30] = struct.pack(">HBBHH", 0, 0, 64, 0, 1)
    mod[950] = 1
    mod[951] = 127
    mod[1080:1084] = b"FLT4"
    cells.append((0, 3, 0, 0, 0xF, a.speed))
    for row, ch, per, ins, eff, par in cells:
        o = 1084 + row * 16 + ch * 4
        mod[o:o + 4] = bytes([(ins & 0xF0) | (per >> 8), per & 0xFF, ((ins & 15) << 4) | eff, par])
    with open(a.out, "wb") as f:
        f.write(bytes(mod) + sample_data)

    if a.no_nt:
        return
    nt = bytearray(a.nt_tag.encode()[:16].ljust(16, b"\0"))
    nt += b"\x00\x18" * 32 + b"\x04" * 32 + b"0" * 32
    last = max(ams) if ams else 0
    for i in range(1, last + 1):
        nt += am_block(ams[i]) if i in ams else b"\0" * 120
    if a.nt_truncate is not None:
        nt = nt[:a.nt_truncate]
    with open(a.out + ".nt", "wb") as f:
        f.write(bytes(nt))


if __name__ == "__main__":
    main()
