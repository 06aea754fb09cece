#!/usr/bin/env python3
"""Draws TESSALY's icon and writes tessaly.ico beside this script.

The mark: a sheet of paper (an INF file) with a bold red arrow pushing down into it.
The shapes are laid out on a 48-unit square and rasterised for each size with 4x4
supersampling; every edge of the sheet and the arrow's shaft sits on a multiple of 3 units,
so the 16-pixel image stays crisp. Each shape gets a one-pixel dark outline grown from its
pixel coverage.

Nine images in this order: 48, 32 and 16 pixels at 4 bits per pixel, then at 8, then at 24.
Each is an uncompressed DIB (BITMAPINFOHEADER, BI_RGB, one plane, height doubled for the
XOR and AND bitmaps) with a 1-bit transparency mask: no PNG and no alpha channel.
Plain Python 3, no third-party modules:  python3 make_icon.py [output.ico]
"""
import os
import struct
import sys

UNITS = 48.0
SUPERSAMPLE = 4

BLACK = (0, 0, 0)
WHITE = (255, 255, 255)
SILVER = (192, 192, 192)
GRAY = (128, 128, 128)
RED = (255, 0, 0)
MAROON = (128, 0, 0)

# The sheet with its top-right corner folded down.
SHEET = [(6, 3), (24, 3), (33, 12), (33, 45), (6, 45)]
FOLD = [(24, 3), (24, 12), (33, 12)]
TEXT_LINES = [[(12, y), (27, y), (27, y + 3), (12, y + 3)] for y in (15, 21, 27)]
ARROW = [(30, 18), (39, 18), (39, 30), (45, 30), (34.5, 45), (24, 30), (30, 30)]

# The 16 colours of the standard VGA palette, the first entries of both palettes.
VGA16 = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]


def palette256():
    """VGA16, a 6x6x6 colour cube and a grey ramp: 256 entries."""
    pal = list(VGA16)
    steps = (0, 51, 102, 153, 204, 255)
    pal += [(r, g, b) for r in steps for g in steps for b in steps]
    pal += [(v, v, v) for v in range(8, 248, 10)]
    assert len(pal) == 256
    return pal


def inside(poly, x, y):
    """Even-odd rule point-in-polygon test."""
    result = False
    n = len(poly)
    for i in range(n):
        x1, y1 = poly[i]
        x2, y2 = poly[(i + 1) % n]
        if (y1 > y) != (y2 > y):
            cross = x1 + (y - y1) * (x2 - x1) / (y2 - y1)
            if x < cross:
                result = not result
    return result


def coverage(polys, size):
    """Fraction of each pixel covered by the union of the polygons."""
    scale = UNITS / size
    n = SUPERSAMPLE
    cov = [[0.0] * size for _ in range(size)]
    for py in range(size):
        for px in range(size):
            hits = 0
            for sy in range(n):
                for sx in range(n):
                    ux = (px + (sx + 0.5) / n) * scale
                    uy = (py + (sy + 0.5) / n) * scale
                    if any(inside(p, ux, uy) for p in polys):
                        hits += 1
            cov[py][px] = hits / (n * n)
    return cov


def dilate(cov):
    """Grows a coverage map by one pixel (3x3 maximum): the outline around a shape."""
    size = len(cov)
    out = [[0.0] * size for _ in range(size)]
    for y in range(size):
        for x in range(size):
            out[y][x] = max(cov[j][i]
                            for j in range(max(0, y - 1), min(size, y + 2))
                            for i in range(max(0, x - 1), min(size, x + 2)))
    return out


def layers(size):
    """(colour, coverage) pairs, painted bottom to top."""
    sheet = coverage([SHEET], size)
    fold = coverage([FOLD], size)
    lines = coverage(TEXT_LINES, size)
    arrow = coverage([ARROW], size)
    sheet_edge = dilate(sheet)
    fold_edge = [[min(a, b) for a, b in zip(ra, rb)] for ra, rb in zip(dilate(fold), sheet_edge)]
    return [
        (BLACK, sheet_edge), (WHITE, sheet), (GRAY, lines),
        (BLACK, fold_edge), (SILVER, fold),
        (MAROON, dilate(arrow)), (RED, arrow),
    ]


def render(size, smooth):
    """Pixels as rows of (r, g, b) or None (transparent), top row first.

    smooth=False paints each layer where it covers at least half a pixel (crisp palette
    colours); smooth=True blends partial coverage inside the silhouette."""
    stack = layers(size)
    pixels = []
    for y in range(size):
        row = []
        for x in range(size):
            colour = None
            for rgb, cov in stack:
                a = cov[y][x]
                if not smooth:
                    a = 1.0 if a >= 0.5 else 0.0
                if a <= 0.0:
                    continue
                if colour is None:
                    colour = rgb
                else:
                    colour = tuple(c * (1 - a) + n * a for c, n in zip(colour, rgb))
            opaque = max(cov[y][x] for _, cov in stack) >= 0.5
            row.append(tuple(int(round(c)) for c in colour) if opaque and colour else None)
        pixels.append(row)
    return pixels


def nearest(palette, rgb):
    return min(range(len(palette)),
               key=lambda i: sum((a - b) ** 2 for a, b in zip(palette[i], rgb)))


def row_bytes(bits_per_row):
    return ((bits_per_row + 31) // 32) * 4


def dib(pixels, bpp):
    """BITMAPINFOHEADER, palette, XOR bitmap and AND mask, rows bottom-up."""
    size = len(pixels)
    palette = {4: VGA16, 8: palette256()}.get(bpp, [])
    if palette:
        palette = palette + [(0, 0, 0)] * ((1 << bpp) - len(palette))
    xor_stride = row_bytes(size * bpp)
    and_stride = row_bytes(size)
    xor = bytearray()
    mask = bytearray()
    cache = {}
    for row in reversed(pixels):
        line = bytearray(xor_stride)
        bits = bytearray(and_stride)
        for x, rgb in enumerate(row):
            if rgb is None:
                bits[x // 8] |= 0x80 >> (x % 8)  # transparent: AND 1, XOR 0
                rgb = (0, 0, 0)
            if bpp == 24:
                line[x * 3:x * 3 + 3] = bytes((rgb[2], rgb[1], rgb[0]))
                continue
            if rgb not in cache:
                cache[rgb] = nearest(palette, rgb)
            index = cache[rgb]
            if bpp == 8:
                line[x] = index
            else:
                line[x // 2] |= index << (4 if x % 2 == 0 else 0)
        xor += line
        mask += bits
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, bpp, 0,
                         len(xor) + len(mask), 0, 0, 0, 0)
    colours = b''.join(bytes((b, g, r, 0)) for r, g, b in palette)
    return header + colours + bytes(xor) + bytes(mask)


def build_ico():
    images = []
    for bpp in (4, 8, 24):
        for size in (48, 32, 16):
            images.append((size, bpp, dib(render(size, smooth=(bpp != 4)), bpp)))
    out = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, bpp, data in images:
        colours = 16 if bpp == 4 else 0
        out += struct.pack('<BBBBHHII', size, size, colours, 0, 1, bpp, len(data), offset)
        offset += len(data)
    for _, _, data in images:
        out += data
    return out


def main():
    path = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), 'tessaly.ico')
    with open(path, 'wb') as f:
        f.write(build_ico())


if __name__ == '__main__':
    main()
