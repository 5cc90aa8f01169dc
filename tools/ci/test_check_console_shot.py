#!/usr/bin/env python3
"""Drives check_console_shot.py with pictures of its own: an 800 x 600 shot with grey text in the
boxes of two lines passes; a speck in the line being written, a grey pixel outside the boxes, a
line without text and text left of x = 15 each fail."""
import os
import struct
import subprocess
import sys
import tempfile

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_console_shot.py")
W, H = 800, 600


def write_tga(path, pixels):
    with open(path, "wb") as f:
        f.write(struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, W, H, 32, 0x28))
        for row in pixels:
            f.write(b"".join(struct.pack("BBBB", b, g, r, 255) for (r, g, b) in row))


def shot(marks):
    pixels = [[(0, 0, 0)] * W for _ in range(H)]
    for x, y, v in marks:
        pixels[y][x] = v
    return pixels


def text_at(oy, x0=25):
    # a few light pixels inside the line box at overlay y (600 / 512 per unit)
    y = int((oy + 7) * H / 512.0)
    return [(x0 + i, y, (127, 127, 127)) for i in range(0, 40, 3)]


def run(marks, lines=("TestTrace", "Hello World 1")):
    with tempfile.TemporaryDirectory() as d:
        p = os.path.join(d, "c.tga")
        write_tga(p, shot(marks))
        return subprocess.run([sys.executable, CHECK, p] + list(lines), capture_output=True).returncode


def main():
    good = text_at(196) + text_at(211)
    cases = [
        ("two lines in place", good, 0),
        ("a speck in the line being written", good + [(30, int(230 * H / 512.0), (200, 200, 200))], 1),
        ("grey outside every box", good + [(400, 50, (60, 60, 60))], 1),
        ("the first line missing", text_at(211), 1),
        ("text left of x = 15", text_at(196, x0=2) + text_at(211), 1),
        ("the caret in the input line", good + [(18, int(245 * H / 512.0), (127, 127, 127))], 0),
    ]
    failed = 0
    for what, marks, want in cases:
        got = run(marks)
        if got != want:
            print("FAIL: %s: status %d, want %d" % (what, got, want))
            failed += 1
    if failed:
        return 1
    print("check_console_shot cases passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
