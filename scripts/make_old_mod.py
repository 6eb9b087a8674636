#!/usr/bin/env python3
"""Writes the demo tune in the layouts of the early four-channel trackers, with the traits that
tell them apart, for tests and fidelity measurements.

    make_old_mod.py KIND OUT [options]

KIND:
  ust    Ultimate Soundtracker 1.x: 15 instruments, samples of at most 9999 bytes, repeat
         offsets in bytes, the effects 1xy (arpeggio) and 2xy (pitch bend) only
  st     a later 15-instrument Soundtracker (II to IX, D.O.C. 2.0): disk names ("st-01:") in
         the sample names, the effects 0xy, 1xx, 2xx, Cxx and Fxx (speed)
  mst    Master Soundtracker: as st, with a sample longer than 9999 bytes
  sfx    SoundFX 1.0: 15 sample sizes, "SONG" at 60, the CIA timer value, effects 1xy, 2xy,
         5xx and 6xx (volume up and down)
  sfx2   SoundFX 2.0: the same with 31 instruments, "SO31" at 124 and 4 more bytes before
         the patterns

Options:
  --tempo N      the tempo byte at offset 471 of the 15-instrument kinds (default 120)
  --delay N      the CIA timer value of SoundFX (default 14565)
  --junk-names   sample names of control bytes and 0xFF, as ripped files have
  --cut N        leave the last N bytes of the sample data out
  --pad N        append N zero bytes
  --stale-orders order-table entries behind the song naming patterns the file does not hold
  --short        one pattern only

Everything comes from make_demo_mod.py's samples and patterns: the output is the same on
every run.
"""
import argparse
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_demo_mod as demo  # noqa: E402

EMPTY = demo.EMPTY


def translate(n, kind, row, ch):
    """One note of the demo tune with its effect turned into what the tracker knows."""
    per, smp, cmd, par = n
    if kind == "ust":
        if cmd == 0x0 and par:
            return (per, smp, 0x1, par)              # arpeggio
        if cmd == 0x3 and par:
            return (per, smp, 0x2, 0x02)             # a bend up in place of the slide
        return (per, smp, 0, 0)
    if kind in ("st", "mst"):
        if cmd in (0x0, 0xC) or (cmd == 0xF and par < 32):
            return n
        if cmd == 0x3 and par:
            return (per, smp, 0x1, 0x02)             # a slide up in place of the portamento
        return (per, smp, 0, 0)
    # SoundFX: the volume commands count from the sample's volume
    if cmd == 0x0 and par:
        return (per, smp, 0x1, par)
    if cmd == 0x3 and par:
        return (per, smp, 0x2, 0x02)
    if cmd == 0xC and smp:
        vol = SAMPLE_VOLUMES[smp - 1]
        return (per, smp, 0x6, vol - par) if par <= vol else (per, smp, 0x5, par - vol)
    return (per, smp, 0, 0)


SAMPLE_VOLUMES = [s[2] for s in demo.make_samples()]


def samples_for(kind):
    """(name bytes, data, volume, repeat offset in bytes, repeat length in words)."""
    out = []
    for i, (name, data, vol, rs, rl) in enumerate(demo.make_samples()):
        if len(data) % 2:
            data = data + [0]
        if kind == "mst" and i == 5:
            data = (data * 6)[:16000]                # pad: longer than Ultimate Soundtracker loads
            rl = (len(data) - 2 * rs) // 2
        label = name.encode("ascii")
        if kind in ("st", "mst"):
            label = b"st-01:" + label
        out.append((label[:22], data, vol, 2 * rs, rl))
    return out


def patterns(kind, short):
    pats = demo.pattern_rows()
    if short:
        pats = pats[:1]
    rows_out = []
    for p, rows in enumerate(pats):
        prow = []
        for r, line in enumerate(rows):
            prow.append([translate(n, kind, r, c) for c, n in enumerate(line)])
        rows_out.append(prow)
    return rows_out


def build(kind, tempo=120, delay=14565, junk=False, cut=0, pad=0, stale=False, short=False):
    smps = samples_for(kind)
    pats = patterns(kind, short)
    orders = [0] if short else [0, 1, 2, 3]
    sfx = kind in ("sfx", "sfx2")
    ninst = 31 if kind == "sfx2" else 15
    out = bytearray()
    if sfx:
        for i in range(ninst):
            out += struct.pack(">I", len(smps[i][1]) if i < len(smps) else 0)
        out += b"SONG" if ninst == 15 else b"SO31"
        out += struct.pack(">H", delay) + bytes(14)
    else:
        out += b"vorlo old synth".ljust(20, b"\0")
    for i in range(ninst):
        if i < len(smps):
            name, data, vol, rs, rl = smps[i]
            if junk:
                name = bytes([0x16 + i, 0xFF if i % 2 else 0x05])
            out += name.ljust(22, b"\0") + struct.pack(">HBBHH", len(data) // 2, 0, vol, rs, rl)
        else:
            out += (b"\xff" if junk else b"").ljust(22, b"\0") + struct.pack(">HBBHH", 0, 0, 0, 0, 1)
    order_table = orders + [0] * (128 - len(orders))
    if stale:
        order_table[len(orders) + 3] = 45
    out += bytes([len(orders), 0 if sfx else tempo]) + bytes(order_table)
    if ninst == 31:
        out += bytes(4)                              # SoundFX 2.0: 4 bytes before the patterns
    for rows in pats:
        for r in rows:
            out += b"".join(demo.encode_note(n) for n in r)
    data = bytearray()
    for name, d, vol, rs, rl in smps[:ninst]:
        data += bytes((v & 0xFF) for v in d)
    if cut:
        data = data[:len(data) - cut]
    return bytes(out + data + bytes(pad))


def main(argv):
    parser = argparse.ArgumentParser(prog="make_old_mod.py", description=__doc__.split("\n\n")[0],
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("kind", choices=("ust", "st", "mst", "sfx", "sfx2"))
    parser.add_argument("out")
    parser.add_argument("--tempo", type=int, default=120)
    parser.add_argument("--delay", type=int, default=14565)
    parser.add_argument("--cut", type=int, default=0)
    parser.add_argument("--pad", type=int, default=0)
    parser.add_argument("--junk-names", dest="junk", action="store_true")
    parser.add_argument("--stale-orders", dest="stale", action="store_true")
    parser.add_argument("--short", action="store_true")
    args = parser.parse_args(argv[1:])
    data = build(args.kind, tempo=args.tempo, delay=args.delay, junk=args.junk, cut=args.cut,
                 pad=args.pad, stale=args.stale, short=args.short)
    with open(args.out, "wb") as f:
        f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
