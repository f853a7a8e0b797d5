#!/usr/bin/env python3
"""Draws the direction images of PTZ control on a tile's video: for each of the eight
directions a button that fills its whole square (a dark plate with a soft top light, a thin
frame and a white arrow), in a normal (32 px) and a large (48 px) size, each plain and
pressed. The tile copies them onto the video as they are, so every pixel is opaque and the
square reads as a button, not as a hole in the picture. Run once; the files are committed
under resources/ptz."""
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

# Plate colours, top and bottom of the gradient, and the frame.
PLAIN = ((64, 72, 84), (30, 34, 40), (104, 114, 128))
PRESSED = ((66, 140, 236), (28, 92, 184), (150, 196, 250))
ARROW = (255, 255, 255)


def png(width, height, rows):
    """An RGBA PNG from rows of [r, g, b, a, ...] values."""
    raw = b"".join(b"\x00" + bytes(row) for row in rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def inside_arrow(u, v):
    """An arrow pointing along +u, in the unit square's centred coordinates (-1..1)."""
    if 0.0 <= u <= 0.6 and abs(v) <= 0.5 * (0.6 - u) / 0.6:
        return True
    return -0.55 <= u <= 0.02 and abs(v) <= 0.15


def mix(a, b, t):
    return [a[i] * (1 - t) + b[i] * t for i in range(3)]


def picture(size, angle, pressed):
    top, bottom, frame = PRESSED if pressed else PLAIN
    dx, dy = math.cos(math.radians(angle)), -math.sin(math.radians(angle))
    samples = 4
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            plate = mix(top, bottom, y / max(1, size - 1))
            if x == 0 or y == 0 or x == size - 1 or y == size - 1:
                plate = frame
            elif y == 1:
                plate = mix(plate, (255, 255, 255), 0.12)  # the top light of a raised button
            hits = 0
            for sy in range(samples):
                for sx in range(samples):
                    px = (x + (sx + 0.5) / samples) / size * 2 - 1
                    py = (y + (sy + 0.5) / samples) / size * 2 - 1
                    if inside_arrow(px * dx + py * dy, -px * dy + py * dx):
                        hits += 1
            colour = mix(plate, ARROW, hits / (samples * samples))
            row += [int(round(c)) for c in colour] + [255]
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
