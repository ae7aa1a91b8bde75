#!/usr/bin/env python3
"""Draws the small pictures of the login and server-list screens: the grey
pin, the dedicated-IP mark and the classic buttons' tick (the other pictures
they share with the loading and status screens come from
draw-screen-pictures.py). Shapes are filled by coverage, four samples a pixel a side. Run once
from this folder; the pictures are committed.
"""
import math
import struct
import zlib


def png(width, height, pixel):
    rows = b''
    for y in range(height):
        rows += b'\0'
        for x in range(width):
            rows += bytes(pixel(x, y))

    def chunk(kind, data):
        body = kind + data
        return struct.pack('>I', len(data)) + body + struct.pack('>I', zlib.crc32(body))
    header = struct.pack('>IIBBBBB', width, height, 8, 6, 0, 0, 0)
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', header)
            + chunk(b'IDAT', zlib.compress(rows, 9)) + chunk(b'IEND', b''))


def coverage(inside, x, y):
    hits = 0
    for i in range(4):
        for j in range(4):
            if inside(x + (i + 0.5) / 4, y + (j + 0.5) / 4):
                hits += 1
    return hits / 16


def picture(width, height, layers):
    """layers: (colour, inside) pairs, painted in order."""
    def pixel(x, y):
        r = g = b = a = 0.0
        for (colour, inside) in layers:
            c = coverage(inside, x, y) * colour[3] / 255
            r = colour[0] * c + r * (1 - c)
            g = colour[1] * c + g * (1 - c)
            b = colour[2] * c + b * (1 - c)
            a = c + a * (1 - c)
        if a == 0:
            return (0, 0, 0, 0)
        # r, g, b are premultiplied by the coverage.
        return (round(r / a), round(g / a), round(b / a), round(a * 255))
    return png(width, height, pixel)


def disc(cx, cy, radius):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def segment(x0, y0, x1, y1, half):
    def inside(x, y):
        dx, dy = x1 - x0, y1 - y0
        t = max(0, min(1, ((x - x0) * dx + (y - y0) * dy) / (dx * dx + dy * dy)))
        return (x - x0 - t * dx) ** 2 + (y - y0 - t * dy) ** 2 <= half ** 2
    return inside



def pin(colour):
    return picture(20, 20, [
        (colour, disc(10, 7, 5.5)),
        (colour, segment(10, 10, 10, 18.5, 1.2)),
        ((255, 255, 255, 160), disc(8.5, 5.5, 1.6)),
    ])



def write(path, data):
    with open(path, 'wb') as f:
        f.write(data)


GREEN = (178, 244, 59, 255)
WHITE = (255, 255, 255, 255)

write('images/kelvoran-pushpin-grey.png', pin((128, 128, 128, 255)))
# A shield with a dot: a server of the user's own.
write('images/dedicated-ip.png', picture(20, 20, [
    ((3, 161, 252, 255), lambda x, y: y >= 2 and abs(x - 10) <= 8 - max(0, y - 10) * 0.9),
    (WHITE, disc(10, 9, 2.6)),
]))
write('faicons/correct-symbol-green.png', picture(15, 15, [
    (GREEN, segment(2, 8, 6, 12, 1.4)),
    (GREEN, segment(6, 12, 13, 3, 1.4)),
]))

