#!/usr/bin/env python3
"""Draws the program's icon (a blue rounded square with three rising bars and a pulse line)
at nine sizes and writes them as PNG entries of one .ico file: python3 draw_icon.py OUT.ico"""
import struct
import sys
import zlib

SIZES = [16, 20, 24, 32, 40, 48, 64, 96, 256]
SAMPLES = 4  # per axis, for smooth edges


def inside_rounded_square(x, y, radius):
    cx = min(max(x, radius), 1 - radius)
    cy = min(max(y, radius), 1 - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def on_segment(x, y, ax, ay, bx, by, half_width):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
    px, py = ax + t * dx, ay + t * dy
    return (x - px) ** 2 + (y - py) ** 2 <= half_width ** 2


BARS = [(0.22, 0.62), (0.42, 0.45), (0.62, 0.30)]  # left edge, top; bars end at 0.80
PULSE = [(0.12, 0.50), (0.30, 0.50), (0.40, 0.28), (0.55, 0.72), (0.66, 0.50), (0.88, 0.50)]


def sample(x, y):
    """RGBA of one point of the unit square."""
    if not inside_rounded_square(x, y, 0.2):
        return (0, 0, 0, 0)
    shade = 1.0 - 0.35 * y  # lighter at the top
    colour = (int(0x00 * shade), int(0x78 * shade + 0x20 * (1 - y)), int(0xD7 * shade + 0x28 * (1 - y)), 255)
    for left, top in BARS:
        if left <= x <= left + 0.15 and top <= y <= 0.80:
            colour = (0x9C, 0xD3, 0xFF, 255)
    for (ax, ay), (bx, by) in zip(PULSE, PULSE[1:]):
        if on_segment(x, y, ax, ay, bx, by, 0.045):
            colour = (255, 255, 255, 255)
    return colour


def draw(size):
    rows = []
    for py in range(size):
        row = bytearray([0])  # filter type none
        for px in range(size):
            total = [0, 0, 0, 0]
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    r, g, b, a = sample((px + (sx + 0.5) / SAMPLES) / size, (py + (sy + 0.5) / SAMPLES) / size)
                    total[0] += r * a
                    total[1] += g * a
                    total[2] += b * a
                    total[3] += a
            count = SAMPLES * SAMPLES
            alpha = total[3] // count
            if total[3] == 0:
                row += bytes(4)
            else:
                row += bytes([total[0] // total[3], total[1] // total[3], total[2] // total[3], alpha])
        rows.append(bytes(row))
    return png(size, b"".join(rows))


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def png(size, raw):
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def main():
    images = [draw(size) for size in SIZES]
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries = b""
    for size, image in zip(SIZES, images):
        entries += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    with open(sys.argv[1], "wb") as out:
        out.write(directory + entries + b"".join(images))


if __name__ == "__main__":
    main()
