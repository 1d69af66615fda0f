#!/usr/bin/env python3
"""Paints the sample package's background: 600 x 300, 24 bits, bottom-up.

An evening sky over hills with a soft title band; the bottom strip, where the
labels, the field and the buttons sit, stays pale and even so the text reads.
Run by hand; the .bmp is kept in the tree.
"""
import math
import struct
import sys

W, H = 600, 300
STRIP = 228  # rows from here down hold the controls


def lerp(a, b, t):
    return tuple(int(a[i] + (b[i] - a[i]) * t) for i in range(3))


def sky(x, y):
    top, low = (38, 62, 128), (236, 160, 112)
    c = lerp(top, low, y / STRIP)
    # a low sun on the right
    d = math.hypot(x - 470, y - 150)
    if d < 34:
        c = lerp((255, 236, 170), c, (d / 34) ** 3)
    elif d < 90:
        c = lerp(c, (250, 200, 140), max(0.0, 1 - d / 90) * 0.5)
    return c


def hills(x, y):
    far = 150 + 18 * math.sin(x / 47.0) + 9 * math.sin(x / 13.0 + 1)
    near = 185 + 14 * math.sin(x / 71.0 + 2) + 5 * math.sin(x / 19.0)
    if y > near:
        return lerp((44, 86, 70), (30, 60, 52), min(1, (y - near) / 50))
    if y > far:
        return lerp((86, 108, 120), (70, 90, 104), (y - far) / 40)
    return None


def pixel(x, y):
    if y >= STRIP:
        t = (y - STRIP) / (H - STRIP)
        c = lerp((246, 243, 236), (233, 229, 220), t)
        if y == STRIP:
            c = (180, 170, 150)
        return c
    c = hills(x, y) or sky(x, y)
    # title band: a translucent pale ribbon near the top
    if 26 <= y <= 74 and 20 <= x <= 450:
        c = lerp(c, (250, 248, 240), 0.72 if 28 <= y <= 72 else 0.4)
    if 34 <= y <= 66 and 34 <= x <= 40:
        c = (214, 120, 60)
    return c


def main(path):
    stride = (W * 3 + 3) & ~3
    rows = []
    for y in range(H - 1, -1, -1):
        row = bytearray()
        for x in range(W):
            r, g, b = pixel(x, y)
            row += bytes((b, g, r))
        row += b"\0" * (stride - W * 3)
        rows.append(bytes(row))
    data = b"".join(rows)
    header = struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, W, H, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + data)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "sample/background.bmp")
    # The title is lettered afterwards with ImageMagick and the IPA Gothic font
    # (tools/make-background.sh), which keeps this script free of font code.
