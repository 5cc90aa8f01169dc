#!/usr/bin/env python3
"""Expected pictures of kvt-drawtest's scenes, computed pixel by pixel from the device's rules.

Usage: reference.py SCENE OUT.ppm      (reference.py --list prints the scene names)

Nothing here runs or reads the game's code: each scene is described again below with the same
geometry and colours the scene code draws, and every pixel follows from the rules of the fixed
pipeline the renderer targets:
- the back buffer is 128 x 128, cleared to opaque black (depth 1.0, stencil 0) each frame;
- pixel centres sit at integer coordinates; a rectangle [x0, x1) x [y0, y1) covers the pixels whose
  centres it contains (left and top edges in, right and bottom edges out). The GL back end moves
  every position just under half a pixel right and down (63/64 of it), so that edges on pixel
  centres fall as the device's rule makes them fall: each pixel is therefore evaluated at
  (x + 1/128, y + 1/128), which leaves coverage as above and shifts texture lookups by 1/128;
- stage 0 multiplies the texture by the diffuse colour doubled (128 means 1.0), clamped to 1; its
  alpha is the texture's times the diffuse alpha; untextured draws see an all-white texture;
- screen-space draws take the vertex colour as diffuse, or 0xFF7F7F7F without one; coloured records
  take the record's colour (the packed form doubled in alpha);
- blending, write masks, depth, stencil and lighting as the material's blend-mode table gives them;
- every value written to the frame is rounded to 8 bits.
"""

import math
import sys

SIZE = 128
# Where in a pixel its attributes are evaluated, from its centre (see above).
SAMPLE_OFFSET = 1.0 / 128.0


class Frame:
    """The back buffer: RGBA as floats 0..1 (each write rounded to 8 bits), depth and stencil."""

    def __init__(self, width=SIZE, height=SIZE):
        self.width = width
        self.height = height
        self.rgba = [[(0.0, 0.0, 0.0, 1.0) for _ in range(width)] for _ in range(height)]
        self.depth = [[1.0] * width for _ in range(height)]
        self.stencil = [[0] * width for _ in range(height)]

    def ppm(self):
        out = bytearray(b"P6\n%d %d\n255\n" % (self.width, self.height))
        for row in self.rgba:
            for r, g, b, _ in row:
                out += bytes((to8(r), to8(g), to8(b)))
        return bytes(out)


def to8(v):
    return max(0, min(255, int(math.floor(v * 255.0 + 0.5))))


def q8(v):
    """A value as the frame stores it."""
    return to8(v) / 255.0


def unit(c):
    return c / 255.0


def argb(word):
    """(r, g, b, a) floats of a device ARGB word."""
    return (unit((word >> 16) & 0xFF), unit((word >> 8) & 0xFF), unit(word & 0xFF), unit(word >> 24))


def packed_to_argb(r, g, b, a):
    """A packed colour (alpha 0..128) as the device word: alpha doubled and clamped."""
    return (min(255, a * 2) << 24) | (r << 16) | (g << 8) | b


WHITE_TEXEL = (1.0, 1.0, 1.0, 1.0)
DIFFUSE_HALF = 0xFF808080
NO_VERTEX_COLOUR = 0xFF7F7F7F


def stage0(texel, diffuse):
    """MODULATE2X of texture and diffuse for colour, MODULATE for alpha."""
    rgb = tuple(min(1.0, 2.0 * t * d) for t, d in zip(texel[:3], diffuse[:3]))
    return rgb + (texel[3] * diffuse[3],)


# Blend factors and the table of blend modes used by the scenes: (source, destination, operation,
# writes colour, writes alpha).
def factor(name, src, dst):
    sa, da = src[3], dst[3]
    return {
        "ZERO": (0.0,) * 4,
        "ONE": (1.0,) * 4,
        "SRCALPHA": (sa,) * 4,
        "INVSRCALPHA": (1.0 - sa,) * 4,
        "DESTALPHA": (da,) * 4,
        "INVDESTALPHA": (1.0 - da,) * 4,
        "SRCCOLOR": src,
        "DESTCOLOR": dst,
    }[name]


BLEND_MODES = {
    1: (None, None, "ADD", True, True),
    2: ("SRCALPHA", "INVSRCALPHA", "ADD", True, True),
    3: ("SRCALPHA", "INVSRCALPHA", "ADD", True, False),
    4: ("ONE", "ZERO", "ADD", False, True),
    5: ("DESTALPHA", "INVDESTALPHA", "ADD", True, True),
    7: ("SRCALPHA", "ONE", "ADD", True, True),
    9: ("SRCALPHA", "ONE", "REVSUBTRACT", True, False),
    12: ("SRCALPHA", "ONE", "ADD", True, False),
    15: ("INVSRCALPHA", "SRCALPHA", "ADD", True, True),
    19: ("ZERO", "ONE", "ADD", False, False),
    # Modes 20 and 21 list blending off, but every mode other than 1 and 14 switches it on.
    20: ("DESTCOLOR", "SRCCOLOR", "ADD", True, True),
}


def blend(mode, src, dst):
    sf, df, op, colour, alpha = BLEND_MODES[mode]
    if sf is None:
        out = src
    else:
        fs, fd = factor(sf, src, dst), factor(df, src, dst)
        a = [s * f for s, f in zip(src, fs)]
        b = [d * f for d, f in zip(dst, fd)]
        if op == "ADD":
            out = tuple(min(1.0, x + y) for x, y in zip(a, b))
        else:  # REVSUBTRACT: destination minus source
            out = tuple(max(0.0, y - x) for x, y in zip(a, b))
    rgb = out[:3] if colour else dst[:3]
    return tuple(q8(v) for v in rgb) + (q8(out[3]) if alpha else dst[3],)


class Draw:
    """One axis-aligned rectangle with the state it is drawn with."""

    def __init__(self, rect, diffuse=DIFFUSE_HALF, texture=None, uv=(0.0, 0.0, 1.0, 1.0), mode=1, z=0.0,
                 depth_test=True, depth_write=True, depth_func="LESSEQUAL", stencil=False, alpha_ref=None,
                 bilinear=False, wrap=False, lit=None, viewport=None):
        self.rect = rect  # x0, y0, x1, y1 in pixels of the frame
        self.diffuse = diffuse if isinstance(diffuse, tuple) else argb(diffuse)
        self.texture = texture  # rows of RGBA texels, or None for white
        self.uv = uv
        self.mode = mode
        self.z = z
        self.depth_test = depth_test
        self.depth_write = depth_write
        self.depth_func = depth_func
        self.stencil = stencil
        self.alpha_ref = alpha_ref
        self.bilinear = bilinear
        self.wrap = wrap
        self.viewport = viewport  # x0, y0, x1, y1: draws stop at it


def address(i, n, wrap):
    return i % n if wrap else max(0, min(n - 1, i))


def sample(draw, u, v):
    tex = draw.texture
    if tex is None:
        return WHITE_TEXEL
    h, w = len(tex), len(tex[0])
    if not draw.bilinear:
        return tex[address(math.floor(v * h), h, draw.wrap)][address(math.floor(u * w), w, draw.wrap)]
    s, t = u * w - 0.5, v * h - 0.5
    i, j = math.floor(s), math.floor(t)
    fs, ft = s - i, t - j
    out = [0.0] * 4
    for dj, wj in ((0, 1 - ft), (1, ft)):
        for di, wi in ((0, 1 - fs), (1, fs)):
            texel = tex[address(j + dj, h, draw.wrap)][address(i + di, w, draw.wrap)]
            for k in range(4):
                out[k] += wi * wj * texel[k]
    return tuple(out)


def depth_passes(func, z, stored):
    return {"LESSEQUAL": z <= stored, "ALWAYS": True}[func]


def covered(lo, hi, limit):
    """The pixels p with lo <= p + SAMPLE_OFFSET < hi."""
    return range(max(0, math.ceil(lo - SAMPLE_OFFSET)), min(limit, math.ceil(hi - SAMPLE_OFFSET)))


def render(frame, draw):
    x0, y0, x1, y1 = draw.rect
    vx0, vy0, vx1, vy1 = draw.viewport or (0, 0, frame.width, frame.height)
    u0, v0, u1, v1 = draw.uv
    for py in covered(y0, y1, frame.height):
        if not vy0 <= py < vy1:
            continue
        for px in covered(x0, x1, frame.width):
            if not vx0 <= px < vx1:
                continue
            u = u0 + (px + SAMPLE_OFFSET - x0) / (x1 - x0) * (u1 - u0)
            v = v0 + (py + SAMPLE_OFFSET - y0) / (y1 - y0) * (v1 - v0)
            src = stage0(sample(draw, u, v), draw.diffuse)
            if draw.alpha_ref is not None and to8(src[3]) < draw.alpha_ref:
                continue  # GREATEREQUAL against the reference
            if draw.depth_test and not depth_passes(draw.depth_func, draw.z, frame.depth[py][px]):
                continue
            if draw.stencil:
                if not 1 > frame.stencil[py][px]:  # GREATER with reference 1, then REPLACE
                    continue
                frame.stencil[py][px] = 1
            frame.rgba[py][px] = blend(draw.mode, src, frame.rgba[py][px])
            if draw.depth_write:
                frame.depth[py][px] = draw.z


def cell(c, r, width=1, height=1):
    return (32 * c, 32 * r, 32 * (c + width), 32 * (r + height))


def solid_texture(rgba, w=8, h=8):
    texel = tuple(unit(c) for c in rgba)
    return [[texel] * w for _ in range(h)]


def checker(n):
    white, black = (1.0, 1.0, 1.0, 1.0), (0.0, 0.0, 0.0, 1.0)
    return [[white if (i + j) % 2 == 0 else black for i in range(n)] for j in range(n)]


RED, GREEN, BLUE, WHITE = 0xFF800000, 0xFF008000, 0xFF000080, DIFFUSE_HALF


def scene_clear():
    return []


def scene_modulate():
    tex = solid_texture((200, 100, 50, 255))
    coloured = argb(packed_to_argb(0x80, 0x40, 0x20, 0x80))
    return [
        Draw(cell(0, 0), 0xFF808080, tex),
        Draw(cell(1, 0), 0xFF404040, tex),
        Draw(cell(2, 0), NO_VERTEX_COLOUR, tex),
        Draw(cell(3, 0), coloured, tex),
    ]


def scene_alphatest():
    row = [(1.0, 1.0, 1.0, unit(191 if x < 16 else 192)) for x in range(32)]
    return [Draw(cell(0, 0), WHITE, [row] * 32, alpha_ref=192)]


def scene_blend():
    source = argb(packed_to_argb(100, 50, 25, 32))  # (200, 100, 50) doubled, alpha 64
    draws = [Draw((0, 0, SIZE, SIZE), argb(packed_to_argb(50, 75, 100, 0x80)))]
    for i, mode in enumerate((2, 3, 7, 9)):
        draws.append(Draw(cell(i, 0), source, mode=mode))
    for i, mode in enumerate((12, 15, 19, 20)):
        draws.append(Draw(cell(i, 1), source, mode=mode))
    draws.append(Draw(cell(0, 2), source, mode=4))
    draws.append(Draw(cell(0, 2), source, mode=5))
    return draws


def scene_cull():
    # Cells 0 and 2 wind clockwise on screen, 1 and 3 counter-clockwise; 2 and 3 are not culled.
    return [Draw(cell(0, 0)), Draw(cell(2, 0)), Draw(cell(3, 0))]


def scene_depth():
    return [
        Draw((0, 0, 48, 32), RED, z=0.25),
        Draw((16, 0, 64, 32), GREEN, z=0.75),
        Draw(cell(0, 1, 2, 1), WHITE, mode=19, z=0.1),
        Draw(cell(0, 1, 2, 1), WHITE, z=0.5),
        Draw(cell(1, 1), BLUE, z=0.9, depth_func="ALWAYS"),
    ]


def scene_stencil():
    grey = 0x80808080  # white at alpha 128
    return [
        Draw((0, 0, 48, 32), grey, mode=2, stencil=True),
        Draw((16, 0, 64, 32), grey, mode=2, stencil=True),
        Draw((0, 32, 48, 64), grey, mode=2),
        Draw((16, 32, 64, 64), grey, mode=2),
    ]


def lit_colour(cosine):
    """Device lighting of a white vertex: the ambient state (0.1 packed to 8 bits) plus one
    directional light of 0.3, clamped, as the diffuse colour."""
    ambient = math.floor(0.1 * 255.0) / 255.0
    value = min(1.0, ambient + 0.3 * max(0.0, cosine))
    return (value, value, value, 1.0)


def scene_light():
    return [
        Draw(cell(0, 0), lit_colour(1.0), z=0.5),
        Draw(cell(1, 0), lit_colour(math.cos(math.radians(60))), z=0.5),
        Draw(cell(2, 0), lit_colour(-1.0), z=0.5),
    ]


def scene_texmatrix():
    return [Draw(cell(0, 0), WHITE, checker(4), uv=(0.25, 0.0, 1.25, 1.0), wrap=True)]


def scene_halfpixel():
    return [
        Draw((-0.5, -0.5, 7.5, 7.5), WHITE, checker(8), bilinear=True),
        Draw((40, 8, 41, 9)),
        Draw((48.25, 8.25, 49.25, 9.25)),
        Draw((0, 32, 31.5, 63.5)),
    ]


def scene_regions():
    # A 512 x 512 space on 128 pixels: a quad (0, 0)-(256, 126) of a child is (0, 0)-(64, 31.5).
    top = (0, 0, 128, 63)
    bottom = (0, 65, 128, 128)
    return [
        Draw((0, 0, 64, 31.5), RED, viewport=top),
        Draw((0, 65, 64, 96.5), GREEN, viewport=bottom),
    ]


def scene_rendertarget():
    target = Frame(64, 64)
    render(target, Draw((0, 0, 32, 64), RED))
    render(target, Draw((32, 0, 64, 64), GREEN))
    # Before its first use the texture is refreshed: the region's target drawn into a pooled one
    # of the same size as a pre-transformed quad over it, u and v 0 to 1, filtered linearly and
    # selecting the texture, so each texel is the mean of its neighbours half a texel to the left
    # and above (the edge texels clamped).
    source = [list(row) for row in target.rgba]
    refreshed = Frame(64, 64)
    render(refreshed, Draw((0, 0, 64, 64), (0.5, 0.5, 0.5, 1.0), source, bilinear=True, depth_test=False))
    texture = [list(row) for row in refreshed.rgba]
    return [Draw((0, 0, SIZE, SIZE), WHITE, texture)]


def scene_mesh():
    skinned = argb(packed_to_argb(0x60, 0x30, 0x10, 0x80))
    morphed = argb(packed_to_argb(0x10, 0x30, 0x60, 0x80))
    billboard = argb(packed_to_argb(0x40, 0x80, 0x20, 0x80))
    return [
        Draw(cell(1, 0), skinned, z=0.5),
        Draw(cell(0, 1), skinned, z=0.5),
        Draw(cell(1, 2), morphed, z=0.5),
        Draw((96, 0, 128, 32), billboard, z=0.5),
    ]


SCENES = {
    "clear": scene_clear,
    "modulate": scene_modulate,
    "alphatest": scene_alphatest,
    "blend": scene_blend,
    "cull": scene_cull,
    "depth": scene_depth,
    "stencil": scene_stencil,
    "light": scene_light,
    "texmatrix": scene_texmatrix,
    "halfpixel": scene_halfpixel,
    "regions": scene_regions,
    "rendertarget": scene_rendertarget,
    "mesh": scene_mesh,
}


def picture(name):
    frame = Frame()
    for draw in SCENES[name]():
        render(frame, draw)
    return frame


def main(argv):
    if len(argv) == 2 and argv[1] == "--list":
        print("\n".join(SCENES))
        return 0
    if len(argv) != 3 or argv[1] not in SCENES:
        sys.stderr.write("usage: reference.py SCENE OUT.ppm (scenes: %s)\n" % ", ".join(SCENES))
        return 2
    try:
        with open(argv[2], "wb") as f:
            f.write(picture(argv[1]).ppm())
    except OSError as e:
        sys.stderr.write("reference.py: %s: %s\n" % (argv[2], e.strerror))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
