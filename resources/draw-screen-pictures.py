#!/usr/bin/env python3
"""Draws the screens' pictures under images/ and faicons/.

SVG pictures are written as text; the PNG ones are rasterised here from a few
shapes (supersampled), so no drawing program is needed. Run once from this
folder; the pictures are committed.
"""
import math
import struct
import zlib

SVG = {
    "images/background.svg": """<svg xmlns="http://www.w3.org/2000/svg" width="360" height="640" viewBox="0 0 360 640">
<defs><radialGradient id="g" cx="50%" cy="45%" r="60%"><stop offset="0" stop-color="#1b2150"/><stop offset="1" stop-color="#0c0e27"/></radialGradient></defs>
<rect width="360" height="640" fill="url(#g)"/>
<g fill="none" stroke="#1e2456" stroke-width="1">
<circle cx="180" cy="290" r="150"/><circle cx="180" cy="290" r="210"/><circle cx="180" cy="290" r="270"/>
</g></svg>
""",
    "images/disconnect_btn_background.svg": """<svg xmlns="http://www.w3.org/2000/svg" width="200" height="200" viewBox="0 0 200 200">
<circle cx="100" cy="100" r="96" fill="none" stroke="#3b4488" stroke-width="6" opacity="0.8"/>
<circle cx="100" cy="100" r="88" fill="none" stroke="#2a3066" stroke-width="2"/>
</svg>
""",
    "images/kelvorannewlogo_flat.svg": """<svg xmlns="http://www.w3.org/2000/svg" width="180" height="20" viewBox="0 0 180 20">
<circle cx="10" cy="10" r="8" fill="#a1f016"/><path d="M6 10 L10 5 L14 10 L10 15 Z" fill="#0c0e27"/>
<text x="24" y="16" font-family="Sans Serif" font-size="15" font-weight="bold" fill="#ffffff" letter-spacing="2">KELVORAN</text>
</svg>
""",
    "images/ssl_info.svg": """<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24">
<rect x="4" y="10" width="16" height="12" rx="2" fill="#9ba1b0"/>
<path d="M8 10 V7 a4 4 0 0 1 8 0 V10" fill="none" stroke="#9ba1b0" stroke-width="2"/>
<circle cx="12" cy="16" r="2" fill="#0c0e27"/></svg>
""",
    "images/obfuscated_icon.svg": """<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24">
<path d="M2 8 Q7 2 12 8 T22 8" fill="none" stroke="#9ba1b0" stroke-width="2"/>
<path d="M2 16 Q7 10 12 16 T22 16" fill="none" stroke="#9ba1b0" stroke-width="2" stroke-dasharray="3 2"/>
</svg>
""",
    "images/activeHeart.svg": """<svg xmlns="http://www.w3.org/2000/svg" width="25" height="25" viewBox="0 0 24 24">
<path d="M12 21 L10.6 19.7 C5.4 15 2 11.9 2 8.1 C2 5 4.4 2.6 7.5 2.6 C9.2 2.6 10.9 3.4 12 4.7 C13.1 3.4 14.8 2.6 16.5 2.6 C19.6 2.6 22 5 22 8.1 C22 11.9 18.6 15 13.4 19.7 Z" fill="#e8384f"/>
</svg>
""",
    "images/inActiveHeart.svg": """<svg xmlns="http://www.w3.org/2000/svg" width="25" height="25" viewBox="0 0 24 24">
<path d="M12 21 L10.6 19.7 C5.4 15 2 11.9 2 8.1 C2 5 4.4 2.6 7.5 2.6 C9.2 2.6 10.9 3.4 12 4.7 C13.1 3.4 14.8 2.6 16.5 2.6 C19.6 2.6 22 5 22 8.1 C22 11.9 18.6 15 13.4 19.7 Z" fill="none" stroke="#9ba1b0" stroke-width="1.6"/>
</svg>
""",
}


def button(face, ring):
    """The round disconnect button: a disc with a power symbol."""
    return f"""<svg xmlns="http://www.w3.org/2000/svg" width="200" height="200" viewBox="0 0 200 200">
<circle cx="100" cy="100" r="80" fill="{face}" stroke="{ring}" stroke-width="4"/>
<path d="M76 78 A34 34 0 1 0 124 78" fill="none" stroke="#ffffff" stroke-width="9" stroke-linecap="round"/>
<line x1="100" y1="58" x2="100" y2="100" stroke="#ffffff" stroke-width="9" stroke-linecap="round"/>
</svg>
"""


SVG["images/disconnect_btn.svg"] = button("#c0303f", "#e8566a")
SVG["images/disconnect_btn_hover.svg"] = button("#d63a4a", "#ff7a8a")
SVG["images/disconnect_btn_pressed.svg"] = button("#8e2430", "#c0303f")


def connect_button(face, ring):
    """The round connect button: a disc with a power symbol, in the brand green."""
    return button(face, ring).replace("#ffffff", "#0c0e27")


SVG["images/connect_btn.svg"] = connect_button("#a1f016", "#c6ff5e")
SVG["images/connect_pressed_btn.svg"] = connect_button("#76b20c", "#a1f016")
SVG["images/connect_btn_background.svg"] = SVG["images/disconnect_btn_background.svg"].replace(
    "#3b4488", "#4d7a12").replace("#2a3066", "#2f4a10")
# The modern theme's option check boxes, 20 by 20.
SVG["images/qml-square.svg"] = """<svg xmlns="http://www.w3.org/2000/svg" width="20" height="20" viewBox="0 0 20 20">
<rect x="1.5" y="1.5" width="17" height="17" rx="3" fill="none" stroke="#ffffff" stroke-width="2"/>
</svg>
"""
SVG["images/qml-check-square.svg"] = """<svg xmlns="http://www.w3.org/2000/svg" width="20" height="20" viewBox="0 0 20 20">
<rect x="1.5" y="1.5" width="17" height="17" rx="3" fill="#a1f016" stroke="#a1f016" stroke-width="2"/>
<path d="M5 10.5 L8.5 14 L15 6.5" fill="none" stroke="#0c0e27" stroke-width="2.4" stroke-linecap="round" stroke-linejoin="round"/>
</svg>
"""


def png(width, height, draw, scale=4):
    """Rasterises draw(x, y) -> (r, g, b, a) or None, averaging scale x scale samples."""
    rows = []
    for y in range(height):
        row = bytearray([0])
        for x in range(width):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(scale):
                for sx in range(scale):
                    colour = draw((x + (sx + 0.5) / scale), (y + (sy + 0.5) / scale))
                    if colour:
                        a = colour[3] / 255
                        for i in range(3):
                            acc[i] += colour[i] * a
                        acc[3] += a
            n = scale * scale
            alpha = acc[3] / n
            if acc[3] > 0:
                row += bytes(int(acc[i] / acc[3]) for i in range(3))
            else:
                row += bytes(3)
            row.append(int(round(alpha * 255)))
        rows.append(bytes(row))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + chunk(b"IEND", b""))


def hexcolour(text, alpha=255):
    return (int(text[1:3], 16), int(text[3:5], 16), int(text[5:7], 16), alpha)


def inside_polygon(x, y, points):
    hit = False
    for i in range(len(points)):
        (x1, y1), (x2, y2) = points[i], points[i - 1]
        if (y1 > y) != (y2 > y) and x < (x2 - x1) * (y - y1) / (y2 - y1) + x1:
            hit = not hit
    return hit


def near_segment(x, y, a, b, width):
    (ax, ay), (bx, by) = a, b
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(x - ax - t * dx, y - ay - t * dy) <= width / 2


def pushpin(colour):
    head = hexcolour(colour)

    def draw(x, y):
        if math.hypot(x - 13, y - 5) <= 4.5:
            return head
        if near_segment(x, y, (12, 6), (4, 13), 2.2):
            return hexcolour("#c8c8c8")
        return None
    return draw


def skip(x, y):
    white = hexcolour("#ffffff")
    if inside_polygon(x, y, [(2, 2), (9, 7.5), (2, 13)]) or inside_polygon(x, y, [(7, 2), (14, 7.5), (7, 13)]):
        return white
    return None


def remove(x, y):
    if math.hypot(x - 7.5, y - 7.5) > 7.2:
        return None
    if near_segment(x, y, (4.5, 4.5), (10.5, 10.5), 2) or near_segment(x, y, (10.5, 4.5), (4.5, 10.5), 2):
        return hexcolour("#ffffff")
    return hexcolour("#e03040")


def refresh(x, y):
    grey = hexcolour("#8a8f99")
    r = math.hypot(x - 8, y - 8)
    angle = math.degrees(math.atan2(y - 8, x - 8)) % 360
    if 4.5 <= r <= 6.5 and not (300 <= angle <= 350):
        return grey
    if inside_polygon(x, y, [(10, 1.5), (15, 4), (10.5, 7.5)]):
        return grey
    return None


def stealth(x, y):
    grey = hexcolour("#9ba1b0")
    # A hat over a mask: the usual sign of going unseen.
    if inside_polygon(x, y, [(6, 9), (8, 3), (16, 3), (18, 9)]) or (3 <= x <= 21 and 9 <= y <= 11):
        return grey
    if math.hypot(x - 8, y - 16) <= 3.2 or math.hypot(x - 16, y - 16) <= 3.2:
        return grey
    if near_segment(x, y, (11, 16), (13, 16), 1.4):
        return grey
    return None


def empty(x, y):
    return None


def classic_logo(x, y):
    green = hexcolour("#a1f016")
    white = hexcolour("#ffffff")
    if math.hypot(x - 27, y - 27) <= 20:
        if inside_polygon(x, y, [(17, 27), (27, 14), (37, 27), (27, 40)]):
            return hexcolour("#22262f")
        return green
    # Bars in place of a word mark: the artwork is free, its size is fixed.
    for i in range(8):
        left = 60 + i * 19
        if left <= x <= left + 13 and 18 <= y <= 36:
            return white if i % 2 == 0 else hexcolour("#c8ccd4")
    return None


PNG = {
    "images/kelvoran-pushpin.png": (20, 15, pushpin("#e03040")),
    "images/kelvoran-pushpin-disabled.png": (20, 15, pushpin("#6e7275")),
    "images/ic_stealth.png": (24, 24, stealth),
    "images/empty_img.png": (35, 35, empty),
    "images/kelvoranlogo_20170502.png": (217, 55, classic_logo),
    "faicons/skip.png": (15, 15, skip),
    "faicons/remove-symbol-red.png": (15, 15, remove),
    "faicons/refresh-page-option-gray.png": (16, 16, refresh),
}

for path, text in SVG.items():
    with open(path, "w", encoding="utf-8") as out:
        out.write(text)
for path, (width, height, draw) in PNG.items():
    with open(path, "wb") as out:
        out.write(png(width, height, draw))
for path in sorted(list(SVG) + list(PNG)):
    print(f"    <file>{path}</file>")
