#!/usr/bin/env python3
"""Draws the tray icons: a shield in the colour of the connection state.

images/trayicon-disconnected.png, trayicon-connecting.png and trayicon.png
(64 x 64, the light tray theme) and icons/<state>-darkMode.svg (the same
shield with a light outline, for dark panels). Run once from this folder; the
pictures are committed.
"""
import struct
import zlib

SIZE = 64
STATES = {  # state: (picture name, fill colour)
    "disconnected": ("trayicon-disconnected", (204, 51, 51)),
    "connecting": ("trayicon-connecting", (230, 160, 30)),
    "connected": ("trayicon", (46, 170, 80)),
}
# The shield's outline in a 64 x 64 square.
SHIELD = "M32 4 L56 12 L56 30 C56 44 46 54 32 60 C18 54 8 44 8 30 L8 12 Z"


def inside_shield(x, y):
    """The same shield as SHIELD, as a test on pixel centres."""
    px, py = x + 0.5, y + 0.5
    if py < 4 or py > 60 or px < 8 or px > 56:
        return False
    if py < 12:  # the pointed top
        return abs(px - 32) <= (py - 4) * 3
    if py <= 30:
        return True
    half = 24 * (1 - ((py - 30) / 30) ** 2) ** 0.5  # the rounded bottom
    return abs(px - 32) <= half


def inside_mark(x, y, state):
    px, py = x + 0.5, y + 0.5
    if state == "connected":  # a tick
        return (abs(py - (px - 22 + 30)) < 3 and 20 <= px <= 29) or \
               (abs(py - (-px + 29 + 37)) < 3 and 27 <= px <= 44)
    if state == "connecting":  # three dots
        return any((px - cx) ** 2 + (py - 32) ** 2 < 16 for cx in (22, 32, 42))
    return (abs(py - px) < 3 or abs(py - (64 - px)) < 3) and 22 <= px <= 42  # a cross


def png(state, colour):
    rows = []
    for y in range(SIZE):
        row = b"\0"
        for x in range(SIZE):
            if not inside_shield(x, y):
                row += bytes((0, 0, 0, 0))
            elif inside_mark(x, y, state):
                row += bytes((255, 255, 255, 255))
            else:
                row += bytes(colour) + b"\xff"
        rows.append(row)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + chunk(b"IEND", b""))


MARKS = {
    "connected": '<path d="M21 33 L29 41 L44 24" fill="none" stroke="#ffffff" stroke-width="6"/>',
    "connecting": ''.join(f'<circle cx="{x}" cy="32" r="4" fill="#ffffff"/>' for x in (22, 32, 42)),
    "disconnected": '<path d="M22 22 L42 42 M42 22 L22 42" stroke="#ffffff" stroke-width="6"/>',
}


def svg(state, colour):
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{SIZE}" height="{SIZE}" '
            f'viewBox="0 0 {SIZE} {SIZE}"><path d="{SHIELD}" fill="#{bytes(colour).hex()}" '
            f'stroke="#f0f0f0" stroke-width="3"/>{MARKS[state]}</svg>\n')


for state, (name, colour) in STATES.items():
    with open(f"images/{name}.png", "wb") as out:
        out.write(png(state, colour))
    with open(f"icons/{state}-darkMode.svg", "w") as out:
        out.write(svg(state, colour))
    print(f"    <file>images/{name}.png</file>")
    print(f"    <file>icons/{state}-darkMode.svg</file>")
