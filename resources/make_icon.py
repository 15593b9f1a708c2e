#!/usr/bin/env python3
"""Draws Quirewell's application icon and writes resources/app_icon.ico.

The drawing: a page cut across the middle along a dashed red line, its two
halves pulled slightly apart, with an open pair of scissors at the start of the
cut. Only the Python standard library is used: every size is rasterised here
with 4x4 supersampling and stored as a PNG image inside the ICO container
(the layout Windows has read since Vista and Qt's ICO plugin reads too).
For the desktop it also writes the same sizes as PNG files and the drawing as
SVG into resources/icons/hicolor/, laid out as the hicolor icon theme is.

Run from anywhere:  python3 resources/make_icon.py
"""

import math
import os
import struct
import zlib

SIZES = (16, 24, 32, 48, 64, 128, 256)
SUPERSAMPLE = 4
CANVAS = 256.0  # every shape below is given in 256-unit coordinates

INK = (0x2C, 0x3E, 0x50)     # dark blue-grey outline
RED = (0xE7, 0x4C, 0x3C)     # cut line
ORANGE = (0xE6, 0x7E, 0x22)  # scissor handles
PAPER = (0xFD, 0xF2, 0xE9)   # page fill
FOLD = (0xF5, 0xD0, 0xB5)    # folded corner
LINES = (0x95, 0xA5, 0xA6)   # text lines on the page
STEEL = (0x7F, 0x8C, 0x8D)   # blades


# --- shapes: each is (bounding box, inside(x, y) test, SVG element) in canvas
# units; the SVG element has no colour yet, svg_bytes() adds it. -------------

def _num(value):
    return ("%.2f" % value).rstrip("0").rstrip(".")

def polygon(points):
    xs = [p[0] for p in points]
    ys = [p[1] for p in points]

    def inside(x, y):
        hit = False
        j = len(points) - 1
        for i in range(len(points)):
            xi, yi = points[i]
            xj, yj = points[j]
            if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                hit = not hit
            j = i
        return hit

    svg = '<polygon points="%s"' % " ".join("%s,%s" % (_num(x), _num(y)) for x, y in points)
    return (min(xs), min(ys), max(xs), max(ys)), inside, svg


def rounded_rect(x0, y0, x1, y1, r):
    def inside(x, y):
        if not (x0 <= x <= x1 and y0 <= y <= y1):
            return False
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r

    svg = '<rect x="%s" y="%s" width="%s" height="%s" rx="%s"' % tuple(
        _num(v) for v in (x0, y0, x1 - x0, y1 - y0, r))
    return (x0, y0, x1, y1), inside, svg


def ring(cx, cy, r_outer, r_inner):
    def inside(x, y):
        d = (x - cx) ** 2 + (y - cy) ** 2
        return r_inner * r_inner <= d <= r_outer * r_outer

    box = (cx - r_outer, cy - r_outer, cx + r_outer, cy + r_outer)
    if r_inner <= 0.0:
        return box, inside, '<circle cx="%s" cy="%s" r="%s"' % (_num(cx), _num(cy), _num(r_outer))
    # A ring is a circle stroked along its middle, as wide as the ring.
    svg = '<circle cx="%s" cy="%s" r="%s" stroke-width="%s" STROKE' % (
        _num(cx), _num(cy), _num((r_outer + r_inner) / 2.0), _num(r_outer - r_inner))
    return box, inside, svg


def disc(cx, cy, r):
    return ring(cx, cy, r, 0.0)


def segment(x0, y0, x1, y1, width):
    """A straight stroke with round ends."""
    half = width / 2.0
    dx, dy = x1 - x0, y1 - y0
    length2 = dx * dx + dy * dy

    def inside(x, y):
        t = ((x - x0) * dx + (y - y0) * dy) / length2
        t = min(max(t, 0.0), 1.0)
        px, py = x0 + t * dx, y0 + t * dy
        return (x - px) ** 2 + (y - py) ** 2 <= half * half

    box = (min(x0, x1) - half, min(y0, y1) - half, max(x0, x1) + half, max(y0, y1) + half)
    svg = '<line x1="%s" y1="%s" x2="%s" y2="%s" stroke-width="%s" stroke-linecap="round" STROKE' % (
        _num(x0), _num(y0), _num(x1), _num(y1), _num(width))
    return box, inside, svg


def page_half(x0, y0, x1, y1, top, fold=0.0):
    """One half of the cut page: an outlined sheet, optionally with a folded
    top-right corner, and grey text lines. Returns a list of (shape, colour)."""
    border = 7.0
    if fold:
        outline = [(x0, y0), (x1 - fold, y0), (x1, y0 + fold), (x1, y1), (x0, y1)]
        inner = [(x0 + border, y0 + border), (x1 - fold - border * 0.4, y0 + border),
                 (x1 - border, y0 + fold + border * 0.4), (x1 - border, y1 - border),
                 (x0 + border, y1 - border)]
    else:
        outline = [(x0, y0), (x1, y0), (x1, y1), (x0, y1)]
        inner = [(x0 + border, y0 + border), (x1 - border, y0 + border),
                 (x1 - border, y1 - border), (x0 + border, y1 - border)]
    parts = [(polygon(outline), INK), (polygon(inner), PAPER)]
    if fold:
        parts.append((polygon([(x1 - fold, y0), (x1 - fold, y0 + fold), (x1, y0 + fold)]), INK))
        parts.append((polygon([(x1 - fold + border * 0.5, y0 + border * 1.2),
                               (x1 - fold + border * 0.5, y0 + fold - border * 0.5),
                               (x1 - border * 1.2, y0 + fold - border * 0.5)]), FOLD))
    # Text lines, the last one of each half shorter.
    first = y0 + (40.0 if top else 22.0)
    rows = 3 if top else 3
    for i in range(rows):
        y = first + i * 20.0
        end = x1 - 24.0 - (34.0 if i == rows - 1 else 0.0)
        if y + 4 < y1 - border:
            parts.append((segment(x0 + 22.0, y, end, y, 8.0), LINES))
    return parts


def drawing():
    """The icon, back to front."""
    parts = []
    parts += page_half(58, 14, 206, 116, top=True, fold=34.0)
    parts += page_half(50, 140, 198, 242, top=False)
    # Dashed cut line across the gap, starting just right of the scissors.
    x = 104.0
    while x < 238.0:
        parts.append((segment(x, 128, min(x + 14.0, 238.0), 128, 7.0), RED))
        x += 24.0
    # Scissors, pivot on the cut line, blades opening to the right.
    pivot = (70.0, 128.0)
    for sign in (-1.0, 1.0):
        tip = (104.0, 128.0 + sign * 17.0)
        back = (pivot[0] - 16.0, pivot[1] - sign * 12.0)
        parts.append((segment(back[0], back[1], tip[0], tip[1], 10.0), STEEL))
        handle = (pivot[0] - 34.0, pivot[1] - sign * 30.0)
        parts.append((segment(pivot[0], pivot[1], handle[0], handle[1], 9.0), INK))
        parts.append((ring(handle[0], handle[1], 19.0, 10.0), ORANGE))
    parts.append((disc(pivot[0], pivot[1], 6.0), INK))
    return parts


# --- rasterising ------------------------------------------------------------

def render(size, parts):
    scale = CANVAS / size
    step = 1.0 / SUPERSAMPLE
    offsets = [(i + 0.5) * step for i in range(SUPERSAMPLE)]
    samples = SUPERSAMPLE * SUPERSAMPLE
    # Premultiplied RGBA as floats.
    buf = [[0.0, 0.0, 0.0, 0.0] for _ in range(size * size)]
    for (box, inside, _), colour in parts:
        bx0, by0, bx1, by1 = box
        px0 = max(0, int(bx0 / scale) - 1)
        py0 = max(0, int(by0 / scale) - 1)
        px1 = min(size - 1, int(bx1 / scale) + 1)
        py1 = min(size - 1, int(by1 / scale) + 1)
        r, g, b = (c / 255.0 for c in colour)
        for py in range(py0, py1 + 1):
            for px in range(px0, px1 + 1):
                hits = 0
                for oy in offsets:
                    y = (py + oy) * scale
                    for ox in offsets:
                        if inside((px + ox) * scale, y):
                            hits += 1
                if not hits:
                    continue
                a = hits / samples
                pixel = buf[py * size + px]
                keep = 1.0 - a
                pixel[0] = r * a + pixel[0] * keep
                pixel[1] = g * a + pixel[1] * keep
                pixel[2] = b * a + pixel[2] * keep
                pixel[3] = a + pixel[3] * keep
    rows = []
    for py in range(size):
        row = bytearray([0])  # PNG filter type: none
        for px in range(size):
            pr, pg, pb, pa = buf[py * size + px]
            if pa > 0.0:
                row += bytes((round(pr / pa * 255), round(pg / pa * 255),
                              round(pb / pa * 255), round(pa * 255)))
            else:
                row += b"\0\0\0\0"
        rows.append(bytes(row))
    return rows


def png_bytes(size, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + chunk(b"IEND", b""))


def svg_bytes(parts):
    """The drawing as an SVG document on the same 256-unit canvas."""
    lines = ['<?xml version="1.0" encoding="UTF-8"?>',
             '<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 256 256">']
    for (_, _, element), colour in parts:
        rgb = "#%02x%02x%02x" % colour
        if element.endswith(" STROKE"):
            element = element[:-len(" STROKE")] + ' fill="none" stroke="%s"' % rgb
        else:
            element += ' fill="%s"' % rgb
        lines.append("  " + element + "/>")
    lines.append("</svg>")
    return ("\n".join(lines) + "\n").encode("ascii")


def ico_bytes(images):
    """images: list of (size, png data), smallest first."""
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries = b""
    for size, data in images:
        dim = 0 if size >= 256 else size  # 0 means 256 in an ICO directory entry
        entries += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + entries + b"".join(data for _, data in images)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parts = drawing()
    images = [(size, png_bytes(size, render(size, parts))) for size in SIZES]
    with open(os.path.join(here, "app_icon.ico"), "wb") as f:
        f.write(ico_bytes(images))
    theme = os.path.join(here, "icons", "hicolor")
    for size, data in images:
        folder = os.path.join(theme, "%dx%d" % (size, size), "apps")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "quirewell.png"), "wb") as f:
            f.write(data)
    folder = os.path.join(theme, "scalable", "apps")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "quirewell.svg"), "wb") as f:
        f.write(svg_bytes(parts))


if __name__ == "__main__":
    main()
