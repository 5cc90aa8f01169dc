#!/usr/bin/env python3
"""reference.py against the drawing checks' pixel table: each listed pixel within 2 a channel.

The bilinear checker of "halfpixel" is the one exception: the back end's pixel rule (positions
moved 63/64 of half a pixel) samples it 1/128 texel off the texel centres in both directions, so
its white and black texels come out as 252 and 4, which the reference computes too.
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import reference  # noqa: E402

WHITE, BLACK = (255, 255, 255), (0, 0, 0)
TABLE = {
    "clear": [((0, 0), BLACK), ((64, 64), BLACK), ((127, 127), BLACK)],
    "modulate": [((16, 16), (201, 100, 50)), ((48, 16), (100, 50, 25)), ((80, 16), (199, 100, 50)),
                 ((112, 16), (201, 50, 13))],
    "alphatest": [((8, 16), BLACK), ((24, 16), WHITE)],
    "blend": [((16, 16), (125, 137, 162)), ((80, 16), (150, 175, 213)), ((112, 16), (50, 125, 187)),
              ((80, 48), (100, 150, 200)), ((112, 48), (157, 118, 78)), ((16, 80), (125, 137, 162))],
    "cull": [((16, 16), WHITE), ((80, 16), WHITE), ((112, 16), WHITE), ((48, 16), BLACK)],
    "light": [((16, 16), (203,) * 3), ((48, 16), (127,) * 3), ((80, 16), (50,) * 3)],
    "halfpixel": [((0, 0), WHITE, 3), ((1, 0), BLACK, 4), ((40, 8), WHITE), ((41, 8), BLACK), ((40, 9), BLACK),
                  ((39, 8), BLACK), ((40, 7), BLACK), ((49, 9), WHITE), ((48, 8), BLACK), ((48, 9), BLACK),
                  ((49, 8), BLACK), ((50, 9), BLACK), ((49, 10), BLACK), ((31, 63), WHITE), ((32, 63), BLACK),
                  ((31, 64), BLACK)],
    "rendertarget": [((32, 64), (255, 0, 0)), ((96, 64), (0, 255, 0))],
}


def main():
    bad = 0
    for scene, pixels in TABLE.items():
        frame = reference.picture(scene)
        for (x, y), want, *within in pixels:
            got = tuple(reference.to8(v) for v in frame.rgba[y][x][:3])
            if any(abs(a - b) > (within[0] if within else 2) for a, b in zip(got, want)):
                print("%s (%d, %d): %s, wanted %s" % (scene, x, y, got, want))
                bad += 1
    if bad:
        return 1
    print("reference pictures match the pixel table")
    return 0


if __name__ == "__main__":
    sys.exit(main())
