#!/usr/bin/env python3
"""Checks screenshots of the boot fade: check_boot_shot.py IMAGE.ppm SHOT.tga [BLACK.tga]

IMAGE is the boot image (512 x 512), SHOT the window at the last fade-in frame. The fade draws the
image as eight strips of 64 rows, strip k stretched over window rows h*k/8 to h*(k+1)/8 and the
whole width, each a texture of its own (clamped at its edges), at vertex grey 124 of 128. The
device puts pixel centres at whole coordinates and takes attributes 1/128 pixel right of and below
them, so the expected window is that picture sampled bilinearly at (x + 1/128, y + 1/128). Checks: every 16 x 16 block
mean of SHOT is within 4 per channel of the expected one; at each of the seven band edges the
steps into, across and out of the rows either side differ from the expected steps by no more than
the steps a few rows away do (plus a small margin), so no seam shows; BLACK, when given, has no channel above
8. Prints the measured figures. Exit status 0 when every check holds, 1 otherwise, 2 for wrong use.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_console_shot import read_tga  # noqa: E402
from compare_pictures import read_pnm  # noqa: E402

STRIPS = 8
LEVEL = 124.0 / 128.0
BLOCK = 16
BLOCK_TOLERANCE = 4.0
SEAM_MARGIN = 3.0
BLACK = 8
SAMPLE_OFFSET = 1.0 / 128.0


def expected_window(image, iw, ih, width, height):
    """The image's strips stretched over the window, sampled bilinearly, scaled by the fade level."""
    rows_per_strip = ih // STRIPS
    out = []
    for y in range(height):
        k = min(STRIPS - 1, y * STRIPS // height)
        y0, y1 = height * k / STRIPS, height * (k + 1) / STRIPS
        ty = ((y + SAMPLE_OFFSET - y0) / (y1 - y0)) * rows_per_strip - 0.5
        ty = min(max(ty, 0.0), rows_per_strip - 1.0)
        ra = int(ty)
        rb = min(ra + 1, rows_per_strip - 1)
        fy = ty - ra
        base_a = (k * rows_per_strip + ra) * iw * 3
        base_b = (k * rows_per_strip + rb) * iw * 3
        row = []
        for x in range(width):
            tx = (x + SAMPLE_OFFSET) / width * iw - 0.5
            tx = min(max(tx, 0.0), iw - 1.0)
            ca = int(tx)
            cb = min(ca + 1, iw - 1)
            fx = tx - ca
            px = []
            for c in range(3):
                a = image[base_a + ca * 3 + c] * (1 - fx) + image[base_a + cb * 3 + c] * fx
                b = image[base_b + ca * 3 + c] * (1 - fx) + image[base_b + cb * 3 + c] * fx
                px.append((a * (1 - fy) + b * fy) * LEVEL)
            row.append(px)
        out.append(row)
    return out


def row_step_residual(shot, want, y):
    """Mean over x and channels of |(shot[y]-shot[y-1]) - (want[y]-want[y-1])|."""
    total = 0.0
    width = len(shot[y])
    for x in range(width):
        for c in range(3):
            total += abs((shot[y][x][c] - shot[y - 1][x][c]) - (want[y][x][c] - want[y - 1][x][c]))
    return total / (3 * width)


def main(argv):
    if len(argv) >= 2 and argv[1] in ("-h", "--help"):
        print(__doc__.strip())
        return 0
    if len(argv) not in (3, 4):
        print("check_boot_shot.py: needs IMAGE.ppm and SHOT.tga (see --help)", file=sys.stderr)
        return 2
    try:
        (iw, ih, channels), image = read_pnm(argv[1])
        if channels != 3 or ih % STRIPS:
            raise ValueError("not an RGB image of whole strips")
    except (OSError, ValueError) as e:
        print("check_boot_shot.py: %s: %s" % (argv[1], e), file=sys.stderr)
        return 1
    try:
        width, height, _, shot = read_tga(argv[2])
        black = read_tga(argv[3]) if len(argv) == 4 else None
    except (OSError, ValueError) as e:
        print("check_boot_shot.py: %s" % e, file=sys.stderr)
        return 1
    want = expected_window(image, iw, ih, width, height)
    failures = []

    worst, ratio_got, ratio_want = 0.0, 0.0, 0.0
    for by in range(0, height - BLOCK + 1, BLOCK):
        for bx in range(0, width - BLOCK + 1, BLOCK):
            for c in range(3):
                g = sum(shot[y][x][c] for y in range(by, by + BLOCK) for x in range(bx, bx + BLOCK))
                w = sum(want[y][x][c] for y in range(by, by + BLOCK) for x in range(bx, bx + BLOCK))
                g /= BLOCK * BLOCK
                w /= BLOCK * BLOCK
                ratio_got += g
                ratio_want += w / LEVEL
                d = abs(g - w)
                if d > worst:
                    worst, where = d, (bx, by, c, g, w)
    ratio = ratio_got / ratio_want if ratio_want else 0.0
    print("brightness: %.2f/128 of the image; worst block mean difference %.2f" % (ratio * 128, worst))
    if worst > BLOCK_TOLERANCE:
        bx, by, c, g, w = where
        failures.append("block at %d,%d channel %d: mean %.1f, expected %.1f" % (bx, by, c, g, w))

    for k in range(1, STRIPS):
        edge = height * k // STRIPS
        # A seam touches the rows either side of the edge: the steps into, across and out of them.
        at = max(row_step_residual(shot, want, y) for y in (edge - 1, edge, edge + 1))
        around = [row_step_residual(shot, want, y) for y in (edge - 5, edge - 4, edge - 3, edge - 2,
                                                              edge + 2, edge + 3, edge + 4, edge + 5)]
        print("band edge row %d: step residual %.2f, neighbouring rows up to %.2f" % (edge, at, max(around)))
        if at > max(around) + SEAM_MARGIN:
            failures.append("a seam at row %d: step residual %.2f against %.2f nearby" % (edge, at, max(around)))

    if black is not None:
        brightest = max(max(p) for row in black[3] for p in row)
        print("black shot: brightest channel %d" % brightest)
        if brightest > BLACK:
            failures.append("the black shot has a channel at %d" % brightest)

    for f in failures:
        print("FAIL: " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
