#!/usr/bin/env python3
"""Draws the play window's toolbar pictures as small PNG files (run once; the files are
committed under resources/skin). Each picture base gets four states: _normal, _hot, _press
and _disable. A base's colour comes from its name; "on" bases carry a white mark."""
import colorsys
import os
import struct
import sys
import zlib

SIZE = 22

BASES = [
    "info", "info_on", "label", "soundoff", "sound", "main-stream", "sub-stream", "zoom-in", "zoom-in_on",
    "playback", "ptz", "ptz_on", "record", "record_on", "snapshot", "close", "to-wall", "continuoussnapshot",
    "Video_Send", "FailureReport", "bit-stream", "bit-stream-analyse", "yuyan", "zoom-in_3d", "zoom-in_on_3d",
    "talk", "talk_on", "clip", "clip_on", "tv-wall-ing", "yingyan", "yingyan_on", "donghuan", "donghuan_on",
    "ptzwnd", "alarm_io",
    # status bar marks and replay controls
    "st_sound", "st_alarm", "st_record", "st_clip", "st_important", "st_close",
    "rp_rewind", "rp_forward", "rp_play", "rp_pause", "rp_close", "rp_save", "rp_more", "more",
]


def png(width, height, rgba_rows):
    raw = b"".join(b"\x00" + bytes(row) for row in rgba_rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def picture(base, state):
    hue = (zlib.crc32(base.replace("_on", "").encode()) % 360) / 360.0
    light = {"normal": 0.45, "hot": 0.60, "press": 0.32, "disable": 0.55}[state]
    sat = 0.0 if state == "disable" else 0.65
    r, g, b = (int(c * 255) for c in colorsys.hls_to_rgb(hue, light, sat))
    on = base.endswith("_on") or base in ("sound", "sub-stream", "tv-wall-ing", "bit-stream-analyse")
    rows = []
    for y in range(SIZE):
        row = []
        for x in range(SIZE):
            edge = x in (1, SIZE - 2) or y in (1, SIZE - 2)
            outside = x in (0, SIZE - 1) or y in (0, SIZE - 1)
            if outside:
                row += [0, 0, 0, 0]
            elif edge:
                row += [min(r + 60, 255), min(g + 60, 255), min(b + 60, 255), 255]
            elif on and 8 <= x <= 13 and 8 <= y <= 13:
                row += [255, 255, 255, 255]
            else:
                row += [r, g, b, 255]
        rows.append(row)
    return png(SIZE, SIZE, rows)


def main(folder):
    os.makedirs(folder, exist_ok=True)
    for base in BASES:
        for state in ("normal", "hot", "press", "disable"):
            with open(os.path.join(folder, "%s_%s.png" % (base, state)), "wb") as f:
                f.write(picture(base, state))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "resources/skin/public/SingleToolbar/images")
