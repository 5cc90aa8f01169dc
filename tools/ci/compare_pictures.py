#!/usr/bin/env python3
"""Compares two pictures sample by sample and prints psnr=P max=M mean=E.

usage: compare_pictures.py A B [--yuv W H]

A and B are PPM (P6) or PGM (P5) files of one size, or with --yuv raw yuv420p planes of W x H
(the three planes compared together). max is the largest absolute difference of one sample, mean
the mean absolute difference, psnr the peak signal-to-noise ratio in dB (inf when equal).
Exit status: 0 when compared, 1 when a file cannot be read or the two differ in size, 2 for wrong
use.
"""
import math
import sys


def read_pnm(path):
    with open(path, "rb") as f:
        data = f.read()
    fields, at = [], 0
    while len(fields) < 4:
        while at < len(data) and (data[at:at + 1].isspace() or data[at:at + 1] == b"#"):
            if data[at:at + 1] == b"#":
                while at < len(data) and data[at:at + 1] != b"\n":
                    at += 1
            else:
                at += 1
        start = at
        while at < len(data) and not data[at:at + 1].isspace():
            at += 1
        if start == at:
            raise ValueError("malformed header")
        fields.append(data[start:at])
    magic, w, h, maxval = fields[0], int(fields[1]), int(fields[2]), int(fields[3])
    if magic not in (b"P6", b"P5") or maxval != 255:
        raise ValueError("not an 8-bit P6 or P5 file")
    channels = 3 if magic == b"P6" else 1
    samples = data[at + 1:at + 1 + w * h * channels]
    if len(samples) != w * h * channels:
        raise ValueError("pixel data cut short")
    return (w, h, channels), samples


def read_yuv(path, w, h):
    with open(path, "rb") as f:
        data = f.read()
    size = w * h + 2 * ((w + 1) // 2) * ((h + 1) // 2)
    if len(data) < size:
        raise ValueError(f"{len(data)} bytes, {size} wanted")
    return (w, h, "yuv"), data[:size]


def main(argv):
    args = argv[1:]
    yuv = None
    if "--yuv" in args:
        i = args.index("--yuv")
        try:
            yuv = (int(args[i + 1]), int(args[i + 2]))
        except (IndexError, ValueError):
            print("compare_pictures.py: --yuv wants W H (see --help)", file=sys.stderr)
            return 2
        del args[i:i + 3]
    if args and args[0] in ("-h", "--help"):
        print(__doc__.strip())
        return 0
    if len(args) != 2:
        print("compare_pictures.py: two pictures wanted (see --help)", file=sys.stderr)
        return 2
    pictures = []
    for path in args:
        try:
            pictures.append(read_yuv(path, *yuv) if yuv else read_pnm(path))
        except (OSError, ValueError) as e:
            print(f"compare_pictures.py: {path}: {e}", file=sys.stderr)
            return 1
    (sa, a), (sb, b) = pictures
    if sa != sb:
        print(f"compare_pictures.py: the sizes differ ({sa} and {sb})", file=sys.stderr)
        return 1
    total, biggest, squares = 0, 0, 0
    for x, y in zip(a, b):
        d = abs(x - y)
        total += d
        squares += d * d
        biggest = max(biggest, d)
    n = len(a)
    mse = squares / n if n else 0.0
    psnr = float("inf") if mse == 0 else 10 * math.log10(255 * 255 / mse)
    print(f"psnr={psnr:.2f} max={biggest} mean={total / n if n else 0.0:.4f}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
