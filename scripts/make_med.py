#!/usr/bin/env python3
"""Writes small MED modules (MMD0, MMD1, MMD2) for vorlo's tests and demos.

    make_med.py [options] OUT

  --format mmd0|mmd1|mmd2|mmd3  module layout (default mmd0)
  --format med2|med3  the song files of MED 1.12 and MED 2.00: four tracks of 64 lines, the
                   sampled instruments only (MED 1.12 files keep no samples); commands of cells
                   in those versions' own numbering (3 vibrato, MED 1.12 D/E crescendo and
                   diminuendo, MED 2.00 E filter)
  --format med4    the song file of MED 2.10/3.00: --tracks and --lines as in MMD0, the
                   sampled instruments only, commands as in MMD0
  --tempo N        tempo slider, or BPM with --bpm (default 33)
  --bpm            BPM mode; --lpb N lines per beat (default 4)
  --tpl N          ticks per line (default 6)
  --flags N        song flags byte (e.g. 0x10 hex volumes, 0x20 tracker slides, 0x40 8 channels)
  --tracks N       tracks per block (default 4)
  --lines N        lines per block (default 64)
  --blocks N       number of blocks (default 1; cells go to block 0 unless given)
  --seq 0,1,0      play sequence (default: 0)
  --songs N        MMD2/MMD3: N songs in one file (each a copy of the first, tempo + 1 per song)
  --mix            the song is made for OctaMED Soundstudio's mixing mode (flags2 0x80)
  --pans -16,0,16  MMD2/MMD3: the track pans (-16 left to 16 right), mixed in stereo
  --default-pitch NOTE  the default pitch of instrument 1 (a note as in --cell); a cell's note
                   '*' is the note byte 0x80 ("play the default pitch")
  --transpose N    play transpose of the song
  --sample16       instrument 1 stored as 16-bit data; --stereo: stored as stereo
  --synth-speeds V,W  the speeds of instrument 3's volume and waveform programs (default 1,1)
  --octaves 2..7   instrument 1 as an IFF multi-octave sample of that many parts: part k (0 the
                   highest octave) holds 4 cycles of a square of 16 << k bytes, the loop the
                   whole first part
  --hold N --decay N   hold and decay of instrument 1
  --cell [B:]LINE:TRACK:NOTE:INST:CMD:PARAM  a note ('C-2', '---' or a number; CMD and PARAM
                   in hex), repeatable
  --demo           a short tune playing every instrument type and a table of effects (on up
                   to eight tracks)

Instruments (the same in every file):
  1  sampled: a square wave of 32 bytes, looped (volume 64)
  2  sampled: a decaying noise burst, not looped (volume 48)
  3  synthetic: a square and a saw waveform, volume program 40 then a slow fade, waveform
     program switching the waveforms with an arpeggio
  4  hybrid: instrument 1's square as its sample, with a volume program
  5  sampled: a long sine ramp of 4096 bytes with a loop in its second half (volume 64)

Everything comes from this script; the output is the same on every run.
"""
import math
import struct
import sys

NOTE_NAMES = ["C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"]


def note_number(text):
    """'C-1' -> 1 (MED numbering), '---' -> 0, '13' -> 13, '*' -> 0x80 (default pitch)."""
    if text in ("---", "0", ""):
        return 0
    if text == "*":
        return 0x80
    if text[:2] in NOTE_NAMES:
        return 1 + NOTE_NAMES.index(text[:2]) + 12 * (int(text[2]) - 1)
    return int(text)


def s8(v):
    return max(-128, min(127, int(round(v)))) & 0xFF


def square(n=32, amp=100):
    return bytes(s8(amp if i < n // 2 else -amp) for i in range(n))


def saw(n=32, amp=100):
    return bytes(s8(amp - 2 * amp * i / n) for i in range(n))


def noise_burst(n=3000):
    state, out = 12345, []
    for i in range(n):
        state = (state * 1103515245 + 12345) & 0x7FFFFFFF
        out.append(s8(((state >> 8) / float(1 << 22) - 1.0) * 110 * math.exp(-i / 700.0)))
    return bytes(out)


def sine_ramp(n=4096):
    return bytes(s8(100 * math.sin(2 * math.pi * i / 64) * (0.3 + 0.7 * i / n)) for i in range(n))


class Writer:
    """A growing file image with aligned structures and patched pointers."""

    def __init__(self):
        self.data = bytearray()

    def align(self):
        if len(self.data) & 1:
            self.data.append(0)

    def put(self, b):
        self.align()
        off = len(self.data)
        self.data += b
        return off

    def patch32(self, off, value):
        struct.pack_into(">I", self.data, off, value)


def sample_instr(data, type_=0):
    return struct.pack(">Ih", len(data), type_) + data


def synth_instr(hybrid_sample=None, speeds=(1, 1)):
    """A synthetic instrument (or a hybrid one around hybrid_sample, the bytes of a sample)."""
    vol = [40, 0xF1, 3, 0xF2, 2, 0xFB]                      # 40, wait 3, fade down by 2, halt
    if hybrid_sample is None:
        wf = [0xFC, 0, 7, 12, 0xFD, 0, 0xF1, 5, 1, 0xFE, 5]  # arpeggio; square, wait, saw, loop
        waves = [square(32), saw(32)]
    else:
        vol = [64, 0xF1, 6, 0xF2, 1, 0xFB]
        wf = [0xF4, 8, 0xF5, 40, 0xFB]                       # vibrato depth 8, speed 40
        waves = []
    body = bytearray(struct.pack(">BBBBHHHHBBH", 0, 0, 0, 0, 0, 0, len(vol), len(wf), speeds[0], speeds[1],
                                 max(1, len(waves))))
    body += bytes(vol) + bytes(128 - len(vol))
    body += bytes(wf) + bytes(128 - len(wf))
    # one pointer per waveform, as real files keep them (not a full table of 64)
    table_at = 6 + len(body)
    body += bytes(4 * max(1, len(waves)))
    pieces = bytearray()
    offsets = []
    items = [sample_instr(hybrid_sample)] if hybrid_sample is not None else \
        [struct.pack(">H", len(w) // 2) + w for w in waves]
    for it in items:
        offsets.append(6 + len(body) + len(pieces))
        pieces += it
        if len(pieces) & 1:
            pieces.append(0)
    for i, o in enumerate(offsets):
        struct.pack_into(">I", body, table_at - 6 + 4 * i, o)
    body += pieces
    return struct.pack(">Ih", len(body), -2 if hybrid_sample is not None else -1) + bytes(body)


def instruments(opts):
    sq = square(32) * 8
    first = sq
    type1 = 0
    if opts["sample16"]:
        first = b"".join(struct.pack(">h", (b - 256 if b > 127 else b) * 256) for b in sq)
        type1 |= 0x10
    if opts["stereo"]:
        first = first + first
        type1 |= 0x20
    length1 = len(first) // (2 if opts["stereo"] else 1)
    replen1 = len(sq) // 2
    if opts["octaves"]:
        first = b"".join(square(16 << k) * 4 for k in range(opts["octaves"]))
        length1 = len(first)
        type1 = {5: 1, 3: 2, 2: 3, 4: 4, 6: 5, 7: 6}[opts["octaves"]]
        replen1 = 32
    return [
        # (instrument bytes, rep words, replen words, volume)
        (struct.pack(">Ih", length1, type1) + first, 0, replen1, 64),
        (sample_instr(noise_burst()), 0, 1, 48),
        (synth_instr(speeds=opts["synth_speeds"]), 0, 0, 64),
        (synth_instr(hybrid_sample=square(32) * 8), 0, 128, 64),
        (sample_instr(sine_ramp()), 1024, 1024, 64),
    ]


def block_bytes(fmt, tracks, lines, cells):
    grid = {}
    for (line, track, note, inst, cmd, param) in cells:
        grid[(line, track)] = (note, inst, cmd, param)
    out = bytearray()
    if fmt == 0:
        out += struct.pack(">BB", tracks, lines - 1)
    else:
        out += struct.pack(">HHI", tracks, lines - 1, 0)
    for line in range(lines):
        for t in range(tracks):
            note, inst, cmd, param = grid.get((line, t), (0, 0, 0, 0))
            if fmt == 0:
                out += bytes([(note & 0x3F) | ((inst & 0x10) << 3) | ((inst & 0x20) << 1),
                              ((inst & 0x0F) << 4) | (cmd & 0x0F), param & 0xFF])
            else:
                out += bytes([note & 0xFF, inst & 0x3F, cmd & 0xFF, param & 0xFF])
    return bytes(out)


def demo_cells(tracks):
    """A short tune: a bass line, synthetic chords, a hybrid lead, noise hits, effects."""
    cells = []
    bass = ["C-2", "C-2", "G-1", "A#1"]
    for bar in range(4):
        for k in range(4):
            cells.append((bar * 16 + k * 4, 0, note_number(bass[bar]), 1, 0, 0))
        cells.append((bar * 16 + 2, 0, 0, 0, 0x0D, 0x02))
    for bar in range(4):
        cells.append((bar * 16, 1, note_number(["C-3", "F-3", "G-3", "D#3"][bar]), 3, 0, 0))
    lead = ["G-3", "A#3", "C-4", "D-4", "D#4", "D-4", "C-4", "A#3"]
    for i, n in enumerate(lead):
        cells.append((i * 8, 2, note_number(n), 4, 0x04 if i % 2 else 0x00, 0x34 if i % 2 else 0))
    for line in range(0, 64, 4):
        cells.append((line, 3, note_number("C-3"), 2, 0x0C, 0x40 if line % 8 == 0 else 0x20))
    cells.append((56, 2, 0, 0, 0x03, 0x08))
    cells.append((60, 2, note_number("G-3"), 4, 0x03, 0x08))
    # tracks 4-7 of the wider songs: a sine ramp answering the bass, off-beat noise, a second
    # synthetic voice and a slow hybrid pad
    for bar in range(4):
        cells.append((bar * 16 + 8, 4, note_number(["G-2", "C-3", "D-3", "A#2"][bar]), 5, 0x0C, 0x48))
        cells.append((bar * 16 + 4, 6, note_number(["E-3", "A-3", "B-3", "G-3"][bar]), 3, 0, 0))
    for line in range(2, 64, 8):
        cells.append((line, 5, note_number("G-3"), 2, 0x0C, 0x24))
    cells.append((0, 7, note_number("C-2"), 4, 0x0C, 0x30))
    cells.append((32, 7, note_number("F-2"), 4, 0x0C, 0x30))
    return [c for c in cells if c[1] < tracks]


def build(opts):
    fmt = opts["format"]
    w = Writer()
    w.put(bytes(52))
    w.data[0:4] = b"MMD" + str(fmt).encode()
    w.data[48:50] = b"\xff\xff"
    insts = instruments(opts)
    tracks, lines = opts["tracks"], opts["lines"]
    cells_by_block = {}
    for (b, c) in opts["cells"]:
        cells_by_block.setdefault(b, []).append(c)
    if opts["demo"]:
        cells_by_block.setdefault(0, []).extend(demo_cells(tracks))
    nblocks = max([opts["blocks"]] + [b + 1 for b in cells_by_block])
    songs = opts["songs"] if fmt >= 2 else 1

    # instruments, shared by every song
    inst_offsets = [w.put(ins[0]) for ins in insts]
    smplarr = w.put(b"".join(struct.pack(">I", o) for o in inst_offsets))
    blocks = [w.put(block_bytes(fmt, tracks, lines, cells_by_block.get(b, []))) for b in range(nblocks)]
    blockarr = w.put(b"".join(struct.pack(">I", o) for o in blocks))
    # InstrExt: hold, decay, MIDI suppress, finetune; with a default pitch also that and the
    # flags (0x01: the loop on) of the later versions
    ext_size = 8 if opts["default_pitch"] else 4
    exp_smp = w.put(b"".join(struct.pack(">BBBbBBH", opts["hold"] if i == 0 else 0,
                                         opts["decay"] if i == 0 else 0, 0, 0,
                                         opts["default_pitch"] if i == 0 else 0,
                                         1 if ins[2] > 1 else 0, 0)[:ext_size]
                             for i, ins in enumerate(insts)))
    headers = [0]
    for s in range(1, songs):
        headers.append(w.put(bytes(52)))
        w.data[headers[-1]:headers[-1] + 4] = b"MCN" + str(fmt).encode()
    for s, hdr in enumerate(headers):
        song = bytearray(788)
        for i, (_, rep, replen, vol) in enumerate(insts):
            struct.pack_into(">HHBBBb", song, 8 * i, rep, replen, 0, 0, vol, 0)
        struct.pack_into(">H", song, 504, nblocks)
        seq = opts["seq"]
        if fmt < 2:
            struct.pack_into(">H", song, 506, len(seq))
            song[508:508 + len(seq)] = bytes(seq)
            song[770:786] = bytes([64] * 16)
        struct.pack_into(">HbBBB", song, 764, opts["tempo"] + s, opts["transpose"], opts["flags"],
                         ((0x20 | ((opts["lpb"] - 1) & 0x1F)) if opts["bpm"] else 0) |
                         (0x80 if opts["mix"] else 0), opts["tpl"])
        song[786] = 64
        song[787] = len(insts)
        song_off = w.put(bytes(song))
        if fmt >= 2:
            pseq = w.put(b"seq".ljust(32, b"\0") + bytes(8) + struct.pack(">H", len(seq)) +
                         b"".join(struct.pack(">H", b) for b in seq))
            pseqtab = w.put(struct.pack(">I", pseq))
            sectab = w.put(struct.pack(">H", 0))
            trackvols = w.put(bytes([64] * tracks))
            struct.pack_into(">HIIIHH", w.data, song_off + 506, 1, pseqtab, sectab, trackvols,
                             tracks, 1)
            struct.pack_into(">H", w.data, song_off + 534, tracks if tracks > 4 else 0)
            if opts["pans"]:
                pans = w.put(struct.pack(">%db" % tracks, *(opts["pans"] + [0] * tracks)[:tracks]))
                struct.pack_into(">II", w.data, song_off + 524, pans, 1)  # flags3: stereo
        exp = w.put(bytes(80))
        struct.pack_into(">IIHH", w.data, exp, 0, exp_smp, len(insts), ext_size)
        w.patch32(hdr + 8, song_off)
        w.patch32(hdr + 16, blockarr)
        w.patch32(hdr + 24, smplarr)
        w.patch32(hdr + 32, exp)
        w.data[hdr + 51] = songs - 1
        if s > 0:
            w.patch32(prev_exp, hdr)
        prev_exp = exp
    w.align()
    w.patch32(4, len(w.data))
    return bytes(w.data)


def old_period(note):
    return 0 if note == 0 else int(round(856 * 2 ** (-(note - 1) / 12.0)))


def old_masks(grid, halves):
    """The line masks (notes) and command masks of each 32 lines of a block."""
    lm, fm = [0] * halves, [0] * halves
    for (line, t), (note, inst, cmd, param) in grid.items():
        bit = 0x80000000 >> (line % 32)
        if note or inst:
            lm[line // 32] |= bit
        if cmd or param:
            fm[line // 32] |= bit
    return lm, fm


def old_nibbles(tracks, lines, grid, lm, fm):
    """The packed data of MED 2.00 and 3.00 blocks: for each line whose mask bit is set a
    track mask, then the note and instrument (line mask) or command and data (command mask)
    of each track named, in nibbles."""
    nib = []
    width = (tracks + 3) // 4
    for line in range(lines):
        bit = 0x80000000 >> (line % 32)
        for part, masks in ((0, lm), (1, fm)):
            if not masks[line // 32] & bit:
                continue
            tm = 0
            for t in range(tracks):
                note, inst, cmd, param = grid.get((line, t), (0, 0, 0, 0))
                if (note or inst) if part == 0 else (cmd or param):
                    tm |= 1 << (4 * width - 1 - t)
            nib += [(tm >> (4 * k)) & 15 for k in reversed(range(width))]
            for t in range(tracks):
                if not tm & (1 << (4 * width - 1 - t)):
                    continue
                note, inst, cmd, param = grid[(line, t)]
                if part == 0:
                    b0 = (note & 0x3F) | ((inst & 0x10) << 3) | ((inst & 0x20) << 1)
                    nib += [b0 >> 4, b0 & 15, inst & 15]
                else:
                    nib += [cmd & 15, param >> 4, param & 15]
    if len(nib) % 2:
        nib.append(0)
    return bytes(nib[i] * 16 + nib[i + 1] for i in range(0, len(nib), 2))


def pack_med3_block(tracks, cells):
    """A MED 2.00 block: tracks, packing flags, packed size, the masks not fixed by the flags,
    then the nibbles of the lines that have notes and of the lines that have commands."""
    grid = {(c[0], c[1]): c[2:] for c in cells}
    lm, fm = old_masks(grid, 2)
    flags, written = 0, b""
    for i, m in enumerate(lm + fm):
        if m == 0:
            flags |= 0x10 << i
        elif m == 0xFFFFFFFF:
            flags |= 0x01 << i
        else:
            written += struct.pack(">I", m)
    data = old_nibbles(tracks, 64, grid, lm, fm)
    return struct.pack(">BBH", tracks, flags, len(data)) + written + data


def pack_med4_block(tracks, lines, cells):
    """A MED 3.00 block: the length of its control part, tracks, lines - 1, packed size, and
    for each 64 lines a flags byte (0 here: every mask written) and the line and command masks
    of its halves; then the nibbles as in MED 2.00."""
    grid = {(c[0], c[1]): c[2:] for c in cells}
    halves = (lines + 31) // 32
    lm, fm = old_masks(grid, halves)
    data = old_nibbles(tracks, lines, grid, lm, fm)
    ctl = struct.pack(">BBH", tracks, lines - 1, len(data))
    for h in range(halves):
        ctl += (b"\0" if h % 2 == 0 else b"") + struct.pack(">II", lm[h], fm[h])
    return bytes([len(ctl)]) + ctl + data


def build_med4(opts, sampled, cells_by_block, nblocks, tail):
    """A MED 2.10/3.00 ("MED\x04") song file. The instrument mask names instrument 1 by its
    top bit, the sample mask instrument 0 (never set)."""
    imask = sum(1 << (64 - i) for i in sampled).to_bytes(8, "big")
    out = bytearray(b"MED\x04")
    out += bytes([sum(0x80 >> k for k in range(8) if imask[k])]) + bytes(b for b in imask if b)
    for i in sorted(sampled):
        data, rep, replen, vol = sampled[i]
        name = b"sample%d" % i
        # a set flag leaves its field out: 0x01 loop start, 0x02 loop length, 0x04 MIDI
        # channel, 0x08 MIDI preset, 0x20 volume, 0x40 transpose
        flags = 0x04 | 0x08 | 0x40 | (0 if rep else 0x01) | (0 if replen > 1 else 0x02)
        out += bytes([flags, len(name)]) + name
        out += (struct.pack(">H", rep) if rep else b"") + (struct.pack(">H", replen) if replen > 1 else b"")
        out += bytes([vol])
    out += struct.pack(">HH", nblocks, len(opts["seq"])) + bytes(opts["seq"]) + tail + bytes(17)
    for b in range(nblocks):
        out += pack_med4_block(opts["tracks"], opts["lines"], cells_by_block.get(b, []))
    out += sum(1 << (63 - i) for i in sampled).to_bytes(8, "big")
    for i in sorted(sampled):
        out += sampled[i][0]
    return bytes(out)


def build_old(opts):
    """A MED 1.12 ("MED\\x02") or MED 2.00 ("MED\\x03") song file."""
    fmt = opts["format"]
    insts = instruments(opts)
    sampled = {1: insts[0], 2: insts[1], 5: insts[4]}
    cells_by_block = {}
    for (b, c) in opts["cells"]:
        cells_by_block.setdefault(b, []).append(c)
    nblocks = max([opts["blocks"]] + [b + 1 for b in cells_by_block])
    seq = opts["seq"]
    names = [b"sample%d" % i if i in sampled else b"" for i in range(32)]
    vol = [sampled[i][3] if i in sampled else 0 for i in range(32)]
    # loops in bytes (MMD0 counts words); no loop is a length of 0
    rep = [2 * sampled[i][1] if i in sampled else 0 for i in range(32)]
    replen = [2 * sampled[i][2] if i in sampled and sampled[i][2] > 1 else 0 for i in range(32)]
    tail = struct.pack(">HbBHI", opts["tempo"], opts["transpose"],
                       opts["flags"] | (0x08 if fmt == "med3" else 0), opts["tpl"], 0)
    tail += struct.pack(">8H", 0x000, 0xCCC, 0x556, 0x99A, 0, 0, 0, 0)
    if fmt == "med4":
        return build_med4(opts, sampled, cells_by_block, nblocks, tail)
    out = bytearray(b"MED\x02" if fmt == "med2" else b"MED\x03")
    if fmt == "med2":
        out += b"".join(n.ljust(40, b"\0") for n in names)
        out += bytes(vol) + struct.pack(">32H", *rep) + struct.pack(">32H", *replen)
        out += struct.pack(">H", nblocks) + bytes(seq).ljust(100, b"\0") + struct.pack(">H", len(seq))
        out += tail + bytes(4)
        for b in range(nblocks):
            grid = {(c[0], c[1]): c[2:] for c in cells_by_block.get(b, [])}
            for line in range(64):
                for t in range(4):
                    note, inst, cmd, param = grid.get((line, t), (0, 0, 0, 0))
                    out += struct.pack(">HBB", ((inst & 0x10) << 8) | old_period(note),
                                       ((inst & 0x0F) << 4) | (cmd & 0x0F), param & 0xFF)
        return bytes(out)

    def mask_of(values):
        return struct.pack(">I", sum(0x80000000 >> i for i, v in enumerate(values) if v))

    def masked(values, fmt_char):
        return mask_of(values) + b"".join(struct.pack(">" + fmt_char, v) for v in values if v)

    out += b"".join(n + b"\0" for n in names)
    out += masked(vol, "B") + masked(rep, "H") + masked(replen, "H")
    out += struct.pack(">HH", nblocks, len(seq)) + bytes(seq) + tail
    out += masked([0] * 32, "B") + masked([0] * 32, "B")
    for b in range(nblocks):
        out += pack_med3_block(4, cells_by_block.get(b, []))
    out += mask_of([i in sampled for i in range(32)])
    for i in sorted(sampled):
        out += sampled[i][0]
    return bytes(out)


def parse(argv):
    opts = {"format": 0, "tempo": 33, "bpm": False, "lpb": 4, "tpl": 6, "flags": 0, "tracks": 4,
            "lines": 64, "blocks": 1, "seq": [0], "songs": 1, "transpose": 0, "sample16": False,
            "stereo": False, "octaves": 0, "hold": 0, "decay": 0, "cells": [], "demo": False,
            "mix": False, "pans": [], "default_pitch": 0, "synth_speeds": (1, 1)}
    out = None
    i = 0
    while i < len(argv):
        a = argv[i]
        val = argv[i + 1] if i + 1 < len(argv) else None
        if a == "--format" and val.lower() in ("med2", "med3", "med4"):
            opts["format"] = val.lower()
        elif a == "--format":
            opts["format"] = int(val.lower().replace("mmd", ""))
        elif a in ("--tempo", "--lpb", "--tpl", "--tracks", "--lines", "--blocks", "--songs",
                   "--transpose", "--hold", "--decay", "--octaves"):
            opts[a[2:]] = int(val, 0)
        elif a == "--flags":
            opts["flags"] = int(val, 0)
        elif a == "--pans":
            opts["pans"] = [int(x) for x in val.split(",")]
        elif a == "--synth-speeds":
            opts["synth_speeds"] = tuple(int(x) for x in val.split(","))
        elif a == "--default-pitch":
            opts["default_pitch"] = note_number(val)
        elif a == "--seq":
            opts["seq"] = [int(x) for x in val.split(",")]
        elif a == "--cell":
            parts = val.split(":")
            block = int(parts.pop(0)) if len(parts) == 7 else 0
            line, track, note, inst, cmd, param = parts
            opts["cells"].append((block, (int(line), int(track), note_number(note), int(inst),
                                          int(cmd, 16), int(param, 16))))
        elif a in ("--bpm", "--sample16", "--stereo", "--demo", "--mix"):
            opts[a[2:]] = True
            i += 1
            continue
        elif a.startswith("--"):
            sys.exit("make_med.py: unknown option " + a)
        else:
            out = a
            i += 1
            continue
        i += 2
    if out is None:
        sys.exit(__doc__)
    return opts, out


def main():
    opts, out = parse(sys.argv[1:])
    with open(out, "wb") as f:
        f.write(build_old(opts) if opts["format"] in ("med2", "med3", "med4") else build(opts))


if __name__ == "__main__":
    main()
