#!/usr/bin/env python3
"""vorlo listen in a pseudo-terminal over an ALSA device paced at real time: the status line
advances, space stops time and resumes it, right seeks 10 s, n goes to the next file, p goes
back over a file that failed, q quits with status 0, and the terminal's modes are as they
were; at 40 and 80 columns the status line fits, puts the time, the file name and the title
first and never cuts a UTF-8 character. Exit 77: no ALSA configuration."""
import fcntl
import os
import re
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time

vorlo, source_dir = sys.argv[1], sys.argv[2]
if not os.path.exists("/usr/share/alsa/alsa.conf"):
    print("no ALSA configuration")
    sys.exit(77)

RATE_BYTES = 48000 * 2 * 4  # float stereo


def make_mod(title, speed, rows):
    """One pattern: a looped square wave from row 0 at the given speed, a break at the last row."""
    m = bytearray(1084 + 1024 + 64)
    m[0:len(title)] = title.encode()
    m[20:31] = b"square wave"
    m[20 + 23], m[20 + 25], m[20 + 29] = 32, 64, 32
    m[950] = 1
    m[1080:1084] = b"M.K."

    def cell(row, ch, sample, period, effect, param):
        at = 1084 + row * 16 + ch * 4
        m[at:at + 4] = bytes([(sample & 0xF0) | (period >> 8), period & 0xFF,
                              ((sample & 0x0F) << 4) | effect, param])

    cell(0, 0, 1, 214, 0xF, speed)
    cell(rows - 1, 1, 0, 0, 0xD, 0)
    for i in range(64):
        m[1084 + 1024 + i] = 90 if (i // 8) % 2 == 0 else 256 - 90
    return bytes(m)


def read_pty(master, sink):
    """Everything the programs write to the terminal, until it closes."""
    while True:
        try:
            b = os.read(master, 4096)
        except OSError:
            return
        if not b:
            return
        sink.append(b)


def text_of(chunks):
    return b"".join(chunks).decode(errors="replace")


def fail(msg, out=""):
    print("FAIL:", msg)
    print(out[-3000:])
    sys.exit(1)


with tempfile.TemporaryDirectory() as tmp:
    long_mod = os.path.join(tmp, "long.mod")
    short_mod = os.path.join(tmp, "short.mod")
    with open(long_mod, "wb") as f:
        f.write(make_mod("long one", 31, 64))  # 64 rows x 31 ticks: about 40 s
    with open(short_mod, "wb") as f:
        f.write(make_mod("short one", 6, 64))  # about 7.7 s
    fifo = os.path.join(tmp, "device.fifo")
    os.mkfifo(fifo)
    conf = os.path.join(tmp, "asound.conf")
    with open(os.path.join(source_dir, "tests/engine/alsa_capture.conf.in")) as f:
        text = f.read().replace("@FORMAT@", "FLOAT_LE").replace("@FILE@", fifo)
    with open(conf, "w") as f:
        f.write(text)

    # the paced device: the stream is read from the pipe no faster than real time; what it
    # reads is kept with the moment it was read
    done = threading.Event()
    stream = []

    def device():
        # one open of the pipe per program that plays into it
        while not done.is_set():
            with open(fifo, "rb", buffering=0) as f:
                start, got = time.monotonic(), 0
                while True:
                    allowed = int((time.monotonic() - start) * RATE_BYTES) - got
                    if allowed <= 0:
                        time.sleep(0.005)
                        continue
                    b = f.read(min(allowed, 65536))
                    if not b:
                        break
                    got += len(b)
                    stream.append((time.monotonic(), b))

    def silent_from(t):
        """When the device first read a tenth of a second of silence after t, or None."""
        quiet, since = 0, None
        for at, b in list(stream):
            if at < t:
                continue
            if b.count(0) == len(b):
                since = since if since is not None else at
                quiet += len(b)
                if quiet >= RATE_BYTES // 10:
                    return since
            else:
                quiet, since = 0, None
        return None

    threading.Thread(target=device, daemon=True).start()

    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 160, 0, 0))
    before = termios.tcgetattr(slave)
    env = dict(os.environ, ALSA_CONFIG_PATH=conf)
    proc = subprocess.Popen([vorlo, "listen", long_mod, short_mod], stdin=slave, stdout=slave,
                            stderr=slave, env=env, start_new_session=True)
    screen = []
    threading.Thread(target=read_pty, args=(master, screen), daemon=True).start()
    # elapsed / total first, then the file name, the title and the file's place in the list
    status_re = re.compile(r"(\d+):(\d+\.\d) / ([0-9:.?]+)(?: paused)? \| [^|]+ \| (?:\"[^\"]*\" \| )?\[(\d+)/(\d+)\]")

    def latest():
        text = text_of(screen)
        found = status_re.findall(text)
        if not found:
            return None
        mins, secs, total, i, n = found[-1]
        return int(i), float(mins) * 60 + float(secs), total

    def wait_for(pred, what, timeout=15):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            s = latest()
            if s and pred(s):
                return s
            time.sleep(0.05)
        fail("waiting for " + what, text_of(screen))

    def key(k):
        os.write(master, k)

    try:
        s = wait_for(lambda s: s[1] >= 1.0, "the status line to reach 1 s")
        if s[0] != 1 or s[2] == "?":
            fail("first file and its length expected", text_of(screen))
        # space: time stops, and the sound at once (not after the second rendered ahead: the
        # pipe and the device buffer hold about 0.2 s)
        pressed = time.monotonic()
        key(b" ")
        time.sleep(0.5)
        e1 = latest()[1]
        time.sleep(1.5)
        e2 = latest()[1]
        quiet = silent_from(pressed)
        if quiet is None or quiet - pressed > 0.45:
            fail("the sound went on after the pause: silent %s s after the key" %
                 ("never" if quiet is None else "%.2f" % (quiet - pressed)), text_of(screen))
        if e2 - e1 > 0.15:
            fail("time went on while paused: %.1f -> %.1f" % (e1, e2), text_of(screen))
        if " paused |" not in text_of(screen):
            fail("no pause shown", text_of(screen))
        # space again: it goes on at about real time
        key(b" ")
        time.sleep(1.5)
        e3 = latest()[1]
        if not 0.8 <= e3 - e2 <= 2.5:
            fail("time after resuming: %.1f -> %.1f" % (e2, e3), text_of(screen))
        # right: 10 s further
        key(b"\x1b[C")
        s = wait_for(lambda s: s[1] >= e3 + 9.5, "the seek of 10 s", timeout=5)
        if s[1] > e3 + 12:
            fail("seek went too far: %.1f -> %.1f" % (e3, s[1]), text_of(screen))
        # i: the sample names; c: channel levels; 1: channel 1 muted, the left side silent
        key(b"i")
        key(b"c")
        time.sleep(0.6)
        out = text_of(screen)
        if "samples of long.mod:" not in out or " 1 square wave" not in out:
            fail("no sample names after i", out)
        if not re.search(r"\| 1:#+ +2: ", out):
            fail("no channel levels after c", out)
        key(b"1")
        time.sleep(0.5)
        last = text_of(screen).split("\r\x1b[K")[-1]
        if "muted 1" not in last or "1:        " not in last:
            fail("channel 1 not muted after 1", last)
        key(b"c")  # the levels off: the meter fits again, silent on the left
        time.sleep(1.0)
        last = text_of(screen).split("\r\x1b[K")[-1]
        if not re.search(r"L {12}R", last):
            fail("the left side not silent with channel 1 muted", last)
        key(b"1")
        # n: the next file
        key(b"n")
        wait_for(lambda s: s[0] == 2, "the second file", timeout=5)
        key(b"q")
        try:
            rc = proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            proc.kill()
            fail("q did not end the program", text_of(screen))
        time.sleep(0.2)
        out = text_of(screen)
        if rc != 0:
            fail("status %d after q" % rc, out)
        if "2 played, 0 failed" not in out:
            fail("no summary line", out)
        if termios.tcgetattr(slave) != before:
            fail("the terminal's modes were not restored", out)
        if "->" in out or "format: [" in out:
            fail("loading lines on the screen", out)
    finally:
        if proc.poll() is None:
            proc.kill()

    # SIGTERM while playing: the program ends as that signal ends it, the modes restored
    screen.clear()
    proc = subprocess.Popen([vorlo, "listen", long_mod], stdin=slave, stdout=slave, stderr=slave,
                            env=env, start_new_session=True)
    try:
        wait_for(lambda s: s[1] >= 0.5, "the status line after a restart")
        proc.terminate()
        rc = proc.wait(timeout=10)
    finally:
        if proc.poll() is None:
            proc.kill()
    if rc != -15:
        fail("status %d after SIGTERM" % rc, text_of(screen))
    if termios.tcgetattr(slave) != before:
        fail("the terminal's modes were not restored after SIGTERM", text_of(screen))

    # p goes back over a file that failed: the failure is told once, not at every press
    readme = os.path.join(tmp, "b_README")
    with open(readme, "w") as f:
        f.write("not a module\n")
    a_mod = os.path.join(tmp, "a.mod")
    c_mod = os.path.join(tmp, "c.mod")
    with open(a_mod, "wb") as f:
        f.write(make_mod("first", 31, 64))
    with open(c_mod, "wb") as f:
        f.write(make_mod("third", 31, 64))
    screen.clear()
    proc = subprocess.Popen([vorlo, "listen", a_mod, readme, c_mod], stdin=slave, stdout=slave,
                            stderr=slave, env=env, start_new_session=True)
    try:
        wait_for(lambda s: s[0] == 1 and s[1] >= 0.3, "the first of three files")
        key(b"n")
        wait_for(lambda s: s[0] == 3 and s[1] >= 0.3, "the third file after the failing one")
        key(b"p")
        wait_for(lambda s: s[0] == 1, "p back over the failing file to the first", timeout=5)
        time.sleep(0.5)
        if latest()[0] != 1:
            fail("p did not stay on the first file", text_of(screen))
        key(b"p")  # at the first file: it starts again
        time.sleep(0.5)
        key(b"q")
        rc = proc.wait(timeout=10)
    finally:
        if proc.poll() is None:
            proc.kill()
    out = text_of(screen)
    if rc != 0 or "4 played, 1 failed" not in out:
        fail("status %d or summary after p over a failing file" % rc, out)
    if out.count("b_README") != 1:
        fail("the failure was told %d times" % out.count("b_README"), out)

    # 40 and 80 columns: the status line fits, time, name and title first, whole characters
    utf8_mod = os.path.join(tmp, "\u00c4rger \u00fcber die S\u00f6hne \u2013 ein langer Name.mod")
    name = os.path.basename(utf8_mod)
    with open(utf8_mod, "wb") as f:
        f.write(make_mod("long one", 31, 64))
    for cols in (40, 80):
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, cols, 0, 0))
        screen.clear()
        proc = subprocess.Popen([vorlo, "listen", utf8_mod], stdin=slave, stdout=slave,
                                stderr=slave, env=env, start_new_session=True)
        try:
            end = time.monotonic() + 15
            while time.monotonic() < end and b"0:01." not in b"".join(screen):
                time.sleep(0.05)
            key(b"h")
            time.sleep(0.4)
            key(b"q")
            proc.wait(timeout=10)
        finally:
            if proc.poll() is None:
                proc.kill()
        raw = b"".join(screen)
        lines = [seg.split(b"\r")[0].split(b"\n")[0] for seg in raw.split(b"\r\x1b[K")[1:]]
        lines = [l for l in lines if re.match(rb"\d+:\d\d\.\d / ", l)]
        if not lines:
            fail("no status line at %d columns" % cols, raw.decode(errors="replace"))
        for l in lines:
            try:
                text = l.decode("utf-8")
            except UnicodeDecodeError:
                fail("a UTF-8 character cut at %d columns: %r" % (cols, l))
            if len(text) > cols - 1:
                fail("%d characters at %d columns: %s" % (len(text), cols, text))
            shown = text.split(" | ")[1] if " | " in text else ""
            if cols == 40 and not (len(shown) >= 10 and name.startswith(shown)):
                fail("the name's start at 40 columns: %s" % text)
            if cols == 80 and (shown != name or '"long one"' not in text):
                fail("name and title at 80 columns: %s" % text)
        keys_list = raw.split(b"keys: ")
        if len(keys_list) < 2:
            fail("no key list at %d columns" % cols, raw.decode(errors="replace"))
        for l in (b"keys: " + keys_list[1]).split(b"\n")[:3]:
            if len(l.rstrip(b"\r").decode()) > 79:
                fail("the key list is wider than 80 columns: %r" % l)

    # --loops 2: the total is both passes
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 160, 0, 0))
    totals = []
    for loops in ("1", "2"):
        screen.clear()
        proc = subprocess.Popen([vorlo, "listen", "--loops", loops, short_mod], stdin=slave,
                                stdout=slave, stderr=slave, env=env, start_new_session=True)
        try:
            s = wait_for(lambda s: s[2] != "?", "the total of --loops " + loops)
            key(b"q")
            proc.wait(timeout=10)
        finally:
            if proc.poll() is None:
                proc.kill()
        mins, secs = s[2].split(":")
        totals.append(float(mins) * 60 + float(secs))
    if abs(totals[1] - 2 * totals[0]) > 0.2:
        fail("totals of one and two passes: %s" % totals, text_of(screen))
    done.set()

    # render at a terminal: a progress bar redrawn in place, then the summary
    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 160, 0, 0))
    out_dir = os.path.join(tmp, "out")
    os.mkdir(out_dir)
    chunks = []
    drain = threading.Thread(target=read_pty, args=(master, chunks), daemon=True)
    drain.start()
    proc = subprocess.run([vorlo, "render", "-j", "2", "--out-dir", out_dir, short_mod, long_mod],
                          stdin=slave, stdout=slave, stderr=slave, timeout=60)
    os.close(slave)
    drain.join(timeout=10)
    text = text_of(chunks)
    if proc.returncode != 0 or "\r[" not in text or "] 2/2" not in text or "2 rendered" not in text:
        fail("render's progress bar at a terminal", text)
    print("listen at a terminal: status, pause, seek, next and quit work; render shows its progress")
