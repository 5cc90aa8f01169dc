#!/usr/bin/env python3
"""Checks a kvt-hud picture against one of its quads.

usage: check_picture.py PICTURE.png QUADS.txt MATERIAL FX FY RGB

Finds the first "quad" line of MATERIAL in QUADS.txt, samples the picture at
the fractions FX, FY of the quad's rectangle, and prints "picture ok rgb=R,G,B" when each channel is within 2 of RGB
(hex RRGGBB: the texture's colour times the quad's colour), else "picture differs ...".
"""
import re
import struct
import sys
import zlib


def read_png(path):
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG")
    at, idat, width, height, channels = 8, b"", 0, 0, 3
    while at < len(data):
        (length,) = struct.unpack(">I", data[at:at + 4])
        kind = data[at + 4:at + 8]
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            if depth != 8 or colour not in (2, 6):
                raise ValueError("only 8-bit RGB or RGBA")
            channels = 3 if colour == 2 else 4
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous, at = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = previous[i]
            c = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(line)
        previous = line
    return width, height, channels, rows


def main():
    if len(sys.argv) != 7:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    width, height, channels, rows = read_png(sys.argv[1])
    pattern = re.compile(r'^quad view=\d+ material="%s" .*x=([-\d.,]+) y=([-\d.,]+) ' % re.escape(sys.argv[3]))
    found = None
    for line in open(sys.argv[2]):
        m = pattern.match(line)
        if m and not found:
            found = m
    m = found
    if m:
        xs = [float(v) for v in m.group(1).split(",")]
        ys = [float(v) for v in m.group(2).split(",")]
        x = int(min(xs) + (max(xs) - min(xs)) * float(sys.argv[4]))
        y = int(min(ys) + (max(ys) - min(ys)) * float(sys.argv[5]))
        want = [int(sys.argv[6][i:i + 2], 16) for i in (0, 2, 4)]
        got = list(rows[y][x * channels:x * channels + 3])
        ok = all(abs(g - w) <= 2 for g, w in zip(got, want))
        print("picture %s rgb=%d,%d,%d at=%d,%d" % ("ok" if ok else "differs", got[0], got[1], got[2], x, y))
        return 0 if ok else 1
    print("picture: no quad of %s" % sys.argv[3])
    return 1


if __name__ == "__main__":
    sys.exit(main())
