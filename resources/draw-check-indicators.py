#!/usr/bin/env python3
"""Draws the check box and radio button indicators of the sheets under images/:
qml-square.png (an empty white frame), qml-check-square.png (the frame with a
tick), their grey "-disabled" forms, and the radio buttons
kelvoran-radio-checked.png, kelvoran-radio-unchecked.png and their grey
kelvoran-radio-disabled-* forms (a ring, with a dot when checked). 13 x 13
pixels, the size the sheets give the indicator. Run once from this folder; the
pictures are committed.
"""
import struct
import zlib

SIZE = 13
WHITE = (255, 255, 255, 255)
CLEAR = (0, 0, 0, 0)
TICK = ((3, 6), (4, 7), (5, 8), (6, 7), (7, 6), (8, 5), (9, 4),
        (3, 7), (4, 8), (5, 9), (6, 8), (7, 7), (8, 6), (9, 5))


GREY = (128, 128, 128, 255)


def draw(ticked, colour=WHITE):
    pixels = [[CLEAR] * SIZE for _ in range(SIZE)]
    for i in range(SIZE):
        for (x, y) in ((i, 0), (i, SIZE - 1), (0, i), (SIZE - 1, i)):
            pixels[y][x] = colour
    if ticked:
        for (x, y) in TICK:
            pixels[y][x] = colour
    return pixels


def draw_radio(checked, colour=WHITE):
    pixels = [[CLEAR] * SIZE for _ in range(SIZE)]
    centre = (SIZE - 1) / 2
    for y in range(SIZE):
        for x in range(SIZE):
            distance = ((x - centre) ** 2 + (y - centre) ** 2) ** 0.5
            if 5.0 <= distance <= 6.2 or (checked and distance <= 2.6):
                pixels[y][x] = colour
    return pixels


def png(pixels):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    raw = b"".join(b"\0" + b"".join(bytes(p) for p in row) for row in pixels)
    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


PICTURES = {
    "qml-square.png": draw(False),
    "qml-check-square.png": draw(True),
    "qml-square-disabled.png": draw(False, GREY),
    "qml-check-square-disabled.png": draw(True, GREY),
    "kelvoran-radio-unchecked.png": draw_radio(False),
    "kelvoran-radio-checked.png": draw_radio(True),
    "kelvoran-radio-disabled-unchecked.png": draw_radio(False, GREY),
    "kelvoran-radio-disabled-checked.png": draw_radio(True, GREY),
}

for name, pixels in PICTURES.items():
    with open("images/" + name, "wb") as out:
        out.write(png(pixels))
