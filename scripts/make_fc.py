#!/usr/bin/env python3
"""Writes small Future Composer songs (1.0-1.3 "SMOD" and 1.4 "FC14") for vorlo's tests and
for measuring how the format plays.

    make_fc.py [options] OUT

  --version 13|14   file layout (default 13)
  --sample I:KIND:WORDS[:LOOPSTART:LOOPWORDS]  sample I (0-9): KIND square (a 32-byte square of
                    +-100), ramp (bytes -128..127 rising over the sample), silence; the loop
                    start is in bytes, its length in words (default 0:1, "no loop"). The first
                    two bytes of every sample are zero, as the editor keeps them.
  --wave I:HEX      1.4 only: waveform I (0-79) with these bytes
  --pack I:N        sample I as a sample pack ("SSMP", a table of 20 parts, their bytes) of N
                    parts: part k a looped square of 32 * (k + 1) bytes a cycle, two cycles,
                    at +-100 / (k + 1)
  --freq N:HEX      frequency sequence N (up to 64 bytes, padded with E1)
  --vol N:HEX       volume sequence N: speed, frequency sequence, vibrato speed, depth, delay,
                    then the volume program (padded with E1)
  --pos P0,T0,S0,P1,T1,S1,P2,T2,S2,P3,T3,S3[,SPEED]  one song position: pattern, transpose and
                    sound transpose of each voice (numbers, negative allowed), the speed
                    (0: keep); repeatable, in order
  --cell PAT:ROW:NOTE:INFO  a pattern cell (numbers, 0x.. allowed); repeatable
  --patterns N      number of patterns (default: the highest used + 1)

Defaults: sample 0 is a looped square of 16 words, frequency sequence 0 is "E2 00 00 E1" (sample
0, no transpose), volume sequence 0 is speed 1, frequency sequence 0, no vibrato, volume 64,
and one position plays pattern 0 on voice 0 (patterns 1.. of empty rows on the others) at
speed 3. Everything comes from the options; the output is the same on every run.
"""
import argparse
import struct
import sys


def num(text):
    return int(text, 0)


def hexbytes(text):
    return bytes(int(x, 16) for x in text.replace(",", " ").split())


def sample_bytes(kind, words):
    n = 2 * words
    if kind == "square":
        data = bytes((100 if (i % 32) < 16 else 156) for i in range(n))
    elif kind == "ramp":
        data = bytes(((i * 256 // max(n, 1)) - 128) & 0xFF for i in range(n))
    elif kind == "silence":
        data = bytes(n)
    else:
        raise SystemExit("make_fc: unknown sample kind " + kind)
    return b"\0\0" + data[2:] if n >= 2 else data


def pack_bytes(parts):
    table = bytearray()
    data = bytearray()
    for k in range(parts):
        half = 16 * (k + 1)
        level = 100 // (k + 1)
        part = bytes((level if (i % (2 * half)) < half else 256 - level) for i in range(4 * half))
        table += struct.pack(">IHHH6x", len(data), len(part) // 2, 0, len(part) // 2)
        data += part
    table += bytes(16 * (20 - parts))
    return b"SSMP" + bytes(table) + bytes(data)


def build(args):
    fc14 = args.version == 14
    samples = {0: ("square", 16, 0, 16)}
    for s in args.sample:
        f = s.split(":")
        i, kind, words = num(f[0]), f[1], num(f[2])
        ls, ll = (num(f[3]), num(f[4])) if len(f) > 4 else (0, 1)
        samples[i] = (kind, words, ls, ll)
    packs = {}
    for p in args.pack:
        i, n = (num(x) for x in p.split(":"))
        blob = pack_bytes(n)
        packs[i] = blob
        samples[i] = ("pack", len(blob) // 2, 0, len(blob) // 2)
    freqs = {0: bytes([0xE2, 0x00, 0x00, 0xE1])}
    for f in args.freq:
        n, h = f.split(":", 1)
        freqs[num(n)] = hexbytes(h)
    vols = {0: bytes([1, 0, 0, 0, 0, 64, 0xE1])}
    for v in args.vol:
        n, h = v.split(":", 1)
        vols[num(n)] = hexbytes(h)
    waves = {}
    for w in args.wave:
        n, h = w.split(":", 1)
        waves[num(n)] = hexbytes(h)
    cells = {}
    for c in args.cell:
        p, r, n, i = (num(x) for x in c.split(":"))
        cells[(p, r)] = (n & 0xFF, i & 0xFF)
    positions = []
    for p in args.pos:
        v = [num(x) for x in p.split(",")]
        if len(v) == 12:
            v.append(0)
        positions.append(v)
    if not positions:
        positions = [[0, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 3]]
    npat = args.patterns or max([k[0] for k in cells] + [x for p in positions for x in p[0:12:3]]) + 1

    seq = b"".join(bytes(x & 0xFF for x in p) for p in positions)
    pats = bytearray(64 * npat)
    for (p, r), (n, i) in cells.items():
        pats[64 * p + 2 * r] = n
        pats[64 * p + 2 * r + 1] = i

    def table(d):
        out = bytearray()
        for k in range(max(d) + 1):
            b = d.get(k, bytes([0xE1]))[:64]
            out += b + bytes([0xE1]) * (64 - len(b))
        return bytes(out)

    freq = table(freqs)
    vol = table(vols)
    sinfo = bytearray()
    sdata = bytearray()
    for i in range(10):
        if i in samples:
            kind, words, ls, ll = samples[i]
            sinfo += struct.pack(">HHH", words, ls, ll)
            sdata += packs[i] if kind == "pack" else sample_bytes(kind, words)
        else:
            sinfo += struct.pack(">HHH", 0, 0, 1)
    wlens = bytearray(80)
    wdata = bytearray()
    for i in range(80):
        if i in waves:
            wlens[i] = len(waves[i]) // 2
            wdata += waves[i]

    head = 180 if fc14 else 100
    o_seq = head
    o_pat = o_seq + len(seq)
    o_freq = o_pat + len(pats)
    o_vol = o_freq + len(freq)
    o_smp = o_vol + len(vol)
    o_wave = o_smp + len(sdata)
    out = bytearray(b"FC14" if fc14 else b"SMOD")
    out += struct.pack(">IIIIIIII", len(seq), o_pat, len(pats), o_freq, len(freq), o_vol, len(vol), o_smp)
    out += struct.pack(">I", o_wave if fc14 else len(sdata))
    out += sinfo
    if fc14:
        out += wlens
    out += seq + pats + freq + vol + sdata
    if fc14:
        out += wdata
    return bytes(out)


def main():
    ap = argparse.ArgumentParser(description="Writes a small Future Composer song.")
    ap.add_argument("--version", type=int, choices=(13, 14), default=13)
    ap.add_argument("--sample", action="append", default=[])
    ap.add_argument("--wave", action="append", default=[])
    ap.add_argument("--pack", action="append", default=[])
    ap.add_argument("--freq", action="append", default=[])
    ap.add_argument("--vol", action="append", default=[])
    ap.add_argument("--pos", action="append", default=[])
    ap.add_argument("--cell", action="append", default=[])
    ap.add_argument("--patterns", type=int, default=0)
    ap.add_argument("out")
    args = ap.parse_args()
    with open(args.out, "wb") as f:
        f.write(build(args))
    return 0


if __name__ == "__main__":
    sys.exit(main())
