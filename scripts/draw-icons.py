#!/usr/bin/env python3
"""Draws the application icon and the tray image (a small keyboard key) as
RGBA PNG files in resources/. Run by hand when the artwork changes; the
build only embeds the PNG files."""
import struct
import sys
import zlib
from pathlib import Path

SUPERSAMPLE = 4


def rounded_rect(x0, y0, x1, y1, r):
    def inside(x, y):
        if x < x0 or x > x1 or y < y0 or y > y1:
            return False
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    return inside


def draw(size):
    """A keycap seen from above: dark skirt, lighter sides, pale top, an accent bar."""
    s = size / 32.0
    layers = [
        (rounded_rect(2 * s, 4 * s, 30 * s, 31 * s, 5 * s), (0x2B, 0x2F, 0x3A)),
        (rounded_rect(2 * s, 2 * s, 30 * s, 28 * s, 5 * s), (0x4A, 0x51, 0x63)),
        (rounded_rect(6 * s, 5 * s, 26 * s, 23 * s, 3.5 * s), (0xE9, 0xE4, 0xD8)),
        (rounded_rect(7 * s, 6 * s, 25 * s, 20 * s, 3 * s), (0xF7, 0xF3, 0xEA)),
        (rounded_rect(12.5 * s, 15 * s, 19.5 * s, 17 * s, 1 * s), (0xC8, 0x62, 0x3A)),
    ]
    rows = []
    n = SUPERSAMPLE
    for py in range(size):
        row = bytearray()
        for px in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(n):
                for sx in range(n):
                    x = px + (sx + 0.5) / n
                    y = py + (sy + 0.5) / n
                    colour = None
                    for inside, c in layers:
                        if inside(x, y):
                            colour = c
                    if colour is not None:
                        acc[0] += colour[0]
                        acc[1] += colour[1]
                        acc[2] += colour[2]
                        acc[3] += 1
            covered = acc[3]
            if covered:
                row += bytes([round(acc[0] / covered), round(acc[1] / covered), round(acc[2] / covered),
                              round(255 * covered / (n * n))])
            else:
                row += bytes(4)
        rows.append(bytes(row))
    return rows


def png(rows, size):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    raw = b"".join(b"\x00" + r for r in rows)
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def main():
    out = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent / "resources"
    out.mkdir(parents=True, exist_ok=True)
    for name, size in (("tray.png", 32), ("icon.png", 256)):
        (out / name).write_bytes(png(draw(size), size))


if __name__ == "__main__":
    main()
