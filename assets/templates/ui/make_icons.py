#!/usr/bin/env python3
"""Writes the small button icons as white-on-clear PNGs (the buttons tint them):

  restart.png  a round restart arrow: an open ring turning clockwise from the
               top, its end capped by an arrowhead

Run it again after changing the numbers: python3 make_icons.py
"""
import math
import struct
import zlib

SIZE = 128          # pixels
SAMPLES = 4         # per axis, for smooth edges
RADIUS = 0.30       # ring radius, of the size
THICK = 0.11        # ring thickness, of the size
GAP = 70            # degrees left open at the top, before the arrowhead
HEAD = 0.17         # arrowhead length, of the size


def inside_restart(x, y):
    """True for points of the icon; x, y in [-0.5, 0.5], y up."""
    r = math.hypot(x, y)
    angle = math.degrees(math.atan2(x, y)) % 360  # 0 at the top, clockwise
    ring = abs(r - RADIUS) <= THICK / 2 and GAP / 2 <= angle <= 360 - GAP / 2
    # Arrowhead at the ring's start (angle GAP / 2), pointing along the turn.
    a = math.radians(GAP / 2)
    cx, cy = RADIUS * math.sin(a), RADIUS * math.cos(a)
    tx, ty = math.cos(a), -math.sin(a)            # tangent, clockwise
    nx, ny = math.sin(a), math.cos(a)             # outward normal
    u = (x - cx) * tx + (y - cy) * ty             # along the tangent
    v = (x - cx) * nx + (y - cy) * ny             # across the ring
    head = -HEAD * 0.25 <= u <= HEAD and abs(v) <= (HEAD - u) * 0.85
    return ring or head


def render(inside):
    rows = []
    for py in range(SIZE):
        row = bytearray()
        for px in range(SIZE):
            hits = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    x = (px + (sx + 0.5) / SAMPLES) / SIZE - 0.5
                    y = 0.5 - (py + (sy + 0.5) / SAMPLES) / SIZE
                    hits += inside(x, y)
            row += bytes((255, 255, 255, round(255 * hits / SAMPLES ** 2)))
        rows.append(bytes(row))
    return rows


def write_png(path, rows):
    raw = b"".join(b"\x00" + row for row in rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


if __name__ == "__main__":
    write_png("restart.png", render(inside_restart))
