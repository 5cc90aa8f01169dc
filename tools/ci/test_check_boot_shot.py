#!/usr/bin/env python3
"""Drives check_boot_shot.py with pictures of its own. The image is a smooth 512 x 512 gradient;
the shot of it stretched over an 800 x 600 window (nearest texel, at 124/128) with a black frame
after passes; the same shot with every strip's first row blended with its last (repeating in
place of clamped addressing), at half the brightness, drawn unstretched at the top left, or with a
grey pixel in the black frame each fail."""
import os
import struct
import subprocess
import sys
import tempfile

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_boot_shot.py")
W, H, SIDE, STRIP = 800, 600, 512, 64


def texel(x, y):
    return (y // 2, x // 2, 128)


def write_ppm(path):
    with open(path, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (SIDE, SIDE))
        f.write(bytes(c for y in range(SIDE) for x in range(SIDE) for c in texel(x, y)))


def write_tga(path, pixels):
    with open(path, "wb") as f:
        f.write(struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, W, H, 32, 0x28))
        for row in pixels:
            f.write(b"".join(struct.pack("BBBB", b, g, r, 255) for (r, g, b) in row))


def stretched(level=124, wrap=False):
    band = H // (SIDE // STRIP)
    rows = []
    for y in range(H):
        k, inside = divmod(y, band)
        ty = k * STRIP + inside * STRIP // band
        row = []
        for x in range(W):
            tx = x * SIDE // W
            p = texel(tx, ty)
            if wrap and inside == 0:
                q = texel(tx, k * STRIP + STRIP - 1)
                p = tuple((a + b) // 2 for a, b in zip(p, q))
            row.append(tuple(c * level // 128 for c in p))
        rows.append(row)
    return rows


def unstretched():
    return [[tuple(c * 124 // 128 for c in texel(x, y)) if x < SIDE and y < SIDE else (0, 0, 0)
             for x in range(W)] for y in range(H)]


def black(speck=False):
    rows = [[(0, 0, 0)] * W for _ in range(H)]
    if speck:
        rows[300][400] = (40, 40, 40)
    return rows


def main():
    cases = [
        ("stretched at 124/128, black after", stretched(), black(), 0),
        ("strips repeating at their edges", stretched(wrap=True), black(), 1),
        ("half the brightness", stretched(level=64), black(), 1),
        ("drawn unstretched", unstretched(), black(), 1),
        ("a grey pixel after the fade", stretched(), black(speck=True), 1),
    ]
    failed = 0
    with tempfile.TemporaryDirectory() as d:
        image = os.path.join(d, "boot.ppm")
        write_ppm(image)
        for name, shot, after, want in cases:
            b, z = os.path.join(d, "b.tga"), os.path.join(d, "z.tga")
            write_tga(b, shot)
            write_tga(z, after)
            got = subprocess.run([sys.executable, CHECK, image, b, z], capture_output=True, text=True)
            if got.returncode != want:
                failed += 1
                print("FAIL: %s: exit %d, wanted %d\n%s" % (name, got.returncode, want, got.stdout))
    if failed:
        return 1
    print("%d cases passed" % len(cases))
    return 0


if __name__ == "__main__":
    sys.exit(main())
