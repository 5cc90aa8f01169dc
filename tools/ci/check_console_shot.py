#!/usr/bin/env python3
"""Checks a screenshot of the open console: check_console_shot.py SHOT.tga LINE...

The console's layout at slide 1 (line height 15) in its 512 x 512 overlay space, mapped to the
shot's size: the panel covers overlay rows 0-255; the line being written (empty) starts at
256 - 30, the LINEs given stand above it (the last just above it), 15 apart, and the input line
at 256 - 15. Above the panel's bottom, every pixel outside the line boxes is black (channels at
most 16); each LINE's box holds light grey text pixels (R = G = B), none left of x = 15; the line
being written holds none. Exit status 0 when every check holds, 1 otherwise, 2 for wrong use.
"""
import struct
import sys

LINE_HEIGHT = 15
PANEL_BOTTOM = 256
TEXT_X = 15
LIGHT = 48  # a text pixel: R = G = B above this
BLACK = 16


def read_tga(path):
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < 18:
        raise ValueError("not a TGA file")
    id_len, cmap_type, img_type = data[0], data[1], data[2]
    width, height = struct.unpack_from("<HH", data, 12)
    bpp, desc = data[16], data[17]
    if cmap_type != 0 or img_type != 2 or bpp not in (24, 32):
        raise ValueError("not an uncompressed 24- or 32-bit TGA")
    step = bpp // 8
    start = 18 + id_len
    if len(data) < start + width * height * step:
        raise ValueError("pixel data cut short")
    top_down = bool(desc & 0x20)
    rows = []
    for r in range(height):
        src = r if top_down else height - 1 - r
        off = start + src * width * step
        row = data[off:off + width * step]
        rows.append([(row[i + 2], row[i + 1], row[i]) for i in range(0, len(row), step)])
    return width, height, bpp, rows


def main(argv):
    if len(argv) < 3 or argv[1] in ("-h", "--help"):
        if len(argv) >= 2 and argv[1] in ("-h", "--help"):
            print(__doc__.strip())
            return 0
        print("check_console_shot.py: needs SHOT.tga and at least one LINE (see --help)", file=sys.stderr)
        return 2
    try:
        width, height, bpp, rows = read_tga(argv[1])
    except (OSError, ValueError) as e:
        print("check_console_shot.py: %s: %s" % (argv[1], e), file=sys.stderr)
        return 1
    lines = argv[2:]
    sx = width / 512.0
    sy = height / 512.0
    bottom = int(PANEL_BOTTOM * sy)
    writing = PANEL_BOTTOM - 2 * LINE_HEIGHT
    boxes = {}  # overlay y -> label
    for i, text in enumerate(reversed(lines)):
        boxes[writing - (i + 1) * LINE_HEIGHT] = text
    failures = []

    def pixel_rows(oy):
        return range(max(0, int(oy * sy) - 1), min(bottom, int((oy + LINE_HEIGHT) * sy) + 1))

    allowed = set()
    for oy in list(boxes) + [writing, PANEL_BOTTOM - LINE_HEIGHT]:
        allowed.update(pixel_rows(oy))
    for y in range(bottom):
        if y in allowed:
            continue
        for x, (r, g, b) in enumerate(rows[y]):
            if max(r, g, b) > BLACK:
                failures.append("pixel %d,%d is (%d,%d,%d), not black" % (x, y, r, g, b))
                break
        if len(failures) > 8:
            break

    def light(p):
        return p[0] == p[1] == p[2] and p[0] > LIGHT

    left = int(TEXT_X * sx) - 1
    for oy, text in sorted(boxes.items()):
        found = 0
        for y in range(int(oy * sy), min(bottom, int((oy + LINE_HEIGHT) * sy))):
            for x, p in enumerate(rows[y]):
                if light(p):
                    found += 1
                    if x < left:
                        failures.append("line '%s': text at x %d, left of %d" % (text, x, left))
                        break
        if found == 0:
            failures.append("line '%s': no text in rows %d-%d" % (text, int(oy * sy), int((oy + LINE_HEIGHT) * sy) - 1))
    for y in range(int(writing * sy) + 1, int((writing + LINE_HEIGHT) * sy) - 1):
        if any(light(p) for p in rows[y]):
            failures.append("the line being written holds text in row %d" % y)
            break
    for f in failures:
        print("check_console_shot.py: " + f, file=sys.stderr)
    if failures:
        return 1
    print("console shot %dx%d %d-bit: %d line(s) in place" % (width, height, bpp, len(lines)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
