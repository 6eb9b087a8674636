#!/usr/bin/env python3
"""Writes small DigiBooster Pro modules ("DBM0") for vorlo's tests.

    make_dbm.py [options] OUT

  --channels N     channels (1-128, default 4)
  --rows N         rows of every pattern (default 64)
  --patterns N     number of patterns (default 1)
  --order 0,1,0    the positions of the first song (default 0); repeat --song for more songs
  --song 0,1       another song with these positions (repeatable)
  --cell [P/]ROW:CHAN:NOTE:INST[:FX1[:FX2]]  a cell of pattern P (default 0), CHAN from 0:
                   NOTE a name like C-4 (octaves 0-9), --- for none or OFF (key off), INST 1-n
                   (0: none), FX four hex digits, the effect's type then its parameter (e.g.
                   0C20 sets the volume to 32, 1040 the global volume to 64); repeatable
  --bits 8|16      the samples' width (default 8)
  --rate I:HZ      instrument I plays its sample at HZ on C-4 (default 8363)
  --pan I:P        instrument I's panning (-128..128, default 0)
  --pingpong I     instrument I loops back and forth
  --venv I:FLAGS:SUS:LSTART:LEND:T,V/T,V...   a volume envelope for instrument I: FLAGS bit 0
                   on, 1 sustain, 2 loop; SUS, LSTART, LEND point numbers; the points (ticks,
                   value 0-64); repeatable
  --penv ...       a panning envelope, likewise (values -128..128)
  --demo           a short tune on every channel with a table of effects
  --truncate N     cut the file to N bytes (damaged-file tests)
  --raw-pattern HEX  the first pattern's packed bytes as given (damaged-pattern tests)
  --long           a fourth instrument: a staircase of 196608 samples, one-shot (volume 64),
                   its value -96 + 8 * (i / 16384) at sample i, so that where a note starts
                   in it (E7x, Oxx) shows in what plays

Instruments and their samples (the same in every file):
  1  a square wave of 32 samples, looped whole (volume 64)
  2  a decaying noise burst of 3000 samples, one-shot (volume 48)
  3  a saw of 64 samples repeated 4 times, looped from sample 128 (volume 56)

Everything comes from this script; the output is the same on every run.
"""
import argparse
import math
import struct
import sys

NAMES = ["C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"]


def note_of(text):
    if text in ("---", "0"):
        return 0
    if text.upper() == "OFF":
        return 0x1F
    return (int(text[2]) << 4) | NAMES.index(text[:2])


def sample_values():
    sq = [100 if i < 16 else -100 for i in range(32)]
    x, noise = 4321, []
    for i in range(3000):
        x = (x * 1103515245 + 12345) & 0x7FFFFFFF
        noise.append(((x >> 16) % 200 - 100) * math.exp(-i / 700.0))
    saw = [-120 + (i % 64) * 240 / 63 for i in range(256)]
    # values -128..127, loop start, loop length, volume
    return [(sq, 0, 32, 64), (noise, 0, 0, 48), (saw, 128, 128, 56)]


def long_values():
    return [-96 + 8 * (i // 16384) for i in range(196608)]


def sample_bytes(values, bits):
    if bits == 16:
        return b"".join(struct.pack(">h", max(-32768, min(32767, int(round(v * 256))))) for v in values)
    return bytes(max(-128, min(127, int(round(v)))) & 0xFF for v in values)


def hunk(tag, body):
    return tag + struct.pack(">I", len(body)) + body


def parse_cell(text):
    parts = text.split(":")
    pat, _, row = parts[0].rpartition("/")
    pat = int(pat) if pat else 0
    parts[0] = row
    row, chan, note, inst = int(parts[0]), int(parts[1]), note_of(parts[2]), int(parts[3])
    fx = [(int(f[:2], 16), int(f[2:], 16)) for f in parts[4:]]
    return pat, row, chan, note, inst, fx


def pack_pattern(rows, cells):
    out = bytearray()
    for r in range(rows):
        for chan in sorted(cells.get(r, {})):
            note, inst, fx = cells[r][chan]
            mask, data = 0, bytearray()
            if note:
                mask |= 1
                data.append(note)
            if inst:
                mask |= 2
                data.append(inst)
            for k, (t, p) in enumerate(fx[:2]):
                mask |= (4 | 8) << (2 * k)
                data += bytes([t, p])
            out += bytes([chan + 1, mask]) + data
        out.append(0)
    return bytes(out)


def envelope(text):
    inst, flags, sus, ls, le, pts = text.split(":", 5)
    points = [tuple(int(v) for v in p.split(",")) for p in pts.split("/")]
    body = struct.pack(">HBBBBBB", int(inst), int(flags), len(points) - 1, int(sus), int(ls), int(le), 0)
    for t, v in points:
        body += struct.pack(">Hh", t, v)
    return body + bytes(136 - len(body))


def demo_cells(channels):
    cells = []
    tune = ["C-4", "E-4", "G-4", "C-5", "A-3", "D-4", "F-4", "B-3"]
    for c in range(channels):
        for r in range(0, 64, 16):
            cells.append(f"{r + (c % 4)}:{c}:{tune[(c + r // 16) % 8]}:{c % 3 + 1}")
    # a table of effects on the first channels
    cells += ["4:0:---:0:0A02", "8:0:C-4:1:0047", "12:0:---:0:0403:0A01", "20:0:D-4:1:1000",
              "24:0:---:0:0303", "28:0:E-4:2:0E93", "36:0:---:0:0EC3", "40:1:C-5:1:0103",
              "44:1:---:0:0203", "52:1:---:0:0820", "56:1:---:0:1101", "60:1:OFF:0"]
    return cells


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("--channels", type=int, default=4)
    ap.add_argument("--rows", type=int, default=64)
    ap.add_argument("--patterns", type=int, default=1)
    ap.add_argument("--order", default="0")
    ap.add_argument("--song", action="append", default=[])
    ap.add_argument("--cell", action="append", default=[])
    ap.add_argument("--bits", type=int, default=8, choices=(8, 16))
    ap.add_argument("--rate", action="append", default=[])
    ap.add_argument("--pan", action="append", default=[])
    ap.add_argument("--pingpong", action="append", type=int, default=[])
    ap.add_argument("--venv", action="append", default=[])
    ap.add_argument("--penv", action="append", default=[])
    ap.add_argument("--demo", action="store_true")
    ap.add_argument("--truncate", type=int)
    ap.add_argument("--raw-pattern")
    ap.add_argument("--long", action="store_true")
    a = ap.parse_args()

    smp = sample_values() + ([(long_values(), 0, 0, 64)] if a.long else [])
    rates = {int(k): int(v) for k, v in (r.split(":") for r in a.rate)}
    pans = {int(k): int(v) for k, v in (p.split(":") for p in a.pan)}
    cells_text = a.cell + (demo_cells(a.channels) if a.demo else [])
    pats = [dict() for _ in range(a.patterns)]
    for text in cells_text:
        p, row, chan, note, inst, fx = parse_cell(text)
        pats[p].setdefault(row, {})[chan] = (note, inst, fx)

    songs = [a.order] + a.song
    body = b"DBM0" + bytes([2, 0x21, 0, 0])
    body += hunk(b"NAME", b"vorlo test".ljust(44, b"\0"))
    body += hunk(b"INFO", struct.pack(">5H", len(smp), len(smp), len(songs), a.patterns, a.channels))
    song = b""
    for k, s in enumerate(songs):
        order = [int(x) for x in s.split(",")]
        song += f"song {k + 1}".encode().ljust(44, b"\0") + struct.pack(">H", len(order))
        song += b"".join(struct.pack(">H", o) for o in order)
    body += hunk(b"SONG", song)
    inst = b""
    names = ["square", "noise", "saw", "staircase"]
    for i, (vals, ls, ll, vol) in enumerate(smp, 1):
        flags = (2 if i in a.pingpong else 1) if ll else 0
        inst += names[i - 1].encode().ljust(30, b"\0")
        inst += struct.pack(">HHIIIhH", i, vol, rates.get(i, 8363), ls, ll, pans.get(i, 0), flags)
    body += hunk(b"INST", inst)
    if a.venv:
        body += hunk(b"VENV", struct.pack(">H", len(a.venv)) + b"".join(envelope(e) for e in a.venv))
    if a.penv:
        body += hunk(b"PENV", struct.pack(">H", len(a.penv)) + b"".join(envelope(e) for e in a.penv))
    patt = b""
    for k, cells in enumerate(pats):
        packed = pack_pattern(a.rows, cells)
        if k == 0 and a.raw_pattern is not None:
            packed = bytes.fromhex(a.raw_pattern)
        patt += struct.pack(">HI", a.rows, len(packed)) + packed
    body += hunk(b"PATT", patt)
    smpl = b""
    for vals, _, _, _ in smp:
        smpl += struct.pack(">II", 2 if a.bits == 16 else 1, len(vals)) + sample_bytes(vals, a.bits)
    body += hunk(b"SMPL", smpl)
    if a.truncate is not None:
        body = body[:a.truncate]
    with open(a.out, "wb") as f:
        f.write(body)
    return 0


if __name__ == "__main__":
    sys.exit(main())
