#!/usr/bin/env python3
"""Draws the check box indicators of the box sheets under images/:
qml-square.png (an empty white frame) and qml-check-square.png (the frame with
a tick). 13 x 13 pixels, the size the sheets give the indicator. Run once from
this folder; the pictures are committed.
"""
import struct
import zlib

SIZE = 13
WHITE = (255, 255, 255, 255)
CLEAR = (0, 0, 0, 0)
TICK = ((3, 6), (4, 7), (5, 8), (6, 7), (7, 6), (8, 5), (9, 4),
        (3, 7), (4, 8), (5, 9), (6, 8), (7, 7), (8, 6), (9, 5))


def draw(ticked):
    pixels = [[CLEAR] * SIZE for _ in range(SIZE)]
    for i in range(SIZE):
        for (x, y) in ((i, 0), (i, SIZE - 1), (0, i), (SIZE - 1, i)):
            pixels[y][x] = WHITE
    if ticked:
        for (x, y) in TICK:
            pixels[y][x] = WHITE
    return pixels


def png(pixels):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    raw = b"".join(b"\0" + b"".join(bytes(p) for p in row) for row in pixels)
    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


for name, ticked in (("qml-square.png", False), ("qml-check-square.png", True)):
    with open("images/" + name, "wb") as out:
        out.write(png(draw(ticked)))
