#!/usr/bin/env python3
"""Draws the pseudo-countries' flag pictures under images/ and prints their qrc lines.

Each is a square of two colour bands, derived from the code, with a short label
written on it. Real countries' flags are converted from Debian's iso-flags
packages at build time (see CMakeLists.txt). Run once from this folder; the
pictures are committed.
"""
import hashlib
import struct
import zlib

SIZE = 70  # twice the 35-pixel size at which the screens draw a flag
SCALE = 4

# File name part -> label drawn on the picture.
FLAGS = {"_a": "IP", "_b": "PF", "empty": ""}

GLYPHS = {  # 5 x 7 bitmap letters
    "A": "01110 10001 10001 11111 10001 10001 10001", "B": "11110 10001 10001 11110 10001 10001 11110",
    "C": "01110 10001 10000 10000 10000 10001 01110", "D": "11110 10001 10001 10001 10001 10001 11110",
    "E": "11111 10000 10000 11110 10000 10000 11111", "F": "11111 10000 10000 11110 10000 10000 10000",
    "G": "01110 10001 10000 10111 10001 10001 01111", "H": "10001 10001 10001 11111 10001 10001 10001",
    "I": "01110 00100 00100 00100 00100 00100 01110", "J": "00111 00010 00010 00010 00010 10010 01100",
    "K": "10001 10010 10100 11000 10100 10010 10001", "L": "10000 10000 10000 10000 10000 10000 11111",
    "M": "10001 11011 10101 10101 10001 10001 10001", "N": "10001 11001 10101 10011 10001 10001 10001",
    "O": "01110 10001 10001 10001 10001 10001 01110", "P": "11110 10001 10001 11110 10000 10000 10000",
    "Q": "01110 10001 10001 10001 10101 10010 01101", "R": "11110 10001 10001 11110 10100 10010 10001",
    "S": "01111 10000 10000 01110 00001 00001 11110", "T": "11111 00100 00100 00100 00100 00100 00100",
    "U": "10001 10001 10001 10001 10001 10001 01110", "V": "10001 10001 10001 10001 10001 01010 00100",
    "W": "10001 10001 10001 10101 10101 10101 01010", "X": "10001 10001 01010 00100 01010 10001 10001",
    "Y": "10001 10001 01010 00100 00100 00100 00100", "Z": "11111 00001 00010 00100 01000 10000 11111",
}


def colours(name):
    if not FLAGS[name]:
        return (200, 200, 200), (170, 170, 170)
    digest = hashlib.md5(name.encode()).digest()
    return tuple(40 + b % 160 for b in digest[0:3]), tuple(40 + b % 160 for b in digest[3:6])


def pixels(name):
    top, bottom = colours(name)
    image = [[top if y < SIZE // 2 else bottom for _ in range(SIZE)] for y in range(SIZE)]
    label = FLAGS[name]
    width = len(label) * 5 * SCALE + (len(label) - 1) * SCALE
    left, top_edge = (SIZE - width) // 2, (SIZE - 7 * SCALE) // 2
    for index, letter in enumerate(label):
        rows = GLYPHS[letter].split()
        for gy, row in enumerate(rows):
            for gx, bit in enumerate(row):
                if bit != "1":
                    continue
                for dy in range(SCALE):
                    for dx in range(SCALE):
                        x = left + index * 6 * SCALE + gx * SCALE + dx
                        y = top_edge + gy * SCALE + dy
                        image[y][x] = (255, 255, 255)
    return image


def png(image):
    raw = b"".join(b"\0" + bytes(c for pixel in row for c in pixel) for row in image)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def svg(name):
    top, bottom = colours(name)
    label = FLAGS[name]
    text = (f'<text x="35" y="45" font-family="sans-serif" font-size="28" font-weight="bold" '
            f'text-anchor="middle" fill="#ffffff">{label}</text>') if label else ""
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{SIZE}" height="{SIZE}" '
            f'viewBox="0 0 {SIZE} {SIZE}">'
            f'<rect width="{SIZE}" height="{SIZE // 2}" fill="#{bytes(top).hex()}"/>'
            f'<rect y="{SIZE // 2}" width="{SIZE}" height="{SIZE - SIZE // 2}" '
            f'fill="#{bytes(bottom).hex()}"/>{text}</svg>\n')


for name in sorted(FLAGS):
    with open(f"images/flag_{name}.png", "wb") as out:
        out.write(png(pixels(name)))
    with open(f"images/flag_{name}.svg", "w") as out:
        out.write(svg(name))
    print(f"    <file>images/flag_{name}.png</file>")
    print(f"    <file>images/flag_{name}.svg</file>")
