#!/usr/bin/env python3
"""Draws the direction images of PTZ control on a tile's video: an arrow on a round
backdrop for each of the eight directions, in a normal (32 px) and a large (48 px) size,
each plain and pressed. Run once; the files are committed under resources/ptz."""
import math
import os
import struct
import sys
import zlib

# (file base, angle of the arrow in degrees, 0 = right, counter-clockwise)
DIRECTIONS = [
    ("PTZUpleft", 135), ("PTZUp", 90), ("PTZUpRight", 45), ("PTZRight", 0),
    ("PTZDownRight", -45), ("PTZDown", -90), ("PTZDownLeft", -135), ("PTZLeft", 180),
]
SIZES = {"": 32, "_L": 48}


def png(width, height, rgba_rows):
    raw = b"".join(b"\x00" + bytes(row) for row in rgba_rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def inside_arrow(u, v):
    if 0.05 <= u <= 0.72 and abs(v) <= 0.48 * (0.72 - u) / 0.67:
        return True
    return -0.58 <= u <= 0.06 and abs(v) <= 0.15


def picture(size, angle, pressed):
    dx, dy = math.cos(math.radians(angle)), -math.sin(math.radians(angle))
    backdrop = (40, 110, 200) if not pressed else (240, 150, 30)
    arrow = (255, 255, 255)
    rows = []
    samples = 4
    for y in range(size):
        row = []
        for x in range(size):
            disk = arrow_hits = 0
            for sy in range(samples):
                for sx in range(samples):
                    px = (x + (sx + 0.5) / samples) / size * 2 - 1
                    py = (y + (sy + 0.5) / samples) / size * 2 - 1
                    if px * px + py * py <= 0.92:
                        disk += 1
                        u = px * dx + py * dy
                        v = -px * dy + py * dx
                        if inside_arrow(u, v):
                            arrow_hits += 1
            n = samples * samples
            if disk == 0:
                row += [0, 0, 0, 0]
                continue
            t = arrow_hits / disk
            colour = [int(backdrop[i] * (1 - t) + arrow[i] * t) for i in range(3)]
            row += colour + [int(255 * disk / n)]
        rows.append(row)
    return png(size, size, rows)


def main(folder):
    os.makedirs(folder, exist_ok=True)
    for base, angle in DIRECTIONS:
        for suffix, size in SIZES.items():
            for pressed, tail in ((False, ""), (True, "Sel")):
                name = "%s%s%s.png" % (base, suffix, tail)
                with open(os.path.join(folder, name), "wb") as f:
                    f.write(picture(size, angle, pressed))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "resources/ptz")
