#!/usr/bin/env python3
"""Writes vorlo's demo module: a short four-channel tune whose samples are all synthesised here.

    make_demo_mod.py [--15] [--tag XXXX] [--short] OUT.mod

Default: a 31-instrument ProTracker module with the tag M.K.
--15       the 15-instrument Soundtracker layout (no tag, patterns from offset 600)
--tag XXXX another 31-instrument tag (FLT4, 4CHN, or 6CHN/8CHN to build files a four-channel
           replay must refuse)
--short    one pattern only (for quick tests)

Everything in the file comes from this script: sine, square, saw and noise waves computed
below, and a few patterns written out note by note. The output is the same on every run.
"""
import math
import struct
import sys

# ProTracker periods of finetune 0, C-1 .. B-3.
PERIODS = [856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,
           428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,
           214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113]
NOTE_NAMES = ["C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"]


def period(name):
    """'C-2' -> 428."""
    return PERIODS[NOTE_NAMES.index(name[:2]) + 12 * (int(name[2]) - 1)]


def clip8(v):
    return max(-128, min(127, int(round(v))))


class Noise:
    """A small linear congruential generator, so the noise is the same on every run."""

    def __init__(self, seed):
        self.state = seed

    def next(self):
        self.state = (self.state * 1103515245 + 12345) & 0x7FFFFFFF
        return (self.state >> 8) / float(1 << 22) - 1.0


def make_samples():
    """(name, data bytes, volume, repeat offset words, repeat length words)."""
    samples = []
    # 1: bass, a saw wave with a soft top, looped over one cycle of 64 bytes
    cycle = [clip8(100 * (1.0 - 2.0 * i / 64.0) * 0.8 + 20 * math.sin(2 * math.pi * i / 64)) for i in range(64)]
    data = [0, 0] + cycle * 8
    samples.append(("synth bass (saw)", data, 52, 1, 256))
    # 2: lead, a square wave with a little pulse-width shape, one cycle of 32 bytes looped
    cycle = [90 if i < 12 else -90 for i in range(32)]
    data = [0, 0] + cycle * 16
    samples.append(("synth lead (pulse)", data, 40, 1, 256))
    # 3: kick drum, a sine sweeping down with an exponential decay, not looped
    data, phase = [], 0.0
    for i in range(3000):
        f = 0.06 * math.exp(-i / 500.0) + 0.006
        phase += 2 * math.pi * f
        data.append(clip8(120 * math.exp(-i / 900.0) * math.sin(phase)))
    data[0:2] = [0, 0]
    samples.append(("synth kick (sine sweep)", data, 64, 0, 1))
    # 4: snare, noise plus a short tone, decaying, not looped
    rnd = Noise(1234)
    data = [0, 0] + [clip8(110 * math.exp(-i / 700.0) * (0.7 * rnd.next() + 0.3 * math.sin(i * 0.35)))
                     for i in range(2400)]
    samples.append(("synth snare (noise)", data, 48, 0, 1))
    # 5: hi-hat, fast decaying noise
    rnd = Noise(99)
    data = [0, 0] + [clip8(90 * math.exp(-i / 160.0) * rnd.next()) for i in range(800)]
    samples.append(("synth hihat (noise)", data, 40, 0, 1))
    # 6: pad, two detuned triangle cycles, looped
    data = [0, 0]
    for i in range(2048):
        t1 = (i % 64) / 64.0
        t2 = (i % 63) / 63.0
        tri = lambda t: 4 * t - 1 if t < 0.5 else 3 - 4 * t
        data.append(clip8(55 * tri(t1) + 45 * tri(t2)))
    samples.append(("synth pad (triangles)", data, 36, 1, 1024))
    return samples


# A note: (period or 0, sample number, effect command, effect parameter)
def note(name=None, sample=0, cmd=0, param=0):
    return (period(name) if name else 0, sample, cmd, param)


EMPTY = (0, 0, 0, 0)


def pattern_rows():
    """Four patterns of 64 rows x 4 channels. Channel 0: bass, 1: lead, 2: drums, 3: pad/arp."""
    pats = []
    bass_line = ["C-1", "C-1", "G-1", "A#1", "F-1", "F-1", "G-1", "G-1"]

    def drums(row, fill=False):
        beat = row % 16
        if beat in (0, 10):
            return note("C-2", 3)
        if beat in (4, 12):
            return note("C-2", 4)
        if fill and row >= 56 and row % 2 == 0:
            return note("C-2", 4, 0xC, 32 + (row - 56) * 4)
        if beat % 2 == 0:
            return note("C-3", 5)
        return EMPTY

    for p in range(4):
        rows = []
        for r in range(64):
            ch = [EMPTY, EMPTY, EMPTY, EMPTY]
            b = bass_line[(r // 8) % 8]
            if r % 4 == 0:
                ch[0] = note(b, 1)
            elif r % 4 == 2:
                ch[0] = note(b[:2] + str(int(b[2]) + 1), 1, 0xC, 40)
            if p >= 1:
                ch[2] = drums(r, fill=(p == 3))
            elif r % 2 == 0:
                ch[2] = note("C-3", 5)      # the intro has only the hi-hat
            if p in (0, 2):
                # pad chord held with an arpeggio, volume swelling in
                if r % 16 == 0:
                    ch[3] = note(["C-2", "C-2", "F-2", "G-2"][(r // 16)], 6, 0x0, 0x47)
                elif r % 16 < 6:
                    ch[3] = (0, 0, 0xA, 0x20)
                else:
                    ch[3] = (0, 0, 0x0, 0x47)
            else:
                # lead melody with vibrato, a slide and volume slides
                melody = {0: "G-2", 6: "A#2", 8: "C-3", 14: "A#2", 16: "G-2", 24: "F-2", 28: "G-2",
                          32: "D#2", 38: "F-2", 40: "G-2", 48: "C-3", 56: "A#2", 60: "G-2"}
                if r in melody:
                    cmd, par = (0x3, 0x08) if r in (8, 48) else (0x0, 0x00)
                    ch[1] = note(melody[r], 2, cmd, par)
                elif r % 8 in (2, 3, 4):
                    ch[1] = (0, 0, 0x4, 0x46)
                elif r % 8 in (5, 6):
                    ch[1] = (0, 0, 0xA, 0x02)
                elif (r - 1) in (8, 48):
                    ch[1] = (0, 0, 0x3, 0x00)
                ch[3] = note("C-3", 6, 0xC, 16) if r % 32 == 0 else EMPTY
            rows.append(ch)
        if p == 0:
            rows[0][2] = (0, 0, 0xF, 6)       # speed 6
            rows[0][1] = (0, 0, 0xF, 125)     # 125 BPM
            rows[1][1] = (0, 0, 0xE, 0x01)    # LED filter off
        if p == 3:
            rows[63][1] = (0, 0, 0xB, 0x01)   # back to the second position: the song loops
        pats.append(rows)
    return pats


def encode_note(n):
    per, smp, cmd, par = n
    return bytes([(smp & 0xF0) | (per >> 8), per & 0xFF, ((smp & 0x0F) << 4) | cmd, par])


def build(fifteen=False, tag=b"M.K.", short=False):
    samples = make_samples()
    pats = pattern_rows()
    if fifteen:
        pats[0][0][1] = EMPTY   # Soundtracker has no tempo command
    orders = [0] if short else [0, 1, 2, 3]
    if short:
        pats = pats[:1]
        pats[0][63][1] = EMPTY
    out = bytearray()
    out += b"vorlo demo synth".ljust(20, b"\0")
    nsamples = 15 if fifteen else 31
    for i in range(nsamples):
        if i < len(samples):
            name, data, vol, rs, rl = samples[i]
            if len(data) % 2:
                data = data + [0]
            out += name.encode("ascii")[:22].ljust(22, b"\0")
            out += struct.pack(">HBBHH", len(data) // 2, 0, vol, rs, rl)
        else:
            label = b"made by make_demo_mod" if i == len(samples) else b""
            out += label.ljust(22, b"\0") + struct.pack(">HBBHH", 0, 0, 0, 0, 1)
    out += bytes([len(orders), 127 if not fifteen else 120])
    out += bytes(orders + [0] * (128 - len(orders)))
    if not fifteen:
        out += tag
    channels = 4
    if tag[1:] == b"CHN" and tag[:1].isdigit():
        channels = int(tag[:1])
    elif tag == b"FLT8":
        channels = 8
    for rows in pats:
        for r in rows:
            line = b"".join(encode_note(n) for n in r)
            out += line + bytes(4 * (channels - 4))
    for name, data, vol, rs, rl in samples[:nsamples]:
        if len(data) % 2:
            data = data + [0]
        out += bytes((v & 0xFF) for v in data)
    return bytes(out)


def main(argv):
    fifteen, tag, short, path = False, b"M.K.", False, None
    i = 1
    while i < len(argv):
        a = argv[i]
        if a == "--15":
            fifteen = True
        elif a == "--tag" and i + 1 < len(argv):
            i += 1
            tag = argv[i].encode("ascii")
            if len(tag) != 4:
                sys.stderr.write("make_demo_mod: a tag has four characters\n")
                return 1
        elif a == "--short":
            short = True
        elif path is None and not a.startswith("--"):
            path = a
        else:
            sys.stderr.write("make_demo_mod: unknown argument '%s'\n" % a)
            return 1
        i += 1
    if path is None:
        sys.stderr.write(__doc__)
        return 1
    with open(path, "wb") as f:
        f.write(build(fifteen, tag, short))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
