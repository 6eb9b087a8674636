#!/usr/bin/env python3
"""Writes a TFMX song pair (song file and sample file) from a description on the command line.

    make_tfmx.py [options] OUT

OUT names the song file; the sample file goes beside it under the name the player looks for:
smpl.NAME for mdat.NAME, NAME.smpl for NAME.mdat, OUT.smpl otherwise (--smpl names it).

The song is given as lists of hexadecimal words and longs, as they stand in the file:
  --song START,END,TEMPO   an entry of the song table (repeatable; entries 0, 1, ...)
  --step "W W W ..."       a trackstep line of up to eight words (missing tracks: FF00 = off)
  --pattern "L L ..."      a pattern of longs (repeatable: patterns 0, 1, ...)
  --macro "L L ..."        a macro of longs (repeatable: macros 0, 1, ...)
  --demo                   a small four-voice song of the commands the real songs use
  --seven                  the demo as a seven-voice song (trackstep command EFFE0003 and
                           notes on voices 4-7)
Layout:
  --unpacked               the pointer tables at the fixed offsets 0x400 and 0x600 and the
                           trackstep at 0x800, the offsets at 0x1D0 left zero
  --id TEXT                the identifier (default "TFMX-SONG ")
  --text TEXT              the text area (first line)
Samples:
  --sample-bytes N         the sample file: N bytes, four zero bytes and then a square wave of
                           32 bytes a cycle at level +-64 (default 1024)
  --sample-at OFF=HEX      bytes written over the sample file at offset OFF (repeatable)
"""
import argparse
import struct
import sys


def words(text):
    return [int(w, 16) for w in text.replace(",", " ").split()]


def demo(seven):
    """A song of two trackstep lines, a fade command and a loop back to the start: four
    voices, each playing notes through a macro of DMA off, start, length, volume, note, DMA on,
    wait, one-shot and stop."""
    macros = [
        # 0: plain sample: off, begin 4, length 0x100 words, volume rel*3+0x10, note, on, wait, loop part
        "00000000 02000004 03000100 0D000010 08000000 01000000 04000000 18000040 07000000",
        # 1: envelope and vibrato
        "00000000 02000004 03000080 0E000030 08000000 01000000 0C080002 0F020110 07000000",
    ]
    v4 = [4, 5, 6, 7] if seven else [0, 1, 2, 3]
    pats = []
    for i, v in enumerate(v4):
        note = 0x80 + 0x12 + 5 * i
        pats.append("%02X00%X%X05 %02X01%X%X05 F0000000" % (note, 0xF, v, note + 2, 0xF, v))
    steps = []
    if seven:
        steps.append("EFFE 0003 FF00 0000")
    steps.append("EFFE 0004 0000 0040")
    steps.append("0000 0100 0200 0300")
    steps.append("0000 0102 0200 0302")
    steps.append("EFFE 0001 %04X 0000" % (len(steps) - 2))
    if seven:
        pats.append("8C00F005 F0000000")
        steps[2] += " 0400"
    return ["%d,%d,5" % (0, len(steps) - 1)], steps, pats, macros


def sample_file(n):
    out = bytearray(n)
    for i in range(4, n):
        out[i] = 0x40 if ((i - 4) // 16) % 2 == 0 else 0xC0
    return bytes(out)


def build(args):
    songs, steps, pats, macros = args.song or [], args.step or [], args.pattern or [], args.macro or []
    if args.demo or args.seven:
        songs, steps, pats, macros = demo(args.seven)
    head = bytearray(0x200)
    ident = args.id.encode("latin-1")
    head[0:len(ident)] = ident
    text = args.text.encode("latin-1")[:240]
    head[0x10:0x10 + len(text)] = text
    for i, s in enumerate(songs[:32]):
        a, b, t = (int(x, 0) for x in s.split(","))
        struct.pack_into(">H", head, 0x100 + 2 * i, a)
        struct.pack_into(">H", head, 0x140 + 2 * i, b)
        struct.pack_into(">H", head, 0x180 + 2 * i, t)
    ts = bytearray()
    for line in steps:
        w = words(line)
        w += [0xFF00] * (8 - len(w))
        ts += struct.pack(">8H", *w[:8])
    pat_data = [struct.pack(">%dI" % len(words(p)), *words(p)) for p in pats]
    mac_data = [struct.pack(">%dI" % len(words(m)), *words(m)) for m in macros]
    if args.unpacked:
        # pointer tables at 0x400 and 0x600, the trackstep at 0x800 and the lists after it
        data, ptab, mtab = place(ts, pat_data, mac_data, 0x800)
        body = bytearray(0x800 - 0x200)
        for i, p in enumerate(ptab[:128]):
            struct.pack_into(">I", body, 0x400 - 0x200 + 4 * i, p)
        for i, m in enumerate(mtab[:128]):
            struct.pack_into(">I", body, 0x600 - 0x200 + 4 * i, m)
        return bytes(head + body + data)
    # the trackstep right after the header, the lists, then the two pointer tables
    data, ptab, mtab = place(ts, pat_data, mac_data, 0x200)
    pp = 0x200 + len(data)
    data += b"".join(struct.pack(">I", p) for p in ptab)
    mp = pp + 4 * len(ptab)
    data += b"".join(struct.pack(">I", m) for m in mtab)
    struct.pack_into(">3I", head, 0x1D0, 0x200, pp, mp)
    return bytes(head + data)


def place(ts, pat_data, mac_data, at):
    """The trackstep at file offset at, the patterns and macros after it: the bytes and the
    offsets of each pattern and macro."""
    data = bytearray(ts)
    offsets = []
    for part in pat_data + mac_data:
        offsets.append(at + len(data))
        data += part
    return data, offsets[:len(pat_data)], offsets[len(pat_data):]


def companion(path):
    d, _, base = path.rpartition("/")
    d = d + "/" if d else ""
    if base.lower().startswith("mdat."):
        return d + ("SMPL" if base[0] == "M" else "smpl") + base[4:]
    if base.lower().endswith(".mdat"):
        return d + base[:-4] + ("SMPL" if base[-4] == "M" else "smpl")
    return path + ".smpl"


def main():
    p = argparse.ArgumentParser(description="Writes a TFMX song file and its sample file.")
    p.add_argument("out")
    p.add_argument("--song", action="append")
    p.add_argument("--step", action="append")
    p.add_argument("--pattern", action="append")
    p.add_argument("--macro", action="append")
    p.add_argument("--demo", action="store_true")
    p.add_argument("--seven", action="store_true")
    p.add_argument("--unpacked", action="store_true")
    p.add_argument("--id", default="TFMX-SONG ")
    p.add_argument("--text", default="vorlo test song")
    p.add_argument("--sample-bytes", type=int, default=1024)
    p.add_argument("--sample-at", action="append")
    p.add_argument("--smpl")
    args = p.parse_args()
    if not (args.demo or args.seven) and not (args.song and args.step):
        print("make_tfmx.py: give --song and --step (or --demo)", file=sys.stderr)
        return 2
    with open(args.out, "wb") as f:
        f.write(build(args))
    samples = bytearray(sample_file(args.sample_bytes))
    for patch in args.sample_at or []:
        off, _, hexbytes = patch.partition("=")
        data = bytes.fromhex(hexbytes)
        samples[int(off, 0):int(off, 0) + len(data)] = data
    with open(args.smpl or companion(args.out), "wb") as f:
        f.write(samples)
    return 0


if __name__ == "__main__":
    sys.exit(main())
